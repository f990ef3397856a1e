#pragma once
#include <QString>
#include <QStringList>

// What the debug information report is built from besides the settings.
struct CDebugReportInput {
    QString mobile; // the logged-in mobile number, empty when nobody is logged in
    QStringList parameters; // the four service parameters received at login, in their order
    QString programPath; // full path of the program file
    QString logFolder; // folder of the open debug log (the network capture goes there)
};

// The report of the debug information window: software versions, installation
// folder, logged-in mobile, HTTP status codes, the network configuration
// ("ip address"), the service parameters and the settings. Lines end with "\n";
// every value line starts with the indent. Passwords are never part of it.
class CDebugReport {
public:
    static QString Build(const CDebugReportInput& input);
    // The three line forms of the settings part (empty when the line is left out).
    static QString SwitchLine(const QString& key, int def, bool always);
    static QString NumberLine(const QString& key, int def, const QString& unit);
    static QString TextLine(const QString& key, const QString& def);
    // Writes the report once into the debug log ("\n%s\n", level 1).
    static void Log(const QString& report);
    // The network configuration as captured from "ip address" through a file
    // in the log folder; empty when the command could not run.
    static QString NetworkConfiguration(const QString& logFolder);

    static inline const char* const kIndent = "        ";
    // The capture file in the log folder, removed once read.
    static inline const char* const kCaptureFile = "ip-address.txt";
};
