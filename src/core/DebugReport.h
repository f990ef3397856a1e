#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

// What the debug information report is built from besides the settings.
struct CDebugReportInput {
    QString mobile; // the logged-in mobile number, empty when nobody is logged in
    QStringList parameters; // the four service parameters received at login, in their order
    QString programPath; // full path of the program file
};

// The report of the debug information window: software versions, installation
// folder, logged-in mobile, HTTP status codes, the network configuration
// ("ip address"), the service parameters and the settings. Lines end with "\n";
// every value line starts with the indent. Passwords are never part of it.
class CDebugReport {
public:
    // The report with the network configuration as CaptureNetwork gave it.
    static QString Build(const CDebugReportInput& input, const QString& network);
    // The three line forms of the settings part (empty when the line is left out).
    static QString SwitchLine(const QString& key, int def, bool always);
    static QString NumberLine(const QString& key, int def, const QString& unit);
    static QString TextLine(const QString& key, const QString& def);
    // Writes the report once into the debug log ("\n%s\n", level 1).
    static void Log(const QString& report);
    // Captures "ip address" without waiting for it (at most kNetworkLimit bytes,
    // kNetworkTimeMs): done gets the text on context's thread, empty when the
    // command could not run, with a last line saying so when it was cut short.
    static void CaptureNetwork(QObject* context, std::function<void(const QString& network)> done);

    static inline const char* const kIndent = "        ";
    static constexpr qsizetype kNetworkLimit = 32 * 1024;
    static constexpr int kNetworkTimeMs = 5000;
};
