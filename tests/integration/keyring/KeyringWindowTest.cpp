// The phone window and the exchanges with a keyring that answers late, never
// answers or stays locked: a Secret Service double on a private bus, and GNOME
// Keyring locked with no prompter. The window paints and answers whatever the
// keyring does, the keyring is asked only for what is needed, and a password it
// cannot give is told to the user, never sent empty.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestEnv.h"
#include "app/VelmoraApp.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "keyring/SecretServiceStore.h"
#include "peers/KeyringPeer.h"
#include "peers/PrivateBus.h"
#include "peers/Proxies.h"
#include "peers/ServiceDouble.h"
#include "peers/TransportHarness.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "transport/Server.h"
#include "window/MainWindow.h"
#include "window/PhoneWnd.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

QMap<QString, QString> ItemAttributes(const QString& kind, const QString& account) {
    return {{"application", "quillo"}, {"kind", kind}, {"account", account}, {"profile", SettingsFilePath()}};
}

QString Unreadable(int id, int reason) { return FormatString(id, LoadString(reason)); }

// The longest time the event loop went without running a 20 ms timer.
class CLoopWatch {
public:
    CLoopWatch() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_worst = std::max(m_worst, m_last.restart()); });
        m_last.start();
        m_timer.start();
    }
    qint64 WorstGapMs() { return std::max(m_worst, m_last.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_last;
    qint64 m_worst = 0;
};

class KeyringWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = new CPrivateBus;
        if (!s_bus->Start())
            s_error = s_bus->Error();
        else
            s_bus->UseAsSessionBus();
    }
    static void TearDownTestSuite() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete s_bus;
    }
    void SetUp() override {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        ResetProgramState();
        m_boxes.clear();
        CSound::SetPlayer(&m_sounds);
        CVelmoraApp::RegisterDefaultSkin();
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_boxes << text;
            return int(IDOK);
        });
        SetSettingInt(kOptions, "UseSounds", 0);
        SetSettingInt(kOptions, "FakeComms", 1);
    }
    void TearDown() override {
        // Nothing outlives the test: a read still under way ends with its limit.
        WaitUntil([] { return CAsyncAction::OutstandingCount() == 0; }, 40000);
        m_window.reset();
        SetMainWindow(nullptr);
        SetSecretStore(nullptr);
        m_double.Stop();
        m_keyring.Stop();
        CSound::SetPlayer(nullptr);
        UseTestMessageBoxes();
    }

    void StartDouble(CSecretServiceDouble::Mode mode, int delayMs = 0) {
        const QList<CSecretServiceDouble::Item> items = {{ItemAttributes("login", kMobile), "secret"},
                                                         {ItemAttributes("proxy", "quser"), "qpass"}};
        ASSERT_TRUE(m_double.Start(*s_bus, mode, items, delayMs)) << m_double.Error().toStdString();
        SetSecretStore(&m_store);
    }
    // Saved details whose password is in the keyring: the file holds the number alone.
    void SaveDetails(bool autoLogin) {
        ISecretStore* store = SecretStore();
        SetSecretStore(nullptr);
        SaveCredentials(kMobile, QString());
        SetSettingInt(kOptions, "SaveDetails", 1);
        SetSettingInt(kOptions, "AutoLogin", autoLogin ? 1 : 0);
        SetSecretStore(store);
    }
    // The window as the program creates it; how long that took.
    qint64 CreateWindow() {
        QElapsedTimer timer;
        timer.start();
        m_window = std::make_unique<CPhoneWnd>();
        SetMainWindow(m_window.get());
        EXPECT_TRUE(m_window->Create());
        return timer.elapsed();
    }
    QString AreaText(int area) { return m_window->Skin()->AreaText(area); }
    // The messages about the keyring (the simulated service has its own banner).
    QStringList KeyringBoxes() const { return m_boxes.filter(QStringLiteral("keyring")); }

    static CPrivateBus* s_bus;
    static QString s_error;
    CSecretServiceDouble m_double;
    CKeyringPeer m_keyring;
    CSecretServiceStore m_store;
    CSoundRecorder m_sounds;
    QStringList m_boxes;
    std::unique_ptr<CPhoneWnd> m_window;
};
CPrivateBus* KeyringWindowTest::s_bus = nullptr;
QString KeyringWindowTest::s_error;

// ---------------------------------------------------------------- a slow or silent keyring

TEST_F(KeyringWindowTest, TheWindowPaintsAndAnswersWhateverTheKeyringDoes) {
    struct Case {
        const char* name;
        CSecretServiceDouble::Mode mode;
        int delayMs;
        bool autoLogin;
    };
    const Case cases[] = {
        {"an automatic login, the keyring answering after 3 s", CSecretServiceDouble::Mode::Answers, 3000, true},
        {"an automatic login, the keyring never answering", CSecretServiceDouble::Mode::Hangs, 0, true},
        {"the Login screen, the keyring answering after 3 s", CSecretServiceDouble::Mode::Answers, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The limit of a read, shortened for the test.
        SetSettingInt(kOptions, "KeyringTimeout", 4000);
        StartDouble(c.mode, c.delayMs);
        SaveDetails(c.autoLogin);

        EXPECT_LT(CreateWindow(), 2000) << "the window waited for the keyring";
        EXPECT_EQ(m_double.Calls(), QStringList()) << "the keyring was asked before the first paint";
        EXPECT_EQ(m_window->CurrentContext(), c.autoLogin ? SCREEN_INITIAL : SCREEN_LOGIN);
        EXPECT_EQ(AreaText(AREA_MOBILE), c.autoLogin ? QString() : kMobile);

        CLoopWatch watch;
        m_window->repaint();
        const bool answers = c.mode == CSecretServiceDouble::Mode::Answers;
        if (c.autoLogin && answers) {
            EXPECT_TRUE(WaitUntil([this] { return m_window->IsLoggedIn(); }, 15000));
            EXPECT_EQ(KeyringBoxes(), QStringList());
        } else if (c.autoLogin) {
            EXPECT_TRUE(WaitUntil([this] { return !m_boxes.isEmpty(); }, 15000));
            EXPECT_EQ(m_boxes, QStringList{Unreadable(IDS_SAVED_PASSWORD_UNREADABLE, IDS_KEYRING_NO_ANSWER)});
            EXPECT_EQ(m_window->CurrentContext(), SCREEN_LOGIN);
            EXPECT_FALSE(m_window->IsLoggedIn());
        } else {
            EXPECT_TRUE(WaitUntil([this] { return AreaText(AREA_PASSWORD) == "secret"; }, 15000));
            EXPECT_EQ(KeyringBoxes(), QStringList());
        }
        EXPECT_LT(watch.WorstGapMs(), 1000) << "the window stopped answering";
        EXPECT_FALSE(m_double.Calls().isEmpty()) << "the keyring was never asked";
        // The saved details stay as they were.
        EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
        EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), c.autoLogin ? 1 : 0);
    }
}

// Saving the details after a login: the keyring takes them in the background,
// and the file keeps the password when the keyring does not.
TEST_F(KeyringWindowTest, SavingTheDetailsDoesNotWaitForTheKeyring) {
    StartDouble(CSecretServiceDouble::Mode::Hangs);
    CreateWindow();
    m_window->repaint();
    m_window->Skin()->Area(AREA_MOBILE)->ClearInitialText();
    m_window->Skin()->Area(AREA_MOBILE)->SetText(kMobile);
    m_window->Skin()->Area(AREA_PASSWORD)->ClearInitialText();
    m_window->Skin()->Area(AREA_PASSWORD)->SetText("secret");
    m_window->Skin()->SetChecked(CHECK_SAVE_DETAILS, true);
    CLoopWatch watch;
    m_window->OnCommand(ID_USER_LOGIN);
    EXPECT_TRUE(WaitUntil([this] { return m_window->IsLoggedIn(); }, 10000));
    EXPECT_LT(watch.WorstGapMs(), 1000) << "the window waited for the keyring";
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    // The keyring never took it: once the change has given up, the file has it.
    EXPECT_TRUE(WaitForSecretChanges(30000));
    SetSecretStore(nullptr);
    EXPECT_EQ(ReadSavedPassword(kMobile).secret, "secret");
}

// The proxy password is asked for only when a proxy that authenticates is
// configured, once and not for every exchange, and never holds the window long.
TEST_F(KeyringWindowTest, ExchangesAskTheKeyringOnlyForAProxyPasswordAndOnce) {
    SetSettingInt(kOptions, "FakeComms", 0);
    CTestMainWindow main;
    CServiceDouble service;
    ASSERT_TRUE(service.Start(false)) << service.Error().toStdString();
    CTinyproxy proxy;
    ASSERT_TRUE(proxy.Start("quser", "qpass")) << proxy.Error().toStdString();
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
    CServer server;
    // One exchange: whether it succeeded, its error text, and how long Send held the caller.
    auto exchange = [&](bool* ok, QString* error) {
        CCallerOwner caller;
        CAsyncAction* action = CAsyncAction::Create(&caller, 2);
        QElapsedTimer timer;
        timer.start();
        server.Send(new CTestRequest, action);
        const qint64 held = timer.elapsed();
        EXPECT_TRUE(caller.Wait(30000));
        *ok = caller.ok;
        *error = server.GetErrorText();
        return held;
    };
    bool ok = false;
    QString error;

    // Without a proxy a keyring that never answers is not even asked.
    StartDouble(CSecretServiceDouble::Mode::Hangs);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(exchange(&ok, &error), 1000) << i;
        EXPECT_TRUE(ok) << error.toStdString();
    }
    // Proxy authentication switched on without a proxy: nothing to ask either.
    SetSettingInt(kOptions, "ProxyAuthentication", 1);
    SetSettingString(kOptions, "ProxyUsername", "quser");
    EXPECT_LT(exchange(&ok, &error), 1000);
    EXPECT_EQ(m_double.Calls(), QStringList());

    // Through the proxy: the exchange waits a short while, then says why it cannot go.
    SetSettingInt(kOptions, "ProxyEnable", 1);
    SetSettingString(kOptions, "ProxyServer", QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
    const int before = service.RequestCount();
    EXPECT_LT(exchange(&ok, &error), 2500);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, Unreadable(IDS_PROXY_PASSWORD_UNREADABLE, IDS_KEYRING_NO_ANSWER));
    EXPECT_EQ(service.RequestCount(), before) << "sent through the proxy without its password";

    // A keyring that answers: asked once for any number of exchanges.
    m_double.Stop();
    SetSettingString(kOptions, "ProxyUsername", "quser"); // the same settings, asked afresh below
    StartDouble(CSecretServiceDouble::Mode::Answers, 1000);
    SetSettingInt(kOptions, "ProxyAuthentication", 0);
    SetSettingInt(kOptions, "ProxyAuthentication", 1);
    SetSecretStore(nullptr);
    SetProxyPassword(QString()); // a change: the next exchange reads afresh
    SetSecretStore(&m_store);
    for (int i = 0; i < 4; ++i) {
        const qint64 held = exchange(&ok, &error);
        EXPECT_LT(held, i == 0 ? 2500 : 1000) << i;
        if (i == 0 && !ok) // the first may find the read still under way
            continue;
        EXPECT_TRUE(ok) << i << " " << error.toStdString();
    }
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(m_double.Calls().count("SearchItems"), 1) << m_double.Calls().join(" ").toStdString();
    service.Stop();
}

// An automatic login through a proxy whose password the keyring gives late waits
// for it rather than failing on the first exchange.
TEST_F(KeyringWindowTest, AnAutomaticLoginThroughAProxyWaitsForItsPassword) {
    SetSettingInt(kOptions, "FakeComms", 0);
    CServiceDouble service;
    ASSERT_TRUE(service.Start(false)) << service.Error().toStdString();
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    ServiceBehaviour accept;
    // One answer for both requests of a login: the SCID and the four parameters.
    accept.body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
                  "<status status=\"0\"><account user=\"scid42\"/>" +
                  product + "</status>";
    for (int i = 0; i < 3; ++i)
        accept.body += "<status status=\"0\">" + product + "</status>";
    accept.body += "</sms>";
    service.SetBehaviour(accept);
    CTinyproxy proxy;
    ASSERT_TRUE(proxy.Start("quser", "qpass")) << proxy.Error().toStdString();
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
    SetSettingInt(kOptions, "ProxyEnable", 1);
    SetSettingString(kOptions, "ProxyServer", QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
    SetSettingInt(kOptions, "ProxyAuthentication", 1);
    SetSettingString(kOptions, "ProxyUsername", "quser");
    // The login password in the file, the proxy password in a keyring that answers after 3 s.
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    StartDouble(CSecretServiceDouble::Mode::Answers, 3000);

    CreateWindow();
    CLoopWatch watch;
    m_window->repaint();
    EXPECT_TRUE(WaitUntil([this] { return m_window->IsLoggedIn() || !m_boxes.isEmpty(); }, 20000));
    EXPECT_TRUE(m_window->IsLoggedIn());
    EXPECT_EQ(m_boxes, QStringList());
    EXPECT_GE(service.RequestCount(), 2);
    EXPECT_LT(watch.WorstGapMs(), 1000);
    service.Stop();
}

// ---------------------------------------------------------------- a locked keyring

// Locked by the double (the unlock dismissed), and GNOME Keyring's own locked
// collection with no prompter on the bus: no login goes out, the user is told,
// and the saved details stay for the next start.
TEST_F(KeyringWindowTest, ALockedKeyringIsToldAndNoLoginGoesOutWithoutThePassword) {
    for (const bool gnomeKeyring : {false, true}) {
        SCOPED_TRACE(gnomeKeyring ? "GNOME Keyring, locked" : "the double, locked");
        TearDown();
        SetUp();
        CServiceDouble service;
        ASSERT_TRUE(service.Start(false)) << service.Error().toStdString();
        ServiceBehaviour refuse;
        refuse.body = "<sms><authentication status=\"4102\" reason=\"Invalid password\"/></sms>";
        service.SetBehaviour(refuse);
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(service.Port()));
        if (gnomeKeyring) {
            ASSERT_TRUE(m_keyring.Start(*s_bus)) << m_keyring.Error().toStdString();
            SetSecretStore(&m_store);
            SaveCredentials(kMobile, "secret");
            ASSERT_EQ(ReadSavedPassword(kMobile).secret, "secret");
            ASSERT_TRUE(m_keyring.Lock());
            SetSettingInt(kOptions, "SaveDetails", 1);
            SetSettingInt(kOptions, "AutoLogin", 1);
        } else {
            StartDouble(CSecretServiceDouble::Mode::Locked);
            SaveDetails(true);
        }
        // Told apart from an empty password.
        EXPECT_EQ(ReadSavedPassword(kMobile).result, CSecretRead::LOCKED);

        CreateWindow();
        m_window->repaint();
        ASSERT_TRUE(WaitUntil([this] { return !m_boxes.isEmpty(); }, 20000));
        WaitUntil([] { return CAsyncAction::OutstandingCount() == 0; }, 10000);
        EXPECT_EQ(m_boxes, QStringList{Unreadable(IDS_SAVED_PASSWORD_UNREADABLE, IDS_KEYRING_LOCKED)});
        EXPECT_EQ(service.RequestCount(), 0) << "a login went out without the password";
        // The Login screen, ready for the password.
        EXPECT_EQ(m_window->CurrentContext(), SCREEN_LOGIN);
        EXPECT_FALSE(m_window->IsLoggedIn());
        EXPECT_EQ(AreaText(AREA_MOBILE), kMobile);
        EXPECT_EQ(AreaText(AREA_PASSWORD), "");
        EXPECT_TRUE(m_window->Skin()->IsChecked(CHECK_SAVE_DETAILS));
        EXPECT_TRUE(m_window->Skin()->IsChecked(CHECK_AUTO_LOGIN));
        // The saved details stay.
        EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
        EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), 1);
        QString mobile;
        LoadCredentials(&mobile, nullptr);
        EXPECT_EQ(mobile, kMobile);
        // Still in the keyring (a removed item would read as none stored).
        EXPECT_EQ(ReadSavedPassword(kMobile).result, CSecretRead::LOCKED);
        service.Stop();
    }
}

} // namespace
