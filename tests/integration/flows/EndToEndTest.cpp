// The built program under Xvfb against the service double on loopback:
// automatic login from saved details, sending a message typed on the phone,
// then the message store file and the recent list read back from disk.
// Directly over HTTPS and HTTP, and through an HTTP proxy with Basic
// authentication, SOCKS 4 and SOCKS 5 (with credentials); a second start logs in by
// itself; a logout forgets the saved details. And a new user on the simulated
// service, as the demo profile runs it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>

#include "TestEnv.h"
#include "app/VelmoraApp.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "peers/PeerUtil.h"
#include "peers/Proxies.h"
#include "peers/ServiceDouble.h"
#include "peers/TestCertificates.h"
#include "skin/PhoneSkin.h"

namespace {

// The local form of the number. Requests carry it with the leading 0 replaced by 61, so tests look
// for 61412345678, while the message store and the recent list are opened with this form.
const QString kMobile = QStringLiteral("0412345678");
// The phone window and the program's message boxes share this title, which is why AnswerBox counts
// matches. It goes unescaped into xdotool's regular expressions, so a title with characters
// special there would have to be escaped as in WaitWindow.
const QString kTitle = QStringLiteral("Norvane Quillo");

// One answer for every request the session makes: the SCID, the four
// parameters, an address book entry and a result for two recipients.
QByteArray UniversalBody() {
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    QByteArray body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>";
    body += "<status status=\"0\"><account user=\"scid42\"/>" + product +
            "<entry name=\"Zed Zulu\" uri=\"61400000999\"/></status>";
    // With the status above that holds the account and the entry, these three make four product
    // answers.
    for (int i = 0; i < 3; ++i)
        body += "<status status=\"0\">" + product + "</status>";
    body += "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/>"
            "<message ref=\"2\" status=\"0\"/></message></sms>";
    return body;
}

// An Xvfb server on a free display number.
class CXvfb {
public:
    ~CXvfb() { Stop(); }
    // Returns an error text, empty on success. StartXvfb fills in the display name, which Run and
    // Display need, so call this first.
    QString Start() {
        m_process = std::make_unique<QProcess>();
        return StartXvfb(*m_process, QSize(800, 700), &m_display);
    }
    // Asks the server to end, kills it after five seconds, and drops the process object. A second
    // call does nothing, so the destructor may follow TearDown.
    void Stop() {
        if (m_process) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(2000);
            m_process.reset();
        }
    }
    QString Display() const { return m_display; }
    // Runs an X tool on the display; its output.
    QString Run(const QString& program, const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    QString m_display;
    std::unique_ptr<QProcess> m_process;
};

// How the program reaches the service double. The ending names the protocol spoken with the
// service itself, so both SOCKS routes and the proxy route carry HTTPS; DirectHttp is the one
// route without TLS.
enum class Route { DirectHttps, DirectHttp, HttpProxyHttps, Socks4Https, Socks5Https };

// Each test gets its own display, service double and cleared settings. The program is a separate
// process: the test hands it settings through storage, drives it with xdotool, and judges it by
// the requests the double received and by the files left on disk. Hence the order: write and flush
// settings, start the program, act, let it end, then reopen settings and store before reading them
// back.
class EndToEndTest : public ::testing::Test {
protected:
    // The certificates are made once and shared by all tests of the suite; only the HTTPS routes
    // hand them to the service double.
    static void SetUpTestSuite() {
        s_certs = new CTestCertificates;
        ASSERT_TRUE(s_certs->Generate()) << s_certs->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete s_certs;
        s_certs = nullptr;
    }
    // Settings and messages outlast a test on disk, so both are wiped before anything starts.
    // Without that, the checks for exactly one stored message would also count those of an earlier
    // test.
    void SetUp() override {
        ClearUserSettings();
        QDir(GetMessageFolder(false)).removeRecursively();
        const QString error = m_x.Start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The test loads the skin for itself, so that ClickButton and TypeInto can look up
        // positions instead of holding pixel numbers. They hit their targets only while the
        // program shows this same skin.
        m_skin = std::make_unique<CPhoneSkin>(nullptr);
        CVelmoraApp::RegisterDefaultSkin();
        ASSERT_TRUE(m_skin->Load("Norvane - Default"));
    }
    // Runs after a failed ASSERT too. The program goes first, while its proxies, service and
    // display are still up; the peers are stopped whether or not the route used them.
    void TearDown() override {
        StopProgram();
        m_socks.Stop();
        m_socks4.Stop();
        m_http.Stop();
        m_service.Stop();
        m_x.Stop();
    }

    void StartService(bool https) {
        ASSERT_TRUE(https ? m_service.Start(true, s_certs->serverCert, s_certs->serverKey) : m_service.Start(false))
            << m_service.Error().toStdString();
        ServiceBehaviour b;
        // Set before the program starts, so its first request already gets the full answer.
        b.body = UniversalBody();
        m_service.SetBehaviour(b);
    }
    // Prepares everything a route needs and must run before StartProgram. The switches are written
    // for every route, also when off: Socks4Https, for example, gives UseHTTPS 1, ProxyEnable 0,
    // SocksEnable 1 and SocksVersion 4.
    void Configure(Route route) {
        const bool https = route != Route::DirectHttp;
        StartService(https);
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseSounds", 0);
        SetSettingInt(kOptions, "UseHTTPS", https ? 1 : 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("localhost:%1").arg(m_service.Port()));
        SetSettingString(kOptions, "ExtraCAFile", s_certs->caFile);
        SetSettingInt(kOptions, "UseWindowsSettings", 0);
        SetSettingInt(kOptions, "ProxyEnable", route == Route::HttpProxyHttps ? 1 : 0);
        SetSettingInt(kOptions, "SocksEnable", route == Route::Socks5Https || route == Route::Socks4Https ? 1 : 0);
        SetSettingInt(kOptions, "SocksVersion", route == Route::Socks4Https ? 4 : 5);
        if (route == Route::HttpProxyHttps) {
            ASSERT_TRUE(m_http.Start("quser", "qpass")) << m_http.Error().toStdString();
            SetSettingString(kOptions, "ProxyServer", QStringLiteral("127.0.0.1:%1").arg(m_http.Port()));
            SetSettingInt(kOptions, "ProxyAuthentication", 1);
            SetSettingString(kOptions, "ProxyUsername", "quser");
            SetProxyPassword("qpass");
        }
        if (route == Route::Socks4Https) {
            ASSERT_TRUE(m_socks4.Start()) << m_socks4.Error().toStdString();
            SetSettingString(kOptions, "SocksServer", QStringLiteral("127.0.0.1:%1").arg(m_socks4.Port()));
        }
        if (route == Route::Socks5Https) {
            ASSERT_TRUE(m_socks.Start("quser", "qpass")) << m_socks.Error().toStdString();
            SetSettingString(kOptions, "SocksServer", QStringLiteral("127.0.0.1:%1").arg(m_socks.Port()));
            // SOCKS 5 takes its credentials from the same settings as the HTTP proxy. The SOCKS 4
            // route sets none.
            SetSettingInt(kOptions, "ProxyAuthentication", 1);
            SetSettingString(kOptions, "ProxyUsername", "quser");
            SetProxyPassword("qpass");
        }
        SaveCredentials(kMobile, "secret");
        // Saved details and automatic login are separate switches; a logout is expected to turn
        // both off.
        SetSettingInt(kOptions, "SaveDetails", 1);
        SetSettingInt(kOptions, "AutoLogin", 1);
        // The program reads the settings in its own process, so they must be written out before it
        // starts.
        FlushSettings();
    }

    void StartProgram() {
        const QString bin = qEnvironmentVariable("QUILLO_BIN");
        ASSERT_FALSE(bin.isEmpty()) << "QUILLO_BIN is not set";
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_x.Display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_program->setProcessEnvironment(env);
        // Error output is merged in, so that the readAll() in failure messages shows it as well.
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        m_program->start(bin, {});
        ASSERT_TRUE(m_program->waitForStarted(10000));
        // A started process has no window yet. Clicks sent before the phone is visible would land
        // on the empty display.
        ASSERT_TRUE(WaitUntil([this] { return !Window().isEmpty(); })) << "no phone window";
    }
    void StopProgram() {
        if (!m_program)
            return;
        if (m_program->state() == QProcess::Running) {
            m_program->terminate();
            if (!m_program->waitForFinished(5000))
                m_program->kill();
        }
        m_program->waitForFinished(2000);
        m_program.reset();
    }
    // The id on the first line of the matches, or an empty string. The anchors keep out windows
    // whose title merely contains the name, such as a longer dialog title.
    QString Window() const {
        return m_x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).section('\n', 0, 0);
    }
    QPoint WindowPos() const {
        const QString out = m_x.Run("xdotool", {"getwindowgeometry", Window()});
        // From "Position: 12,34 (screen: 0)" this cuts "12,34", which becomes the point (12, 34).
        // Output without such a line gives (0, 0), since toInt() returns 0 for an empty string.
        const QString pos = out.section("Position: ", 1).section(' ', 0, 0);
        return QPoint(pos.section(',', 0, 0).toInt(), pos.section(',', 1, 1).toInt());
    }
    // Takes a point inside the phone window and adds the window's position, read afresh for each
    // click: (50, 80) in a window at (10, 20) is clicked at (60, 100). The pause lets the program
    // react, as xdotool does not wait for that.
    void ClickAt(const QPoint& p) {
        const QPoint at = WindowPos() + p;
        m_x.Run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        QTest::qWait(300);
    }
    void ClickButton(int context, int button) {
        // A position given for this screen wins; otherwise the button's own default position
        // counts. With neither, the test fails here rather than click somewhere else.
        OptPoint p = m_skin->Context(context).buttons[button];
        if (!p)
            p = m_skin->Button(button)->Element().GetPosition();
        ASSERT_TRUE(p.has_value()) << "button " << button << " is not on screen " << context;
        // Aims at the middle of the normal image: a 40 by 20 button at (100, 200) is clicked at
        // (120, 210).
        const QSize size = m_skin->Button(button)->SlotImage(CPhoneButton::NORMAL).size();
        ClickAt(*p + QPoint(size.width() / 2, size.height() / 2));
    }
    // The click in the middle of the area gives it the focus, and the keys then go there. Nothing
    // clears the area first, so text already in it stays.
    void TypeInto(int context, int area, const QString& text) {
        const OptRect r = m_skin->Context(context).areas[area];
        ASSERT_TRUE(r.has_value());
        ClickAt(QPoint((r->left + r->right) / 2, (r->top + r->bottom) / 2));
        m_x.Run("xdotool", {"type", "--delay", "20", text});
        QTest::qWait(200);
    }
    // A modal box of the program (another window titled so) answered with Return.
    bool AnswerBox() {
        // A box shows up as a second window with the phone's title. Empty output still splits into
        // one empty item, so a size of 1 means either no window or the phone alone.
        const bool shown = WaitUntil(
            [this] {
                return m_x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"})
                           .split('\n')
                           .size() > 1;
            },
            15000);
        if (!shown)
            return false;
        const QStringList windows =
            m_x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).split('\n');
        const QString box = windows.last() == Window() ? windows.first() : windows.last();
        // Keys through XTEST go to the focused window (there is no window manager).
        m_x.Run("xdotool", {"windowfocus", "--sync", box});
        m_x.Run("xdotool", {"key", "Return"});
        // Waits until the box is really gone, because a modal box would swallow the next click. If
        // the answer ends the program, the list becomes empty, which counts as gone too.
        return WaitUntil(
            [this, box] {
                return !m_x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).contains(box);
            },
            10000);
    }
    void Screenshot(const QString& name) {
        // Pictures go into the source tree, so they are taken only on request.
        if (!qEnvironmentVariableIsSet("QUILLO_SCREENSHOTS"))
            return;
        const QString dir = QStringLiteral(QUILLO_SOURCE_DIR "/docs/screenshots");
        QDir().mkpath(dir);
        m_x.Run("import", {"-window", Window(), dir + "/flow-" + name + ".png"});
    }
    // The visible window with this exact title, once it shows.
    QString WaitWindow(const QString& title, int ms = 15000) const {
        QString id;
        WaitUntil(
            [&] {
                id = m_x.Run("xdotool",
                             {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                         .section('\n', 0, 0);
                return !id.isEmpty();
            },
            ms);
        return id;
    }
    // The pattern "." matches every window with a title. The id must not be empty: every string
    // contains the empty string, so the wait would run out and return false.
    bool WindowGone(const QString& id) const {
        return WaitUntil(
            [&] {
                return !m_x.Run("xdotool", {"search", "--onlyvisible", "--name", "."}).contains(id);
            },
            10000);
    }
    // Keys to a window of the program (focused first: there is no window manager).
    void Keys(const QString& window, const QStringList& keys) {
        m_x.Run("xdotool", {"windowfocus", "--sync", window});
        for (const QString& k : keys) {
            m_x.Run("xdotool", {"key", k});
            QTest::qWait(150);
        }
    }
    // Types into whichever control has the focus in that window; callers move there with Tab
    // first.
    void TypeText(const QString& window, const QString& text) {
        m_x.Run("xdotool", {"windowfocus", "--sync", window});
        m_x.Run("xdotool", {"type", "--delay", "20", text});
        QTest::qWait(200);
    }
    void ShotOf(const QString& window, const QString& name) {
        if (!qEnvironmentVariableIsSet("QUILLO_SCREENSHOTS"))
            return;
        const QString dir = QStringLiteral(QUILLO_SOURCE_DIR "/docs/screenshots");
        QDir().mkpath(dir);
        QTest::qWait(300);
        m_x.Run("import", {"-window", window, dir + "/" + name + ".png"});
    }
    // Counts requests, not occurrences: a body that holds the text twice counts once. Only bodies
    // are searched.
    int RequestsContaining(const QByteArray& text) const {
        int n = 0;
        for (const ReceivedRequest& r : m_service.Requests())
            n += r.body.contains(text) ? 1 : 0;
        return n;
    }

    void SendSession(Route route) {
        Configure(route);
        StartProgram();
        // The saved details log in by themselves: SCID, authentication, address book.
        ASSERT_TRUE(WaitUntil([this] { return RequestsContaining("addressbook/entry") >= 1; }))
            << m_program->readAll().toStdString();
        EXPECT_EQ(RequestsContaining("@mobile='61412345678'"), 1);
        // The request is counted when it reaches the double, but the program still has to take in
        // the answer. The name Zed Zulu typed below can be resolved only from that address book.
        QTest::qWait(500);
        Screenshot("main");
        ClickButton(SCREEN_MAIN, BUTTON_EDIT_MSG);
        TypeInto(SCREEN_MESSAGE, AREA_MSG_ENTRY, "Hello from the flows test");
        TypeInto(SCREEN_MESSAGE, AREA_RECIPIENTS, "0412 000 111, Zed Zulu");
        Screenshot("message");
        ClickButton(SCREEN_MESSAGE, BUTTON_SEND);
        ASSERT_TRUE(WaitUntil([this] { return RequestsContaining("Hello from the flows test") >= 1; }))
            << "no SendMessage arrived";
        EXPECT_TRUE(AnswerBox()) << "no result box"; // "Message sent successfully."
        // Back on Main; the Recipient screen shows the new recent numbers.
        ClickButton(SCREEN_MAIN, BUTTON_EDIT_MSG);
        ClickButton(SCREEN_MESSAGE, BUTTON_RECENT_RECIPIENTS);
        Screenshot("recipient");
        ClickButton(SCREEN_RECIPIENT, BUTTON_CANCEL_RECIPIENTS);
        ClickButton(SCREEN_MESSAGE, BUTTON_CANCEL);
        // Exit with its question.
        ClickButton(SCREEN_MAIN, BUTTON_EXIT);
        EXPECT_TRUE(AnswerBox()) << "no exit question";
        ASSERT_TRUE(m_program->waitForFinished(15000)) << "the program did not end";
        EXPECT_EQ(m_program->exitCode(), 0);

        const std::vector<ReceivedRequest> requests = m_service.Requests();
        // The first request that sends a message. If there is none, the empty body makes the
        // checks below fail.
        const QByteArray send = [&] {
            for (const ReceivedRequest& r : requests)
                if (r.body.contains("<message from="))
                    return r.body;
            return QByteArray();
        }();
        EXPECT_TRUE(send.contains("<![CDATA[Hello from the flows test]]>"));
        EXPECT_TRUE(send.contains("to=\"61412000111\""));
        EXPECT_TRUE(send.contains("to=\"61400000999\""));

        // What the program stored, read from disk.
        ReopenSettings();
        CloseMessageStore();
        CMessageStore store(kMobile);
        ASSERT_EQ(store.Count(), 1);
        CMessageRecord record;
        ASSERT_TRUE(store.GetMessage(0, &record));
        EXPECT_EQ(record.text, "Hello from the flows test");
        ASSERT_EQ(record.recipients.size(), 2u);
        EXPECT_EQ(record.recipients[1].name, "Zed Zulu");
        // The latest recipient comes first. A typed number is kept as typed, spaces included,
        // while a contact picked by name is kept by its number.
        EXPECT_EQ(LoadRecentRecipientTexts(kMobile), (QStringList{"61400000999", "0412 000 111"}));
    }

    static CTestCertificates* s_certs;
    CXvfb m_x;
    CServiceDouble m_service;
    CMicrosocks m_socks;
    CDanted m_socks4;
    CTinyproxy m_http;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<CPhoneSkin> m_skin;
};
CTestCertificates* EndToEndTest::s_certs = nullptr;

TEST_F(EndToEndTest, DirectOverHttps) { SendSession(Route::DirectHttps); }

TEST_F(EndToEndTest, ThroughSocks5OverHttps) { SendSession(Route::Socks5Https); }

TEST_F(EndToEndTest, DirectOverHttp) { SendSession(Route::DirectHttp); }

TEST_F(EndToEndTest, ThroughAnHttpProxyWithBasicAuthenticationOverHttps) { SendSession(Route::HttpProxyHttps); }

TEST_F(EndToEndTest, ThroughSocks4OverHttps) { SendSession(Route::Socks4Https); }

TEST_F(EndToEndTest, SavedDetailsLogInAtTheNextStartUntilALogout) {
    Configure(Route::DirectHttps);
    for (int start = 0; start < 2; ++start) {
        // The double keeps its requests across both starts, so each start is measured against the
        // count before it: the first takes it from 0 to 1, the second from 1 to 2.
        const int before = RequestsContaining("@mobile='61412345678'");
        StartProgram();
        ASSERT_TRUE(WaitUntil([&] { return RequestsContaining("@mobile='61412345678'") == before + 1; }))
            << "start " << start << " did not log in by itself";
        ASSERT_TRUE(WaitUntil([this] { return RequestsContaining("addressbook/entry") >= 1; }));
        QTest::qWait(500);
        if (start == 0) {
            // Killing the program is no logout: the details stay.
            m_program->kill();
            m_program->waitForFinished(5000);
            m_program.reset();
        }
    }
    ClickButton(SCREEN_MAIN, BUTTON_LOGOUT);
    EXPECT_TRUE(AnswerBox()) << "no logout question";
    QTest::qWait(500);
    ClickButton(SCREEN_LOGIN, BUTTON_CLOSE); // closes without a question
    // The program may already have ended during the pause after the click, and waitForFinished()
    // returns false for a process that is not running. So the state is asked first.
    ASSERT_TRUE(m_program->state() == QProcess::NotRunning || m_program->waitForFinished(15000))
        << m_program->readAll().toStdString();
    EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
    ReopenSettings();
    // The default of 1 makes a missing key fail as well: the logout must have written 0.
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 1), 0);
    // A third start stays on the Login screen.
    const int before = m_service.RequestCount();
    StartProgram();
    // That nothing is sent cannot be waited for, so the test allows two seconds and then compares
    // the counts.
    QTest::qWait(2000);
    EXPECT_EQ(m_service.RequestCount(), before);
}

TEST_F(EndToEndTest, ANewUserOnTheSimulatedServiceLogsInAndSends) {
    // With FakeComms on, the double should never be contacted. It runs and is configured all the
    // same, so that a request that did go out would be counted below.
    StartService(false);
    SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
    SetSettingInt(kOptions, "UseHTTPS", 0);
    SetSettingInt(kOptions, "FakeComms", 1);
    SetSettingInt(kOptions, "UseSounds", 0);
    FlushSettings();
    StartProgram();
    TypeInto(SCREEN_LOGIN, AREA_MOBILE, "0412 777 888");
    TypeInto(SCREEN_LOGIN, AREA_PASSWORD, "anything");
    Screenshot("login");
    ClickButton(SCREEN_LOGIN, BUTTON_LOGIN);
    EXPECT_TRUE(AnswerBox()) << "no banner"; // "Fake welcome..."
    ClickButton(SCREEN_MAIN, BUTTON_EDIT_MSG);
    TypeInto(SCREEN_MESSAGE, AREA_MSG_ENTRY, "Hi from the demo");
    // A semicolon separates the recipients here, a comma in SendSession; both must work. Alice
    // Archer comes from the simulated address book, as no contact was added.
    TypeInto(SCREEN_MESSAGE, AREA_RECIPIENTS, "Alice Archer; 0412 000 999");
    ClickButton(SCREEN_MESSAGE, BUTTON_SEND);
    EXPECT_TRUE(AnswerBox()) << "no result box";
    ClickButton(SCREEN_MAIN, BUTTON_EXIT);
    EXPECT_TRUE(AnswerBox()) << "no exit question";
    ASSERT_TRUE(m_program->state() == QProcess::NotRunning || m_program->waitForFinished(15000));
    EXPECT_EQ(m_service.RequestCount(), 0); // nothing left the program

    ReopenSettings();
    CloseMessageStore();
    CMessageStore store(QStringLiteral("0412 777 888"));
    ASSERT_EQ(store.Count(), 1);
    CMessageRecord record;
    ASSERT_TRUE(store.GetMessage(0, &record));
    EXPECT_EQ(record.text, "Hi from the demo");
    ASSERT_EQ(record.recipients.size(), 2u);
    EXPECT_EQ(record.recipients[0].name, "Alice Archer");
    EXPECT_EQ(LoadRecentRecipientTexts("0412 777 888"), (QStringList{"0412 000 999", "61412000101"}));
}

// The address book on the real program against the double: a contact added in
// the editor goes out as one request, is in the cache at once, and can be picked
// as a recipient in the same session and sent to.
TEST_F(EndToEndTest, AContactAddedInTheEditorIsPickedAndSentTo) {
    Configure(Route::DirectHttp);
    StartProgram();
    ASSERT_TRUE(WaitUntil([this] { return RequestsContaining("addressbook/entry") >= 1; }))
        << m_program->readAll().toStdString();
    QTest::qWait(500);

    // Edit Address Book: Tab from the list to Add, then the new contact.
    ClickButton(SCREEN_MAIN, BUTTON_EDIT_ADDRS_BOOK);
    const QString editor = WaitWindow("Edit Address Book");
    ASSERT_FALSE(editor.isEmpty()) << "no address book editor";
    // The keys rely on the tab order of the editor: one Tab from the list reaches Add, two reach
    // Modify. A control inserted between them changes these lists.
    Keys(editor, {"Tab", "space"});
    const QString add = WaitWindow("Add Address Book Entry");
    ASSERT_FALSE(add.isEmpty()) << "no add dialog";
    TypeText(add, "Kim & Co");
    Keys(add, {"Tab"});
    TypeText(add, "0412 555 123");
    ShotOf(add, "dialog-add-contact");
    Keys(add, {"Return"});
    ASSERT_TRUE(WaitUntil([this] { return RequestsContaining("action=\"add\"") == 1; })) << "no BookAddEntry";
    const QByteArray added = [&] {
        for (const ReceivedRequest& r : m_service.Requests())
            if (r.body.contains("action=\"add\""))
                return r.body;
        return QByteArray();
    }();
    // Checks two conversions at once: the ampersand must be escaped for XML, and 0412 555 123 must
    // go out as 61412555123.
    EXPECT_TRUE(added.contains("<addressbook><entry name=\"Kim &amp; Co\" uri=\"61412555123\" action=\"add\"/>"
                               "</addressbook>"))
        << added.data();
    EXPECT_TRUE(added.contains("user=\"scid42\""));
    QTest::qWait(800);
    // The modify dialog of the first row (Home selects it), closed again with Escape.
    Keys(editor, {"Home"});
    ShotOf(editor, "dialog-edit-address-book");
    Keys(editor, {"Tab", "Tab", "space"});
    const QString modify = WaitWindow("Modify Address Book Entry");
    ASSERT_FALSE(modify.isEmpty()) << "no modify dialog";
    ShotOf(modify, "dialog-modify-contact");
    Keys(modify, {"Escape"});
    EXPECT_TRUE(WindowGone(modify));
    Keys(editor, {"Escape"});
    EXPECT_TRUE(WindowGone(editor));

    // The Message screen's address book button: Kim & Co is listed first.
    ClickButton(SCREEN_MAIN, BUTTON_EDIT_MSG);
    TypeInto(SCREEN_MESSAGE, AREA_MSG_ENTRY, "Hello Kim");
    ClickButton(SCREEN_MESSAGE, BUTTON_BOOK_RECIPIENTS);
    const QString picker = WaitWindow("Address Book Recipients");
    ASSERT_FALSE(picker.isEmpty()) << "no recipients dialog";
    // Space selects the first contact, Enter presses "Add >>"; then Tab to OK.
    Keys(picker, {"space", "Return"});
    ShotOf(picker, "dialog-recipients");
    // Four Tabs lead from "Add >>" to OK, so this count has to follow the dialog's tab order. The
    // closing window is the proof that OK was reached.
    Keys(picker, {"Tab", "Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(WindowGone(picker)) << "the recipients dialog stayed open";
    const int before = RequestsContaining("Hello Kim");
    ClickButton(SCREEN_MESSAGE, BUTTON_SEND);
    ASSERT_TRUE(WaitUntil([&] { return RequestsContaining("Hello Kim") > before; })) << "no SendMessage arrived";
    EXPECT_TRUE(AnswerBox()) << "no result box";
    const std::vector<ReceivedRequest> requests = m_service.Requests();
    const QByteArray send = [&] {
        for (const ReceivedRequest& r : requests)
            if (r.body.contains("Hello Kim"))
                return r.body;
        return QByteArray();
    }();
    EXPECT_TRUE(send.contains("<message to=\"61412555123\"/>")) << send.data();
    EXPECT_FALSE(send.contains("61400000999")) << "only the picked contact";
}

} // namespace
