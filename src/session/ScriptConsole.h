#pragma once
#include <QByteArray>
#include <QString>

// The terminal side of the commands: results to standard output, messages to
// standard error, and the program's message boxes turned into lines there.

// Writes the bytes to standard output as they are.
void ConsoleOut(const QByteArray& bytes);
// One line (a line break is added when the text has none) to standard error.
void ConsoleError(const QString& text);

// While it exists, every message box of the program is a line on standard
// error ("quillo: text"), and a question is answered no.
class CConsoleMessages {
public:
    explicit CConsoleMessages(const QString& program);
    ~CConsoleMessages();
    CConsoleMessages(const CConsoleMessages&) = delete;
    CConsoleMessages& operator=(const CConsoleMessages&) = delete;
};
