// The built program's commands run from a terminal with no display: the
// message log printed from the enciphered file as the program keeps it; the
// address book printed and filled from files, and messages sent, against the
// service double over HTTPS on loopback with the saved login.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include "TestEnv.h"
#include "core/Settings.h"
#include "data/ContactFormats.h"
#include "data/MessageStore.h"
#include "data/Recipient.h"
#include "dialogs/MsgSummaryDlg.h"
#include "core/SecretStore.h"
#include "keyring/SecretServiceStore.h"
#include "peers/KeyringPeer.h"
#include "peers/PrivateBus.h"
#include "peers/ServiceDouble.h"
#include "peers/TestCertificates.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "session/JobMessages.h"

namespace {

// The spaces are part of the key. The log is looked up by the number exactly as typed, so
// "0412345678" leads to another, empty log, which the first log test relies on.
const QString kMobile = QStringLiteral("0412 345 678");

// One finished run. A status of -1 means that the program did not start or ran past the limit, and
// -2 that it crashed; other values are its exit code. The tests expect 0 for success, 1 when some
// recipients or contacts failed, 2 for bad usage or an unsendable text, 3 for no usable login, 4
// for an unreachable service, 5 while the window runs and the command cannot be handed over, 6 for
// an unreadable file or log, and 7 when --long is needed.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The program with this test's private folders, without any display or session bus.
// A session bus set in this process (a private one with a keyring) is kept.
ProgramRun Quillo(const QStringList& args, const QByteArray& input = QByteArray()) {
    // The program is another process and sees the settings through the file alone, so what the
    // test has just set must be written out before the start.
    FlushSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform chosen for the test process, such as an offscreen one, would otherwise be
    // inherited and hide a command that wrongly needs a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    // QUILLO_BIN selects the build under test. When it is unset or empty, the plain name is looked
    // up in PATH.
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    p.start(bin.isEmpty() ? QStringLiteral("quillo") : bin, args);
    p.write(input);
    // End of input has to be signalled even when there is nothing to write: a command that reads
    // its text from standard input would otherwise wait until the limit. QProcess closes the
    // channel after the written bytes have gone out.
    p.closeWriteChannel();
    ProgramRun run;
    // On this path the output is dropped and the status stays at -1, which matches no expected
    // exit code. The second wait collects the killed process before the QProcess object goes.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // The exit code has no meaning after a crash, so a crash gets a value of its own that cannot
    // be taken for 0.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    // The program may have changed the settings file, for instance by forgetting a password the
    // service refused. Without this the test would go on with the values it held before the run.
    ReopenSettings();
    return run;
}

// Gives an empty array for a missing file as well as for an empty one, so a test to which that
// difference matters asks QFile::exists itself.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts each test with cleared settings and no message folder. The store is closed before the
// folder is removed and again at the end, so that no log held by this process carries over to the
// next test.
class ScriptCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
    }
    void TearDown() override { CloseMessageStore(); }

    // A saved login takes both steps. With the credentials alone and SaveDetails unset, the
    // commands still report that there is no saved login and end with 3.
    static void SaveLogin() {
        SaveCredentials(kMobile, "secret");
        SetSettingInt(kOptions, "SaveDetails", 1);
    }
    // Two messages in the log, as the program writes them after a send.
    static void WriteLog() {
        // The first message is built to strain the formats: its text holds a line break and a
        // comma, one recipient has a name and succeeds, the other has none and is refused. A
        // failed ASSERT here leaves this helper but not the test that called it; the test goes on
        // with the failure recorded.
        CMessageStore store(kMobile);
        CMessageRecord a;
        a.time = 1700000000;
        a.sender = kMobile;
        a.text = "Line one\r\nline, two";
        a.parts = 1;
        a.recipients.emplace_back(RECIPIENT_TYPED, "0412000001", "Alice");
        a.recipients.emplace_back(RECIPIENT_TYPED, "0412000002");
        // Recipients whose status is left untouched print as "Success". This one prints its reason
        // instead, so the same message shows both outcomes.
        a.recipients[1].status.status = "3101";
        a.recipients[1].status.reason = "Unknown destination";
        a.status.reason = "61412000002 - Unknown destination";
        ASSERT_TRUE(store.AddMessage(a));
        CMessageRecord b;
        b.time = 1700000500;
        b.sender = kMobile;
        b.text = "Second";
        b.parts = 1;
        b.recipients.emplace_back(RECIPIENT_TYPED, "0412000003");
        ASSERT_TRUE(store.AddMessage(b));
        ASSERT_TRUE(store.Save());
    }
    static QString LogPath() { return GetMessageFolder(false) + "/" + MessageStoreFileName(kMobile); }
};

TEST_F(ScriptCommandsTest, LogPrintsTheSavedLoginsLogInEveryFormat) {
    SaveLogin();
    WriteLog();
    // Taken before the first run and compared after later ones, to show that printing leaves the
    // log byte for byte as it was.
    const QByteArray before = FileBytes(LogPath());

    const ProgramRun text = Quillo({"log"});
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(text.err, "");
    // In the text format each line of a message is indented by four spaces and its CRLF becomes a
    // plain line break. A named recipient is shown as name and number, an unnamed one as the
    // number alone.
    EXPECT_TRUE(text.out.contains("    Line one\n    line, two\n  to Alice <0412000001>: Success\n"
                                  "  to 0412000002: Unknown destination\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("  to 0412000003: Success\n")) << text.out.toStdString();

    const ProgramRun csv = Quillo({"log", "--format", "csv"});
    EXPECT_EQ(csv.status, 0);
    // The text of the first message contains a CRLF itself, so this split can also cut inside a
    // quoted field and the pieces are not whole records. That is why the check of rows[1] ends
    // just after the opening quote and "Line one".
    const QStringList rows = csv.out.split("\r\n");
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows[0], "Time,Sender,Recipient,Number,Result,Parts,Text,Message result");
    // The expected time is worked out through the same local time conversion instead of being
    // written as a constant, so that the test passes in any time zone.
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_TRUE(rows[1].startsWith(time + ",0412 345 678,Alice,0412000001,Success,1,\"Line one"))
        << csv.out.toStdString();

    // The upper case shows that the format name is matched without regard to case. Unlike the text
    // format, JSON keeps the CRLF of the message as it was stored.
    const ProgramRun json = Quillo({"log", "--format", "JSON"});
    EXPECT_EQ(json.status, 0);
    const QJsonArray messages = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(messages.size(), 2) << json.out.toStdString();
    EXPECT_EQ(messages[0].toObject()["text"].toString(), "Line one\r\nline, two");
    EXPECT_EQ(messages[0].toObject()["recipients"].toArray()[1].toObject()["result"].toString(), "Unknown destination");

    // A message deleted in View Messages is not printed, though the file holds it until the next tidy.
    {
        // The block ends this store's life before the program is started, so the program has to
        // find the deletion in what was saved, not in this process.
        CMessageStore store(kMobile);
        ASSERT_EQ(store.Count(), 2);
        ASSERT_TRUE(store.MarkDeleted(0));
    }
    const ProgramRun afterDelete = Quillo({"log"});
    EXPECT_EQ(afterDelete.status, 0) << afterDelete.err.toStdString();
    EXPECT_FALSE(afterDelete.out.contains("Line one")) << afterDelete.out.toStdString();
    EXPECT_TRUE(afterDelete.out.contains("    Second\n")) << afterDelete.out.toStdString();
    // The log file is unchanged although the message is no longer printed: the deletion mark is
    // kept outside these bytes, and a reader of the log has to take it into account.
    EXPECT_EQ(FileBytes(LogPath()), before);

    // Another number's log (as typed at its login) is empty; printing changes no log.
    const ProgramRun other = Quillo({"log", "--mobile", "0412345678"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(FileBytes(LogPath()), before);
    // Asking for a number that has no log must not create one; an empty file left behind would
    // look like a log of that number.
    EXPECT_FALSE(QFile::exists(GetMessageFolder(false) + "/" + MessageStoreFileName("0412345678")));
}

TEST_F(ScriptCommandsTest, LogFailuresHaveTheirStatus) {
    // No saved login, or details not saved.
    ProgramRun run = Quillo({"log"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains("no saved login")) << run.err.toStdString();
    // Credentials are stored now, but SaveDetails is still off, so the command must refuse to use
    // them just as if there were none.
    SaveCredentials(kMobile, "secret");
    EXPECT_EQ(Quillo({"log"}).status, 3);

    // Bad usage.
    for (const QStringList& args : {QStringList{"log", "--format", "vcard"}, QStringList{"log", "--frob"},
                                    QStringList{"log", "extra"}, QStringList{"log", "--format"}}) {
        // In turn: a format that contacts knows but log does not, an unknown option, a stray
        // argument, and an option without its value. Each must end with 2 and point to the help.
        run = Quillo(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Try 'quillo log --help'")) << run.err.toStdString();
    }
    EXPECT_EQ(Quillo({"log", "--help"}).status, 0);

    // A log written with another passphrase (or damaged): said, and left as it is.
    SaveLogin();
    WriteLog();
    // The log was written by this process before the configuration file existed. The program then
    // starts with another passphrase from that file, and so cannot decipher what is on disk.
    QFile conf(qEnvironmentVariable("QUILLO_SYSTEM_CONF"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Installation]\nPassphrase=another one\n");
    conf.close();
    const QByteArray before = FileBytes(LogPath());
    // (The saved login is enciphered with the passphrase too: the number is given.)
    run = Quillo({"log", "--mobile", kMobile});
    // Removed before the checks, because the path is shared by the whole test process: a
    // configuration left here would give later runs of the program a passphrase that differs from
    // the one their files were written with.
    QFile::remove(conf.fileName());
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(run.err.contains("could not be read")) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FileBytes(LogPath()), before);
}

// ---------------------------------------------------------------- against the service

const QByteArray kProduct = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                            "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";

// One answer for every request: the SCID, the parameters, the book's entries
// and a result for up to three recipients.
QByteArray Universal(const QByteArray& entries) {
    // The double does not look at what is asked, so one body has to satisfy login, parameters,
    // book download, adding a contact and sending alike. Results beyond the number of recipients
    // do no harm: a send to one recipient still prints one line although three results come back.
    QByteArray body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>";
    body += "<status status=\"0\"><account user=\"scid42\"/>" + kProduct + entries + "</status>";
    for (int i = 0; i < 3; ++i)
        body += "<status status=\"0\">" + kProduct + "</status>";
    body += "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/>"
            "<message ref=\"2\" status=\"0\"/><message ref=\"3\" status=\"0\"/></message></sms>";
    return body;
}
// The entries are deliberately out of order. Output puts "amy" before "Zed Zulu", which shows a
// sort that ignores case, since by character code "Z" would come before "a". The two numbers also
// differ in form, national and international.
const QByteArray kBook = "<entry name=\"Zed Zulu\" uri=\"61400000999\"/><entry name=\"amy\" uri=\"0412000001\"/>";

ServiceBehaviour Answer(const QByteArray& body) {
    ServiceBehaviour b;
    b.body = body;
    return b;
}

// Adds a service double over HTTPS and a saved login to the base fixture. The certificates are
// made once for a suite because they do not change between tests, while the service is new for
// each test, so its list of requests starts empty.
class ScriptSessionTest : public ScriptCommandsTest {
protected:
    static void SetUpTestSuite() {
        s_certs = new CTestCertificates;
        ASSERT_TRUE(s_certs->Generate()) << s_certs->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete s_certs;
        // Derived fixtures inherit the suite functions and run them again for their own suite, so
        // the pointer is cleared here and filled anew there.
        s_certs = nullptr;
    }
    void SetUp() override {
        // The base clears the settings, so it has to run before any of the settings below. The
        // service must also be started before its port can be written into OrvelServer.
        ScriptCommandsTest::SetUp();
        ASSERT_TRUE(service.Start(true, s_certs->serverCert, s_certs->serverKey)) << service.Error().toStdString();
        // This is the standing answer. Answers queued by a test are used up first, one for each
        // request, and then this one is given again.
        service.SetBehaviour(Answer(Universal(kBook)));
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseSounds", 0);
        SetSettingInt(kOptions, "UseHTTPS", 1);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
        // The double's certificate is issued for the test, so the program has to be told of its
        // authority or the HTTPS connection would fail.
        SetSettingString(kOptions, "ExtraCAFile", s_certs->caFile);
        SaveLogin();
    }
    void TearDown() override {
        service.Stop();
        ScriptCommandsTest::TearDown();
    }
    // The bodies of the requests of this kind (by an element or attribute they carry).
    QList<QByteArray> Bodies(const QByteArray& mark) const {
        // Searches what the service has received since its start, in order of arrival. A test that
        // makes several runs therefore has to note the count beforehand and compare the
        // difference.
        QList<QByteArray> bodies;
        for (const ReceivedRequest& r : service.Requests())
            if (r.body.contains(mark))
                bodies.append(r.body);
        return bodies;
    }
    static QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = TestRoot() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    static CTestCertificates* s_certs;
    CServiceDouble service;
};
CTestCertificates* ScriptSessionTest::s_certs = nullptr;

TEST_F(ScriptSessionTest, ContactsPrintsTheBookInEveryFormat) {
    const ProgramRun text = Quillo({"contacts"});
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    // Names are padded to the longest one plus two spaces: "Zed Zulu" has 8 characters, so "amy"
    // is followed by 7 spaces and both numbers start in the same column. Progress goes to standard
    // error, which keeps this output fit for a pipe.
    EXPECT_EQ(text.out, "amy       0412000001\nZed Zulu  61400000999\n");
    EXPECT_TRUE(text.err.contains("logging in as 0412 345 678")) << text.err.toStdString();
    EXPECT_EQ(Bodies("query=\"//sms/addressbook/entry\"").size(), 1);

    const ProgramRun csv = Quillo({"contacts", "--format", "csv"});
    EXPECT_EQ(csv.out, "Name,Number\r\namy,0412000001\r\nZed Zulu,61400000999\r\n");
    const ProgramRun json = Quillo({"contacts", "--format", "json"});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).array()[1].toObject()["name"].toString(), "Zed Zulu");
    const ProgramRun vcard = Quillo({"contacts", "--format", "vcard"});
    EXPECT_TRUE(vcard.out.contains("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:amy\r\n")) << vcard.out.toStdString();
    // Reads the output back with the program's own reader, so that writer and reader are held to
    // the same format.
    EXPECT_EQ(ReadVCards(vcard.out.toUtf8()).entries.size(), 2);
}

TEST_F(ScriptSessionTest, ImportAddsEachContactAndReportsTheRest) {
    // The line reported for a card is that of its BEGIN, counted from 1: the first three cards
    // take five lines each, so the fourth starts at 16, and with its four lines the fifth starts
    // at 20. The first card counts as a duplicate although its number is written with plus sign
    // and spaces. The third name has 32 characters and the limit is 30.
    const QString file = WriteFile("phone.vcf",
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zed Zulu\r\nTEL;TYPE=CELL:+61 400 000 999\r\n"
                                   "END:VCARD\r\n" // line 1: duplicate
                                   "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:Bee;Bob;;;\r\n"
                                   "TEL;CELL:0412 000 002\r\nEND:VCARD\r\n" // line 6: added
                                   "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A name far too long for the book\r\n"
                                   "TEL:0412000003\r\nEND:VCARD\r\n" // line 11: invalid
                                   "BEGIN:VCARD\r\nFN:Refused\r\nTEL:0412000004\r\nEND:VCARD\r\n" // line 16: refused
                                   "BEGIN:VCARD\r\nFN:Carl\r\nTEL:tel:+61-412-000-005\r\nEND:VCARD\r\n"); // line 20
    const ServiceBehaviour standard = Answer(Universal(kBook));
    // Two requests of the login, the book download and the first add use up the four standard
    // answers, so the refusal meets the second add. The third add finds the queue empty and gets
    // the standing answer, which shows that one refusal does not stop the import.
    service.QueueBehaviours({standard, standard, standard, standard,
                             Answer("<sms><authentication status=\"0\"/><addressbook status=\"3104\" "
                                    "reason=\"Name not allowed\"/></sms>")});
    const ProgramRun run = Quillo({"contacts", "--import", file});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    const QList<QByteArray> adds = Bodies("action=\"add\"");
    // The duplicate and the invalid card are sorted out before anything is sent, so five cards
    // lead to three requests.
    ASSERT_EQ(adds.size(), 3);
    // The number goes out in international form, 0412 000 002 as 61412000002, and the name is put
    // together from the N field, where the family name comes first. Messages to the user keep the
    // number as the file has it.
    EXPECT_TRUE(adds[0].contains("<entry name=\"Bob Bee\" uri=\"61412000002\" action=\"add\"/>"))
        << adds[0].constData();
    EXPECT_TRUE(adds[1].contains("name=\"Refused\""));
    EXPECT_TRUE(adds[2].contains("<entry name=\"Carl\" uri=\"61412000005\" action=\"add\"/>")) << adds[2].constData();
    // The last summary accounts for each card of the file: 2 added, 1 duplicate, 1 invalid and 1
    // refused make 5.
    for (const char* line :
         {"3 to add, 1 already in the book, 1 refused by the rules of the book", "[1/3] Bob Bee (0412 000 002): added",
          "[2/3] Refused (0412000004): Name not allowed", "[3/3] Carl (+61412000005): added",
          "line 11: A name far too long for the book (0412000003): The contact name must contain no more than 30 "
          "characters.",
          "line 16: Refused (0412000004): Name not allowed",
          "2 added, 1 duplicates skipped, 1 invalid, 1 refused by the service, 0 not sent"})
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(line))) << line << "\n" << run.err.toStdString();

    // A file that cannot be used costs no login.
    const int before = service.RequestCount();
    // An empty file, a table without usable columns and a path that does not exist are reported
    // alike, with status 6.
    for (const QString& bad :
         {WriteFile("empty.csv", ""), WriteFile("nocolumns.csv", "Email\na@b\n"), TestRoot() + "/missing"}) {
        const ProgramRun refused = Quillo({"contacts", "--import", bad});
        EXPECT_EQ(refused.status, 6) << bad.toStdString();
        EXPECT_TRUE(refused.err.contains("could not be read")) << refused.err.toStdString();
    }
    EXPECT_EQ(service.RequestCount(), before);
}

// Exported, then imported into an empty book: the same contacts, in every file format.
TEST_F(ScriptSessionTest, AnExportImportsIntoAnEmptyBookAsTheSameContacts) {
    // The entries are chosen to be hard to carry: quotes and a comma that need quoting in CSV, a
    // name that a spreadsheet would take for a formula, and a number with plus sign and spaces.
    // They must come back as they were, without added marks.
    const QByteArray book = "<entry name=\"Zed Zulu\" uri=\"61400000999\"/><entry name=\"Ann, the &quot;first&quot;\" "
                            "uri=\"+61 412 000 001\"/><entry name=\"=1+2\" uri=\"0412000002\"/>";
    for (const char* format : {"csv", "vcard"}) {
        SCOPED_TRACE(format);
        service.SetBehaviour(Answer(Universal(book)));
        const ProgramRun exported = Quillo({"contacts", "--format", format});
        ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
        const QString file = WriteFile(QStringLiteral("export.%1").arg(format), exported.out.toUtf8());
        // With an empty book none of the exported contacts can be skipped as a duplicate, so all
        // three have to be sent.
        service.SetBehaviour(Answer(Universal("")));
        // The service keeps the requests of the earlier round. In the second round this is 3, and
        // mid(3) leaves just the adds of this import.
        const int before = int(Bodies("action=\"add\"").size());
        const ProgramRun imported = Quillo({"contacts", "--import", file});
        EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
        const QList<QByteArray> adds = Bodies("action=\"add\"").mid(before);
        ASSERT_EQ(adds.size(), 3);
        // The adds follow the sorted order of the export, not the order in the book: "=" sorts
        // before the letters.
        EXPECT_TRUE(adds[0].contains("<entry name=\"=1+2\" uri=\"61412000002\"")) << adds[0].constData();
        EXPECT_TRUE(adds[1].contains("<entry name=\"Ann, the &quot;first&quot;\" uri=\"61412000001\""))
            << adds[1].constData();
        EXPECT_TRUE(adds[2].contains("<entry name=\"Zed Zulu\" uri=\"61400000999\"")) << adds[2].constData();
    }
}

TEST_F(ScriptSessionTest, SendWithoutADisplaySendsLogsAndPrintsEachResult) {
    // The recipients are a name from the book and a typed number, and the text comes from standard
    // input. The line end that echo adds is not part of the message: "hello\n" is sent and logged
    // as "hello".
    const ProgramRun run = Quillo({"send", "--to", "Zed Zulu, 0412 345 678"}, "hello\n");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Zed Zulu <61400000999>: Success\n0412 345 678: Success\n");
    const QList<QByteArray> sends = Bodies("action=\"send\"");
    // Both recipients travel in a single request, so the message is sent once and the results are
    // told apart by their position in the answer.
    ASSERT_EQ(sends.size(), 1);
    EXPECT_TRUE(sends[0].contains("<content><![CDATA[hello]]></content><message to=\"61400000999\"/>"
                                  "<message to=\"61412345678\"/>"))
        << sends[0].constData();
    EXPECT_TRUE(sends[0].contains("type=\"text\"")) << sends[0].constData();

    // In the log as View Messages reads it, and as quillo log prints it; both recipients are recent now.
    CMessageStore store(kMobile);
    ASSERT_EQ(store.Count(), 1);
    CMessageRecord record;
    ASSERT_TRUE(store.GetMessage(0, &record));
    EXPECT_EQ(record.text, "hello");
    ASSERT_EQ(record.recipients.size(), 2u);
    EXPECT_EQ(record.recipients[0].name, "Zed Zulu");
    CloseMessageStore();
    CMsgSummaryDlg view(nullptr, kMobile);
    ASSERT_EQ(view.List()->topLevelItemCount(), 1);
    EXPECT_EQ(view.List()->topLevelItem(0)->text(0), "Zed Zulu, 0412 345 678");
    EXPECT_EQ(view.List()->topLevelItem(0)->text(3), "hello");
    const ProgramRun log = Quillo({"log"});
    EXPECT_TRUE(log.out.contains("    hello\n  to Zed Zulu <61400000999>: Success\n  to 0412 345 678: Success\n"))
        << log.out.toStdString();
    CRecipientList recent;
    LoadRecentRecipients(kMobile, recent);
    ASSERT_EQ(recent.size(), 2u);
    // The newest comes first, and within one message the last recipient counts as the newest:
    // "0412 345 678" was named second and is at the front.
    EXPECT_EQ(recent[0].number, "0412 345 678");
}

TEST_F(ScriptSessionTest, SendFailuresHaveTheirStatus) {
    // The message as a whole has status 0 and just its second recipient is refused. The command
    // has to look at each recipient to arrive at status 1.
    const QByteArray refusedOne = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
                                  "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/>"
                                  "<message ref=\"2\" status=\"3101\" reason=\"Unknown destination\"/></message></sms>";
    const ServiceBehaviour standard = Answer(Universal(kBook));
    const QString longText(200, 'x');
    // The limits are counted in SMS characters. Each of the four brackets counts twice, so 155 + 4
    // * 2 = 163 passes 160 although the string has 159 characters. Text outside the SMS alphabet
    // is limited to 70, so 71 Cyrillic letters are too many. The invalid number is the one failing
    // input here that costs a login: a recipient may be a name, so the book is needed to judge it.
    const struct {
        const char* what;
        QStringList args;
        QByteArray input;
        std::vector<ServiceBehaviour> answers; // after the login and book download
        int status;
        const char* err; // in standard error
        const char* out; // standard output
        int sends; // send requests the service got
        bool login; // false: refused on the text alone, before any request
    } cases[] = {
        {"one recipient refused",
         {"send", "--to", "0412000011; 0412000012", "--text", "hi"},
         "",
         {Answer(refusedOne)},
         1,
         "",
         "0412000011: Success\n0412000012: Unknown destination\n",
         1,
         true},
        {"no recipients", {"send", "--text", "hi"}, "", {}, 2, "One or more recipients must be entered", "", 0, false},
        {"no text", {"send", "--to", "0412000001"}, "\n", {}, 2, "Please enter some text", "", 0, false},
        {"a control character",
         {"send", "--to", "0412000001", "--text", "caf\te"},
         "",
         {},
         2,
         "no message carries: U+0009",
         "",
         0,
         false},
        {"an invalid number",
         {"send", "--to", "0011, 61+412", "--text", "hi"},
         "",
         {},
         2,
         "The following mobile numbers that you have entered are invalid. Please check the numbers and try again: "
         "0011, 61+412",
         "",
         0,
         true},
        {"too long with long messages off",
         {"send", "--to", "0412000001", "--text", longText},
         "",
         {},
         2,
         "the text counts 200 SMS characters; at most 160 can be sent",
         "",
         0,
         false},
        {"extension characters that count twice past one message",
         {"send", "--to", "0412000001", "--text", QString(155, 'x') + "{}[]"},
         "",
         {},
         2,
         "the text counts 163 SMS characters; at most 160 can be sent",
         "",
         0,
         false},
        {"Unicode past one message",
         {"send", "--to", "0412000001", "--text", QString(71, QChar(0x0416))},
         "",
         {},
         2,
         "the text counts 71 SMS characters; at most 70 can be sent",
         "",
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = int(Bodies("action=\"send\"").size());
        const int requestsBefore = service.RequestCount();
        // Three standard answers cover the two requests of the login and the book download, so
        // that the answers of the case itself meet the send.
        std::vector<ServiceBehaviour> queue = {standard, standard, standard};
        queue.insert(queue.end(), c.answers.begin(), c.answers.end());
        service.QueueBehaviours(queue);
        const ProgramRun run = Quillo(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromUtf8(c.out));
        EXPECT_EQ(int(Bodies("action=\"send\"").size()) - before, c.sends);
        // Compares whether anything at all reached the service with what the case expects, so a
        // text refused too late, after a login, is noticed too.
        EXPECT_EQ(service.RequestCount() > requestsBefore, c.login);
        // A case refused on its text leaves its queued answers unused. The queue is set to an
        // empty list so that they do not meet the requests of the next case.
        service.QueueBehaviours({});
    }
}

TEST_F(ScriptSessionTest, LongTextsNeedLongAndTheSavedLoginAndTheService) {
    // With long messages switched on, a text past one message is no longer refused with 2. It ends
    // with 7 until --long confirms the extra charge, and nothing is sent before that.
    SetSettingInt(kOptions, "LongMessages", 1);
    const QString text(200, 'x');
    ProgramRun run = Quillo({"send", "--to", "0412000001", "--text", text});
    EXPECT_EQ(run.status, 7);
    EXPECT_TRUE(run.err.contains("You will be charged for 2 messages")) << run.err.toStdString();
    EXPECT_TRUE(Bodies("action=\"send\"").isEmpty());
    run = Quillo({"send", "--to", "0412000001", "--text", text, "--long"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(Bodies("action=\"send\"").size(), 1);
    EXPECT_TRUE(Bodies("action=\"send\"")[0].contains("type=\"text/concatenated\""));
    // Unicode counts 70 in one message and 66 a part, as the counter shows it.
    const QString unicode(71, QChar(0x0416));
    run = Quillo({"send", "--to", "0412000001", "--text", unicode});
    // 71 characters do not fit the 70 of a single Unicode message. Split at 66 a part they take
    // two, 66 and 5, so this text needs --long as well.
    EXPECT_EQ(run.status, 7);
    EXPECT_TRUE(run.err.contains("goes as Unicode and takes 2 SMS messages")) << run.err.toStdString();
    run = Quillo({"send", "--to", "0412000001", "--text", unicode, "--long"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(Bodies("action=\"send\"").size(), 2);
    EXPECT_TRUE(Bodies("action=\"send\"")[1].contains(unicode.toUtf8())) << Bodies("action=\"send\"")[1].toStdString();

    // The login refused by the service.
    service.SetBehaviour(Answer("<sms><authentication status=\"4102\" reason=\"Invalid password\"/></sms>"));
    run = Quillo({"send", "--to", "0412000001", "--text", "hi"});
    // A refused login has the same status as a missing one; the reason given by the service on
    // standard error tells them apart.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Invalid password")) << run.err.toStdString();

    // No service at all.
    SaveLogin(); // the refusal above forgot the saved password, as the window does
    // TearDown stops the service again, so Stop has to accept a service that is already stopped.
    service.Stop();
    run = Quillo({"send", "--to", "0412000001", "--text", "hi"});
    EXPECT_EQ(run.status, 4) << run.err.toStdString();

    // No saved login.
    SetSettingInt(kOptions, "SaveDetails", 0);
    run = Quillo({"send", "--to", "0412000001", "--text", "hi"});
    // The service is still down here, yet the status is 3 and not 4: the saved login is checked
    // before any connection is tried.
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains("no saved login")) << run.err.toStdString();
}

// The saved password in the desktop keyring (GNOME Keyring on a private bus), none in the file.
TEST_F(ScriptSessionTest, SendLogsInWithThePasswordFromTheKeyring) {
    // Bus, keyring and store are declared in the order in which they depend on each other, so they
    // are destroyed in the reverse order and the bus goes last.
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start()) << bus.Error().toStdString();
    CKeyringPeer keyring;
    ASSERT_TRUE(keyring.Start(bus)) << keyring.Error().toStdString();
    // The address is set in this process's environment. Quillo() copies that environment, so the
    // program finds the same bus and with it the same keyring.
    bus.UseAsSessionBus();
    CSecretServiceStore store;
    SetSecretStore(&store);
    ASSERT_TRUE(store.IsAvailable());
    // SetUp has already saved a password in the settings file, before there was a store. Clearing
    // removes it, so the one in the keyring is the only one left to log in with; the connection
    // settings lost with it are then set again.
    ClearUserSettings();
    SetSettingInt(kOptions, "FakeComms", 0);
    SetSettingInt(kOptions, "UseSounds", 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
    SetSettingString(kOptions, "ExtraCAFile", s_certs->caFile);
    SaveCredentials(kMobile, "keyring-secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    FlushSettings();
    // The store is a local object and must not stay registered after the test. The program makes
    // its own connection to the keyring and does not depend on this one.
    SetSecretStore(nullptr);
    const bool inFile = FileBytes(SettingsFilePath()).contains("Password");
    const ProgramRun run = Quillo({"send", "--to", "0412000011", "--text", "from the keyring"});
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(inFile);
    EXPECT_EQ(keyring.Items().size(), 1);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "0412000011: Success\n");
    ASSERT_FALSE(service.Requests().empty());
    // The first request is the login. Finding this password in it proves that the program read it
    // from the keyring, since "secret" was the one saved by SetUp.
    EXPECT_TRUE(service.Requests().front().body.contains("keyring-secret"))
        << service.Requests().front().body.constData();
}

// While the window runs (it holds the single-instance lock), the commands that
// log in do not race it on the same log: they say so and end.
TEST_F(ScriptSessionTest, NothingIsSentWhileQuilloRuns) {
    const QByteArray lock = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Quillo.lock");
    // A flock belongs to the open file description, so the program, opening the file itself, finds
    // it locked. O_CLOEXEC keeps the started commands from inheriting the descriptor and with it a
    // share in the lock.
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once if something else already holds the lock, instead of
    // hanging here.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const QStringList& args :
         {QStringList{"send", "--to", "0412000001", "--text", "hi"}, QStringList{"contacts"}}) {
        const ProgramRun run = Quillo(args);
        EXPECT_EQ(run.status, 5) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Quillo is running")) << run.err.toStdString();
    }
    EXPECT_EQ(Quillo({"log"}).status, 0); // reading the log needs no lock
    ::close(fd);
    EXPECT_EQ(service.RequestCount(), 0);
}

// ---------------------------------------------------------------- documentation

// Every option of every command is in its --help, in the manual page and in the bash completion.
TEST(ScriptCommandsDocumentation, HelpManualPageAndCompletionNameEveryOption) {
    QFile page(QStringLiteral(QUILLO_SOURCE_DIR "/packaging/quillo.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The manual source writes option hyphens as "\-", so "--text" stands there as "\-\-text".
    // Without the backslashes the options can be searched for as they are typed.
    const QString manual = QString::fromUtf8(page.readAll()).remove('\\');
    const QString completion = QStringLiteral(QUILLO_SOURCE_DIR "/packaging/bash-completion/quillo");
    const struct {
        const char* command;
        QStringList options;
        QStringList values; // what the completion offers after --format
    } commands[] = {
        {"send", {"--to", "--text", "--long"}, {}},
        {"contacts", {"--format", "--import"}, {"text", "csv", "vcard", "json"}},
        {"log", {"--format", "--mobile"}, {"text", "csv", "json"}},
    };
    // Runs the completion as bash would on pressing Tab: the last word is the one being completed,
    // so {"quillo", "s"} gives COMP_CWORD=1. An empty last word asks for everything on offer at
    // that place. Words are put in single quotes and replies are split at spaces, so neither a
    // quote in a word nor a space in a reply would survive.
    auto complete = [&](const QStringList& words) {
        QProcess bash;
        QString script = "shopt -s extglob; source '" + completion + "'; COMP_WORDS=(";
        for (const QString& w : words)
            script += "'" + w + "' ";
        script += QStringLiteral("); COMP_CWORD=%1; _quillo; echo \"${COMPREPLY[*]}\"").arg(words.size() - 1);
        bash.start("bash", {"--norc", "-c", script});
        EXPECT_TRUE(bash.waitForFinished(10000));
        return QString::fromUtf8(bash.readAllStandardOutput()).trimmed().split(' ', Qt::SkipEmptyParts);
    };
    EXPECT_EQ(complete({"quillo", "s"}), QStringList{"send"});
    for (const auto& c : commands) {
        const ProgramRun help = Quillo({c.command, "--help"});
        EXPECT_EQ(help.status, 0) << c.command;
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillo %1").arg(c.command))) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("Exit status:")) << c.command;
        EXPECT_TRUE(manual.contains(QString::fromUtf8(c.command))) << c.command;
        const QStringList offered = complete({"quillo", c.command, ""});
        for (const QString& option : c.options) {
            EXPECT_TRUE(help.out.contains(option)) << c.command << " " << option.toStdString();
            EXPECT_TRUE(manual.contains(option)) << c.command << " " << option.toStdString();
            EXPECT_TRUE(offered.contains(option)) << c.command << " " << option.toStdString();
        }
        if (!c.values.isEmpty()) {
            // Compared as a whole list, so a missing value, an extra one or a changed order fails.
            // This also keeps vcard out of what is offered for log, which rejects it.
            EXPECT_EQ(complete({"quillo", c.command, "--format", ""}), c.values) << c.command;
        }
    }
    QProcess groff;
    // -ww turns on groff's warnings and -z suppresses the formatted page, so anything on standard
    // error is a complaint about the page's markup.
    groff.start("groff", {"-man", "-Tutf8", "-ww", "-z", page.fileName()});
    ASSERT_TRUE(groff.waitForFinished(30000)) << "groff is missing (package groff-base)";
    EXPECT_EQ(QString::fromLocal8Bit(groff.readAllStandardError()), "");
}

} // namespace

// ---------------------------------------------------------------- handed to the running program

namespace {
// An Xvfb of its own on a free display; stopped with the object.
class OwnXServer {
public:
    // Returns an empty string on success and otherwise the reason, ready to be shown by the
    // caller. Display() can be used after a success only, because until then m_display holds raw
    // output.
    QString Start() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return "Xvfb is not installed (package xvfb)";
        // -displayfd picks a free display and writes its number to standard output.
        m_xvfb.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        if (!m_xvfb.waitForStarted(10000))
            return "Xvfb did not start";
        QElapsedTimer t;
        t.start();
        // The number may arrive in pieces, and "1" could be the start of "12", so the line end is
        // awaited before it is used. "12\n" then becomes ":12".
        while (!m_display.contains('\n') && t.elapsed() < 30000) {
            m_xvfb.waitForReadyRead(100);
            m_display += QString::fromLatin1(m_xvfb.readAllStandardOutput());
        }
        if (!m_display.contains('\n'))
            return "Xvfb did not report a display";
        m_display = ":" + m_display.trimmed();
        return QString();
    }
    ~OwnXServer() {
        // Asks the server to end first and kills it after 10 s, so that a stuck server cannot
        // outlive the tests.
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(10000)) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(10000);
        }
    }
    QString Display() const { return m_display; }

private:
    QProcess m_xvfb;
    QString m_display;
};

// Polls every 100 ms, testing the condition at least once and checking the limit between tests, so
// a slow condition can overrun it. The sleep runs no event loop: a condition that waits for a
// socket has to drive that socket itself, as the lambdas here do with their waitFor calls.
bool Eventually(const std::function<bool()>& condition, int limitMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > limitMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}
} // namespace

// The window runs on an X server of its own, logged in by itself with the saved
// details against the service double over HTTPS; the commands hand it their jobs.
class HandOverTest : public ScriptSessionTest {
protected:
    void SetUp() override {
        ScriptSessionTest::SetUp();
        const QString error = m_x.Start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    void TearDown() override {
        // The window goes before the service is stopped and the message folder is given up, so it
        // cannot write to them while they are being cleared. A test that failed before starting it
        // has nothing to kill.
        if (m_window.state() != QProcess::NotRunning) {
            m_window.kill();
            m_window.waitForFinished(10000);
        }
        ScriptSessionTest::TearDown();
    }
    void StartWindow(bool autoLogin) {
        SetSettingInt(kOptions, "AutoLogin", autoLogin ? 1 : 0);
        // The window reads the settings file as it starts, so AutoLogin has to be written out
        // first.
        FlushSettings();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_x.Display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        m_window.setProcessEnvironment(env);
        // The window's output goes straight to that of the tests. With a pipe that nobody reads, a
        // talkative window could fill it and block.
        m_window.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString bin = qEnvironmentVariable("QUILLO_BIN");
        m_window.start(bin.isEmpty() ? QStringLiteral("quillo") : bin, {});
        ASSERT_TRUE(m_window.waitForStarted(10000));
        // Listening: a socket left by an earlier window takes no connection.
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Quillo.socket";
        // Each probe closes when the lambda returns, so the window gets connections that carry no
        // job and has to put up with them.
        ASSERT_TRUE(Eventually([&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(500);
        })) << "the window did not start";
    }
    // Sends until the window has logged in and has its book (until then a job is
    // refused before anything goes to the service).
    ProgramRun SendOnceLoggedIn(const QStringList& args, const QByteArray& input) {
        ProgramRun run;
        // Until the book has arrived, "Zed Zulu" is taken for an invalid number, hence the second
        // condition. Arguments that are really invalid, or a window that stays logged out, would
        // be retried until the limit. The last run is returned in either case, for the caller to
        // check.
        Eventually([&] {
            run = Quillo(args, input);
            return run.status != 3 && !run.err.contains("invalid");
        });
        return run;
    }

    // Declared before the window's process and so destroyed after it: the display is still there
    // while the window ends.
    OwnXServer m_x;
    QProcess m_window;
};

TEST_F(HandOverTest, ASendWhileQuilloRunsIsSentByItsWindowLoggedAndEachFailureHasItsStatus) {
    StartWindow(true);
    // As in a terminal: echo hello | quillo send --to "Zed Zulu, 0412 345 678"
    const ProgramRun run = SendOnceLoggedIn({"send", "--to", "Zed Zulu, 0412 345 678"}, "hello\n");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Zed Zulu <61400000999>: Success\n0412 345 678: Success\n");
    // The command says on standard error that it handed the job over, while standard output has
    // the same form as when it sends by itself, so scripts need not tell the two apart.
    EXPECT_TRUE(run.err.contains(LoadString(IDS_SCRIPT_HANDED_OVER))) << run.err.toStdString();
    const QList<QByteArray> sends = Bodies("action=\"send\"");
    // Earlier attempts may have been refused while the window was still logging in. Exactly one
    // send shows that none of them went out after all.
    ASSERT_EQ(sends.size(), 1);
    EXPECT_TRUE(sends[0].contains("<content><![CDATA[hello]]></content><message to=\"61400000999\"/>"
                                  "<message to=\"61412345678\"/>"))
        << sends[0].constData();
    // The window's login sent it: one login, none by the command.
    EXPECT_EQ(Bodies("query=\"//sms/addressbook/entry\"").size(), 1);
    // In the log the window keeps, as quillo log prints it.
    const ProgramRun log = Quillo({"log"});
    EXPECT_EQ(log.status, 0);
    EXPECT_TRUE(log.out.contains("    hello\n  to Zed Zulu <61400000999>: Success\n  to 0412 345 678: Success\n"))
        << log.out.toStdString();

    // One recipient refused by the service.
    service.SetBehaviour(Answer("<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
                                "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/>"
                                "<message ref=\"2\" status=\"3101\" reason=\"Unknown destination\"/></message></sms>"));
    // The window is logged in already, so this answer needs no account or book; it stays the
    // standing answer for the sends that follow.
    ProgramRun refused = Quillo({"send", "--to", "0412000011; 0412000012", "--text", "hi"});
    EXPECT_EQ(refused.status, 1) << refused.err.toStdString();
    EXPECT_EQ(refused.out, "0412000011: Success\n0412000012: Unknown destination\n");
    // What the window would ask about needs --long; what it refuses is refused.
    const struct {
        QStringList args;
        int status;
        const char* err;
    } refusals[] = {
        {{"send", "--to", "0412000001", "--text", QString(71, QChar(0x0416))}, 2, "at most 70 can be sent"},
        {{"send", "--to", "0011", "--text", "hi"}, 2, "The mobile number that you have entered 0011 is invalid."},
        {{"send", "--to", "0412000001", "--text", "a]]>b"}, 2, "]]>"},
    };
    // Long messages are off, so the 71 Unicode characters are refused with 2, not with the 7 that
    // asks for --long. The text with "]]>" is refused because the message travels in a CDATA
    // section, which that sequence would end.
    for (const auto& r : refusals) {
        const ProgramRun refusal = Quillo(r.args);
        EXPECT_EQ(refusal.status, r.status) << r.args.join(' ').toStdString();
        EXPECT_TRUE(refusal.err.contains(QString::fromUtf8(r.err))) << refusal.err.toStdString();
    }
    // The two sends are "hello" and the one with a refused recipient; none of the three refusals
    // reached the service.
    EXPECT_EQ(Bodies("action=\"send\"").size(), 2);

    // A job of a later version is refused by the window, which does nothing with it.
    QLocalSocket socket;
    socket.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Quillo.socket");
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Speaks to the window's socket directly, since the command under test would send the version
    // it knows. The last argument is the version of the job, one above the version the window
    // reports in "takes".
    socket.write(JobMessages::SendJobBytes({"0412000001", "from a later program", false}, 2));
    QByteArray answer;
    CSendJobResult result;
    bool accepted = true, unreadable = true;
    int takes = 0;
    // The reply can come in several pieces, so they are collected and parsed again from the start
    // until the parser reports a complete one.
    ASSERT_TRUE(Eventually([&] {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
        return JobMessages::ParseReply(answer, &result, &accepted, &takes, &unreadable);
    })) << answer.toStdString();
    // The window may have closed the connection by now, and waitForDisconnected reports failure on
    // a socket that is no longer connected, so the state is looked at first.
    EXPECT_TRUE(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000));
    // "accepted" was set to true beforehand, so a parser that left it alone would be caught here.
    EXPECT_FALSE(accepted);
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(Bodies("action=\"send\"").size(), 2);

    // The service gone.
    service.Stop();
    const ProgramRun unreachable = Quillo({"send", "--to", "0412000001", "--text", "hi"});
    // The window meets the failed connection, and its status travels back through the socket to
    // become the command's own. The window itself has to survive it.
    EXPECT_EQ(unreachable.status, 4) << unreachable.err.toStdString();
    EXPECT_EQ(m_window.state(), QProcess::Running);
    // The contacts are not handed over: said, with its status.
    const ProgramRun contacts = Quillo({"contacts"});
    EXPECT_EQ(contacts.status, 5);
    EXPECT_TRUE(contacts.err.contains("only quillo send is handed to the running program"))
        << contacts.err.toStdString();
}

TEST_F(HandOverTest, NobodyLoggedInInTheWindowIsSaidAndNothingIsSent) {
    // A login is saved in the settings, but nobody has used it in the window. The command must not
    // step in and log in by itself, so the service sees no request at all.
    StartWindow(false);
    const ProgramRun run = Quillo({"send", "--to", "0412000001", "--text", "hi"});
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(LoadString(IDS_SCRIPT_NOT_LOGGED_IN))) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(service.RequestCount(), 0);
}
