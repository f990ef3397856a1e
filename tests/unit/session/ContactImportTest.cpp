// Importing contacts into the service's book: the rules that sort a file's
// entries, then the adds against the service double on loopback (refusals,
// the book's maximum, cancel, a service that is gone).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "peers/ServiceDouble.h"
#include "protocol/OrvelXml.h"
#include "resources/Strings.h"
#include "session/ContactImport.h"
#include "support/QtPrinters.h"
#include "support/TestMainObject.h"
#include "transport/Server.h"

namespace {

// Stands in for the main window that SetUp registers; commands sent to it are swallowed by the
// empty OnCommand, so nothing a test triggers goes further.
class CMainObject : public CTestMainObject {
public:
    void OnCommand(int) override {}
};

// Accepted means status 0 at all three levels: login, book and entry.
const QByteArray kAccepted = "<sms><authentication status=\"0\"/><addressbook status=\"0\"><entry status=\"0\"/>"
                             "</addressbook></sms>";
// Login and book are both 0 here and only the entry's status is not, which makes this a refusal of
// one contact and not a failure of the whole import.
const QByteArray kRefused = "<sms><authentication status=\"0\"/><addressbook status=\"0\"><entry status=\"3104\" "
                            "reason=\"Name not allowed\"/></addressbook></sms>";

// Sets only the body and leaves the other fields at their defaults. The result serves both as the
// standing answer (SetBehaviour) and as one item of a queue (QueueBehaviours).
ServiceBehaviour Answer(const QByteArray& body) {
    ServiceBehaviour b;
    b.body = body;
    return b;
}

// Each test gets a fresh service double, server, credentials and book. The book starts with Alice,
// so counts and name lists taken from it include her unless the test clears it.
class ContactImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        SetMainWindow(&main);
        ASSERT_TRUE(service.Start(false)) << service.Error().toStdString();
        service.SetBehaviour(Answer(kAccepted));
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        // The port is known only once the service has started, so this has to come after Start. A
        // test that restarts the service must write the setting again.
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(service.Port()));
        credentials.mobile = "0412345678";
        credentials.password = "secret";
        credentials.scid = "scid42";
        // High enough that no import here reaches it; the test of the maximum lowers it itself.
        credentials.params[PARAM_ADDRESSBOOK_MAXIMUM] = "100";
        // CContact takes the number first and the name second, the reverse of the Entry helper
        // below.
        book.AddContacts({{"0412345678", "Alice"}});
    }
    void TearDown() override {
        // Connections are closed before settling, so that actions still waiting on one can end.
        // The main window is unregistered last, after pending actions have had their chance to run
        // against it.
        server.CloseConnections();
        Settle();
        SetMainWindow(nullptr);
    }
    // Turns the event loop until no asynchronous action is outstanding. After 20 seconds it gives
    // up without failing the test.
    void Settle() {
        QElapsedTimer t;
        t.start();
        while (CAsyncAction::OutstandingCount() > 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Runs the import to its end.
    void Run(CContactImport& import) {
        // The callback is set before Start, so an import that ends at once is still noticed. The
        // flag is a local captured by reference, so it is valid only while Run is on the stack.
        bool finished = false;
        import.onFinished = [&finished] { finished = true;
    };
    import.Start();
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A fatal assertion leaves only Run, not the test that called it; after a timeout the caller
    // still goes on to its own checks.
    ASSERT_TRUE(finished);
    Settle();
} static CContactEntry Entry(const char* name, const char* number, int line) {
    // Decodes as UTF-8, which lets a test write a non-ASCII name as escaped bytes. The line is the
    // entry's place in the imagined file and is how results are traced back to it.
    return CContactEntry{QString::fromUtf8(name), QString::fromUtf8(number), line};
}
// Gives the book as "name/number" in the book's own order, for example "Alice/0412345678".
QStringList Names() const {
    QStringList names;
    for (const CContact& c : book.Contacts())
        names.append(c.name + "/" + c.number);
    return names;
}
// Reads the names back from the requests the service received, in order of arrival, so it shows
// what went out and not what the import reports.
QStringList SentNames() const {
    QStringList names;
    for (const ReceivedRequest& r : service.Requests()) {
        const QByteArray body = r.body;
        // 13 is the length of the searched text, so the index lands on the name's first character
        // and the next quote ends it: <entry name="Bob" gives Bob. Every recorded request must
        // therefore be an add. XML escapes are not undone.
        const qsizetype at = body.indexOf("<entry name=\"") + 13;
        names.append(QString::fromUtf8(body.mid(at, body.indexOf('"', at) - at)));
    }
    return names;
}

CMainObject main;
CServiceDouble service;
CCredentials credentials;
CServer server;
CAddressBook book;
}; // namespace

// Calls only Plan, never Start, so all results come from the rules. The twelve entries split into
// 3 duplicates, 2 to send and 7 invalid.
TEST_F(ContactImportTest, TheRulesSortTheEntriesLikeTheAddDialog) {
    CContactImport import(&credentials, &server, book);
    import.Plan({
        Entry("Alice", "+61 412 345 678", 2), // the book's contact again: duplicate
        Entry(" alice ", "0412345678", 3), // same, other case and blanks: duplicate
        Entry("Alice", "0499000000", 4), // the name is taken by another number
        Entry("", "0412000001", 5), // no name
        Entry("A name of thirty-one characters", "0412000002", 6),
        Entry("Zo\xC3\xAB", "0412000003", 7), // not printable ASCII
        Entry("Bob", "", 8), // no number
        Entry("Bob", "0011", 9), // not a number
        Entry("Carl", "0413000000", 10), // to send
        Entry("carl", "+61413000000", 11), // the file's own earlier entry: duplicate
        Entry("CARL", "0414000000", 12), // name taken by the earlier entry
        Entry("Dana", "0415000000", 13), // to send
    });
    EXPECT_EQ(import.Duplicates(), 3);
    EXPECT_EQ(import.ToSend(), 2);
    const struct {
        int line;
        int message;
    } invalid[] = {{4, 153}, {5, 256}, {6, 116}, {7, 137}, {8, 258}, {9, 257}, {12, 153}};
    // Fatal, because the loop below indexes both lists by the same position. Invalid entries are
    // expected in file order.
    ASSERT_EQ(import.Invalid().size(), std::size(invalid));
    for (size_t i = 0; i < std::size(invalid); ++i) {
        EXPECT_EQ(import.Invalid()[i].entry.line, invalid[i].line);
        EXPECT_EQ(import.Invalid()[i].reason, LoadString(invalid[i].message)) << invalid[i].line;
    }
    EXPECT_EQ(Names(), QStringList{"Alice/0412345678"}); // planning sends and changes nothing
    EXPECT_EQ(service.RequestCount(), 0);
}

TEST_F(ContactImportTest, ARefusalIsListedAndTheImportGoesOn) {
    // One answer is used per request, in order: Bob is accepted, Bad refused, Carl accepted.
    service.QueueBehaviours({Answer(kAccepted), Answer(kRefused), Answer(kAccepted)});
    CContactImport import(&credentials, &server, book);
    import.Plan({Entry("Bob", "0412000001", 2), Entry("Bad", "0412000002", 3), Entry("Carl", "0412000003", 4)});
    QStringList progress;
    import.onProgress = [&](int i, int total, const CContactEntry& e) {
        // The index counts from 0, hence i + 1. The refused entry is reported like the others,
        // giving "2/3 Bad".
        progress.append(QStringLiteral("%1/%2 %3").arg(i + 1).arg(total).arg(e.name));
};
Run(import);
EXPECT_EQ(import.outcome(), CContactImport::IMPORT_DONE);
EXPECT_EQ(progress, (QStringList{"1/3 Bob", "2/3 Bad", "3/3 Carl"}));
EXPECT_EQ(SentNames(), (QStringList{"Bob", "Bad", "Carl"}));
EXPECT_EQ(import.Added(), 2);
ASSERT_EQ(import.Refused().size(), 1);
EXPECT_EQ(import.Refused()[0].entry.line, 3);
// Looks for the service's text within the reason, which may hold more than that.
EXPECT_TRUE(import.Refused()[0].reason.contains("Name not allowed")) << import.Refused()[0].reason.toStdString();
EXPECT_TRUE(import.NotSent().isEmpty());
// The cache holds what the service accepted, nothing else.
EXPECT_EQ(Names(), (QStringList{"Alice/0412345678", "Bob/0412000001", "Carl/0412000003"}));
}

TEST_F(ContactImportTest, TheBooksMaximumStopsTheImportAndListsTheRest) {
    // Alice already takes one of the two places, so Bob fills the book and Carl is the first
    // without room.
    credentials.params[PARAM_ADDRESSBOOK_MAXIMUM] = "2";
    CContactImport import(&credentials, &server, book);
    import.Plan({Entry("Bob", "0412000001", 2), Entry("Carl", "0412000002", 3), Entry("Dana", "0412000003", 4)});
    Run(import);
    EXPECT_EQ(import.outcome(), CContactImport::IMPORT_BOOK_FULL);
    EXPECT_EQ(import.Added(), 1);
    // Only Bob's add went out: the import itself applies the maximum and does not ask the service
    // about Carl.
    EXPECT_EQ(service.RequestCount(), 1);
    ASSERT_EQ(import.NotSent().size(), 2);
    EXPECT_EQ(import.NotSent()[0].entry.name, "Carl");
    EXPECT_EQ(import.NotSent()[1].reason, FormatString(IDS_BOOK_AT_MAXIMUM, "2"));
    EXPECT_EQ(book.Count(), 2);
}

TEST_F(ContactImportTest, CancelKeepsWhatWasAddedAndListsTheRest) {
    // The second answer comes late; the import is cancelled while it is awaited, and it still counts.
    ServiceBehaviour late;
    late.scripted = true;
    // The response is written out raw, so Content-Length is computed from the body to keep the two
    // in step.
    late.script = {RawPiece{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                QByteArray::number(kAccepted.size()) + "\r\n\r\n" + kAccepted,
                            400}};
    service.QueueBehaviours({Answer(kAccepted), late});
    CContactImport import(&credentials, &server, book);
    import.Plan({Entry("Bob", "0412000001", 2), Entry("Carl", "0412000002", 3), Entry("Dana", "0412000003", 4)});
    bool cancelledUnderWay = false;
    import.onProgress = [&](int i, int, const CContactEntry&) {
        // Index 1 is Carl, the entry that gets the late answer. The timer lets his request go out
        // before the cancel arrives.
        if (i == 1)
            QTimer::singleShot(100, [&] {
                // Noted before Cancel is called, since it must show that an exchange was running
                // at that moment. Otherwise the test could pass without covering a cancel in
                // mid-request.
                cancelledUnderWay = server.IsExchanging();
    import.Cancel();
});
}
;
Run(import);
EXPECT_TRUE(cancelledUnderWay);
EXPECT_EQ(import.outcome(), CContactImport::IMPORT_CANCELLED);
// Bob, and Carl whose answer arrived after the cancel: the service has stored him, so the book
// must hold him too.
EXPECT_EQ(import.Added(), 2);
EXPECT_EQ(service.RequestCount(), 2);
ASSERT_EQ(import.NotSent().size(), 1);
EXPECT_EQ(import.NotSent()[0].entry.name, "Dana");
EXPECT_EQ(import.NotSent()[0].reason, LoadString(IDS_IMPORT_CANCELLED));
EXPECT_EQ(Names(), (QStringList{"Alice/0412345678", "Bob/0412000001", "Carl/0412000002"}));

// Cancelled before an add goes out: nothing more is sent.
CContactImport early(&credentials, &server, book);
early.Plan({Entry("Erin", "0412000004", 2), Entry("Finn", "0412000005", 3)});
// Progress is reported before the entry's request is sent, so cancelling here holds back Erin
// herself and not just Finn.
early.onProgress = [&](int, int, const CContactEntry&) { early.Cancel(); };
Run(early);
EXPECT_EQ(early.outcome(), CContactImport::IMPORT_CANCELLED);
EXPECT_EQ(early.NotSent().size(), 2);
// Still the two requests of the first import, as the double goes on counting across both.
EXPECT_EQ(service.RequestCount(), 2);
}

TEST_F(ContactImportTest, NoServiceOrARejectedLoginStopsWithNothingAdded) {
    // The unreachable round comes first and restarts the service at its end, because the second
    // round needs an answer to reject the login.
    for (bool unreachable : {true, false}) {
        SCOPED_TRACE(unreachable ? "unreachable" : "login rejected");
        // Removes Alice, so that the count of 0 below shows directly that nothing was added.
        book.Clear();
        if (unreachable)
            service.Stop();
        else
            service.SetBehaviour(Answer("<sms><authentication status=\"4102\" reason=\"Bad password\"/></sms>"));
        CContactImport import(&credentials, &server, book);
        import.Plan({Entry("Bob", "0412000001", 2), Entry("Carl", "0412000002", 3)});
        Run(import);
        EXPECT_EQ(import.outcome(), CContactImport::IMPORT_STOPPED);
        EXPECT_EQ(import.Added(), 0);
        // A failed login or connection concerns no single contact, so the entries count as not
        // sent and not as refused.
        EXPECT_TRUE(import.Refused().isEmpty());
        ASSERT_EQ(import.NotSent().size(), 2);
        EXPECT_FALSE(import.NotSent()[1].reason.isEmpty());
        EXPECT_EQ(book.Count(), 0);
        if (unreachable) {
            ASSERT_TRUE(service.Start(false));
            // The restarted service may listen on another port.
            SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(service.Port()));
        }
    }
}

} // namespace
