// The phone window in a desktop session of the test's own: a private bus with
// GNOME Keyring's Secret Service and a notification server that records what
// it receives.
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include "FlowFixture.h"
#include "resources/StringIds.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "window/MainWindow.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "keyring/SecretServiceStore.h"
#include "peers/KeyringPeer.h"
#include "peers/NotificationPeer.h"
#include "peers/PeerUtil.h"
#include "peers/PrivateBus.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// The bus and the two peers are static, so the suite's tests share them, while the store object
// and the notification index are new for each test. Whatever one test leaves in the keyring or in
// the peer's list is still there for the next, and SetUp has to allow for that.
class DesktopSessionTest : public FlowTest {
protected:
    // The bus comes first because both peers are started on it. The chain stops at the first
    // failure and keeps its text in s_error; the bus becomes the session bus only when all three
    // have started.
    static void SetUpTestSuite() {
        s_bus = new CPrivateBus;
        s_keyring = new CKeyringPeer;
        s_notifications = new CNotificationPeer;
        if (!s_bus->Start())
            s_error = s_bus->Error();
        else if (!s_keyring->Start(*s_bus))
            s_error = s_keyring->Error();
        else if (!s_notifications->Start(*s_bus))
            s_error = s_notifications->Error();
        else
            s_bus->UseAsSessionBus();
    }
    // The peers go before the bus they were started on, and the address leaves the environment
    // first, so that nothing run later is pointed at a bus that has ended.
    static void TearDownTestSuite() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete s_notifications;
        delete s_keyring;
        delete s_bus;
    }
    void SetUp() override {
        // A failed suite set-up surfaces here: the fatal assertion ends SetUp, and gtest then
        // skips the test body.
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        FlowTest::SetUp();
        SetSecretStore(&m_store);
        m_store.Remove({{"application", "quillo"}});
        // The peer's list grows over the whole suite. With 3 entries left by earlier tests, this
        // test's own start at index 3.
        m_seen = s_notifications->Received().size();
    }
    void TearDown() override {
        // The window goes first, while the store is still set. The pointer must then be taken back
        // because m_store is a member and ends with the fixture.
        FlowTest::TearDown();
        SetSecretStore(nullptr);
    }
    // The notifications received since the test began, once there are at least
    // `count` (waiting a bounded time, with the event loop running).
    QJsonArray Notifications(int count) {
        QJsonArray fresh;
        // At most 301 rounds of 50 ms, about 15 seconds, after which the result may hold fewer
        // than `count`. A count of 0 is met in the first round, so that call reports what has
        // arrived so far without waiting.
        for (int waited = 0; waited <= 15000; waited += 50) {
            const QJsonArray all = s_notifications->Received();
            fresh = QJsonArray();
            for (qsizetype i = m_seen; i < all.size(); ++i)
                fresh.append(all[i]);
            if (fresh.size() >= count)
                break;
            QTest::qWait(50);
        }
        return fresh;
    }
    int LoginItems() {
        int n = 0;
        for (const QJsonValue& item : s_keyring->Items())
            n += item.toObject().value("attributes").toObject().value("kind").toString() == "login";
        return n;
    }
    // A window that starts with the saved details and logs in by itself.
    void StartWithAutomaticLogin(bool quiet) {
        SetSettingInt(kOptions, "SaveDetails", 1);
        SetSettingInt(kOptions, "AutoLogin", 1);
        SetQuiet(quiet);
        m_window = std::make_unique<CPhoneWnd>();
        SetMainWindow(m_window.get());
        ASSERT_TRUE(m_window->Create());
        // An automatic login that is not quiet waits for the window's first paint, so the paint is
        // forced here; a quiet start has already begun its login inside Create.
        if (!quiet)
            W()->repaint();
        Drain();
    }

    static CPrivateBus* s_bus;
    static CKeyringPeer* s_keyring;
    static CNotificationPeer* s_notifications;
    static QString s_error;
    CSecretServiceStore m_store;
    qsizetype m_seen = 0;
};
CPrivateBus* DesktopSessionTest::s_bus = nullptr;
CKeyringPeer* DesktopSessionTest::s_keyring = nullptr;
CNotificationPeer* DesktopSessionTest::s_notifications = nullptr;
QString DesktopSessionTest::s_error;

TEST_F(DesktopSessionTest, ALoginMovesAnOldPasswordIntoTheKeyringAndLogoutRemovesIt) {
    SetSecretStore(nullptr);
    SaveCredentials(kMobile, "secret"); // the way an earlier version kept it
    SetSecretStore(&m_store);
    ASSERT_EQ(LoginItems(), 0);
    StartWithAutomaticLogin(false);
    ASSERT_TRUE(W()->IsLoggedIn());
    EXPECT_EQ(LoginItems(), 1);
    ReopenSettings();
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, "secret");
    // Gone from the file: without the keyring nothing is found.
    SetSecretStore(nullptr);
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, "");
    SetSecretStore(&m_store);

    Answer({true});
    Command(ID_LOGOUT);
    ASSERT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(LoginItems(), 0);
    EXPECT_EQ(Notifications(0).size(), 0); // all of it happened in view
}

TEST_F(DesktopSessionTest, ASendFinishedWhileTheWindowIsAwayIsAlsoANotification) {
    Create();
    LoginAs(kMobile);
    ASSERT_TRUE(W()->IsLoggedIn());
    ASSERT_TRUE(W()->isVisible());

    // In view: the message box alone.
    Compose("seen", kMobile);
    Command(ID_SEND);
    ASSERT_EQ(BoxTexts().last(), LoadString(IDS_MESSAGE_SENT));

    // Minimised. The notification goes out before the message box, which
    // waits for its answer.
    int notifiedAtBox = -1;
    // This takes the place of the fixture's function, so queued answers are not used from here on.
    // It still fills m_boxes, which the checks below read.
    SetMessageBoxFunction([&](QObject*, const QString& text, const QString&, int style) {
        m_boxes.push_back({text, style});
        if (text == LoadString(IDS_MESSAGE_SENT) && notifiedAtBox < 0) {
            // Sleeping instead of running the event loop is the point: nothing the window might
            // have left queued can go out meanwhile, so a notification counted here was sent
            // before the box opened. The wait ends after 500 rounds of 20 ms, or 10 seconds.
            for (int waited = 0; waited < 10000 && s_notifications->Received().size() == m_seen; waited += 20)
                QThread::msleep(20);
            notifiedAtBox = int(s_notifications->Received().size() - m_seen);
        }
        return int(IDOK);
    });
    Compose("minimised", kMobile);
    W()->showMinimized();
    Command(ID_SEND);
    EXPECT_EQ(notifiedAtBox, 1);

    // Hidden in the tray, and the service out of reach.
    Compose("in the tray", kMobile);
    W()->hide();
    SetSettingInt(kOptions, "FakeComms", 0);
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
    ClearBoxes();
    Command(ID_SEND);
    ASSERT_FALSE(m_boxes.empty());
    const QString failure = m_boxes.back().text;

    const QJsonArray shown = Notifications(2);
    ASSERT_EQ(shown.size(), 2);
    QTest::qWait(300);
    // A third notification must not come, so this call runs through its whole wait of about 15
    // seconds when the test passes.
    EXPECT_EQ(Notifications(3).size(), 2) << "a result shown in view was also notified";
    const QJsonObject sent = shown[0].toObject();
    EXPECT_EQ(sent.value("summary").toString(), "Norvane Quillo");
    EXPECT_EQ(sent.value("body").toString(), LoadString(IDS_MESSAGE_SENT));
    EXPECT_EQ(sent.value("app_icon").toString(), "quillo");
    EXPECT_EQ(sent.value("hints").toObject().value("desktop-entry").toString(), "quillo");
    // Urgency 1 is normal and 2 is critical in the desktop notification specification: a finished
    // send is normal, a failed one critical.
    EXPECT_EQ(sent.value("hints").toObject().value("urgency").toString(), "1");
    const QJsonObject failed = shown[1].toObject();
    EXPECT_EQ(failed.value("body").toString(), failure);
    EXPECT_EQ(failed.value("hints").toObject().value("urgency").toString(), "2");
}

TEST_F(DesktopSessionTest, AFailedAutomaticLoginOfAQuietStartIsANotification) {
    SaveCredentials(kMobile, "badpass");
    // The keyring is already the current store here, so the password went straight into it; the
    // count of 0 at the end then shows a real removal.
    ASSERT_EQ(LoginItems(), 1);
    StartWithAutomaticLogin(true);
    ASSERT_FALSE(W()->IsLoggedIn());
    const QJsonArray shown = Notifications(1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].toObject().value("body").toString().contains("Invalid password"))
        << shown[0].toObject().value("body").toString().toStdString();
    EXPECT_EQ(shown[0].toObject().value("hints").toObject().value("urgency").toString(), "2");
    // The rejected details are forgotten, in the keyring too.
    EXPECT_EQ(LoginItems(), 0);
}

} // namespace
