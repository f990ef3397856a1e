// What the phone window's flows leave to the session, checked without a
// window: saved details, the automatic login, registration and passwords, the
// Recipient screen's list, and the failures of real exchanges with the
// service double on loopback.
#include <QDir>

#include <mutex>

#include "SessionFixture.h"
#include "resources/StringIds.h"
#include "core/SecretStore.h"
#include "data/MobileNumber.h"
#include "peers/ServiceDouble.h"
#include "resources/Strings.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// Reads through LoadCredentials, so it sees the keyring when one is set and the file otherwise.
// Empty means that no password is saved.
QString SavedPassword() {
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    return password;
}

// ---------------------------------------------------------------- login

TEST_F(SessionTest, SavedDetailsFollowTheLoginScreenAndAreForgottenOnlyByARefusalThatNamesThem) {
    // One session goes through four logins: accepted with both boxes ticked, refused for the
    // password, refused for the number, and accepted with saving unticked. Each starts from the
    // saved state the one before left, except where it is restored by hand.
    owner.save = true;
    owner.autoLogin = true;
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    // The default given is the opposite of the expected value here and below, so a setting that
    // was not written fails the check.
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), 1);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, "secret");
    session->Logout();

    // A refused password ("4202") stops the saved details from being used.
    LogIn(kMobile, "badpass");
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 1), 0);
    EXPECT_EQ(SavedPassword(), "");

    // A refusal outside those codes leaves them alone.
    SaveCredentials(kMobile, "secret");
    // The refusal above wiped the saved details, so they are put back to see whether the next
    // refusal touches them.
    SetSettingInt(kOptions, "SaveDetails", 1);
    LogIn("0419000000", "secret");
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    EXPECT_EQ(SavedPassword(), "secret");

    // Unticked, the details leave no password behind; the number stays.
    owner.save = false;
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, "");
}

TEST_F(SessionTest, AnAutomaticLoginUsesTheSavedDetailsAndLeavesThem) {
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    // The typed number and the unticked box contradict the saved details on purpose. Had the
    // session read the screen, the number in its credentials or SaveDetails would show it.
    owner.mobile = "0499999999"; // the Login screen is not asked
    owner.save = false;
    session->StartAutoLogin();
    Settle();
    EXPECT_TRUE(session->IsLoggedIn());
    EXPECT_EQ(owner.context, SCREEN_MAIN);
    EXPECT_EQ(session->Credentials().mobile, kMobile);
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), 1);
    EXPECT_EQ(SavedPassword(), "secret");
    // The origin lasts as long as the login attempt and is back to none once it has ended.
    EXPECT_EQ(session->LoginOrigin(), LOGIN_NONE);
    EXPECT_EQ(sounds.played, QStringList{"Login.wav"});
}

// A logout ends the login and its book; the next Login screen starts afresh
// once, keeping only a new password chosen meanwhile.
TEST_F(SessionTest, ALogoutEndsTheLoginAndTheNextLoginScreenStartsAfreshOnce) {
    SetSettingInt(kOptions, "AutoLogin", 1);
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    ASSERT_TRUE(CAddressBook::Instance().IsLoaded());
    // Set to zero so that the check below counts this logout alone.
    owner.loggedOut = 0;
    session->Logout();
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_FALSE(session->IsConnected());
    EXPECT_FALSE(CAddressBook::Instance().IsLoaded());
    EXPECT_EQ(owner.loggedOut, 1);
    // Set between the logout and the reset, since this is the one credential checked here that the
    // reset has to spare.
    session->Credentials().newPassword = "chosen";
    // The first call does the work and says so; the second finds nothing left to reset.
    EXPECT_TRUE(session->ResetForLoginScreen());
    EXPECT_FALSE(session->ResetForLoginScreen());
    EXPECT_EQ(session->Credentials().mobile, "");
    EXPECT_EQ(session->Credentials().password, "");
    EXPECT_EQ(session->Credentials().newPassword, "chosen");
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 1), 0);
}

TEST_F(SessionTest, AResentPasswordIsToldForTheTypedNumber) {
    owner.mobile = kMobile;
    owner.enabled = false;
    session->ResendPassword(kMobile, false);
    Settle();
    EXPECT_EQ(boxes, QStringList{FormatString(IDS_PASSWORD_SENT, kMobile)});
    EXPECT_EQ(owner.context, SCREEN_LOGIN);
    EXPECT_TRUE(owner.enabled);
    EXPECT_FALSE(session->IsLoggedIn());
}

// A failed login is told outside the window only when it started by itself,
// whichever of its two exchanges was refused.
TEST_F(SessionTest, OnlyAFailedAutomaticLoginIsToldOutsideTheWindowAtEitherStep) {
    // The first row fails at the first exchange, because of the number. The second passes that one
    // and fails at the next, because of the password.
    const struct {
        const char* mobile;
        const char* password;
        const char* reason;
    } steps[] = {{"0419000000", "secret", "The nominated mobile number is not valid"},
                 {"0412345678", "badpass", "Invalid password"}};
    for (const auto& step : steps) {
        for (int origin : {LOGIN_USER, LOGIN_AUTOMATIC}) {
            SCOPED_TRACE(std::string(step.reason) + (origin == LOGIN_USER ? ", by the user" : ", automatic"));
            owner.notified.clear();
            owner.mobile = step.mobile;
            owner.password = step.password;
            session->Login(step.mobile, step.password, origin);
            Settle();
            EXPECT_FALSE(session->IsLoggedIn());
            if (origin == LOGIN_USER) {
                // The user who started the login is at the window, so nothing is told outside it.
                EXPECT_TRUE(owner.notified.isEmpty()) << owner.notified.join('|').toStdString();
            } else {
                // An ASSERT, because the text is indexed next; a size of 1 also rules out telling
                // it twice.
                ASSERT_EQ(owner.notified.size(), 1);
                EXPECT_TRUE(owner.notified[0].startsWith("failed: ")) << owner.notified[0].toStdString();
                EXPECT_TRUE(owner.notified[0].contains(step.reason)) << owner.notified[0].toStdString();
            }
        }
    }
}

// Nothing answers, through a proxy or directly; only a login the user started
// through a configured proxy opens the options sheet.
TEST_F(SessionTest, AFailedLoginThroughAProxyOpensTheOptionsOnlyWhenTheUserStartedIt) {
    // Real exchanges, with server and proxy both set to a local port where nothing is expected to
    // answer, so the attempts fail with or without the proxy.
    SetSettingInt(kOptions, "FakeComms", 0);
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingString(kOptions, "OrvelServer", "127.0.0.1:9");
    SetSettingString(kOptions, "ProxyServer", "127.0.0.1:9");
    // Against the first row, the second takes away the proxy and the third the user; each change
    // alone must keep the options sheet closed.
    const struct {
        bool proxy;
        int origin;
        bool options;
    } rows[] = {{true, LOGIN_USER, true}, {false, LOGIN_USER, false}, {true, LOGIN_AUTOMATIC, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.proxy) + " " + std::to_string(row.origin));
        SetSettingInt(kOptions, "ProxyEnable", row.proxy ? 1 : 0);
        // The check reads posted and not commands, because Settle has emptied the latter by then.
        owner.posted.clear();
        owner.enabled = true;
        owner.mobile = kMobile;
        owner.password = "secret";
        session->Login(kMobile, "secret", row.origin);
        Settle();
        EXPECT_FALSE(session->IsLoggedIn());
        EXPECT_FALSE(owner.connected);
        EXPECT_EQ(owner.posted.contains(ID_TOOLS_OPTIONS), row.options);
        EXPECT_EQ(session->LoginOrigin(), LOGIN_NONE);
        EXPECT_TRUE(owner.enabled);
        EXPECT_EQ(sounds.played.last(), "AuthFailure.wav");
    }
}

// A keyring that keeps what it is given, in memory.
class CMemoryKeyring : public ISecretStore {
public:
    bool IsAvailable() override { return true; }
    // Changes come from the keyring's own thread.
    bool Store(const QString&, const Attributes& a, const QString& secret) override {
        std::lock_guard<std::mutex> guard(lock);
        // An item with exactly the same attributes gets the new secret; otherwise one is appended.
        // Saving the same login twice therefore leaves a single item.
        for (auto& item : items) {
            if (item.first == a) {
                item.second = secret;
                return true;
            }
        }
        items.append({a, secret});
        return true;
    }
    CSecretRead Lookup(const Attributes& a, int) override {
        std::lock_guard<std::mutex> guard(lock);
        // An item matches when it has every attribute asked for with the same value. It may have
        // more, and the first match wins.
        for (const auto& item : items) {
            bool all = true;
            for (auto k = a.cbegin(); k != a.cend(); ++k)
                all = all && item.first.value(k.key()) == k.value();
            if (all)
                return CSecretRead::Found(item.second);
        }
        return {};
    }
    // Reports success and leaves the items as they are.
    bool Remove(const Attributes&) override { return true; }
    void CancelCalls() override {}
    // Guards items in Store and Lookup, which may run on different threads.
    std::mutex lock;
    QList<QPair<Attributes, QString>> items;
};

// A password saved the old way, enciphered in the file, goes to the keyring
// with the next login and leaves the file.
TEST_F(SessionTest, ALoginMovesAPasswordSavedTheOldWayIntoTheKeyring) {
    // Saved while no keyring is set, which is what puts the password into the file.
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    CMemoryKeyring keyring;
    SetSecretStore(&keyring);
    session->StartAutoLogin();
    Settle();
    ASSERT_TRUE(session->IsLoggedIn());
    // The keyring is changed from another thread, so items must not be read before the pending
    // changes have ended.
    ASSERT_TRUE(WaitForSecretChanges(5000));
    EXPECT_EQ(keyring.items.size(), 1);
    EXPECT_EQ(keyring.items.value(0).second, "secret");
    EXPECT_EQ(SavedPassword(), "secret"); // now from the keyring
    // Unhooks the local keyring before it is destroyed. From here on LoadCredentials has just the
    // file to read, which makes the next check possible.
    SetSecretStore(nullptr);
    EXPECT_EQ(SavedPassword(), ""); // the file holds it no more
}

// ---------------------------------------------------------------- registration and passwords

TEST_F(SessionTest, ARegistrationTakesAWrongPinThenTheRightOneThenAPasswordChoice) {
    owner.pins = {"9999", "1234"};
    owner.newPasswords = {"one"};
    session->Credentials().mobile = "0412555666";
    session->StartRegistration(0);
    Settle();
    EXPECT_EQ(owner.pinsAskedFor, (QStringList{"0412555666", "0412555666"}));
    EXPECT_EQ(owner.newPasswordsAsked, 1);
    ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].contains("The PIN entered was invalid")) << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], "Fake welcome...");
    EXPECT_EQ(boxes[2], LoadString(IDS_PASSWORD_CHANGED));
    EXPECT_TRUE(session->IsLoggedIn());
    EXPECT_EQ(owner.context, SCREEN_MAIN);
    EXPECT_EQ(session->Credentials().scid, "lpnkAKPO");
    EXPECT_EQ(session->Credentials().password, "one");
    EXPECT_TRUE(owner.enabled);
}

TEST_F(SessionTest, ARegistrationEndsWhenThePinOrThePasswordChoiceIsCancelled) {
    // No PIN: back to the Login screen, not logged in.
    session->Credentials().mobile = kMobile;
    session->StartRegistration(0);
    Settle();
    EXPECT_EQ(owner.pinsAskedFor.size(), 1);
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_EQ(owner.context, SCREEN_LOGIN);
    EXPECT_TRUE(owner.enabled);

    // No password chosen: a generated one is sent and the login ends.
    boxes.clear();
    owner.pins = {"1234"};
    session->StartRegistration(0);
    Settle();
    EXPECT_EQ(owner.newPasswordsAsked, 1);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last(), FormatString(IDS_GENERATED_PASSWORD_SENT, kMobile));
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_GT(owner.loggedOut, 0);
}

TEST_F(SessionTest, ARefusedPasswordAfterRegisteringAsksAgain) {
    owner.pins = {"1234"};
    owner.newPasswords = {"badpass", "good"};
    session->Credentials().mobile = kMobile;
    session->StartRegistration(0);
    Settle();
    EXPECT_EQ(owner.newPasswordsAsked, 2);
    ASSERT_GE(boxes.size(), 2);
    EXPECT_TRUE(boxes[boxes.size() - 2].contains("Invalid password")) << boxes.join('|').toStdString();
    EXPECT_EQ(boxes.last(), LoadString(IDS_PASSWORD_CHANGED));
    EXPECT_EQ(session->Credentials().password, "good");
    EXPECT_TRUE(session->IsLoggedIn());
}

TEST_F(SessionTest, OnlyTheOptionsSheetsPagesHearTheOutcome) {
    // The number given to StartRegistration or ChangePassword tells who asked: 0 is the phone
    // window, 1 the Registration page and 2 the Password page. A listener hears just what its own
    // page started.
    QList<bool> registrationPage, passwordPage;
    session->SetRegistrationPageListener([&](bool ok) { registrationPage << ok; });
    session->SetPasswordPageListener([&](bool ok) { passwordPage << ok; });

    // From the phone window: the page hears nothing.
    owner.pins = {"1234"};
    owner.newPasswords = {"pw1"};
    session->Credentials().mobile = kMobile;
    session->StartRegistration(0);
    Settle();
    ASSERT_TRUE(session->IsLoggedIn());
    EXPECT_TRUE(registrationPage.isEmpty());
    // Back at 0 after the flow, so a later one does not inherit the origin.
    EXPECT_EQ(session->RegistrationOrigin(), 0);

    // From the Password page: a refusal reports the error and keeps the login.
    SetSettingInt(kOptions, "SaveDetails", 1);
    boxes.clear();
    // ChangePassword takes the new password from the credentials, so it has to be put there first.
    session->Credentials().newPassword = "badpass";
    session->ChangePassword(2);
    Settle();
    EXPECT_EQ(passwordPage, QList<bool>{false});
    EXPECT_TRUE(boxes.value(0).contains("Invalid password")) << boxes.join('|').toStdString();
    EXPECT_TRUE(session->IsLoggedIn());
    session->Credentials().newPassword = "pw2";
    session->ChangePassword(2);
    Settle();
    // The list keeps the earlier refusal, so this shows one call per change, in order.
    EXPECT_EQ(passwordPage, (QList<bool>{false, true}));
    EXPECT_EQ(session->Credentials().password, "pw2");
    EXPECT_EQ(SavedPassword(), "pw2"); // the saved password follows

    // From the Registration page.
    session->Logout();
    // The first registration used up both queues, so they are filled again.
    owner.pins = {"1234"};
    owner.newPasswords = {"pw3"};
    session->StartRegistration(1);
    Settle();
    // A single entry: the registration started from the phone window added none.
    EXPECT_EQ(registrationPage, QList<bool>{true});
}

// A changed password is saved only where the user keeps saved details.
TEST_F(SessionTest, AChangedPasswordIsSavedOnlyWithSavedDetails) {
    // The unticked box makes the login write SaveDetails as 0, which is the state this test needs.
    owner.save = false;
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    ASSERT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);
    session->Credentials().newPassword = "fresh";
    session->ChangePassword(2);
    Settle();
    EXPECT_EQ(session->Credentials().password, "fresh");
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, "");
}

// ---------------------------------------------------------------- the Recipient screen

TEST_F(SessionTest, TheRecipientScreenOffersTheRecentNumbersTickedByTheRecipients) {
    // The login is needed for its address book, which supplies the name Ben Bishop below.
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    // The second text is no valid mobile number and has to be left out, so three of the four are
    // offered, in the stored order.
    SaveRecentRecipientTexts(kMobile, {"0412000111", "04+12", "61412000202", "0412000333"});
    // Written with blanks, unlike the recent "0412000111", to show that ticks go by the number and
    // not by its spelling.
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412 000 111");
    const QList<CRecentItem> items = session->RecentItems();
    ASSERT_EQ(items.size(), 3); // the invalid number is not offered
    EXPECT_EQ(items[0].label, "0412000111");
    EXPECT_TRUE(items[0].checked); // the same number, typed differently
    EXPECT_EQ(items[1].label, "Ben Bishop"); // named from the address book
    EXPECT_EQ(items[1].number, "61412000202");
    EXPECT_FALSE(items[1].checked);
    EXPECT_FALSE(items[2].checked);

    // The list holds changes, not the whole selection. The first entry adds a recipient of the
    // recent kind; the second removes the typed one, although it was spelt with blanks.
    session->ApplyRecipientChanges({{"61412000202", "Ben Bishop", true}, {"0412000111", "0412000111", false}});
    ASSERT_EQ(session->Recipients().size(), 1u);
    EXPECT_EQ(session->Recipients()[0].kind, RECIPIENT_RECENT);
    EXPECT_EQ(session->Recipients()[0].number, "61412000202");
    EXPECT_EQ(session->Recipients()[0].name, "Ben Bishop");
    // A number ticked without a name of its own carries none.
    session->ApplyRecipientChanges({{"0412000333", "0412000333", true}});
    ASSERT_EQ(session->Recipients().size(), 2u);
    EXPECT_EQ(session->Recipients()[1].name, "");
}

// ---------------------------------------------------------------- failures of real exchanges

// Logged in on the simulated service, then the exchanges go to the service
// double, which answers what the test sets.
class SessionServiceTest : public SessionTest {
protected:
    // The base comes first, because it resets the settings written below. The message folder is
    // emptied so that StoredMessage can expect exactly one message. FakeComms stays on until a
    // test switches over, which lets the login run on the simulated service.
    void SetUp() override {
        SessionTest::SetUp();
        QDir(GetMessageFolder(false)).removeRecursively();
        ASSERT_TRUE(m_service.Start(false)) << m_service.Error().toStdString();
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
    }
    // The base settles the exchanges and ends the session while the double still answers; it is
    // stopped afterwards.
    void TearDown() override {
        SessionTest::TearDown();
        m_service.Stop();
    }
    // Sets the answer before turning the simulation off, so the first real exchange already finds
    // it.
    void UseDouble(const QByteArray& body) {
        ServiceBehaviour b;
        b.body = body;
        m_service.SetBehaviour(b);
        SetSettingInt(kOptions, "FakeComms", 0);
    }
    void Send(const QString& text) {
        owner.context = SCREEN_MESSAGE;
        session->Recipients().clear();
        session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000555");
        // Boxes and sounds of the login are dropped, so the checks see what the send caused.
        boxes.clear();
        sounds.played.clear();
        ASSERT_TRUE(session->SendMessage(text, 1));
        Settle();
    }
    CMessageRecord StoredMessage() {
        // Closes the store the session used and opens the user's messages anew, so the record
        // comes from what was saved and not from the session's memory.
        CloseMessageStore();
        CMessageStore store(kMobile);
        CMessageRecord record;
        EXPECT_EQ(store.Count(), 1);
        store.GetMessage(0, &record);
        return record;
    }
    CServiceDouble m_service;
};

TEST_F(SessionServiceTest, ASendWithTheLoginRefusedEndsTheLoginButKeepsTheMessageAndTheSavedDetails) {
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    ASSERT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    // The authentication fails while the message parts say 0. The refused login has to win over
    // them.
    UseDouble("<sms><authentication status=\"4202\" reason=\"Invalid password\"><product/></authentication>"
              "<message status=\"0\"><message status=\"0\"/></message></sms>");
    owner.loggedOut = 0;
    Send("refused");
    ASSERT_EQ(m_service.RequestCount(), 1);
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].contains("Invalid password")) << boxes[0].toStdString();
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_GT(owner.loggedOut, 0);
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1); // only a refused login forgets them
    EXPECT_EQ(SavedPassword(), "secret");
    EXPECT_EQ(owner.animationStops, 1);
    // Losing the login must not lose the text: the message and its recipient are still in the
    // store.
    const CMessageRecord stored = StoredMessage();
    EXPECT_EQ(stored.text, "refused");
    EXPECT_EQ(stored.recipients.size(), 1u);
}

TEST_F(SessionServiceTest, AMessageThatNeverReachedTheServiceIsLoggedWithTheReason) {
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    UseDouble("<sms/>");
    m_service.Stop(); // nothing listens any more
    owner.loggedOut = 0;
    Send("lost");
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Communications Error")) << boxes[0].toStdString();
    EXPECT_TRUE(sounds.played.contains("CommsFailure.wav"));
    EXPECT_EQ(owner.notified, QStringList{"failed: " + boxes[0]});
    // The exchange failed, the login did not: the Message screen stays, enabled.
    EXPECT_TRUE(session->IsLoggedIn());
    EXPECT_EQ(owner.loggedOut, 0);
    EXPECT_EQ(owner.context, SCREEN_MESSAGE);
    EXPECT_TRUE(owner.enabled);
    EXPECT_FALSE(owner.connected);
    const CMessageRecord stored = StoredMessage();
    EXPECT_EQ(stored.status.status, "-1");
    EXPECT_EQ(stored.status.reason, LoadString(IDS_MESSAGE_NOT_SENT));
}

TEST_F(SessionServiceTest, OnlyTheRecipientsTheServiceAcceptedBecomeRecent) {
    LogIn(kMobile, "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    // The inner message elements answer the recipients in order: 0412000555 gets 0 and 0412000666
    // gets 4402. The outer status is 0, so the recent list has to be decided per recipient.
    UseDouble("<sms><authentication status=\"0\"/><message status=\"0\">"
              "<message status=\"0\"/><message status=\"4402\" reason=\"Barred\"/></message></sms>");
    owner.context = SCREEN_MESSAGE;
    session->Recipients().clear();
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000555");
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000666");
    ASSERT_TRUE(session->SendMessage("two", 1));
    Settle();
    EXPECT_EQ(LoadRecentRecipientTexts(kMobile), QStringList{"0412000555"});
}

TEST_F(SessionServiceTest, SavedDetailsAreForgottenForEveryRefusalThatNamesThem) {
    // The answer to the first exchange of a login. It supplies the account user, so the login goes
    // on to the second exchange, where the refusal under test waits.
    const QByteArray scid = "<sms><authentication status=\"0\"/><status status=\"0\"><account user=\"scid42\"/>"
                            "</status></sms>";
    const struct {
        const char* code;
        bool forgotten;
    } rows[] = {{"4102", true}, {"4105", true}, {"4201", true}, {"4202", true}, {"4300", true}, {"4203", false}};
    SetSettingInt(kOptions, "FakeComms", 0);
    for (const auto& row : rows) {
        // Saved anew for each code, because the row before may have wiped them.
        SaveCredentials(kMobile, "secret");
        SetSettingInt(kOptions, "SaveDetails", 1);
        ServiceBehaviour first, second;
        first.body = scid;
        second.body = "<sms><authentication status=\"" + QByteArray(row.code) + "\" reason=\"Refused\"/></sms>";
        // Two answers, as one login makes two requests; none is left over for the next row.
        m_service.QueueBehaviours({first, second});
        LogIn(kMobile, "secret");
        EXPECT_FALSE(session->IsLoggedIn()) << row.code;
        EXPECT_TRUE(owner.connected) << row.code; // the service answered
        // The default of -1 equals neither expected value, so a missing setting fails in both
        // cases.
        EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", -1), row.forgotten ? 0 : 1) << row.code;
        EXPECT_EQ(SavedPassword(), row.forgotten ? "" : "secret") << row.code;
    }
}

TEST_F(SessionServiceTest, RefusedAccountRequestsEndOnTheLoginScreenWithTheReason) {
    UseDouble("<sms><authentication status=\"4101\" reason=\"Service closed\"/></sms>");
    // Disabled beforehand, so that the refusal has to bring the controls back.
    owner.enabled = false;
    session->ResendPassword(kMobile, false);
    Settle();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].contains("Service closed"));
    EXPECT_EQ(owner.context, SCREEN_LOGIN);
    EXPECT_TRUE(owner.enabled);

    // The account is not created: no PIN is asked for.
    boxes.clear();
    session->Credentials().mobile = kMobile;
    session->StartRegistration(0);
    Settle();
    EXPECT_TRUE(owner.pinsAskedFor.isEmpty());
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].contains("Service closed"));
    EXPECT_EQ(session->RegistrationOrigin(), 0);
    // One request for the resent password and one for the account: after the refusal the
    // registration sends nothing more.
    EXPECT_EQ(m_service.RequestCount(), 2);
}

TEST_F(SessionServiceTest, ARefusedPinOtherThanAWrongOneEndsTheRegistration) {
    // The second PIN is there to be found unused; with a single one, a wrong second question would
    // end as a cancel.
    owner.pins = {"1234", "5678"};
    // From the PIN on the double answers: the account is locked.
    owner.beforePin = [this] { UseDouble("<sms><authentication status=\"4300\" reason=\"Account locked\"/></sms>"); };
    session->Credentials().mobile = kMobile;
    // The account request still goes to the simulated service. The hook switches to the double
    // while the PIN is being asked for, so checking the PIN is the first and last request the
    // double gets.
    session->StartRegistration(0);
    Settle();
    EXPECT_EQ(owner.pinsAskedFor.size(), 1); // no second PIN
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().contains("Account locked")) << boxes.last().toStdString();
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_EQ(session->LoginOrigin(), LOGIN_NONE);
    EXPECT_EQ(m_service.RequestCount(), 1);
}

} // namespace
