/*
 * Carries out the contacts and send commands without a window. Each command checks its options and
 * input first, then takes the single-instance lock, then logs in through a CConsoleWindow, which
 * stands in for the main window and owns the session. The work is asynchronous, so
 * CConsoleWindow::Wait runs the event loop until a condition on shared flags holds. When a running
 * program has the lock, contacts gives up, while send passes its job over the local socket and
 * prints the answer it reads back.
 */
#include "session/ScriptSession.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppEvents.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/ContactFormats.h"
#include "data/LogExport.h"
#include "data/MobileNumber.h"
#include "data/RecipientTokens.h"
#include "data/SmsCount.h"
#include "platform/InstanceLock.h"
#include "platform/LocalSocket.h"
#include "resources/Commands.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "session/ContactImport.h"
#include "session/JobMessages.h"
#include "session/ScriptCommands.h"
#include "session/ScriptConsole.h"
#include "session/SendJob.h"
#include "session/Session.h"
#include "transport/Server.h"

namespace {
// The running program answers a job at once; its send may take the service's time-outs.
constexpr int kAcceptLimitMs = 10000;
constexpr int kJobLimitMs = 15 * 60 * 1000;
// Largest contact file read.
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

// The single-instance lock of the program: while a command holds it, no window
// starts and works on the same log; when a running program holds it, the
// command does not run.
class CInstanceLock {
public:
    enum Result { TAKEN, RUNNING, NOT_PRIVATE };
    // The lock lasts as long as this descriptor is open, so the object must live as long as the
    // work it protects.
    ~CInstanceLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // *folder: the runtime folder, or the one refused (NOT_PRIVATE).
    Result Take(QString* folder) {
        QString refused;
        *folder = PrivateRuntimeFolder(&refused);
        if (folder->isEmpty()) {
            *folder = refused;
            return NOT_PRIVATE;
        }
        int error = 0;
        m_fd = TakeInstanceLock(*folder, QStringLiteral("Quillo"), &error);
        if (m_fd >= 0)
            return TAKEN;
        // EWOULDBLOCK means another process holds the lock. Any other failure counts as an
        // unusable folder. In the RUNNING case *folder keeps the runtime folder, from which
        // RunSendCommand builds the socket path.
        return error == EWOULDBLOCK ? RUNNING : NOT_PRIVATE;
    }

private:
    int m_fd = -1;
};

// Turns the result of Take into an exit status and prints the reason for a failure. On SCRIPT_OK
// the caller's lock object holds the lock, so it has to stay in scope.
int TakeLock(CInstanceLock& lock, const QStringList& arguments) {
    QString refused;
    switch (lock.Take(&refused)) {
    case CInstanceLock::TAKEN: return SCRIPT_OK;
    case CInstanceLock::RUNNING: ScriptSay(arguments, LoadString(IDS_WINDOW_RUNNING)); return SCRIPT_RUNNING;
    case CInstanceLock::NOT_PRIVATE: break;
    }
    ScriptSay(arguments, FormatString(IDS_RUNTIME_FOLDER_NOT_PRIVATE, refused));
    return SCRIPT_LOCAL;
}

// Where the phone window would be: the target of the session's commands and
// completions, and its owner, with nothing to show.
class CConsoleWindow : public QObject, public IMainWindow, public ISessionOwner {
public:
    CConsoleWindow() : session(this) { SetMainWindow(this); }
    ~CConsoleWindow() override { ClearMainWindow(this); }

    QObject* MainObject() override { return this; }
    // The session runs its own steps; nothing here is a command of the window.
    void OnCommand(int) override {}
    // Events for the main window are tried first; what they do not claim goes to QObject. Events
    // are delivered by the event loop, so the session's steps need Wait to be running.
    bool event(QEvent* e) override { return DispatchMainWindowEvent(this, e) || QObject::event(e); }

    QObject* SessionObject() override { return this; }
    void PostSessionCommand(int id) override { ::PostCommand(this, id); }
    bool SessionShuttingDown() const override { return false; }
    int CurrentContext() const override { return m_context; }
    // Going back to the login screen is how a failed login shows itself here. It counts only once
    // LogIn has started one, so that setting the screen earlier does not end the wait at once.
    void SetContext(int index) override {
        m_context = index;
        if (index == SCREEN_LOGIN && m_loginStarted)
            loginEnded = true;
    }
    void EnableControls(int, bool) override {}
    QString TypedMobile() const override { return m_mobile; }
    bool TypedLogin(bool*, bool*, QString*, QString*) const override { return false; }
    void ClearPasswordText() override {}
    void OnLoggedOut() override { loginEnded = true; }
    void ShowConnected(bool) override {}
    void StopSendingAnimation() override {}
    // There is nobody to ask, so both prompts return false and leave their output strings
    // untouched.
    bool AskPin(const QString&, QString*) override { return false; }
    bool AskNewPassword(QString*) override { return false; }
    void NotifyWhileAway(const QString&, bool) override {}

    // Logs in with the saved details and waits for the address book; SCRIPT_OK when
    // logged in with the book downloaded.
    int LogIn(const QStringList& arguments) {
        QString mobile, password;
        // Without the SaveDetails option the strings stay empty, and the check below refuses just
        // as it does for a missing number or password.
        if (GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0))
            LoadCredentials(&mobile, &password);
        if (mobile.isEmpty() || password.isEmpty()) {
            ScriptSay(arguments, LoadString(IDS_NO_SAVED_LOGIN));
            return SCRIPT_NO_LOGIN;
        }
        ScriptSay(arguments, FormatString(IDS_LOGGING_IN, mobile));
        // Both members are set before Login is called, because the session may call back into
        // TypedMobile and SetContext while it runs.
        m_mobile = mobile;
        m_loginStarted = true;
        session.Login(mobile, password, LOGIN_AUTOMATIC);
        CAddressBook& book = CAddressBook::Instance();
        // Ends on a failed login, or when the session is logged in, no action is outstanding and
        // the address book has either loaded or reported an error. Waiting for the book alone
        // would hang when its download fails.
        Wait([&] {
            return loginEnded || (session.IsLoggedIn() && CAsyncAction::OutstandingCount() == 0 &&
                                  (book.IsLoaded() || !book.ErrorText().isEmpty()));
        });
        // Whether the service answered at all separates a refused login from an unreachable
        // service.
        if (!session.IsLoggedIn())
            return session.Server().ResponseReceived() ? SCRIPT_NO_LOGIN : SCRIPT_UNREACHABLE;
        if (!book.IsLoaded()) {
            ScriptSay(arguments, FormatString(IDS_COMMAND_BOOK_FAILED, book.ErrorText().trimmed()));
            // SCRIPT_REFUSED here means logged in but without the address book. RunSendCommand
            // relies on that and goes on with it, so a failed login must not return this status.
            return session.BookServer().ResponseReceived() ? SCRIPT_REFUSED : SCRIPT_UNREACHABLE;
        }
        return SCRIPT_OK;
    }
    // Runs the event loop until the condition holds (and the announcements queued so far are shown).
    static void Wait(const std::function<bool()>& done) {
        // The condition is tested before the loop starts, so work that is already finished costs
        // no wait. Otherwise a timer tests it every 20 ms, which lets it depend on plain flags
        // that no signal announces.
        if (!done()) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (done())
                    loop.quit();
            });
            poll.start(20);
            loop.exec();
        }
        Flush();
    }
    static void Flush() {
        // Handling one event can post another, so a single pass may not be enough; the fixed
        // number of passes keeps this from running on without end.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    CSession session;
    bool loginEnded = false;

private:
    int m_context = SCREEN_INITIAL;
    bool m_loginStarted = false;
    QString m_mobile;
};

// Ctrl+C during an import: cancelled after the contact under way.
std::atomic<bool> s_interrupted{false};
// Only sets the flag, since little else is allowed inside a signal handler. The timer in Import
// sees it and does the cancelling from the event loop.
void OnInterrupt(int) { s_interrupted = true; }

// The name with the number in brackets, as in "Office (123)", or whichever of the two is there.
QString Describe(const CContactEntry& e) {
    if (e.name.isEmpty())
        return e.number;
    return e.number.isEmpty() ? e.name : e.name + QLatin1String(" (") + e.number + u')';
}

// Prints nothing for an empty list, not even the heading. Each item gives the line it had in the
// imported file, so the user can find it there.
void ListItems(const QStringList& arguments, int heading, const QList<CContactImport::Item>& items) {
    if (items.isEmpty())
        return;
    ScriptSay(arguments, LoadString(heading));
    for (const CContactImport::Item& item : items)
        ConsoleError(QLatin1String("  ") + FormatString(IDS_IMPORT_LINE, QString::number(item.entry.line),
                                                        Describe(item.entry) + QLatin1String(": ") + item.reason));
}

// Plans the import, starts it, and waits while the callbacks report each contact; then lists what
// was not added and prints the totals. The callbacks and the timer refer to local variables, so
// the function must not return before the import has finished.
int Import(CConsoleWindow& window, const QStringList& arguments, const QList<CContactEntry>& entries) {
    // The import has a server object of its own, so that ResponseReceived at the end tells about
    // its requests and not about the login.
    CServer server;
    CContactImport import(&window.session.Credentials(), &server, CAddressBook::Instance());
    import.Plan(entries);
    ScriptSay(arguments,
              FormatString(IDS_IMPORT_PLAN, QString::number(import.ToSend()), QString::number(import.Duplicates()))
                  .replace(QLatin1String("%3"), QString::number(import.Invalid().size())));
    // The result callback is not told the position of its contact, so the progress callback leaves
    // it here. It counts from 0: index 4 of 12 is shown as 5 and 12.
    int index = 0;
    import.onProgress = [&](int i, int, const CContactEntry&) { index = i;
};
import.onResult = [&](const CContactEntry& e, const QString& refusal) {
    const QString n = QString::number(index + 1), total = QString::number(import.ToSend());
if (refusal.isEmpty())
    ScriptSay(arguments, FormatString(IDS_IMPORT_ADDED, n, total).replace(QLatin1String("%3"), Describe(e)));
else
    ScriptSay(arguments, FormatString(IDS_IMPORT_REFUSED, n, total)
                             .replace(QLatin1String("%3"), Describe(e))
                             .replace(QLatin1String("%4"), refusal));
}; // namespace
bool finished = false;
import.onFinished = [&finished] { finished = true;
}
;
// Cleared before the handlers are installed, so that an interrupt left from earlier does not
// cancel this import.
s_interrupted = false;
std::signal(SIGINT, OnInterrupt);
std::signal(SIGTERM, OnInterrupt);
QTimer watch;
QObject::connect(&watch, &QTimer::timeout, [&] {
    // Reading and clearing in one step makes one interrupt cancel once, and loses none that
    // arrives in between.
    if (s_interrupted.exchange(false)) {
        ScriptSay(arguments, LoadString(IDS_COMMAND_CANCELLING));
        import.Cancel();
    }
});
watch.start(100);
import.Start();
// Waits for the outstanding actions as well as the finished flag, because a late completion would
// otherwise find the import and its callbacks gone.
CConsoleWindow::Wait([&] { return finished && CAsyncAction::OutstandingCount() == 0; });
// From here on Ctrl+C ends the program again; the handler would only set a flag that nobody reads
// any more.
std::signal(SIGINT, SIG_DFL);
std::signal(SIGTERM, SIG_DFL);
ListItems(arguments, IDS_IMPORT_INVALID_HEADING, import.Invalid());
ListItems(arguments, IDS_IMPORT_REFUSED_HEADING, import.Refused());
ListItems(arguments, IDS_IMPORT_NOT_SENT_HEADING, import.NotSent());
QString summary = LoadString(IDS_IMPORT_SUMMARY);
// The order must match the placeholders of the summary text: added, duplicates, invalid, refused,
// not sent.
const int counts[] = {import.Added(), import.Duplicates(), int(import.Invalid().size()), int(import.Refused().size()),
                      int(import.NotSent().size())};
// arg() replaces the "%1" inside "%%1" and leaves the first percent sign, so i = 0 looks for "%1"
// and i = 4 for "%5". The counts are plain digits and cannot form a new placeholder.
for (int i = 0; i < 5; ++i)
    summary.replace(QStringLiteral("%%1").arg(i + 1), QString::number(counts[i]));
ScriptSay(arguments, summary);
if (import.outcome() == CContactImport::IMPORT_STOPPED)
    return server.ResponseReceived() ? SCRIPT_NO_LOGIN : SCRIPT_UNREACHABLE;
// Duplicates do not spoil the result: an import that only skipped contacts already there still
// ends with SCRIPT_OK. One invalid, refused or unsent contact is enough for SCRIPT_REFUSED.
return import.Invalid().isEmpty() && import.Refused().isEmpty() && import.NotSent().isEmpty() ? SCRIPT_OK
                                                                                              : SCRIPT_REFUSED;
}

// Reads the file, or standard input when the path is "-". On false, an empty *error means the
// input is too large; the caller chooses its message by that.
bool ReadInput(const QString& path, QByteArray* bytes, QString* error) {
    QFile file;
    const bool standardInput = path == QLatin1String("-");
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.read(kMaxImportBytes + 1);
    // One byte more than the limit was asked for, so a file of exactly 16777216 bytes passes and a
    // longer one is noticed without reading it whole.
    if (bytes->size() > kMaxImportBytes) {
        *error = QString();
        return false;
    }
    return true;
}
} // namespace

int RunContactsCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("format"));
    const QCommandLineOption importOption(QStringLiteral("import"), QString(), QStringLiteral("file"));
    parser.addOption(formatOption);
    parser.addOption(importOption);
    int status = SCRIPT_OK;
    if (!ParseScriptOptions(parser, arguments, IDS_CONTACTS_COMMAND_HELP, &status))
        return status;
    ExportFormat format = EXPORT_TEXT;
    if (parser.isSet(formatOption) && !ParseExportFormat(parser.value(formatOption), &format))
        return ScriptUsage(arguments, FormatString(IDS_UNKNOWN_FORMAT, parser.value(formatOption)));
    const bool importing = parser.isSet(importOption);
    // The format applies only to writing contacts out, so together with an import it is refused
    // rather than ignored.
    if (importing && parser.isSet(formatOption))
        return ScriptUsage(arguments, FormatString(IDS_UNEXPECTED_ARGUMENT, QStringLiteral("--format")));
    CContactFile file;
    if (importing) {
        // The file is read before anything is sent: a file that cannot be used costs no login.
        const QString path = parser.value(importOption);
        QByteArray bytes;
        QString error;
        if (!ReadInput(path, &bytes, &error)) {
            // Shifting by 20 turns bytes into mebibytes for the message: 16777216 becomes 16.
            ScriptSay(arguments, error.isEmpty() ? FormatString(IDS_COMMAND_FILE_TOO_LARGE, path,
                                                                QString::number(kMaxImportBytes >> 20))
                                                 : FormatString(IDS_COMMAND_FILE_UNREADABLE, path, error));
            return SCRIPT_LOCAL;
        }
        file = ReadContactFile(bytes);
        if (!file.error.isEmpty()) {
            ScriptSay(arguments, FormatString(IDS_COMMAND_FILE_UNREADABLE, path, file.error));
            return SCRIPT_LOCAL;
        }
    }
    // Declared before the window and so destroyed after it: the lock is held until the session is
    // gone.
    CInstanceLock lock;
    if (const int locked = TakeLock(lock, arguments); locked != SCRIPT_OK)
        return locked;
    CConsoleWindow window;
    if (const int login = window.LogIn(arguments); login != SCRIPT_OK)
        return login;
    if (importing)
        return Import(window, arguments, file.entries);
    const QList<CContact> contacts = CAddressBook::Instance().Contacts();
    QList<CContact> sorted;
    // ListOrder gives positions in the list passed to it, so they must be applied to this same
    // copy of the contacts.
    for (int i : CAddressBook::ListOrder(contacts))
        sorted.append(contacts[i]);
    ConsoleOut(WriteContacts(sorted, format));
    return SCRIPT_OK;
}

namespace {
// The text as the message screen holds it: line breaks as CR LF, without the
// line break that ends standard input.
QString MessageText(QString text, bool fromInput) {
    if (fromInput) {
        // The two-character break is tested first, or a CR would be left behind. Only one break
        // goes: text ending in two empty lines keeps one of them.
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        else if (text.endsWith(u'\n'))
            text.chop(1);
    }
    // Every kind of break is first brought to LF and only then widened. Widening "a\r\nb" directly
    // would give "a\r\r\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

// The result: messages to standard error, a line per recipient to standard output.
int Print(const QStringList& arguments, const CSendJobResult& result) {
    // The messages come first, then the recipient lines, which are written as UTF-8 whatever the
    // terminal's encoding. The return value is the command's exit status.
    for (const QString& message : result.messages)
        ScriptSay(arguments, message);
    for (const QString& line : result.out)
        ConsoleOut((line + u'\n').toUtf8());
    return result.status;
}

// Writes the job and reads the running program's answer until it is complete or
// the connection ends. *accepted: the program took the job.
bool ReadReply(int fd, const QByteArray& job, CSendJobResult* result, bool* accepted, int* takes, bool* unreadable) {
    QByteArray bytes;
    qsizetype written = 0;
    bool open = true;
    // Writes what the socket takes now; the rest as it drains.
    auto write = [&] {
        // A negative count means the connection can no longer be written to. The answer may
        // already be waiting there, so it is read before the connection is marked closed.
        const qsizetype n = WriteSome(fd, job.constData() + written, job.size() - written);
        if (n >= 0) {
            written += n;
            return;
        }
        ReadAvailable(fd, &bytes, JobMessages::kMaxJobBody); // what came before the program went
        open = false;
    };
    write();
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // Tried at the top of each round on everything received so far. It can also set *accepted
        // before the answer is complete, which switches the limit below to the longer one.
        if (JobMessages::ParseReply(bytes, result, accepted, takes, unreadable))
            return true;
        if (!open)
            return false;
        // An older program never answers (it drops the connection after a few
        // seconds); the send itself is bounded by the service's time-outs.
        const int limit = *accepted ? kJobLimitMs : kAcceptLimitMs;
        // The clock is not restarted when the job is accepted, so the 15 minutes include the wait
        // for acceptance.
        if (waited.elapsed() > limit)
            return false;
        // POLLOUT is asked for only while part of the job is unwritten. A drained socket is nearly
        // always writable, and poll would then return at once and keep the loop spinning.
        pollfd p{fd, short(POLLIN | (written < job.size() ? POLLOUT : 0)), 0};
        // The 200 ms limit brings the loop back to check the elapsed time even when the other side
        // is silent. An interrupted poll also just goes round again.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        if (p.revents & POLLOUT)
            write();
        // A hang-up is read too, since the last bytes of the answer can arrive together with it.
        if (open && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            open = ReadAvailable(fd, &bytes, JobMessages::kMaxJobBody);
        if (!open)
            return JobMessages::ParseReply(bytes, result, accepted, takes, unreadable);
    }
}

// A descriptor closed at the end of its scope.
struct CDescriptor {
    int fd = -1;
    ~CDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

int HandOverSendJob(const QString& socketPath, const CSendJobRequest& job, const QStringList& arguments) {
    CDescriptor socket;
    // The program may still be starting; no socket at all: another command holds the lock.
    for (int attempt = 0; attempt < 20 && socket.fd < 0; ++attempt) {
        // Twenty failed attempts add up to 2 seconds of pauses, plus the time the attempts take
        // themselves.
        socket.fd = ConnectLocalSocket(socketPath, 1000);
        if (socket.fd < 0)
            QThread::msleep(100);
    }
    const int fd = socket.fd;
    if (fd < 0) {
        ScriptSay(arguments, LoadString(IDS_SCRIPT_NO_SOCKET));
        return SCRIPT_RUNNING;
    }
    // Only the user's own program gets the message.
    const long owner = PeerUserId(fd);
    // This has to come before ReadReply, which writes the job, recipients and text included, as
    // its first step.
    if (owner != long(::getuid())) {
        ScriptSay(arguments, FormatString(IDS_SCRIPT_FOREIGN_SOCKET, socketPath, QString::number(owner)));
        return SCRIPT_LOCAL;
    }
    CSendJobResult result;
    bool accepted = false, unreadable = false;
    int takes = 0;
    const bool complete = ReadReply(fd, JobMessages::SendJobBytes(job), &result, &accepted, &takes, &unreadable);
    // The order matters: an answer that cannot be read or that names another version is complete
    // too, but holds no send result to print. Only after these cases and the two incomplete ones
    // may the result be used.
    if (complete && unreadable) {
        ScriptSay(arguments, LoadString(IDS_SCRIPT_UNREADABLE_REPLY));
        return SCRIPT_VERSION;
    }
    if (complete && takes > 0) {
        ScriptSay(arguments, FormatString(IDS_SCRIPT_OTHER_VERSION, QString::number(takes),
                                          QString::number(JobMessages::kJobVersion)));
        return SCRIPT_VERSION;
    }
    if (!complete && !accepted) {
        ScriptSay(arguments, LoadString(IDS_SCRIPT_OLDER_PROGRAM));
        return SCRIPT_VERSION;
    }
    // The job was accepted but its result never came, so the message may have been sent. This is
    // why the case is kept apart from the one above, where the job was not taken.
    if (!complete) {
        ScriptSay(arguments, LoadString(IDS_SCRIPT_ANSWER_LOST));
        return SCRIPT_UNREACHABLE;
    }
    ScriptSay(arguments, LoadString(IDS_SCRIPT_HANDED_OVER));
    return Print(arguments, result);
}

int RunSendCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption toOption(QStringLiteral("to"), QString(), QStringLiteral("recipients"));
    const QCommandLineOption textOption(QStringLiteral("text"), QString(), QStringLiteral("text"));
    const QCommandLineOption longOption(QStringLiteral("long"));
    parser.addOption(toOption);
    parser.addOption(textOption);
    parser.addOption(longOption);
    int status = SCRIPT_OK;
    if (!ParseScriptOptions(parser, arguments, IDS_SEND_COMMAND_HELP, &status))
        return status;
    CSendJobRequest job;
    job.to = parser.value(toOption).trimmed();
    job.allowLong = parser.isSet(longOption);
    // Checked after trimming, so a value of blanks counts as no recipients, just like a missing
    // option.
    if (job.to.isEmpty())
        return ScriptUsage(arguments, LoadString(IDS_NO_RECIPIENTS));
    if (parser.isSet(textOption)) {
        job.text = MessageText(parser.value(textOption), false);
    } else {
        QFile input;
        // Without --text the message is read from standard input to its end, as UTF-8.
        if (!input.open(stdin, QIODevice::ReadOnly))
            return ScriptUsage(arguments, LoadString(IDS_SEND_NO_TEXT));
        job.text = MessageText(QString::fromUtf8(input.read(kMaxImportBytes)), true);
    }
    // What the window checks of the text alone comes before any login.
    const bool longMessages = GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0;
    QString refusal;
    if (const int refused = CheckSendText(job.text, longMessages, &refusal); refused != SCRIPT_OK)
        return Print(arguments, {refused, {}, {refusal}});
    // Measured on the encoded job, not the text. It is checked before the lock is tried, so the
    // same limit holds whether the job is handed over or sent from here.
    if (JobMessages::SendJobBytes(job).size() > JobMessages::kMaxJobBody) {
        const CSmsCount sms = CSmsCount::Of(job.text);
        return Print(arguments, {SCRIPT_USAGE,
                                 {},
                                 {FormatString(IDS_SEND_TOO_LONG, QString::number(sms.units),
                                               QString::number(JobMessages::kMaxJobBody / 4))
                                      .replace(QLatin1String("%3"), QStringLiteral("message-length-maximum"))}});
    }

    CInstanceLock lock;
    QString refused;
    switch (lock.Take(&refused)) {
    case CInstanceLock::TAKEN: break;
    // Take has left the runtime folder in the variable, despite its name; the running program's
    // socket lies in it.
    case CInstanceLock::RUNNING:
        // The running program sends it, with its login and its window.
        return HandOverSendJob(refused + QStringLiteral("/Quillo.socket"), job, arguments);
    case CInstanceLock::NOT_PRIVATE:
        ScriptSay(arguments, FormatString(IDS_RUNTIME_FOLDER_NOT_PRIVATE, refused));
        return SCRIPT_LOCAL;
    }
    CConsoleWindow window;
    // SCRIPT_REFUSED comes from LogIn only when the login worked and the address book did not.
    if (const int login = window.LogIn(arguments); login != SCRIPT_OK && login != SCRIPT_REFUSED)
        return login; // without the book, names cannot be looked up, but numbers still go
    bool done = false;
    CSendJobResult result;
    CSendJob::Run(window.session, job, [&](const CSendJobResult& r) {
        result = r;
        done = true;
    });
    // The callback writes to the local variables above, so they must stay alive until it has run
    // and no action is outstanding.
    CConsoleWindow::Wait([&] { return done && CAsyncAction::OutstandingCount() == 0; });
    return Print(arguments, result);
}
