// A job of `quillo send` run by a session that a window would show (the
// recording owner stands for it), its messages over the single-instance socket,
// and the command's side of the hand-over against programs that answer as this
// one, as one of another version, or as an older one that never answers.
#include <QDir>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "SessionFixture.h"
#include "TestEnv.h"
#include "peers/ServiceDouble.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "session/JobMessages.h"
#include "session/ScriptCommands.h"
#include "session/ScriptSession.h"
#include "session/SendJob.h"

namespace {

// The number the tests log in with. Logged() opens the message log under it, so a test that logged
// in under another number would read the wrong log.
const QString kMobile = QStringLiteral("0412345678");

// A send's result for up to two recipients, the second as given.
QByteArray Answer(const QByteArray& second = "status=\"0\"") {
    // Recipient 1 is accepted in each answer, and the argument becomes the attributes of recipient
    // 2. With status="3101" reason="Unknown destination" the send is half refused. Jobs to one
    // recipient use the same two-part answer, and the tests expect one result line for them all
    // the same.
    return "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
           "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/><message ref=\"2\" " +
           second + "/></message></sms>";
}

// Runs jobs in a real session whose login is simulated and whose sends go over a socket to a local
// service double. SetUp points the server setting at the double. A test then calls
// LogInThenUseTheDouble, starts a job through Run and looks at the requests the double received
// (Sends), the stored log (Logged) and what the recording owner was told.
class SendJobTest : public SessionTest {
protected:
    void SetUp() override {
        // The base class resets the program's state and switches FakeComms on, so the settings
        // below have to be written after it.
        SessionTest::SetUp();
        // The tests compare exact log sizes, so records left by an earlier run would make them
        // fail.
        QDir(GetMessageFolder(false)).removeRecursively();
        // A fatal failure here makes GoogleTest skip the test body, so no job runs against a
        // service that did not start.
        ASSERT_TRUE(m_service.Start(false)) << m_service.Error().toStdString();
        UseAnswer(Answer());
        SetSettingInt(kOptions, "UseHTTPS", 0);
        // The port is known once the service has started, which is why this setting comes after
        // Start.
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
    }
    void TearDown() override {
        // The base class goes first: it lets outstanding exchanges end and destroys the session
        // while the double can still answer them.
        SessionTest::TearDown();
        m_service.Stop();
        // The log of the tests that follow starts empty.
        QDir(GetMessageFolder(false)).removeRecursively();
    }
    void UseAnswer(const QByteArray& body) {
        ServiceBehaviour b;
        b.body = body;
        m_service.SetBehaviour(b);
    }
    // Runs the job to its end.
    CSendJobResult Run(const CSendJobRequest& job) {
        // The callback captures these locals by reference. It may be called inside CSendJob::Run
        // or later from the event loop; both work, since done is first read after Run has
        // returned.
        bool done = false;
        CSendJobResult result;
        CSendJob::Run(*session, job, [&](const CSendJobResult& r) {
            EXPECT_FALSE(done) << "done twice";
            result = r;
            done = true;
        });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(WaitUntil([&] { return done; }, 20000));
        // Gives a second completion the time to arrive while done and result still exist, so that
        // "done twice" is reported by the test that caused it.
        Settle();
        return result;
    }
    // Picks the send requests out of all that the double received, in the order of arrival. Other
    // actions are passed over, so sizes and indexes count sends alone.
    QList<QByteArray> Sends() const {
        QList<QByteArray> bodies;
        for (const ReceivedRequest& r : m_service.Requests())
            if (r.body.contains("action=\"send\""))
                bodies.append(r.body);
        return bodies;
    }
    QList<CMessageRecord> Logged() {
        // The program's own store is closed before the log is opened separately here. Reading
        // builds copies of the records, so a caller can keep the list after the store has gone.
        CloseMessageStore();
        CMessageStore store(kMobile);
        QList<CMessageRecord> records;
        for (int i = 0; i < store.Count(); ++i) {
            CMessageRecord record;
            store.GetMessage(i, &record);
            records.append(record);
        }
        CloseMessageStore();
        return records;
    }
    // Logged in on the simulated service with the service's limits; the sends go to the double.
    void LogInThenUseTheDouble() {
        // The login has to come before FakeComms is switched off below: it is answered by the
        // simulated service, and the double has only send answers to give.
        LogIn(kMobile, "secret");
        ASSERT_TRUE(session->IsLoggedIn());
        // Small, known limits for the refusals: a text counting 457 goes past 456 and a fourth
        // recipient past 3. They are set after the login so that they replace whatever it brought.
        session->Credentials().params[PARAM_MESSAGE_LENGTH_MAXIMUM] = "456";
        session->Credentials().params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS] = "3";
        // From here on requests go out to the OrvelServer address, which is the double.
        SetSettingInt(kOptions, "FakeComms", 0);
    }
    CServiceDouble m_service;
};

TEST_F(SendJobTest, AJobIsSentLoggedAndMadeRecentAsFromTheWindowWhoseRecipientsStay) {
    LogInThenUseTheDouble();
    // What the user has on the Message screen is not the job's.
    owner.context = SCREEN_MESSAGE;
    // If the job borrowed the session's recipient list without giving it back, this entry would be
    // gone or joined by others at the end.
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000999");
    sounds.played.clear();
    boxes.clear();
    // The first recipient succeeds and the second is refused. One refusal among two is enough to
    // turn the whole job's status into SCRIPT_REFUSED.
    UseAnswer(Answer("status=\"3101\" reason=\"Unknown destination\""));

    // The semicolon parts the recipients, while blanks inside a number belong to it. The request
    // carries 61412000111 for "0412 000 111", with the blanks dropped and the leading 0 replaced
    // by 61, but the result lines repeat each number as it was typed.
    const CSendJobResult result = Run({"0412 000 111; 0412000222", "hello\r\nthere", false});
    EXPECT_EQ(result.status, SCRIPT_REFUSED);
    EXPECT_EQ(result.out, QStringList({"0412 000 111: Success", "0412000222: Unknown destination"}));
    EXPECT_TRUE(result.messages.isEmpty()) << result.messages.join('|').toStdString();
    ASSERT_EQ(Sends().size(), 1);
    EXPECT_TRUE(Sends()[0].contains("<content><![CDATA[hello\r\nthere]]></content><message to=\"61412000111\"/>"
                                    "<message to=\"61412000222\"/>"))
        << Sends()[0].constData();
    // The log keeps both recipients, the refused one with its reason, whereas the recent list
    // takes just the accepted one, in its typed form.
    const QList<CMessageRecord> logged = Logged();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].recipients.size(), 2u);
    EXPECT_EQ(logged[0].recipients[1].status.reason, "Unknown destination");
    EXPECT_EQ(LoadRecentRecipientTexts(kMobile), QStringList{"0412 000 111"});
    // The window's side of a send: its warning with the refusal, its recipients as they were.
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].contains("Unknown destination")) << boxes[0].toStdString();
    // Size and number are both checked: neither the job's recipients were added nor the user's
    // replaced.
    ASSERT_EQ(session->Recipients().size(), 1u);
    EXPECT_EQ(session->Recipients()[0].number, "0412000999");
    EXPECT_TRUE(owner.enabled);
}

TEST_F(SendJobTest, AJobSentWhileTheUserWritesLeavesTheWindowOnItsScreen) {
    LogInThenUseTheDouble();
    // Leaving the Message screen would throw away what the user is writing there.
    for (int screen : {int(SCREEN_MESSAGE), int(SCREEN_MAIN)}) {
        SCOPED_TRACE(screen);
        // The Main screen is tried too, since a send started in the window ends there and a job
        // must not cause a change even to the same screen.
        owner.context = screen;
        QList<int> screens;
        // Records each SetContext call. Comparing owner.context alone would miss a switch away and
        // back, or a call with the screen already shown.
        owner.onContext = [&](int index) { screens.append(index); };
        boxes.clear();
        const CSendJobResult result = Run({"0412000111", "from a script", false});
        EXPECT_EQ(result.status, SCRIPT_OK) << result.messages.join('|').toStdString();
        EXPECT_EQ(boxes, QStringList{LoadString(IDS_MESSAGE_SENT)});
        EXPECT_EQ(owner.context, screen);
        EXPECT_TRUE(screens.isEmpty()) << screens.size();
        EXPECT_TRUE(owner.enabled);
    }
    // The callback refers to a list that lived inside the loop, and TearDown still runs the
    // session's events, so it must be taken away first.
    owner.onContext = nullptr;
}

TEST_F(SendJobTest, TheWindowsSendDuringAJobsSendGoesOnceTheJobsIsDone) {
    LogInThenUseTheDouble();
    // The owner holds a complete message of its own, because the waiting send takes its text and
    // recipients from the window and the session and not from the job.
    owner.context = SCREEN_MESSAGE;
    owner.message.typed = true;
    owner.message.text = "from the window";
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000555");
    bool done = false;
    // Started directly and not through the helper, which would return only when the job was over
    // and leave no moment for a second send in between.
    CSendJob::Run(*session, {"0412000001", "from the job", false}, [&](const CSendJobResult&) { done = true; });
    ASSERT_TRUE(session->IsSending());
    // The user presses Send while the job's send is under way.
    session->OnActuallySend();
    // All three conditions are needed. The job's completion comes before the window's request, and
    // between the two sends IsSending may be false for a moment, so the wait also asks for a
    // second request at the double.
    WaitUntil([&] { return done && !session->IsSending() && Sends().size() >= 2; }, 20000);
    Settle();
    ASSERT_EQ(Sends().size(), 2) << "the window's send was dropped";
    EXPECT_TRUE(Sends()[0].contains("from the job"));
    EXPECT_TRUE(Sends()[1].contains("from the window"));
    EXPECT_TRUE(Sends()[1].contains("61412000555"));
    // The log follows the order of sending: the job at index 0, the window's message at index 1.
    const QList<CMessageRecord> logged = Logged();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1].text, "from the window");
    // The window's own send ends as it always does: on the Main screen, controls back.
    EXPECT_EQ(owner.context, SCREEN_MAIN);
    EXPECT_TRUE(owner.enabled);
    // Stopped by the job's completion, started again for the waiting send, stopped by its own.
    EXPECT_EQ(owner.animationStarts, 1);
    EXPECT_EQ(owner.animationStops, 2);
}

TEST_F(SendJobTest, RefusalsAreTheWindowsChecksAndSendNothing) {
    LogInThenUseTheDouble();
    // Long messages are allowed by the settings, so what holds the 200-character text back below
    // is the missing --long alone.
    SetSettingInt(kOptions, "LongMessages", 1);
    // 200 characters are more than the 160 of a single SMS and fit in two joined parts of 153
    // each, 306 in all; hence the "2" in the expected question.
    const QString twoParts(200, 'x');
    // Each row breaks one check and expects its status and its one message. The 457-character row
    // allows long messages, so that the service's limit stops it and not the question about parts.
    // SCRIPT_ASKS stands apart from SCRIPT_USAGE: there the window would have asked the user, and
    // a job has nobody to answer.
    const struct {
        const char* what;
        CSendJobRequest job;
        int status;
        QString message;
    } cases[] = {
        {"no recipients", {" ; ", "hi", false}, SCRIPT_USAGE, LoadString(IDS_NO_RECIPIENTS)},
        {"too many",
         {"0412000001, 0412000002, 0412000003, 0412000004", "hi", false},
         SCRIPT_USAGE,
         FormatString(IDS_TOO_MANY_RECIPIENTS, "4", "3")},
        {"an invalid number",
         {"0412000001, 0011", "hi", false},
         SCRIPT_USAGE,
         FormatString(IDS_INVALID_NUMBER, "0011")},
        {"no text", {"0412000001", "", false}, SCRIPT_USAGE, LoadString(IDS_NO_MESSAGE_TEXT)},
        {"the end of a CDATA section", {"0412000001", "a]]>b", false}, SCRIPT_USAGE, LoadString(IDS_CDATA_END_IN_TEXT)},
        {"past the service's length",
         {"0412000001", QString(457, 'x'), true},
         SCRIPT_USAGE,
         "the text counts 457 SMS characters; at most 456 can be sent (message-length-maximum)"},
        {"two parts without --long",
         {"0412000001", twoParts, false},
         SCRIPT_ASKS,
         FormatString(IDS_SEND_NEEDS_LONG, FormatString(IDS_LONG_MESSAGE_QUESTION, "2").simplified())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CSendJobResult result = Run(c.job);
        EXPECT_EQ(result.status, c.status);
        // The list is compared whole, so a second message from a later check would fail the row: a
        // job stops at its first refusal.
        EXPECT_EQ(result.messages, QStringList{c.message});
        EXPECT_TRUE(result.out.isEmpty());
    }
    // Checked once after the loop, which covers all rows: one refused job that reached the service
    // or the log would show here.
    EXPECT_TRUE(Sends().isEmpty());
    EXPECT_TRUE(Logged().isEmpty());
    // With --long the two parts go.
    const CSendJobResult result = Run({"0412000001", twoParts, true});
    EXPECT_EQ(result.status, SCRIPT_OK) << result.messages.join('|').toStdString();
    // Both parts travel in one request marked as concatenated; they are not two sends.
    ASSERT_EQ(Sends().size(), 1);
    EXPECT_TRUE(Sends()[0].contains("type=\"text/concatenated\""));
}

TEST_F(SendJobTest, NobodyLoggedInIsSaidAndNoLoginIsMadeBehindTheWindow) {
    // The fixture does not log in by itself, so the job meets a session without a login and must
    // report that instead of starting one.
    const CSendJobResult result = Run({"0412000001", "hi", false});
    EXPECT_EQ(result.status, SCRIPT_NO_LOGIN);
    EXPECT_EQ(result.messages, QStringList{LoadString(IDS_SCRIPT_NOT_LOGGED_IN)});
    Settle();
    EXPECT_EQ(m_service.RequestCount(), 0);
    EXPECT_FALSE(session->IsLoggedIn());
}

// Only one send can be under way in a session. A job that arrives meanwhile waits and then runs,
// where a direct second SendMessage is turned down. The second half stops the service to tell a
// lost connection from a refusal.
TEST_F(SendJobTest, AJobWaitsForTheWindowsOwnSendAndTheServiceDownIsUnreachable) {
    LogInThenUseTheDouble();
    // The window's send is held by the service until the job has had to wait.
    ServiceBehaviour held;
    held.neverAnswer = true;
    ServiceBehaviour answer;
    answer.body = Answer();
    // Behaviours are used up in order: the window's request gets the one that never answers, the
    // job's request the normal answer.
    m_service.QueueBehaviours({held, answer});
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000555");
    ASSERT_TRUE(session->SendMessage("from the window", 1));
    EXPECT_TRUE(session->IsSending());
    // The session keeps one record for the message being sent. Accepting this call would overwrite
    // it; the log below, with just the other two texts, shows that it did not.
    EXPECT_FALSE(session->SendMessage("clobbers", 1)) << "a second send took the record under way";
    // Has to be set up before Run, which blocks in the event loop until the job ends. The timer
    // fires inside that loop, sees that the job has sent nothing yet, and lets go of the held
    // request so that the job can go on.
    QTimer::singleShot(500, [this] {
        EXPECT_EQ(m_service.RequestCount(), 1); // the window's send
        m_service.Release();
    });
    sounds.played.clear();
    boxes.clear();
    const CSendJobResult result = Run({"0412000001", "from the job", false});
    EXPECT_EQ(result.status, SCRIPT_OK) << result.messages.join('|').toStdString();
    EXPECT_EQ(result.out, QStringList{"0412000001: Success"});
    // The window's failed send and the job's sent one, each told as the window tells it.
    EXPECT_TRUE(sounds.played.contains("SendMsg.wav")) << sounds.played.join('|').toStdString();
    EXPECT_TRUE(boxes.contains(LoadString(IDS_MESSAGE_SENT))) << boxes.join('|').toStdString();
    // The failed send is logged as well, and first, as it was started first.
    const QList<CMessageRecord> logged = Logged();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].text, "from the window");
    EXPECT_EQ(logged[1].text, "from the job");

    // With the service gone the job still yields one line for its recipient, carrying the failure
    // in place of "Success", and the login survives the lost connection.
    m_service.Stop();
    const CSendJobResult lost = Run({"0412000001", "lost", false});
    EXPECT_EQ(lost.status, SCRIPT_UNREACHABLE);
    ASSERT_EQ(lost.out.size(), 1);
    EXPECT_TRUE(lost.out[0].startsWith("0412000001: ")) << lost.out[0].toStdString();
    EXPECT_NE(lost.out[0], "0412000001: Success");
    EXPECT_TRUE(session->IsLoggedIn());
}

// ---------------------------------------------------------------- the messages

TEST(JobMessagesTest, AJobIsReadWholeOnlyAndOtherBytesAreNeverAJob) {
    // The values are chosen to strain the encoding: a comma, letters outside ASCII, a line break
    // inside the text, and the flag set to what is not its default in most jobs here.
    const CSendJobRequest job{"Zed Zulu, 0412 345 678", "Grüße\r\nτ", true};
    const QByteArray bytes = JobMessages::SendJobBytes(job);
    // The header is the name and version, a blank, the body's length in decimal and a NUL. The
    // length counts the bytes after that first NUL: a body of "a=b" would give 3.
    EXPECT_TRUE(bytes.startsWith(QByteArray("QUILLO-JOB/1 ") +
                                 QByteArray::number(bytes.size() - bytes.indexOf('\0') - 1) + '\0'))
        << bytes.toStdString();
    CSendJobRequest read;
    int version = -1;
    // Every shorter piece, the empty one included, must read as incomplete and not as damaged. A
    // reader can therefore call ParseJob again after each chunk from the socket, as FakeProgram
    // does.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        ASSERT_EQ(JobMessages::ParseJob(bytes.left(cut), &read, &version), JobMessages::JOB_INCOMPLETE) << cut;
    ASSERT_EQ(JobMessages::ParseJob(bytes, &read, &version), JobMessages::JOB_READ);
    EXPECT_EQ(read.to, job.to);
    EXPECT_EQ(read.text, job.text);
    EXPECT_TRUE(read.allowLong);

    QByteArray unknownField = bytes;
    // The field is 12 bytes with its closing NUL. The length is passed because a QByteArray made
    // from a plain literal ends at the first NUL.
    unknownField.insert(unknownField.indexOf('\0') + 1, QByteArray("colour=blue\0", 12));
    // The header's length has to grow by the same 12, or the job would be refused as longer than
    // announced instead of testing the unknown field.
    unknownField.replace(QByteArray::number(bytes.size() - bytes.indexOf('\0') - 1) + '\0',
                         QByteArray::number(bytes.size() - bytes.indexOf('\0') - 1 + 12) + '\0');
    // Bytes without the job header are NOT_A_JOB, so a start's command line can share the socket.
    // Another version is told apart before its body is judged. An absurd length or a header that
    // does not end within 80 digits is damaged at once, not incomplete, so a reader does not wait
    // for more. "sent" is as long as "send", which leaves the length right and just the command
    // wrong.
    const struct {
        const char* what;
        QByteArray bytes;
        JobMessages::JobParse parse;
        int version;
    } cases[] = {
        {"a start's command line", "\"/usr/bin/quillo\" /quiet", JobMessages::NOT_A_JOB, 0},
        {"a start with a token", QByteArray("\"/usr/bin/quillo\"\0xdg-activation-token=41", 42), JobMessages::NOT_A_JOB,
         0},
        {"a newer version", JobMessages::SendJobBytes(job, 2), JobMessages::JOB_OTHER_VERSION, 2},
        {"a version that is no number", QByteArray("QUILLO-JOB/1.1 3\0a=b", 20), JobMessages::JOB_OTHER_VERSION, 0},
        {"more than the length", bytes + "x", JobMessages::JOB_DAMAGED, 1},
        {"too long a body", QByteArray("QUILLO-JOB/1 999999999\0", 23), JobMessages::JOB_DAMAGED, 1},
        {"no end to the header", "QUILLO-JOB/1 " + QByteArray(80, '1'), JobMessages::JOB_DAMAGED, 0},
        {"another command", QByteArray(bytes).replace("command=send", "command=sent"), JobMessages::JOB_DAMAGED, 1},
        {"a field of a later program", unknownField, JobMessages::JOB_READ, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JobMessages::ParseJob(c.bytes, &read, &version), c.parse);
        EXPECT_EQ(version, c.version);
    }
}

TEST(JobMessagesTest, AnAnswerIsCompleteWithItsStatusOnly) {
    // The line break inside a message must come back as it was, so a line end cannot be what
    // separates the fields.
    const CSendJobResult sent{1, {"Zed Zulu <61400000999>: Success", "0412: Barred"}, {"a\nnote"}};
    const QByteArray bytes = JobMessages::AcceptedBytes() + JobMessages::ResultBytes(sent);
    CSendJobResult read;
    bool accepted = false, unreadable = false;
    int takes = -1;
    // The acceptance can be seen as soon as its own bytes are there, long before the reply is
    // complete. The sender uses this to tell a job that was taken from one that was not.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        ASSERT_FALSE(JobMessages::ParseReply(bytes.left(cut), &read, &accepted, &takes, &unreadable)) << cut;
        EXPECT_EQ(accepted, cut >= JobMessages::AcceptedBytes().size());
    }
    ASSERT_TRUE(JobMessages::ParseReply(bytes, &read, &accepted, &takes, &unreadable));
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.out, sent.out);
    EXPECT_EQ(read.messages, sent.messages);
    // A refusal for the version is a complete reply without an acceptance; takes names the version
    // the answering program understands.
    ASSERT_TRUE(JobMessages::ParseReply(JobMessages::OtherVersionBytes(), &read, &accepted, &takes, &unreadable));
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(read.status, SCRIPT_VERSION);
    // A foreign reply also returns true, with unreadable set: there is nothing to wait for, so
    // reading must stop.
    for (const QByteArray& other : {QByteArray("QUILLO-REPLY/2\0status=0\0", 25), QByteArray("HTTP/1.1 200 OK\r\n")}) {
        EXPECT_TRUE(JobMessages::ParseReply(other, &read, &accepted, &takes, &unreadable));
        EXPECT_TRUE(unreadable);
    }
}

// ---------------------------------------------------------------- the command's side

// A program on a socket of its own: reads a job (or, as an older program,
// whatever comes for a while) and answers the bytes given, then hangs up.
class FakeProgram {
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor has returned. One object serves one connection.
    FakeProgram(const QByteArray& answer, bool readsJobs) : m_path(TestRoot() + "/fake.socket") {
        // bind fails on a path that already exists, so a socket file left over from an earlier
        // program has to go.
        QFile::remove(m_path);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(m_path);
        // The zeroed structure supplies the closing NUL. The path must be shorter than sun_path,
        // which holds 108 bytes on Linux.
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 1), 0);
        // The arguments are copied into the thread, as it outlives the constructor; the members
        // are reached through this, which the join in the destructor keeps valid.
        m_thread = std::thread([this, answer, readsJobs] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            QByteArray bytes;
            char chunk[4096];
            CSendJobRequest job;
            int version = 0;
            // For an older program the left side is true and ParseJob is not called, so only the
            // break ends the loop. Otherwise the loop ends once the bytes are a whole job or can
            // no longer become one.
            while (!readsJobs || JobMessages::ParseJob(bytes, &job, &version) == JobMessages::JOB_INCOMPLETE) {
                // An older program reads until the client hangs up or its own time runs out.
                timeval wait{0, 300000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                // Waits at most 300000 microseconds, 0.3 seconds, for the next bytes. Zero means
                // that the client hung up, a negative value that the time ran out or the read
                // failed.
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                bytes.append(chunk, n);
            }
            // Stored before the answer is written, so that a test which already has the answer
            // finds the bytes here.
            received = bytes;
            // An empty answer means hanging up without a word, as the older program does.
            if (!answer.isEmpty())
                (void)!::write(fd, answer.constData(), size_t(answer.size()));
            ::close(fd);
        });
    }
    ~FakeProgram() {
        // Joined before the listener is closed, because the thread still uses it, and because
        // destroying a joinable std::thread ends the process. The join waits for accept, so each
        // FakeProgram needs a client that connects.
        m_thread.join();
        ::close(m_listener);
        QFile::remove(m_path);
    }
    QString Path() const { return m_path; }
    QByteArray received;

private:
    QString m_path;
    int m_listener = -1;
    std::thread m_thread;
};

struct Printed {
    int status;
    std::string out, err;
};
Printed HandOver(const QString& path, const CSendJobRequest& job) {
    // Both streams are captured around the call, since the command's output is split: results go
    // to stdout, and remarks with the "quillo: " prefix to stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = HandOverSendJob(path, job, {"quillo", "send"});
    return {status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

TEST(HandOverSendJobTest, TheAnswerIsPrintedAndOtherVersionsAreSaidWithTheirStatus) {
    const CSendJobRequest job{"0412000001", "hi", false};
    const std::string nothingSent = "nothing was sent";
    {
        // Acceptance and result arrive together, and the status 1 inside the result becomes the
        // command's own status.
        FakeProgram program(
            JobMessages::AcceptedBytes() +
                JobMessages::ResultBytes({1, {"0412000001: Success", "0412000002: Barred"}, {"as you"}}),
            true);
        const Printed printed = HandOver(program.Path(), job);
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(printed.out, "0412000001: Success\n0412000002: Barred\n");
        // The remark that the job was handed over comes first, then the program's messages.
        // Neither mixes with the result lines a script would read from stdout.
        EXPECT_EQ(printed.err, "quillo: " + LoadString(IDS_SCRIPT_HANDED_OVER).toStdString() + "\nquillo: as you\n");
        EXPECT_EQ(program.received, JobMessages::SendJobBytes(job));
    }
    // This program speaks version 3 while the job is version 1, which gives the "3" and "1" in the
    // expected text.
    const QByteArray newer = QByteArray("QUILLO-REPLY/1\0takes=3\0status=8\0", 33);
    // The last row differs from the others in its status: the job had been accepted, so the lost
    // answer is SCRIPT_UNREACHABLE and not a question of versions. No row expects the handed-over
    // remark, which the full answer above did bring.
    const struct {
        const char* what;
        QByteArray answer;
        bool readsJobs;
        int status;
        QString err;
    } cases[] = {
        {"a newer program", newer, true, SCRIPT_VERSION, FormatString(IDS_SCRIPT_OTHER_VERSION, "3", "1")},
        {"an older program, which never answers", "", false, SCRIPT_VERSION, LoadString(IDS_SCRIPT_OLDER_PROGRAM)},
        {"an answer of another kind", "QUILLO-REPLY/9\0", true, SCRIPT_VERSION,
         LoadString(IDS_SCRIPT_UNREADABLE_REPLY)},
        {"a program that took the job and ended", JobMessages::AcceptedBytes(), true, SCRIPT_UNREACHABLE,
         LoadString(IDS_SCRIPT_ANSWER_LOST)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new program for each row, because each takes a single connection; its destructor
        // removes the socket before the next row binds the same path.
        FakeProgram program(c.answer, c.readsJobs);
        const Printed printed = HandOver(program.Path(), job);
        EXPECT_EQ(printed.status, c.status);
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.err, "quillo: " + c.err.toStdString() + "\n");
    }
    // No program on the socket (a command holds the lock).
    const Printed none = HandOver(TestRoot() + "/nobody.socket", job);
    // With nothing listening the command reports that a program is running but cannot be reached,
    // a status of its own beside the version and answer errors.
    EXPECT_EQ(none.status, SCRIPT_RUNNING);
    EXPECT_EQ(none.err, "quillo: " + LoadString(IDS_SCRIPT_NO_SOCKET).toStdString() + "\n");
}

} // namespace
