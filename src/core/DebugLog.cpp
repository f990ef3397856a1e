/*
 * Writes the masked debug log and supplies the folder, file-opening and error-text helpers that it
 * uses itself. SetDebugMode prepares and opens the log, then publishes it through s_logOpen; from
 * then on LogMessage and LogText compose lines and pass them to WriteLine, which masks, writes and
 * flushes under s_logMutex. The atomic flag lets callers leave early without locking, while the
 * mutex guards the file, its path and the masked identifier. SystemErrorText logs as well, so it
 * must not be called with s_logMutex held: the mutex is not recursive.
 */
#include "core/DebugLog.h"

#include <QRegularExpression>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "resources/StringIds.h"

namespace {
// Indexed by LogLevel, so the order must follow the enum.
const char* const kLevelNames[] = {"TRACE", "INFO", "WARN", "ERR", "FATAL"};
// "Norvane Quillo does not write its debug log into the folder %1: %2 ..."

// The open log. The mutex makes a write and an open or close exclude each other.
std::mutex s_logMutex;
// Created in SetDebugMode and deleted in CloseDebugLog; null while the log is closed.
QFile* s_logFile = nullptr;
QString s_logPath; // the open log's full path (a file opened from a descriptor has no name)
std::atomic<bool> s_logOpen{false};
QString s_maskedUser; // pre-login identifier captured when the log opens (under s_logMutex)

std::mutex s_hooksMutex;
DebugWindowHooks s_hooks;

// Returns a copy, so that a hook runs without the lock and may itself replace the hooks.
DebugWindowHooks Hooks() {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    return s_hooks;
}

// Accepts both kinds of slash: "src/core/A.cpp" gives "A.cpp". A null name gives an empty one.
const char* BaseName(const char* file) {
    if (!file)
        return "";
    const char* base = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

QByteArray FormatV(const char* format, va_list args) {
    if (!format)
        return QByteArray();
    char buffer[512];
    va_list copy;
    va_copy(copy, args);
    // The first pass measures and, up to 511 bytes, also delivers the text. It consumes the copy,
    // because args is still needed for a second pass over longer texts.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return QByteArray();
    if (size_t(n) < sizeof buffer)
        return QByteArray(buffer, n);
    QByteArray big(n, Qt::Uninitialized);
    // The extra byte is for the terminator, for which QByteArray keeps room behind its data.
    std::vsnprintf(big.data(), size_t(n) + 1, format, args);
    return big;
}

bool IsStop(QChar c) {
    return c.isSpace() || c == QLatin1Char('&') || c == QLatin1Char(';') || c == QLatin1Char(',') ||
           c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Hides every value given to an attribute whose name ends with marker
// (XML allows blanks around the "=").
void MaskValues(QString& line, QLatin1String marker) {
    static const QString stars = QStringLiteral("***");
    qsizetype from = 0;
    // Every path through the loop moves from beyond the marker just found, so the search ends and
    // the inserted stars are not scanned again.
    while ((from = line.indexOf(marker, from)) >= 0) {
        qsizetype start = from + marker.size();
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        // A marker without "=" is ordinary text, such as "password changed", and is left alone.
        if (start >= line.size() || line.at(start) != QLatin1Char('=')) {
            from = start;
            continue;
        }
        ++start;
        while (start < line.size() && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
            ++start;
        // start is the delimiter, or the value itself when unquoted
        if (start >= line.size())
            break;
        const QChar delimiter = line.at(start);
        if (delimiter == QLatin1Char('"') || delimiter == QLatin1Char('\'')) {
            qsizetype close = line.indexOf(delimiter, start + 1);
            qsizetype end = close;
            if (close < 0) {
                // A cut-off value: hide the rest of the line.
                end = line.indexOf(QLatin1Char('\n'), start + 1);
                if (end < 0)
                    end = line.size();
            }
            // The quotes stay: password="abc" becomes password="***". The search goes on behind
            // the closing quote when there is one.
            line.replace(start + 1, end - (start + 1), stars);
            from = start + 1 + stars.size() + (close >= 0 ? 1 : 0);
        } else {
            // An unquoted value ends at the first stop character: pin=1234&x=1 becomes
            // pin=***&x=1.
            qsizetype end = start;
            while (end < line.size() && !IsStop(line.at(end)))
                ++end;
            if (end > start) {
                line.replace(start, end - start, stars);
                from = start + stars.size();
            } else {
                // An empty value, as in "pin=&x=1", has nothing to hide.
                from = start;
            }
        }
    }
}

QString MaskWith(QString line, const QString& preLoginUser) {
    // The identifier is replaced only as the whole quoted value: with identifier 12, user="123"
    // stays. An empty identifier is skipped, so user="" is not turned into stars.
    if (!preLoginUser.isEmpty()) {
        line.replace(QStringLiteral("user=\"") + preLoginUser + QLatin1Char('"'), QStringLiteral("user=\"***\""));
        line.replace(QStringLiteral("user='") + preLoginUser + QLatin1Char('\''), QStringLiteral("user='***'"));
    }
    MaskValues(line, QLatin1String("password"));
    MaskValues(line, QLatin1String("pin"));
    // The session cookie stands for the login: its value stays out of the log too.
    static const QRegularExpression cookie(QStringLiteral("((?:Set-)?Cookie(?: found)?:[ \\t]*)[^\\r\\n]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Keeps the header name and hides the rest of the line: "Cookie: a=1; b=2" becomes "Cookie:
    // ***".
    line.replace(cookie, QStringLiteral("\\1***"));
    return line;
}

void WriteLine(const QByteArray& composed) {
    // A quick test without the lock. The log may close before the mutex is taken, so the file
    // pointer is tested again below.
    if (!s_logOpen.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(s_logMutex);
    if (!s_logFile)
        return;
    const QByteArray bytes = MaskWith(QString::fromUtf8(composed), s_maskedUser).toUtf8();
    s_logFile->write(bytes);
    // Each line is handed to the system at once, so lines already written survive a crash of the
    // program.
    s_logFile->flush();
}

// mkdir that counts an existing folder (but not a file of that name) as made.
bool MakeOne(const QByteArray& native, int* error) {
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat info {};
        // stat follows links, so a link to a folder counts as a folder here; IsPrivateFolder is
        // stricter.
        if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return true;
        // EEXIST would be misleading when a file is in the way, so the caller is told ENOTDIR.
        errno = ENOTDIR;
    }
    *error = errno;
    return false;
}

// Creates the folder and any missing parents (mode 0700); false with the errno.
bool MakeFolder(const QString& folder, int* error) {
    const QByteArray native = QFile::encodeName(folder);
    // Tries the folder itself first and climbs only when a parent is missing. With only /a
    // present, /a/b/c fails, /a/b is made, then /a/b/c is tried again.
    if (MakeOne(native, error))
        return true;
    if (*error != ENOENT)
        return false;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // No parent is left to create: the name has no slash or sits directly under the root. This
    // ends the recursion.
    if (slash <= 0) {
        *error = ENOENT;
        return false;
    }
    if (!MakeFolder(folder.left(slash), error))
        return false;
    return MakeOne(native, error);
}
} // namespace

// Mode 0700 applies to newly made folders only; one that already exists keeps its mode.
bool MakePrivateFolder(const QString& folder) {
    int error = 0;
    return MakeFolder(folder, &error);
}

const char* LogLevelName(int level) {
    if (level < 0 || level >= int(std::size(kLevelNames)))
        return "?";
    return kLevelNames[level];
}

QByteArray ComposeLogLine(int level, const char* file, int line, const QByteArray& message) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    char head[160];
    const int n = std::snprintf(head, sizeof head, "%s %s [%d:%s:%d] ", when, LogLevelName(level), int(gettid()),
                                BaseName(file), line);
    QByteArray out;
    out.reserve(n + message.size());
    // snprintf returns the length it wanted, which can exceed the buffer. If it wanted 200 bytes,
    // the 159 that fit are taken; the message is appended in full.
    out.append(head, n > 0 ? std::min<int>(n, sizeof head - 1) : 0);
    out.append(message);
    return out;
}

void LogMessage(int level, const char* file, int line, const char* format, ...) {
    // Without the log nothing is formatted: traces sit on every step of an exchange.
    if (!IsDebugMode())
        return;
    va_list args;
    va_start(args, format);
    const QByteArray message = FormatV(format, args);
    va_end(args);
    WriteLine(ComposeLogLine(level, file, line, message));
}

// The text never serves as a format, so percent signs in it stay as they are.
void LogText(int level, const char* file, int line, const QString& text) {
    if (!IsDebugMode())
        return;
    WriteLine(ComposeLogLine(level, file, line, text.toUtf8()));
}

// Asks for the identifier at each call, whereas WriteLine uses the one captured when the log
// opened.
QString MaskSecrets(const QString& line) { return MaskWith(line, PreLoginIdentifier()); }

QString DebugLogFilePath() {
    const QString data = GetAppDataFolder();
    if (data.isEmpty())
        return QStringLiteral("Log/debug.log");
    return data + QStringLiteral("/Norvane/Quillo/Log/debug.log");
}

// Switching on when already on just shows the window. Each failed step returns false with the log
// still closed and the setting unchanged.
bool SetDebugMode(bool on) {
    if (on == IsDebugMode()) {
        if (on)
            ShowDebugWindow();
        return on;
    }
    if (!on) {
        CloseDebugLog();
        SetSettingInt(QString::fromLatin1(kOptions), QStringLiteral("DebugMode"), 0);
        return false;
    }
    const QString what = QStringLiteral("debug log");
    // The log path may be relative; made absolute, it stays valid if the working directory
    // changes.
    const QString path = QFileInfo(DebugLogFilePath()).absoluteFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    // Everything the debug window writes goes into this folder: it must be private.
    if (!EnsureFolder(folder, what, nullptr, path))
        return false;
    QString why;
    // EnsureFolder accepts an existing folder whatever its owner or mode, so this test has to
    // follow it and precede the opening.
    if (!IsPrivateFolder(folder, &why)) {
        AnnounceError(IDS_LOG_FOLDER_NOT_PRIVATE, nullptr, folder, why);
        return false;
    }
    auto* file = new QFile;
    if (!Open(*file, path, what, QIODevice::WriteOnly | QIODevice::Append)) {
        delete file;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(s_logMutex);
        // s_logOpen is still false here, so a trace made during this call returns before it
        // reaches the mutex held now.
        s_maskedUser = PreLoginIdentifier();
        s_logFile = file;
        s_logPath = path;
        // Set last, so that whoever sees the flag finds file, path and identifier in place.
        s_logOpen.store(true, std::memory_order_release);
    }
    // Runs after the mutex is released, so the hook can write to the log.
    if (auto create = Hooks().create)
        create();
    SetSettingInt(QString::fromLatin1(kOptions), QStringLiteral("DebugMode"), 1);
    return true;
}

bool IsDebugMode() { return s_logOpen.load(std::memory_order_acquire); }

// Leaves the DebugMode setting alone; SetDebugMode stores the 0 when the user switches it off.
void CloseDebugLog() {
    if (!IsDebugMode())
        return;
    // The window goes first, while the log is still open and the mutex free, so its closing can
    // still be logged.
    if (auto destroy = Hooks().destroy)
        destroy();
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logOpen.store(false, std::memory_order_release);
    if (s_logFile) {
        s_logFile->close();
        delete s_logFile;
        s_logFile = nullptr;
    }
    s_logPath.clear();
}

QString DebugLogPath() {
    std::lock_guard<std::mutex> lock(s_logMutex);
    return s_logFile ? s_logPath : QString();
}

bool EnsureFolder(const QString& folder, const QString& what, QObject* owner, const QString& shownPath) {
    // The system's limit counts encoded bytes, not characters, and includes the terminator, hence
    // ">=".
    if (QFile::encodeName(folder).size() >= PATH_MAX) {
        AnnounceError(IDS_PATH_TOO_LONG, owner, what, shownPath.isEmpty() ? folder : shownPath);
        return false;
    }
    int error = 0;
    if (!MakeFolder(folder, &error)) {
        AnnounceError(IDS_CANNOT_CREATE_FOLDER, owner, what,
                      QStringLiteral("%1: %2").arg(folder, SystemErrorText(error)));
        return false;
    }
    return true;
}

bool Open(QFile& file, const QString& path, const QString& what, QIODevice::OpenMode mode) {
    if (path.isEmpty())
        return false;
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    const bool creates = writes && !(mode & QIODevice::ExistingOnly);
    if (creates) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A bare file name, or one directly under the root, needs no folder made.
        const QString folder = slash > 0 ? path.left(slash) : QString();
        if (!folder.isEmpty() && !EnsureFolder(folder, what, nullptr, path))
            return false;
    }
    // Append alone counts as writing. WriteOnly with Append gives O_WRONLY, O_APPEND and O_CREAT;
    // existing contents are cut only when Truncate is given.
    int flags = !writes ? O_RDONLY : (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    if (creates)
        flags |= O_CREAT;
    QString error;
    if (!OpenPrivateFile(file, path, flags, &error)) {
        AnnounceError(IDS_FILE_OPEN_FAILED, nullptr, what, error);
        return false;
    }
    return true;
}

bool OpenPrivateFile(QFile& file, const QString& path, int flags, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    if ((flags & O_CREAT) && !(flags & O_EXCL)) {
        // Made here, or the one already there; never one reached through a link.
        fd = ::open(native.constData(), flags | O_EXCL | common, 0600);
        // The file exists already, so it is opened without O_CREAT. O_NOFOLLOW makes this fail if
        // the name is a link.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(native.constData(), (flags & ~O_CREAT) | common);
    } else {
        fd = ::open(native.constData(), flags | common, 0600);
    }
    int failure = fd < 0 ? errno : 0;
    struct stat st {};
    // Asks the descriptor, not the path, so the file tested is the one opened even if the name has
    // changed hands since.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
        failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // Non-blocking mode was wanted for the open alone; later reads and writes behave normally.
    if (failure == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    const int access = flags & O_ACCMODE;
    QIODevice::OpenMode mode = access == O_RDONLY   ? QIODevice::ReadOnly
                               : access == O_WRONLY ? QIODevice::WriteOnly
                                                    : QIODevice::ReadWrite;
    if (flags & O_APPEND)
        mode |= QIODevice::Append;
    // On success the QFile owns the descriptor and closes it.
    if (failure == 0 && !file.open(fd, mode, QFileDevice::AutoCloseHandle))
        failure = EIO;
    if (failure == 0)
        return true;
    // Closed here only if the QFile did not take it over; otherwise it would be closed twice.
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    if (error)
        *error = SystemErrorText(failure);
    return false;
}

bool IsPrivateFolder(const QString& folder, QString* why) {
    struct stat st {};
    QString reason;
    // lstat looks at the name itself, so a link is reported as a link. The tests stop at the first
    // reason: mode 0755 in a folder of the user's own has bits in 077 and is shown as 0755.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        reason = LastErrorText();
    else if (S_ISLNK(st.st_mode))
        reason = QStringLiteral("it is a symbolic link");
    else if (!S_ISDIR(st.st_mode))
        reason = QStringLiteral("it is not a folder");
    else if (st.st_uid != ::geteuid())
        reason = QStringLiteral("it belongs to another user");
    else if (st.st_mode & 077)
        reason = QStringLiteral("other users may use it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QString SystemErrorText(int error) {
    LogMessage(LOG_TRACE, "ErrorUtil", 25, "err: %d\n", error);
    if (!strerrordesc_np(error))
        return QStringLiteral("unknown error: %1\n").arg(error);
    // The text in the user's language.
    char buffer[256];
    // This strerror_r may return a fixed text instead of filling the buffer, so the returned
    // pointer is used.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString LastErrorText() {
    // Saved first, before other calls can change errno.
    const int error = errno;
    return SystemErrorText(error);
}

QString ExceptionText(const std::exception& e) { return QString::fromUtf8(e.what()).left(254); }

void ShowDebugWindow() {
    if (!IsDebugMode())
        return;
    if (auto show = Hooks().show)
        show();
}

void HideDebugWindow() {
    if (!IsDebugMode())
        return;
    if (auto hide = Hooks().hide)
        hide();
}

// Takes effect from the next hook call; create is not run for a log that is already open.
void SetDebugWindowHooks(DebugWindowHooks hooks) {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    s_hooks = std::move(hooks);
}
