// The servers of one program share the connections the service keeps: a login's address book
// query rides the connection the login opened, and a second connection is made only while the
// first one is busy.
#include <QCoreApplication>
#include <QObject>

#include "TransportFixture.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "resources/Commands.h"
#include "session/Session.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// One answer for each of the login's requests: the SCID, the four parameters, an address book.
QByteArray LoginBody() {
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    QByteArray body = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>";
    body += "<status status=\"0\"><account user=\"scid42\"/>" + product +
            "<entry name=\"Zed Zulu\" uri=\"61400000999\"/><entry name=\"Amy\" uri=\"61400000111\"/></status>";
    for (int i = 0; i < 3; ++i)
        body += "<status status=\"0\">" + product + "</status>";
    return body + "</sms>";
}

// Stands where the phone window would; the session runs its own login steps.
class CLoginOwner : public ISessionOwner {
public:
    QObject* SessionObject() override { return &object; }
    void PostSessionCommand(int id) override { commands.append(id); }
    bool SessionShuttingDown() const override { return false; }
    int CurrentContext() const override { return context; }
    void SetContext(int index) override { context = index; }
    void EnableControls(int, bool) override {}
    QString TypedMobile() const override { return QStringLiteral("0412345678"); }
    bool TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const override {
        *save = false;
        *autoLogin = false;
        *mobile = TypedMobile();
        *password = QStringLiteral("secret");
        return true;
    }
    void ClearPasswordText() override {}
    void OnLoggedOut() override {}
    void ShowConnected(bool) override {}
    void StopSendingAnimation() override {}
    bool AskPin(const QString&, QString*) override { return false; }
    bool AskNewPassword(QString*) override { return false; }
    void NotifyWhileAway(const QString&, bool) override {}

    QObject object;
    QList<int> commands;
    int context = SCREEN_LOGIN;
};

struct Route {
    const char* name;
    Mode mode;
    bool https;
};
// The two paths, each directly and through a proxy that carries one connection as one.
const Route kRoutes[] = {
    {"libcurl direct, HTTP", Mode::Direct, false},
    {"libcurl direct, HTTPS", Mode::Direct, true},
    {"libcurl via HTTP proxy, HTTPS", Mode::HttpProxy, true},
    {"own socket via SOCKS 5, HTTP", Mode::Socks5, false},
    {"own socket via SOCKS 5, HTTPS", Mode::Socks5, true},
};

class SharedConnection : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        ASSERT_TRUE(m_tiny.Start()) << m_tiny.Error().toStdString();
        ASSERT_TRUE(m_socks.Start()) << m_socks.Error().toStdString();
    }
    void TearDown() override {
        CloseMessageStore();
        CAddressBook::Instance().Clear();
        TransportTest::TearDown();
    }
    void Use(const Route& route) {
        m_service.Stop();
        StartService(route.https);
        ServiceBehaviour alive;
        alive.keepAlive = true;
        alive.body = LoginBody();
        m_service.SetBehaviour(alive);
        const int proxy = route.mode == Mode::HttpProxy ? m_tiny.Port() : m_socks.Port();
        Configure(route.mode, route.https, m_service.Port(), route.mode == Mode::Direct ? QString() : Loopback(proxy));
    }
    CTinyproxy m_tiny;
    CMicrosocks m_socks;
};

TEST_F(SharedConnection, ALoginAndItsAddressBookQueryMakeOneConnection) {
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        Use(route);
        CAddressBook::Instance().Clear();
        const int connections = m_service.ConnectionCount();
        const size_t before = m_service.Requests().size();
        CLoginOwner owner;
        {
            CSession session(&owner);
            session.Login(QStringLiteral("0412345678"), QStringLiteral("secret"), LOGIN_AUTOMATIC);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000 &&
                   !(CAddressBook::Instance().IsLoaded() && CAsyncAction::OutstandingCount() == 0)) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            EXPECT_TRUE(session.IsLoggedIn());
            EXPECT_EQ(owner.context, SCREEN_MAIN);
            ASSERT_TRUE(CAddressBook::Instance().IsLoaded()) << CAddressBook::Instance().ErrorText().toStdString();
            EXPECT_EQ(CAddressBook::Instance().Count(), 2);
        }
        const auto requests = m_service.Requests();
        ASSERT_EQ(requests.size() - before, 3u);
        EXPECT_TRUE(requests[before + 2].body.contains("addressbook/entry")) << requests[before + 2].body.data();
        EXPECT_EQ(m_service.ConnectionCount() - connections, 1)
            << "the address book query did not ride the login's connection";
        CloseMessageStore();
    }
}

// The same with a standard web server that keeps connections: the exchanges of a second
// server follow the first server's on its connection, on both paths, over HTTP and HTTPS.
TEST_F(SharedConnection, AStandardWebServerSeesOneConnectionForTheServersOfOneProgram) {
    for (bool https : {false, true}) {
        CNginx nginx;
        ASSERT_TRUE(nginx.Start(https, s_certs->serverCert, s_certs->serverKey)) << nginx.Error().toStdString();
        for (Mode mode : {Mode::Direct, Mode::Socks5}) {
            SCOPED_TRACE(std::string(https ? "HTTPS, " : "HTTP, ") + ModeName(mode));
            Configure(mode, https, nginx.Port(), mode == Mode::Socks5 ? Loopback(m_socks.Port()) : QString(), QString(),
                      QString(), "127.0.0.1");
            const int connections = nginx.ConnectionCount();
            {
                CServer login, book;
                EXPECT_TRUE(Exchange(&login).ok);
                EXPECT_TRUE(Exchange(&login).ok);
                const ExchangeResult r = Exchange(&book);
                EXPECT_TRUE(r.ok) << r.errorText.toStdString();
            }
            PumpEvents(50);
            EXPECT_EQ(nginx.ConnectionCount() - connections, 1);
        }
    }
}

// Two servers at once: the second makes a connection of its own while the first holds the
// kept one; afterwards both connections are kept, and no exchange waits for the other.
TEST_F(SharedConnection, TwoExchangesAtOnceBothCompleteOnTwoConnections) {
    const Route routes[] = {kRoutes[1], kRoutes[4]};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        Use(route);
        ServiceBehaviour alive;
        alive.keepAlive = true;
        m_service.SetBehaviour(alive);
        const int connections = m_service.ConnectionCount();
        const int requests = m_service.RequestCount();
        CServer first, second;
        ASSERT_TRUE(Exchange(&first).ok);
        ASSERT_EQ(m_service.ConnectionCount() - connections, 1);
        // The first exchange's answer comes slowly, in 50 pieces 20 ms apart.
        ServiceBehaviour slow = alive;
        slow.body = "<sms><authentication status=\"0\"/>" + QByteArray(200, ' ') + "</sms>";
        slow.pieces = 50;
        m_service.QueueBehaviours({slow});
        CCallerOwner a, b;
        first.Send(new CTestRequest, CAsyncAction::Create(&a, 2));
        QElapsedTimer t;
        t.start();
        while (m_service.RequestCount() - requests < 2 && t.elapsed() < 10000)
            PumpEvents(5);
        ASSERT_EQ(m_service.RequestCount() - requests, 2);
        second.Send(new CTestRequest, CAsyncAction::Create(&b, 2));
        EXPECT_TRUE(b.Wait()) << "the second exchange did not complete";
        EXPECT_TRUE(b.ok) << second.GetErrorText().toStdString();
        EXPECT_EQ(a.completions, 0) << "the second exchange waited for the first";
        EXPECT_TRUE(a.Wait());
        EXPECT_TRUE(a.ok) << first.GetErrorText().toStdString();
        EXPECT_EQ(m_service.ConnectionCount() - connections, 2);
        // Both kept: the exchanges that follow need no third.
        ASSERT_TRUE(Exchange(&second).ok);
        ASSERT_TRUE(Exchange(&first).ok);
        EXPECT_EQ(m_service.ConnectionCount() - connections, 2);
        EXPECT_EQ(m_service.RequestCount() - requests, 5);
    }
}

} // namespace
