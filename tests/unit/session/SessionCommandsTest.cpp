// The session's commands as the window hands them over: the checks before a
// login, a send, a registration or a resend, the questions whose answers come
// back as the window's commands, and the steps the session posts to itself.
#include "SessionFixture.h"
#include "CommandRecorder.h"

#include <QDir>

#include "data/MobileNumber.h"
#include "resources/Strings.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// Builds what the window would hand over. The number of parts is taken from the caller and not
// counted from the text, so a test that wants the long-message question must pass it. A default
// CTypedMessage, with typed left unset, stands for no text at all.
CTypedMessage Typed(const QString& text, int parts = 1) {
    CTypedMessage m;
    m.typed = true;
    m.text = text;
    m.parts = parts;
    m.sms.parts = parts;
    return m;
}

// A bad number is refused with a box before anything is recorded as an attempt. A good one is
// recorded at once, but the exchange starts only when the command the session posts to itself is
// delivered.
TEST_F(SessionTest, TheLoginButtonWantsAValidNumberAndTheAttemptRunsInTheSession) {
    // Nothing typed, a plus sign in the middle, and a second plus sign: each must be refused
    // without marking an attempt.
    for (const char* mobile : {"", "04+12", "+61+4"}) {
        boxes.clear();
        session->OnUserLogin(QString::fromUtf8(mobile), "secret");
        Settle();
        EXPECT_EQ(boxes, QStringList{LoadString(IDS_ENTER_MOBILE)}) << mobile;
        EXPECT_FALSE(session->LoginAttempted()) << mobile;
    }
    // Records the commands that reach the window's object, so that the end of the test can show
    // the session kept its own command to itself.
    CCommandRecorder window(&owner.object);
    owner.context = SCREEN_LOGIN;
    session->OnUserLogin(kMobile, "secret");
    // The attempt waits for the current event to end, and the window hears nothing of it.
    EXPECT_TRUE(session->LoginAttempted());
    EXPECT_EQ(session->LoginOrigin(), int(LOGIN_USER));
    EXPECT_EQ(session->Credentials().mobile, kMobile);
    // Compare with the count after sendPostedEvents: the difference of one shows that the posted
    // command, not OnUserLogin, starts the exchange.
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 1) << "command 108 started the SCID query";
    EXPECT_FALSE(owner.enabled) << "the Login screen waits";
    Settle();
    EXPECT_TRUE(session->IsLoggedIn());
    EXPECT_EQ(owner.context, int(SCREEN_MAIN));
    EXPECT_TRUE(owner.enabled);
    EXPECT_TRUE(owner.posted.isEmpty());
    EXPECT_TRUE(window.ids.isEmpty());
}

// The rows show the order of the checks by breaking two at once. Too many recipients with no text
// brings no box, so the count comes before the text; no text with no recipients brings the text's
// message, so the text comes before the recipients.
TEST_F(SessionTest, SendChecksStopTheSendWithTheirMessageInOrder) {
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    struct Row {
        const char* what;
        CTypedMessage message;
        QList<CRecipient> recipients;
        bool tooMany;
        QString box; // empty: none
        QString sound;
    };
    const CRecipient valid(RECIPIENT_TYPED, kMobile, QString());
    // The first row has no box because the count check does its own reporting, and the recording
    // owner merely returns false. Among invalid numbers a recipient with a name is shown by it,
    // hence "Bob, 1234567890123456789012", and the valid one between them is left out. The last
    // row is answered no, since the answers queue is empty.
    const Row rows[] = {
        {"too many, before the text", CTypedMessage(), {valid}, true, QString(), QString()},
        {"no text typed", CTypedMessage(), {}, false, LoadString(IDS_NO_MESSAGE_TEXT), QString()},
        {"an empty text", Typed(QString()), {valid}, false, LoadString(IDS_NO_MESSAGE_TEXT), QString()},
        {"no recipients", Typed("hello"), {}, false, LoadString(IDS_NO_RECIPIENTS), QString()},
        {"one invalid",
         Typed("hello"),
         {valid, CRecipient(RECIPIENT_TYPED, "61+412", QString())},
         false,
         FormatString(IDS_INVALID_NUMBER, "61+412"),
         "InvalidPhone.wav"},
        {"two invalid, by name when they have one",
         Typed("hello"),
         {CRecipient(RECIPIENT_TYPED, "61+412", "Bob"), valid,
          CRecipient(RECIPIENT_TYPED, "1234567890123456789012", QString())},
         false,
         FormatString(IDS_INVALID_NUMBERS, "Bob, 1234567890123456789012"),
         "InvalidPhone.wav"},
        {"the CDATA end", Typed("a ]]> b"), {valid}, false, LoadString(IDS_CDATA_END_IN_TEXT), QString()},
        {"two parts, answered no",
         Typed(QString(170, u'x'), 2),
         {valid},
         false,
         FormatString(IDS_LONG_MESSAGE_QUESTION, "2"),
         QString()},
    };
    for (const Row& row : rows) {
        boxes.clear();
        sounds.played.clear();
        owner.countChecks.clear();
        owner.message = row.message;
        owner.tooManyRecipients = row.tooMany;
        session->Recipients().assign(row.recipients.begin(), row.recipients.end());
        ASSERT_TRUE(session->OnCommand(ID_SEND));
        Settle();
        EXPECT_EQ(boxes, row.box.isEmpty() ? QStringList() : QStringList{row.box}) << row.what;
        EXPECT_EQ(sounds.played, row.sound.isEmpty() ? QStringList() : QStringList{row.sound}) << row.what;
        // One count check for each send, with reporting switched on, whichever check stops the
        // send afterwards.
        EXPECT_EQ(owner.countChecks, QList<bool>{true}) << row.what;
        EXPECT_EQ(owner.animationStarts, 0) << row.what;
        EXPECT_EQ(CAsyncAction::OutstandingCount(), 0) << row.what;
    }
    // The counter is not reset in the loop, so this shows that each send read the recipients'
    // entry once, even when it failed at its first check.
    EXPECT_EQ(owner.entryReads, int(std::size(rows)));
}

// Sending has two steps. ID_SEND checks, asks and starts the animation; the posted
// ID_ACTUALLY_SEND reads the message again and starts the exchange. The test changes the text
// between the two.
TEST_F(SessionTest, APassedSendAnimatesThenSendsTheTextAsItIsThen) {
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    // Picked numbers are not checked again; a question answered yes lets the send go on.
    session->Recipients() = {CRecipient(RECIPIENT_TYPED, kMobile, QString()),
                             CRecipient(RECIPIENT_RECENT, "61+412", QString())};
    // Two parts, so the question comes up; the yes queued below lets the send continue.
    owner.message = Typed(QString(170, u'y'), 2);
    answers = {true};
    boxes.clear();
    session->OnCommand(ID_SEND);
    EXPECT_EQ(boxes, QStringList{FormatString(IDS_LONG_MESSAGE_QUESTION, "2")});
    EXPECT_EQ(owner.animationStarts, 1);
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0) << "command 127 follows the current event";
    // The request takes the text the screen shows when command 127 runs.
    owner.message = Typed("changed", 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 1);
    // The record holds the later text, not the one that was checked and asked about.
    EXPECT_EQ(session->MessageRecord().text, "changed");
    // Both are kept, even "61+412": it would be refused as a typed recipient but came from the
    // recent list.
    EXPECT_EQ(session->MessageRecord().recipients.size(), 2u);
    Settle();
    EXPECT_EQ(owner.animationStops, 1);
    EXPECT_TRUE(owner.posted.isEmpty());
    // The log and the recent list are the next test's afresh.
    CloseMessageStore();
    QDir(GetMessageFolder(false)).removeRecursively();
}

TEST_F(SessionTest, ASendThatCannotStartGivesTheMessageScreenBack) {
    owner.message = Typed("hello");
    session->Recipients() = {CRecipient(RECIPIENT_TYPED, kMobile, QString())};
    // Puts CAsyncAction into its shutdown state, in which the send's exchange cannot start. The
    // animation must then be stopped and the controls enabled by the command itself, as no
    // completion will come to do it.
    ASSERT_TRUE(CAsyncAction::BeginShutdown());
    ASSERT_TRUE(session->OnCommand(ID_ACTUALLY_SEND));
    EXPECT_EQ(owner.animationStops, 1);
    EXPECT_TRUE(owner.enabled);
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    // The shutdown state is shared by the whole process and would keep the following tests from
    // starting any exchange.
    CAsyncAction::ResetRegistryForTests();
}

TEST_F(SessionTest, LogoutAndRegistrationAskFirstAndTheAnswersComeBackThroughTheWindow) {
    CCommandRecorder window(&owner.object);
    // First no, which must post nothing, then yes, which must post ID_ACTUALLY_LOGOUT.
    answers = {false, true};
    for (int expected : {0, int(ID_ACTUALLY_LOGOUT)}) {
        boxes.clear();
        window.ids.clear();
        session->OnCommand(ID_LOGOUT);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(boxes, QStringList{LoadString(IDS_LOGOUT_QUESTION)});
        EXPECT_EQ(window.ids, expected ? QList<int>{expected} : QList<int>());
    }
    // The recorder notes commands but does not carry them out, so the test plays the window and
    // hands the command back.
    session->OnCommand(ID_ACTUALLY_LOGOUT);
    EXPECT_EQ(owner.loggedOut, 1);
    EXPECT_TRUE(session->ResetForLoginScreen()) << "the next Login screen forgets the details";

    // The registration dialog starts from the typed number; a cancel asks nothing.
    owner.mobile = QStringLiteral(" 07700900123 ");
    boxes.clear();
    session->OnCommand(ID_REGISTER);
    EXPECT_EQ(owner.registrationTyped, QStringList{"07700900123"});
    EXPECT_TRUE(boxes.isEmpty());
    const QString number = QStringLiteral("07700900124");
    // Either answer posts a command: yes goes on to the registration, no restarts the
    // authentication. The credentials have the new number in both cases, as it is stored without
    // waiting for the answer.
    for (bool yes : {false, true}) {
        owner.registrationMobiles = {number};
        answers = {yes};
        boxes.clear();
        window.ids.clear();
        session->OnCommand(ID_REGISTER);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(session->Credentials().mobile, number);
        EXPECT_EQ(boxes, QStringList{FormatString(IDS_REGISTER_QUESTION, number)});
        EXPECT_EQ(window.ids, QList<int>{yes ? int(ID_ACTUALLY_REGISTER) : int(ID_RESTART_AUTHENT)});
    }
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0) << "nothing is sent before the answer";
    // Starts from another screen with the controls off, so that both effects of the restart can be
    // seen.
    owner.context = SCREEN_INITIAL;
    owner.enabled = false;
    session->OnCommand(ID_RESTART_AUTHENT);
    EXPECT_EQ(owner.context, int(SCREEN_LOGIN));
    EXPECT_TRUE(owner.enabled);
}

// OnCommand returns true for a command the session handles, even when a check stops it, and false
// for one it leaves to the window.
TEST_F(SessionTest, TheSessionsCommandsAreItsOwnAndNoOthers) {
    for (int id : {int(ID_ATTEMPT_LOGIN), int(ID_LOGOUT), int(ID_ACTUALLY_LOGOUT), int(ID_RESTART_AUTHENT),
                   int(ID_SEND), int(ID_ACTUALLY_SEND), int(ID_REGISTER), int(ID_ACTUALLY_REGISTER),
                   int(ID_CFG_REGISTER), int(ID_CHANGE_PASSWD)}) {
        // An empty message, so that the send command ends at the text check.
        owner.message = CTypedMessage();
        EXPECT_TRUE(session->OnCommand(id)) << id;
        // Ends whatever exchange a command started before the next one is tried.
        Settle();
    }
    for (int id : {int(ID_USER_LOGIN), int(ID_RESEND_PASSWD), int(ID_APP_CLOSE), int(ID_TOOLS_OPTIONS),
                   int(ID_BOOK_RECIPIENTS), int(ID_CANCEL_EDIT)})
        EXPECT_FALSE(session->OnCommand(id)) << id;
}

TEST_F(SessionTest, AResendWantsAValidNumber) {
    session->OnResendPasswd(QStringLiteral("+61+4"));
    EXPECT_EQ(boxes, QStringList{LoadString(IDS_ENTER_MOBILE)});
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    boxes.clear();
    owner.mobile = kMobile;
    session->OnResendPasswd(kMobile);
    // The exchange starts inside the call, unlike a login, which needs its posted command
    // delivered first.
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 1);
    Settle();
    EXPECT_EQ(boxes, QStringList{FormatString(IDS_PASSWORD_SENT, owner.mobile)});
}

// Until the book is loaded the check fails and says why: a general message when no download error
// is known, the error's own text otherwise.
TEST_F(SessionTest, ThePickerWantsTheDownloadedBookAndSaysWhyNot) {
    CAddressBook& book = CAddressBook::Instance();
    book.SetError(QString()); // an earlier download's failure
    EXPECT_FALSE(session->CheckBookLoaded());
    book.SetError(QStringLiteral("No response received from server."));
    EXPECT_FALSE(session->CheckBookLoaded());
    EXPECT_EQ(boxes, (QStringList{LoadString(IDS_BOOK_NOT_YET_DOWNLOADED),
                                  FormatString(IDS_BOOK_DOWNLOAD_ERROR, "No response received from server.")}));
    boxes.clear();
    // Loading settles it: the check passes without a box although an error was set just before.
    book.MarkLoaded();
    EXPECT_TRUE(session->CheckBookLoaded());
    EXPECT_TRUE(boxes.isEmpty());
    // The address book is a single shared instance, so its error is cleared again for later tests.
    book.SetError(QString());
}

TEST_F(SessionTest, TheFirstPaintOfTheInitialScreenStartsTheAutomaticLoginOnce) {
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    SaveCredentials(kMobile, "secret");
    // The call on the wrong screen must not use up the one automatic login, which the next call on
    // the Initial screen still gets.
    owner.context = SCREEN_LOGIN;
    session->AfterFirstPaint();
    EXPECT_FALSE(session->LoginAttempted()) << "only on the Initial screen";
    owner.context = SCREEN_INITIAL;
    session->AfterFirstPaint();
    EXPECT_TRUE(session->LoginAttempted());
    EXPECT_EQ(session->LoginOrigin(), int(LOGIN_AUTOMATIC));
    Settle();
    EXPECT_TRUE(session->IsLoggedIn());
    // The attempt did run, yet it was not posted through the owner: the session sends this command
    // to itself.
    const int attempts = int(std::count(owner.posted.begin(), owner.posted.end(), int(ID_ATTEMPT_LOGIN)));
    EXPECT_EQ(attempts, 0);
    session->Logout();
    // Settings and saved details are still in place, so nothing but the earlier automatic login
    // holds this one back. Without that rule a user who logs out would be logged in again at once.
    owner.context = SCREEN_INITIAL;
    session->AfterFirstPaint();
    EXPECT_FALSE(session->IsLoggedIn()) << "a later paint does not log in again";
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
}

} // namespace
