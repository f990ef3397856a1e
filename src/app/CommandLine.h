#pragma once
#include <QString>
#include <QStringList>

// The command line before any window exists: the GNU options (--help, -h,
// --version, -v, --quiet, --config), the switches "/quiet" and "/config"
// (any case, anywhere in the line) and Qt's own options, which pass through.
class CCommandLine {
public:
    enum Outcome { RUN, EXIT_SUCCESS_NOW, EXIT_USAGE };

    // arguments: the whole argv, program path first.
    explicit CCommandLine(const QStringList& arguments);

    Outcome outcome() const { return m_outcome; }
    // Standard output text for --help and --version.
    QString Output() const { return m_output; }
    // Standard error text for a bad command line.
    QString Error() const { return m_error; }
    // The arguments as the start switches read them (without the program
    // path): --quiet and --config are given as "/quiet" and "/config".
    static QString SwitchText(const QStringList& arguments);

    // Exit status of a bad command line (GNU: 2).
    static constexpr int kUsageStatus = 2;

private:
    Outcome m_outcome = RUN;
    QString m_output;
    QString m_error;
};
