#pragma once
#include <QFile>
#include <QString>
#include <functional>

class QObject;

enum LogLevel { LOG_TRACE = 0, LOG_INFO = 1, LOG_WARN = 2, LOG_ERR = 3, LOG_FATAL = 4 };

// The one trace call. The line is "%s %s [%d:%s:%d] %s" (time, level name,
// thread id, source file name, line, message); written, masked and flushed
// only while debug mode is on. No line break is added.
void LogMessage(int level, const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The same for a finished text (no printf formatting of its contents).
void LogText(int level, const char* file, int line, const QString& text);

#define QLOG(level, ...) LogMessage((level), __FILE__, __LINE__, __VA_ARGS__)
#define QTRACE(...) LogMessage(LOG_TRACE, __FILE__, __LINE__, __VA_ARGS__)

// Hides passwords, PINs and the pre-login account's identifier in a log line.
QString MaskSecrets(const QString& line);

// Switches debug mode (log file and debug window); returns whether it is on afterwards.
bool SetDebugMode(bool on);
bool IsDebugMode();
void CloseDebugLog();
// Full path of the open log, empty when debug mode is off.
QString DebugLogPath();

// Opens a stored file, creating its folder first when the mode may create the
// file. `what` names the file in the messages 169, 170 and 118 (error announcements).
// The file is opened as OpenPrivateFile opens it.
bool Open(QFile& file, const QString& path, const QString& what, QIODevice::OpenMode mode);
// Opens one of the program's own files with the open(2) flags: never through a
// link (O_NOFOLLOW) and only a regular file. O_CREAT creates the file
// exclusively (O_EXCL), or opens the one already there when O_EXCL is not
// given. The file is made 0600. On failure error holds the system's text.
bool OpenPrivateFile(QFile& file, const QString& path, int flags, QString* error);
// True when the folder is a folder itself (not a link to one), of the user's
// own and closed to everybody else; otherwise why says what is wrong.
bool IsPrivateFolder(const QString& folder, QString* why);
// Creates a folder and its missing parents (mode 0700); on failure announces 169
// (with `shownPath`, the folder itself when empty) or 170 and returns false.
bool EnsureFolder(const QString& folder, const QString& what, QObject* owner = nullptr,
                  const QString& shownPath = QString());

// Creates a folder and its missing parents (mode 0700) without a message.
bool MakePrivateFolder(const QString& folder);

// The system's text for an error number; "unknown error: %d\n" when it has none.
QString SystemErrorText(int error);
// SystemErrorText of errno.
QString LastErrorText();
// An exception's own message text, at most 254 characters.
QString ExceptionText(const std::exception& e);

// Debug window hooks for the phone window (the debug window comes later).
void ShowDebugWindow();
void HideDebugWindow();

// The debug window exists exactly while the log is open. Its module fills
// these in; every hook may be empty.
struct DebugWindowHooks {
    std::function<void()> create; // the log has just been opened
    std::function<void()> destroy; // the log is being closed
    std::function<void()> show;
    std::function<void()> hide;
};
void SetDebugWindowHooks(DebugWindowHooks hooks);

// Path the log is opened at: <data>/Norvane/Quillo/Log/debug.log, or the
// relative Log/debug.log when there is no data folder.
QString DebugLogFilePath();
// Name of a level ("TRACE" ... "FATAL"), "?" outside the table.
const char* LogLevelName(int level);
// The line as LogMessage composes it, before masking (for tests and benchmarks).
QByteArray ComposeLogLine(int level, const char* file, int line, const QByteArray& message);
