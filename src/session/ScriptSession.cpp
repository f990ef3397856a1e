#include "session/ScriptSession.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "session/ContactImport.h"
#include "session/ScriptCommands.h"
#include "session/ScriptConsole.h"
#include "session/Session.h"
#include "transport/Server.h"
#include "resources/StringIds.h"

namespace {
// Largest contact file read.
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

// The single-instance lock of the program: while a command holds it, no window
// starts and works on the same log; when a running program holds it, the
// command does not run.
class CInstanceLock {
public:
    enum Result { TAKEN, RUNNING, NOT_PRIVATE };
    ~CInstanceLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Result Take(QString* folderRefused) {
        const QString folder = PrivateRuntimeFolder(folderRefused);
        if (folder.isEmpty())
            return NOT_PRIVATE;
        int error = 0;
        m_fd = TakeInstanceLock(folder, QStringLiteral("Quillo"), &error);
        if (m_fd >= 0)
            return TAKEN;
        if (error == EWOULDBLOCK)
            return RUNNING;
        if (folderRefused)
            *folderRefused = folder;
        return NOT_PRIVATE;
    }

private:
    int m_fd = -1;
};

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
    void OnCommand(int id) override {
        if (id == ID_ATTEMPT_LOGIN)
            session.AttemptLogin();
    }
    bool event(QEvent* e) override { return DispatchMainWindowEvent(this, e) || QObject::event(e); }

    QObject* SessionObject() override { return this; }
    void PostSessionCommand(int id) override { ::PostCommand(this, id); }
    bool SessionShuttingDown() const override { return false; }
    int CurrentContext() const override { return m_context; }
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
    bool AskPin(const QString&, QString*) override { return false; }
    bool AskNewPassword(QString*) override { return false; }
    void NotifyWhileAway(const QString&, bool) override {}

    // Logs in with the saved details and waits for the address book; SCRIPT_OK when
    // logged in with the book downloaded.
    int LogIn(const QStringList& arguments) {
        QString mobile, password;
        if (GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0))
            LoadCredentials(&mobile, &password);
        if (mobile.isEmpty() || password.isEmpty()) {
            ScriptSay(arguments, LoadString(IDS_NO_SAVED_LOGIN));
            return SCRIPT_NO_LOGIN;
        }
        ScriptSay(arguments, FormatString(IDS_LOGGING_IN, mobile));
        m_mobile = mobile;
        m_loginStarted = true;
        session.Login(mobile, password, LOGIN_AUTOMATIC);
        CAddressBook& book = CAddressBook::Instance();
        Wait([&] {
            return loginEnded || (session.IsLoggedIn() && CAsyncAction::OutstandingCount() == 0 &&
                                  (book.IsLoaded() || !book.ErrorText().isEmpty()));
        });
        if (!session.IsLoggedIn())
            return session.Server().ResponseReceived() ? SCRIPT_NO_LOGIN : SCRIPT_UNREACHABLE;
        if (!book.IsLoaded()) {
            ScriptSay(arguments, FormatString(IDS_COMMAND_BOOK_FAILED, book.ErrorText().trimmed()));
            return session.BookServer().ResponseReceived() ? SCRIPT_REFUSED : SCRIPT_UNREACHABLE;
        }
        return SCRIPT_OK;
    }
    // Runs the event loop until the condition holds (and the announcements queued so far are shown).
    static void Wait(const std::function<bool()>& done) {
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
void OnInterrupt(int) { s_interrupted = true; }

QString Describe(const CContactEntry& e) {
    if (e.name.isEmpty())
        return e.number;
    return e.number.isEmpty() ? e.name : e.name + QLatin1String(" (") + e.number + u')';
}

void ListItems(const QStringList& arguments, int heading, const QList<CContactImport::Item>& items) {
    if (items.isEmpty())
        return;
    ScriptSay(arguments, LoadString(heading));
    for (const CContactImport::Item& item : items)
        ConsoleError(QLatin1String("  ") + FormatString(IDS_IMPORT_LINE, QString::number(item.entry.line),
                                                        Describe(item.entry) + QLatin1String(": ") + item.reason));
}

int Import(CConsoleWindow& window, const QStringList& arguments, const QList<CContactEntry>& entries) {
    CServer server;
    CContactImport import(&window.session.Credentials(), &server, CAddressBook::Instance());
    import.Plan(entries);
    ScriptSay(arguments,
              FormatString(IDS_IMPORT_PLAN, QString::number(import.ToSend()), QString::number(import.Duplicates()))
                  .replace(QLatin1String("%3"), QString::number(import.Invalid().size())));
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
s_interrupted = false;
std::signal(SIGINT, OnInterrupt);
std::signal(SIGTERM, OnInterrupt);
QTimer watch;
QObject::connect(&watch, &QTimer::timeout, [&] {
    if (s_interrupted.exchange(false)) {
        ScriptSay(arguments, LoadString(IDS_COMMAND_CANCELLING));
        import.Cancel();
    }
});
watch.start(100);
import.Start();
CConsoleWindow::Wait([&] { return finished && CAsyncAction::OutstandingCount() == 0; });
std::signal(SIGINT, SIG_DFL);
std::signal(SIGTERM, SIG_DFL);
ListItems(arguments, IDS_IMPORT_INVALID_HEADING, import.Invalid());
ListItems(arguments, IDS_IMPORT_REFUSED_HEADING, import.Refused());
ListItems(arguments, IDS_IMPORT_NOT_SENT_HEADING, import.NotSent());
QString summary = LoadString(IDS_IMPORT_SUMMARY);
const int counts[] = {import.Added(), import.Duplicates(), int(import.Invalid().size()), int(import.Refused().size()),
                      int(import.NotSent().size())};
for (int i = 0; i < 5; ++i)
    summary.replace(QStringLiteral("%%1").arg(i + 1), QString::number(counts[i]));
ScriptSay(arguments, summary);
if (import.outcome() == CContactImport::IMPORT_STOPPED)
    return server.ResponseReceived() ? SCRIPT_NO_LOGIN : SCRIPT_UNREACHABLE;
return import.Invalid().isEmpty() && import.Refused().isEmpty() && import.NotSent().isEmpty() ? SCRIPT_OK
                                                                                              : SCRIPT_REFUSED;
}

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
    if (importing && parser.isSet(formatOption))
        return ScriptUsage(arguments, FormatString(IDS_UNEXPECTED_ARGUMENT, QStringLiteral("--format")));
    CContactFile file;
    if (importing) {
        // The file is read before anything is sent: a file that cannot be used costs no login.
        const QString path = parser.value(importOption);
        QByteArray bytes;
        QString error;
        if (!ReadInput(path, &bytes, &error)) {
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
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        else if (text.endsWith(u'\n'))
            text.chop(1);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

// Characters the message screen refuses (it takes printable ASCII and line breaks), each once.
// Control characters other than line breaks, which no message carries, as U+ codes.
QString RefusedCharacters(const QString& text) {
    QStringList refused;
    for (QChar c : text) {
        const bool control = (c.unicode() < 32 && c != u'\r' && c != u'\n') || c.unicode() == 127;
        const QString code = QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        if (control && !refused.contains(code))
            refused.append(code);
    }
    return refused.join(QLatin1Char(' '));
}

int Refuse(const QStringList& arguments, const QString& text, int status) {
    ScriptSay(arguments, text);
    return status;
}

// The text fits the message screen's limit, or the refusal's status.
int CheckLength(const QStringList& arguments, int length, int maximum, bool longMessages) {
    if (length <= maximum)
        return SCRIPT_OK;
    return Refuse(arguments,
                  FormatString(IDS_SEND_TOO_LONG, QString::number(length), QString::number(maximum))
                      .replace(QLatin1String("%3"), longMessages ? QStringLiteral("message-length-maximum")
                                                                 : QStringLiteral("LongMessages is off")),
                  SCRIPT_USAGE);
}

int LeadingNumber(const QString& text) {
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || value > 100000000)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}
} // namespace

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
    const QString to = parser.value(toOption).trimmed();
    if (to.isEmpty())
        return ScriptUsage(arguments, LoadString(IDS_NO_RECIPIENTS));
    QString text;
    if (parser.isSet(textOption)) {
        text = MessageText(parser.value(textOption), false);
    } else {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return ScriptUsage(arguments, LoadString(IDS_SEND_NO_TEXT));
        text = MessageText(QString::fromUtf8(input.read(kMaxImportBytes)), true);
    }
    // What the window checks of the text alone comes before any login.
    if (text.isEmpty())
        return Refuse(arguments, LoadString(IDS_NO_MESSAGE_TEXT), SCRIPT_USAGE);
    if (const QString refused = RefusedCharacters(text); !refused.isEmpty())
        return Refuse(arguments, FormatString(IDS_SEND_BAD_CHARACTERS, refused), SCRIPT_USAGE);
    if (text.contains(QLatin1String("]]>")))
        return Refuse(arguments, LoadString(IDS_CDATA_END_IN_TEXT), SCRIPT_USAGE);
    const bool longMessages = GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0;
    // Counted as the message screen's counter counts it.
    const CSmsCount sms = CSmsCount::Of(text);
    if (!longMessages && CheckLength(arguments, sms.units, sms.Limit(false, 0), false) != SCRIPT_OK)
        return SCRIPT_USAGE;

    CInstanceLock lock;
    if (const int locked = TakeLock(lock, arguments); locked != SCRIPT_OK)
        return locked;
    CConsoleWindow window;
    if (const int login = window.LogIn(arguments); login != SCRIPT_OK && login != SCRIPT_REFUSED)
        return login; // without the book, names cannot be looked up, but numbers still go
    CSession& session = window.session;
    const CCredentials& credentials = session.Credentials();

    // The recipients as the Message screen reads them.
    CRecipientTokens tokens;
    CRecipientList& recipients = session.Recipients();
    tokens.Parse(to, CAddressBook::Instance(), recipients);
    const QString maxText = credentials.params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS];
    if (LeadingNumber(maxText) < int(recipients.size()))
        return Refuse(arguments, FormatString(IDS_TOO_MANY_RECIPIENTS, QString::number(recipients.size()), maxText),
                      SCRIPT_USAGE);
    if (recipients.empty())
        return Refuse(arguments, LoadString(IDS_NO_RECIPIENTS), SCRIPT_USAGE);
    QStringList invalid;
    for (const CRecipient& r : recipients)
        if (r.kind == RECIPIENT_TYPED && !IsValidNumber(r.number))
            invalid.append(r.name.isEmpty() ? r.number : r.name);
    if (!invalid.isEmpty())
        return Refuse(arguments,
                      FormatString(invalid.size() == 1 ? IDS_INVALID_NUMBER : IDS_INVALID_NUMBERS,
                                   invalid.join(QStringLiteral(", "))),
                      SCRIPT_USAGE);

    // The service's limit is known after the login; the window asks before more than one message.
    const int maximum = LeadingNumber(credentials.params[PARAM_MESSAGE_LENGTH_MAXIMUM]);
    if (const int refused = CheckLength(arguments, sms.units, sms.Limit(longMessages, maximum), longMessages);
        refused != SCRIPT_OK)
        return refused;
    const int parts = sms.parts;
    QString question;
    if (parts > 1)
        question = sms.IsUnicode() ? FormatString(IDS_UNICODE_PARTS_QUESTION, QString::number(parts),
                                                  sms.culprits.join(QStringLiteral(" ")))
                                   : FormatString(IDS_LONG_MESSAGE_QUESTION, QString::number(parts));
    if (!question.isEmpty() && !parser.isSet(longOption))
        return Refuse(arguments, FormatString(IDS_SEND_NEEDS_LONG, question.simplified()), SCRIPT_ASKS);

    if (!session.SendMessage(text, parts))
        return SCRIPT_LOCAL;
    CConsoleWindow::Wait([] { return CAsyncAction::OutstandingCount() == 0; });
    const CMessageRecord& record = session.MessageRecord();
    bool allAccepted = true;
    for (const CRecipient& r : record.recipients) {
        const QString result = RecipientResult(record, r);
        allAccepted = allAccepted && result == QLatin1String("Success");
        const QString who = r.name.isEmpty() ? r.number : r.name + QLatin1String(" <") + r.number + u'>';
        ConsoleOut((who + QLatin1String(": ") + result + u'\n').toUtf8());
    }
    if (!session.Server().ResponseReceived())
        return SCRIPT_UNREACHABLE;
    if (!session.Server().AuthenticationAccepted())
        return SCRIPT_NO_LOGIN;
    return allAccepted && record.status.status == QLatin1String("0") ? SCRIPT_OK : SCRIPT_REFUSED;
}
