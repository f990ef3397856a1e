#include "transport/Server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <proxy.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "kit/AsyncSslSocketLayer.h"
#include "resources/Strings.h"
#include "transport/ConnectionPool.h"
#include "transport/ConnectionSettings.h"
#include "transport/ExchangeLimits.h"
#include "transport/ServerSocket.h"
#include "resources/StringIds.h"

namespace {
// An answer this large is followed by handing freed memory back to the system.
constexpr qsizetype kLargeBodyBytes = 256 * 1024;

enum StepAction : int {
    ACTION_CONNECTED = 0,
    ACTION_SENT = 1,
    ACTION_READ = 2,
    ACTION_SOCKET_CONNECTED = 3,
    ACTION_SOCKET_SENT = 4,
    ACTION_SOCKET_READ = 5,
};

QString ApplicationName() {
    // The executable does not change while it runs; finding it costs a system call.
    static const QString name = [] {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        return base.isEmpty() ? QStringLiteral("quillo") : base;
    }();
    return name;
}

QString PostFile() { return GetSettingString(kOptions, QStringLiteral("PostFile"), QStringLiteral("Orvel/quillo")); }

QString Unix(QByteArray text) {
    text.replace("\r\n", "\n");
    return QString::fromUtf8(text);
}

// The proxy credentials never reach the debug log: the value of a Proxy-Authorization header
// (Base64 of the user name and password) is replaced, its scheme kept.
QByteArray HideProxyCredentials(QByteArray headers) {
    static const QByteArray kName = "proxy-authorization:";
    qsizetype at = 0;
    while ((at = headers.toLower().indexOf(kName, at)) >= 0) {
        qsizetype start = at + kName.size();
        while (start < headers.size() && headers.at(start) == ' ')
            ++start;
        const qsizetype space = headers.indexOf(' ', start);
        qsizetype eol = headers.indexOf("\r\n", start);
        if (eol < 0)
            eol = headers.size();
        const qsizetype valueStart = space >= 0 && space < eol ? space + 1 : start;
        headers.replace(valueStart, eol - valueStart, "***");
        at = valueStart;
    }
    return headers;
}

// libcurl hands over header lines only when they are complete, and its byte counts cover the
// body only: bytes that reached a socket of the transfer since the last progress are progress too.
void NoteSocketProgress(CURLM* multi, QElapsedTimer* idle) {
    fd_set readable, writable, other;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&other);
    int highest = -1;
    if (curl_multi_fdset(multi, &readable, &writable, &other, &highest) != CURLM_OK)
        return;
    for (int fd = 0; fd <= highest; ++fd) {
        if (!FD_ISSET(fd, &readable))
            continue;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            qint64(info.tcpi_last_data_recv) < idle->elapsed())
            idle->restart();
    }
}

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libproxy's answer for the URL, in the form libcurl takes ("" for a direct connection).
std::string SystemProxyFor(const std::string& url) {
    std::string result;
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory)
        return result;
    char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
    if (proxies && proxies[0]) {
        std::string first = proxies[0];
        if (first.rfind("direct://", 0) == 0)
            result.clear();
        else if (first.rfind("socks://", 0) == 0)
            result = "socks5://" + first.substr(8);
        else
            result = first;
    }
    if (proxies)
        px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    return result;
}
} // namespace

// The platform client's root object: one libcurl handle with its proxy and time-outs.
struct CCurlRoot {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string proxy; // "" for none
    bool systemSettings = false;
    CExchangeLimits limits;
    std::string userAgent;
    ~CCurlRoot() {
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
    }
};

// The connection object: where the requests go.
struct CCurlConnection {
    std::string host;
    int port = 0;
    bool https = false;
};

// One request on the connection, with what came back.
struct CCurlRequest {
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    QByteArray responseHeaders;
    QByteArray requestHeaders;
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = "";
    bool headersDone = false;
    // The request body as libcurl reads it, and whether any of an answer came since it was
    // last read from the start: a resend is allowed only while the service cannot have it.
    const QByteArray* upload = nullptr;
    qsizetype uploaded = 0;
    bool answerSeen = false;
    bool resendRefused = false;
    QString timeoutText; // set when one of the exchange's limits ended the transfer
    bool readFailed = false; // the body broke off after a complete status and header block
    bool nulInBody = false;
    // Progress bookkeeping for the idle time-outs.
    QElapsedTimer idle;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    CServer* server = nullptr;
    CCurlRoot* root = nullptr;
    ~CCurlRequest() {
        if (headers)
            curl_slist_free_all(headers);
        if (proxyHeaders)
            curl_slist_free_all(proxyHeaders);
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<CCurlRequest*>(user);
        // Past the limit the transfer fails (a short count ends it) instead of growing without end.
        if (r->body.size() + qsizetype(size * count) > kMaxResponseBytes)
            return 0;
        // As on the own socket: no answer of the service holds a NUL.
        if (memchr(data, 0, size * count)) {
            r->nulInBody = true;
            return 0;
        }
        r->body.append(data, qsizetype(size * count));
        return size * count;
    }
    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* r = static_cast<CCurlRequest*>(user);
        const qsizetype n = std::min<qsizetype>(qsizetype(size * count), r->upload->size() - r->uploaded);
        memcpy(buffer, r->upload->constData() + r->uploaded, size_t(n));
        r->uploaded += n;
        return size_t(n);
    }
    // libcurl rewinds the body to send it again: after a proxy's 407, or on a new connection
    // when a kept one gave nothing back. The latter is refused once the whole body was taken,
    // since the service may then have received the request.
    static int OnSeek(void* user, curl_off_t offset, int origin) {
        auto* r = static_cast<CCurlRequest*>(user);
        if (origin != SEEK_SET || offset != 0)
            return CURL_SEEKFUNC_CANTSEEK;
        if (!r->answerSeen && r->uploaded >= r->upload->size()) {
            r->resendRefused = true;
            return CURL_SEEKFUNC_FAIL;
        }
        r->uploaded = 0;
        r->answerSeen = false;
        return CURL_SEEKFUNC_OK;
    }
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<CCurlRequest*>(user);
        r->answerSeen = true;
        const QByteArray line(data, qsizetype(size * count));
        // A new status line starts the headers of the next response (after a 407, a CONNECT or a 100).
        if (line.startsWith("HTTP/")) {
            r->responseHeaders.clear();
            r->headersDone = false;
        }
        r->responseHeaders += line;
        if (line == "\r\n" || line == "\n")
            r->headersDone = true;
        // Header lines are progress too (the byte counts of the progress callback cover the body only).
        r->idle.restart();
        return size * count;
    }
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* r = static_cast<CCurlRequest*>(user);
        if (type == CURLINFO_HEADER_OUT)
            r->requestHeaders = HideProxyCredentials(QByteArray(data, qsizetype(std::min<size_t>(size, 4095))));
        return 0;
    }
    static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* r = static_cast<CCurlRequest*>(user);
        if (r->server->m_abort.load())
            return 1;
        const CExchangeLimits& limits = r->root->limits;
        if (r->server->m_exchangeClock.elapsed() > limits.overallMs) {
            r->timeoutText = limits.OverallTimeoutText();
            return 1;
        }
        // Silence counts once the connection (proxy and TLS included) is made; the connect
        // time-out covers the time before.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(r->root->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0 || dlnow != r->lastDown || ulnow != r->lastUp) {
            r->lastDown = dlnow;
            r->lastUp = ulnow;
            r->idle.restart();
            return 0;
        }
        if (r->idle.elapsed() > limits.idleMs) {
            r->timeoutText = limits.IdleTimeoutText();
            return 1;
        }
        return 0;
    }
    // The program's shared trust store (system CAs plus `ExtraCAFile`) instead of libcurl's own loading.
    static CURLcode OnSslContext(CURL*, void* sslctx, void*) {
        X509_STORE* store = AcquireTrustStore(nullptr);
        if (!store)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslctx), store); // takes the reference
        return CURLE_OK;
    }
};

CServer::CServer() : m_pool(CConnectionPool::Shared()) { CurlGlobalInit(); }

CServer::~CServer() {
    m_abort = true;
    WaitForWorker();
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_workLock);
            m_workerQuit = true;
        }
        m_workWake.notify_all();
        m_worker.join();
    }
    if (m_action && m_socket && QThread::currentThread() == m_socket->Thread()) {
        // An own-socket exchange is under way: its steps are actions of this object that reach it
        // through the event loop. Abort them and let them arrive while this object still exists,
        // so that the caller's action ends and nothing is delivered to a destroyed owner.
        m_socket->OnClose(-1);
        QElapsedTimer timer;
        timer.start();
        while (m_action && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    CloseConnections();
    delete m_socket;
    m_socket = nullptr;
    delete m_sendXml;
    m_sendXml = nullptr;
}

bool CServer::OnSendThread() const { return m_threadId.load() == std::this_thread::get_id(); }

QString CServer::GetErrorText() const {
    if (!m_errorText.isEmpty())
        return m_errorText;
    return m_statusRecord.ReasonText();
}

void CServer::ReleaseResponse() {
    const bool large = m_body.size() >= kLargeBodyBytes;
    m_body = QByteArray();
    m_statusRecord = CStatusRecord(); // Clear keeps the list's capacity
#if defined(__GLIBC__)
    if (large)
        malloc_trim(0);
#endif
}

bool CServer::ChildHasStatus(const QString& name, const QString& code) const {
    return m_statusRecord.ChildHasStatus(name, code);
}

void CServer::Send(COrvelXml* request, CAsyncAction* action) {
    SetActivity(QStringLiteral("Sending"), true);
    if (m_workRunning.load()) {
        // A previous exchange still under way is given up rather than waited for.
        m_abort = true;
        WaitForWorker();
    }
    m_abort = false;
    m_exchangeClock.start();
    m_settings = MainConnectionSettings();
    m_responseReceived = m_authAccepted = false;
    m_errorText.clear();
    m_statusRecord.Clear();
    m_socketResult.clear();
    m_action = action;
    QTRACE("m_sendXml = xml\n");
    delete m_sendXml;
    m_sendXml = request;
    const bool addressOk = address.Init(m_settings);
    if (addressOk && !TakeProxyPassword())
        return;
    // A kept connection serves only the same connection options. The socket of the last
    // exchange (closed, or kept in the pool) belongs to this thread's event loop, so it goes
    // here, before the send thread starts.
    m_keptKey = ConnectionKey();
    delete m_socket;
    m_socket = nullptr;
    m_reused = m_retried = false;
    if (!addressOk) {
        m_errorText = address.errorText;
        EndSend(false, false);
        return;
    }
    if (address.useSocks5) {
        GetConnection();
        return;
    }
    // One send thread for the life of this object: starting a thread for every exchange
    // costs more than the exchange itself on a kept connection.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { WorkerLoop(); });
    {
        std::lock_guard<std::mutex> lock(m_workLock);
        m_workQueued = true;
        m_workRunning = true;
    }
    m_workWake.notify_all();
}

void CServer::WorkerLoop() {
    m_threadId = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_workLock);
    for (;;) {
        m_workWake.wait(lock, [this] { return m_workQueued || m_workerQuit; });
        if (m_workerQuit)
            return;
        m_workQueued = false;
        lock.unlock();
        SendThread();
        lock.lock();
        m_workRunning = false;
        m_workWake.notify_all();
    }
}

void CServer::WaitForWorker() {
    std::unique_lock<std::mutex> lock(m_workLock);
    m_workWake.wait(lock, [this] { return !m_workRunning.load() && !m_workQueued; });
}

void CServer::SendThread() {
    SetActivity(QStringLiteral("in send thread"), false);
    GetConnection();
    SetActivity(QStringLiteral("end of SendThread"), false);
}

void CServer::GetConnection() {
    SetActivity(QStringLiteral("CServer::GetConnection\n"), false);
    const int n = address.useSocks5 ? ACTION_SOCKET_CONNECTED : ACTION_CONNECTED;
    if (IsFakeComms()) {
        OnActionComplete(n, true);
        return;
    }
    if (address.useSocks5) {
        delete m_socket;
        m_socket = m_pool->TakeSocket(m_keptKey);
        if (m_socket) {
            QTRACE("CServer::GetConnection: using the kept connection\n");
            m_reused = true;
            m_socketResult.clear();
            m_socket->SetResult(&m_socketResult);
            m_socket->BeginExchange(CExchangeLimits::FromSettings());
            OnActionComplete(ACTION_SOCKET_CONNECTED, true);
            return;
        }
        ConnectSocket();
        return;
    }

    auto root = std::make_unique<CCurlRoot>();
    {
        // Kept handles hold an open connection of these options (the last exchange's, or
        // another CServer's); new ones resume a kept TLS session.
        const CConnectionPool::CurlHandles kept = m_pool->TakeCurl(m_keptKey);
        root->easy = kept.easy;
        root->multi = kept.multi;
        std::lock_guard<std::mutex> lock(m_platformLock);
        clientRoot.reset();
    }
    root->userAgent = ApplicationName().toStdString();
    QString failure;
    if (!root->easy || !root->multi) {
        failure = QStringLiteral("cannot create the HTTP client");
    } else if (address.useSystemSettings) {
        QLOG(LOG_INFO, "Using windows settings\n");
        root->systemSettings = true;
    } else if (!address.proxy.isEmpty()) {
        QLOG(LOG_INFO, "Using proxy server %s\n", qUtf8Printable(address.proxy));
        if (address.proxy.startsWith(QLatin1String("socks=")))
            root->proxy = "socks4://" + address.proxy.mid(6).toStdString();
        else
            root->proxy = "http://" + address.proxy.toStdString();
    } else {
        QLOG(LOG_INFO, "Direct connection\n");
    }
    root->limits = CExchangeLimits::FromSettings();

    CAsyncAction* action = CAsyncAction::Create(this, ACTION_CONNECTED);
    if (!action) {
        OnActionComplete(ACTION_CONNECTED, false);
        return;
    }
    bool ok = false;
    if (failure.isEmpty()) {
        QLOG(LOG_INFO, "GetHttpConnection %s:%d\n", qUtf8Printable(address.host), address.port);
        auto conn = std::make_unique<CCurlConnection>();
        conn->host = address.host.toStdString();
        conn->port = address.port;
        conn->https = m_settings->UseHTTPS() != 0;
        {
            std::lock_guard<std::mutex> lock(m_platformLock);
            clientRoot = std::move(root);
            connection = std::move(conn);
        }
        ok = true;
    } else {
        m_errorText = FormatString(IDS_CANNOT_CONNECT, failure);
    }
    action->Complete(ok);
}

void CServer::ConnectSocket() {
    m_socketResult.clear();
    m_socket = new CServerSocket(&m_socketResult);
    m_socket->BeginExchange(CExchangeLimits::FromSettings());
    const bool https = m_settings->UseHTTPS() != 0;
    if (https)
        m_socket->AddLayer(&m_socket->sslLayer);
    if (m_settings->SocksEnable()) {
        bool set;
        if (m_settings->ProxyAuthentication())
            set = m_socket->proxyLayer.SetProxy(PROXYTYPE_SOCKS5, address.proxyAddress, unsigned(address.proxyPort),
                                                m_settings->GetProxyUsername(), m_proxyPassword);
        else
            set = m_socket->proxyLayer.SetProxy(PROXYTYPE_SOCKS5, address.proxyAddress, unsigned(address.proxyPort));
        if (!set || !m_socket->AddLayer(&m_socket->proxyLayer)) {
            m_socket->AddResult(LoadString(IDS_PROXY_LAYER_NOT_ADDED));
            OnActionComplete(ACTION_SOCKET_CONNECTED, false);
            return;
        }
    }
    m_socket->Create();
    if (https)
        m_socket->sslLayer.InitSSLConnection(true);
    QTRACE("CAsyncAction::Create: SocketConnecting\n");
    CAsyncAction* action = CAsyncAction::Create(this, ACTION_SOCKET_CONNECTED);
    if (!action) {
        OnActionComplete(ACTION_SOCKET_CONNECTED, false);
        return;
    }
    if (!m_socket->Connect(action, address.host, address.port))
        action->Complete(false);
}

void CServer::OnActionComplete(int n, bool ok) {
    QTRACE("CServer::OnActionComplete: %d (%s)\n", n, ok ? "OK" : "failed");
    if (n > ACTION_SOCKET_READ || n < 0)
        return;
    const auto transportFailure = [this, n](int noteId) {
        if (m_sendXml)
            m_sendXml->SetTransportFailure(LoadString(noteId));
        if (n >= ACTION_SOCKET_CONNECTED)
            m_errorText += m_socketResult;
        EndSend(false, false);
    };
    switch (n) {
    case ACTION_CONNECTED:
    case ACTION_SOCKET_CONNECTED:
        if (ok && m_sendXml) {
            const int scheme = m_settings->ProxyAuthentication() ? 1 : 0;
            QString text;
            try {
                text = m_sendXml->BuildRequest();
            } catch (const CAppException& e) {
                m_errorText = e.Text();
                transportFailure(IDS_NO_CONNECTION);
                return;
            }
            SendRequest(text, scheme);
        } else {
            transportFailure(IDS_NO_CONNECTION);
        }
        break;
    case ACTION_SENT:
    case ACTION_SOCKET_SENT:
        if (ok)
            ReadResponse();
        else if (n == ACTION_SOCKET_SENT && RetryOnNewConnection())
            return;
        else
            transportFailure(IDS_MESSAGE_NOT_SENT);
        break;
    default:
        if (ok) {
            m_responseReceived = true;
            if (n == ACTION_SOCKET_READ && m_socket)
                m_cookie = m_socket->GetCookie();
            const bool accepted = CheckResponse(m_sendXml) && m_authAccepted;
            EndSend(true, accepted);
        } else if (n == ACTION_SOCKET_READ && RetryOnNewConnection()) {
            return;
        } else {
            transportFailure(IDS_NO_RESPONSE);
        }
        break;
    }
}

bool CServer::RetryOnNewConnection() {
    // Only a kept connection that the service or the proxy had closed, and only while the
    // service cannot have the request: nothing of the answer came and the request was not
    // completely written.
    if (!m_reused || m_retried || !m_socket || !m_sendXml || !m_socket->RequestUndelivered())
        return false;
    QTRACE("CServer: the kept connection was closed, connecting afresh\n");
    m_retried = true;
    m_reused = false;
    delete m_socket;
    m_socket = nullptr;
    ConnectSocket();
    return true;
}

bool CServer::TakeProxyPassword() {
    m_proxyPassword.clear();
    if (!ProxyNeedsPassword(m_settings))
        return true;
    // Read once per change of the settings; the window waits for it a short while at most.
    const CSecretRead read = m_settings->ProxyPasswordWithin(kProxyPasswordWaitMs);
    if (read.Known()) {
        m_proxyPassword = read.secret;
        return true;
    }
    m_errorText = FormatString(IDS_PROXY_PASSWORD_UNREADABLE, KeyringFailureText(read));
    EndSend(false, false);
    return false;
}

QByteArray CServer::ConnectionKey() const {
    if (!m_settings)
        return QByteArray();
    CConnectionSettings* s = m_settings;
    const QStringList parts = {QString::number(s->UseHTTPS()),
                               QString::number(s->UseWindowsSettings()),
                               QString::number(s->ProxyEnable()),
                               QString::number(s->SocksEnable()),
                               QString::number(s->ProxyAuthentication()),
                               QString::number(s->SocksVersion()),
                               s->GetServer(),
                               s->GetProxyServer(),
                               s->GetSocksServer(),
                               s->GetProxyUsername(),
                               m_proxyPassword,
                               address.host,
                               QString::number(address.port),
                               address.proxyAddress,
                               GetSettingString(kOptions, QStringLiteral("ExtraCAFile"))};
    // A digest, so that no second copy of the proxy password stays in memory.
    return QCryptographicHash::hash(parts.join(QChar(0)).toUtf8(), QCryptographicHash::Sha256);
}

QByteArray CServer::ComposeSocketRequest(const QByteArray& body) const {
    QByteArray head;
    head += "POST /" + PostFile().toUtf8() + " HTTP/1.1\r\n";
    head += "User-Agent: " + ApplicationName().toUtf8() + "\r\n";
    head += "Host: " + CServerAddr::HostHeader(address.host, address.port).toUtf8() + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-cache\r\n";
    if (!m_cookie.isEmpty()) {
        QTRACE("using cookie: %s\n", qUtf8Printable(m_cookie));
        head += "Cookie: " + m_cookie.toUtf8() + "\r\n";
    }
    QLOG(LOG_INFO, "Request headers:\n%s", qUtf8Printable(Unix(head)));
    return head + "\r\n" + body;
}

void CServer::SendRequest(const QString& text, int scheme) {
    SetActivity(QStringLiteral("CServer::SendRequest\n"), false);
    if (IsDebugMode())
        QLOG(LOG_INFO, "CServer::SendRequest (auth scheme %d) Request:\n%s\n", scheme, qUtf8Printable(text));
    const int n = m_socket ? ACTION_SOCKET_SENT : ACTION_SENT;
    if (IsFakeComms()) {
        OnActionComplete(n, true);
        return;
    }
    CAsyncAction* action = CAsyncAction::Create(this, n);
    if (!action) {
        OnActionComplete(n, false);
        return;
    }
    const QByteArray body = text.toUtf8();
    if (m_socket) {
        if (m_socket->Send(action, ComposeSocketRequest(body)) < 0)
            action->Complete(false);
        return;
    }

    bool ok = true;
    long status = 0;
    while (scheme <= 2) {
        if (!PlatformRequest(body, scheme, &status)) {
            ok = false;
            break;
        }
        if (status == 200)
            break;
        if (status == 407) {
            ++scheme;
            continue;
        }
        m_errorText = FormatString(IDS_REQUEST_FAILED_STATUS, QString::number(status));
        ok = false;
        break;
    }
    if (ok && status == 407) {
        m_errorText = LoadString(IDS_PROXY_NOT_AUTHENTICATED);
        ok = false;
    }
    if (ok) {
        char* type = nullptr;
        std::lock_guard<std::mutex> lock(m_platformLock);
        if (clientRoot && curl_easy_getinfo(clientRoot->easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK) {
            m_errorText = FormatString(IDS_CANNOT_SEND_REQUEST, QStringLiteral("cannot read the content type"));
            ok = false;
        } else if (!IsServiceContentType(QByteArray(type ? type : ""))) {
            m_errorText = FormatString(IDS_UNEXPECTED_CONTENT_TYPE, QString::fromLatin1(type ? type : ""));
            ok = false;
        }
    }
    action->Complete(ok);
}

bool CServer::PlatformRequest(const QByteArray& body, int scheme, long* status) {
    QLOG(LOG_INFO, "OpenRequest\n");
    std::unique_lock<std::mutex> lock(m_platformLock);
    if (!clientRoot || !connection) {
        m_errorText = FormatString(IDS_CANNOT_SEND_REQUEST, QStringLiteral("the connection has been closed"));
        return false;
    }
    requestFile.reset();
    auto req = std::make_unique<CCurlRequest>();
    req->server = this;
    req->root = clientRoot.get();
    CURL* h = clientRoot->easy;
    lock.unlock();

    curl_easy_reset(h);
    const std::string url =
        std::string(connection->https ? "https://" : "http://") +
        CServerAddr::HostHeader(QString::fromStdString(connection->host), connection->port).toStdString() + '/' +
        PostFile().toStdString();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    req->upload = &body;
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &CCurlRequest::OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, req.get());
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &CCurlRequest::OnSeek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, req.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, clientRoot->userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, long(kMaxKeptIdleMs / 1000));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, req->errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CCurlRequest::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, req.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CCurlRequest::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, req.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CCurlRequest::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, req.get());
    // Standard certificate checks; the extra CA file is added to the system store.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CCurlRequest::OnSslContext);
    if (IsDebugMode()) {
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CCurlRequest::OnDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, req.get());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(clientRoot->limits.connectMs));

    std::string proxy = clientRoot->proxy;
    if (clientRoot->systemSettings)
        proxy = SystemProxyFor(url);
    // An empty proxy switches off the proxy environment as well.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty())
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    const bool httpProxy = !proxy.empty() && proxy.rfind("socks", 0) != 0;

    // Only the headers the exchange names: no Accept, no form content type, no 100-continue.
    req->headers = curl_slist_append(req->headers, "Cache-Control: no-cache");
    req->headers = curl_slist_append(req->headers, "Accept:");
    req->headers = curl_slist_append(req->headers, "Content-Type:");
    req->headers = curl_slist_append(req->headers, "Expect:");
    if (scheme == 1 || scheme == 2) {
        if (!m_settings->ProxyAuthentication()) {
            m_errorText = LoadString(IDS_PROXY_AUTH_REQUIRED);
            return false;
        }
        const QString user = m_settings->GetProxyUsername();
        const QString password = m_proxyPassword;
        if (scheme == 1) {
            const QByteArray basic = "Proxy-Authorization: Basic " + (user + ':' + password).toUtf8().toBase64();
            // Through a tunnel (HTTPS) the header goes only to the proxy, never to the service.
            if (connection->https)
                req->proxyHeaders = curl_slist_append(req->proxyHeaders, basic.constData());
            else if (httpProxy)
                req->headers = curl_slist_append(req->headers, basic.constData());
        } else {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
        }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, req->headers);
    curl_easy_setopt(h, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
    if (req->proxyHeaders)
        curl_easy_setopt(h, CURLOPT_PROXYHEADER, req->proxyHeaders);

    req->idle.start();
    CURLM* multi = clientRoot->multi;
    curl_multi_add_handle(multi, h);
    int running = 1;
    bool aborted = false;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running)
            break;
        if (m_abort.load()) {
            aborted = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        NoteSocketProgress(multi, &req->idle);
    }
    CURLcode result = aborted ? CURLE_ABORTED_BY_CALLBACK : CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h && !aborted)
            result = msg->data.result;
    curl_multi_remove_handle(multi, h);

    long code = 0;
    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The connection (proxy tunnel and TLS included) was made and the failure came with the answer.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const bool readSide = pretransfer > 0 && (result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING ||
                                              result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_PARTIAL_FILE ||
                                              result == CURLE_WRITE_ERROR || result == CURLE_BAD_CONTENT_ENCODING ||
                                              result == CURLE_UNSUPPORTED_PROTOCOL);
    if (code == 0 && connectCode != 0 && connectCode != 200)
        code = connectCode; // the proxy refused the tunnel
    *status = code;

    QString errorText;
    QString timeoutText = req->timeoutText;
    if (result == CURLE_OPERATION_TIMEDOUT && timeoutText.isEmpty())
        timeoutText = clientRoot->limits.ConnectTimeoutText();
    if (result == CURLE_SEND_FAIL_REWIND && req->resendRefused) {
        m_errorText = FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_BEFORE_ANSWER));
        std::lock_guard<std::mutex> relock(m_platformLock);
        requestFile = std::move(req);
        return false;
    }
    if (result != CURLE_OK) {
        if (result == CURLE_ABORTED_BY_CALLBACK)
            errorText = QStringLiteral("The operation was cancelled");
        else if (req->errorBuffer[0])
            errorText = QString::fromUtf8(req->errorBuffer);
        else
            errorText = QString::fromUtf8(curl_easy_strerror(result));
    }

    if (code != 0) {
        AddStatusCode(int(code));
        QString trace;
        const QByteArray statusLine = req->responseHeaders.left(req->responseHeaders.indexOf("\r\n"));
        const QList<QByteArray> parts = statusLine.split(' ');
        if (parts.size() > 2)
            trace =
                QStringLiteral("Status: ") + QString::fromLatin1(statusLine.mid(parts[0].size() + parts[1].size() + 2));
        if (!req->requestHeaders.isEmpty())
            trace += (trace.isEmpty() ? QString() : QStringLiteral("\n\n")) + QStringLiteral("Request headers:\n") +
                     Unix(req->requestHeaders);
        if (!req->responseHeaders.isEmpty())
            trace += (trace.isEmpty() ? QString() : QStringLiteral("\n\n")) + QStringLiteral("Response headers:\n") +
                     Unix(req->responseHeaders);
        if (!trace.isEmpty())
            QLOG(LOG_INFO, "HTTP status: %s\n", qUtf8Printable(trace));
    }

    m_httpStatus = int(code);
    {
        std::lock_guard<std::mutex> relock(m_platformLock);
        requestFile = std::move(req);
    }
    // libcurl takes a connection closed inside the header block as the end of an empty answer.
    if (result == CURLE_OK && code == 200 && !requestFile->headersDone) {
        requestFile->readFailed = true;
        m_errorText = FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER));
        return true;
    }
    if (result == CURLE_OK)
        return true;
    if (requestFile->nulInBody)
        errorText = LoadString(IDS_ANSWER_HOLDS_NUL);
    // A transfer that broke after a complete status and header block is a failure of reading the body.
    if (code == 200 && requestFile->headersDone) {
        requestFile->body.clear();
        requestFile->readFailed = true;
        m_errorText = timeoutText.isEmpty() ? FormatString(IDS_CANNOT_READ_RESPONSE, errorText) : timeoutText;
        return true;
    }
    if (!timeoutText.isEmpty()) {
        m_errorText = timeoutText;
        return false;
    }
    // The proxy's own answer to the tunnel request counts as the status of the request.
    if (code == 407 || (connectCode != 0 && code == connectCode))
        return true;
    // Failures on the way back (nothing, or a broken status line or header) are reading failures.
    m_errorText = FormatString(readSide ? IDS_CANNOT_READ_RESPONSE : IDS_CANNOT_SEND_REQUEST, errorText);
    return false;
}

void CServer::ReadResponse() {
    SetActivity(QStringLiteral("CServer::ReadResponse\n"), false);
    m_body.clear();
    const int n = m_socket ? ACTION_SOCKET_READ : ACTION_READ;
    if (IsFakeComms()) {
        OnActionComplete(n, true);
        return;
    }
    CAsyncAction* action = CAsyncAction::Create(this, n);
    if (!action) {
        OnActionComplete(n, false);
        return;
    }
    if (m_socket) {
        if (!m_socket->Read(action, &m_body))
            action->Complete(false);
        return;
    }
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_platformLock);
        if (requestFile && !requestFile->readFailed) {
            const QByteArray& data = requestFile->body;
            for (qsizetype at = 0; at < data.size(); at += 1023)
                m_body.append(data.mid(at, 1023));
            ok = true;
        } else if (!requestFile) {
            m_errorText = FormatString(IDS_CANNOT_READ_RESPONSE, QStringLiteral("the connection has been closed"));
        }
    }
    action->Complete(ok);
}

bool CServer::CheckResponse(COrvelXml* request) {
    SetActivity(QStringLiteral("CServer::CheckResponse"), false);
    // A body can be large (an address book): formatted only when the log will keep it.
    if (IsDebugMode())
        QLOG(LOG_INFO, "Response:\n%s\n", m_body.constData());
    if (!request)
        return false;
    bool accepted = false;
    bool ok = false;
    try {
        ok = request->CheckResponse(m_body, &m_errorText, &m_statusRecord, &accepted);
    } catch (const CAppException& e) {
        m_errorText = e.Text();
        return false;
    }
    m_authAccepted = accepted;
    if (!ok && m_errorText == LoadString(IDS_NO_ROOT_ELEMENT))
        m_responseReceived = false;
    return ok;
}

void CServer::EndSend(bool transportOk, bool accepted) {
    if (!transportOk)
        CSound::Play(SOUND_COMMSFAILURE);
    if (transportOk) {
        // The connection stays open for the next exchange of any CServer; this request's objects go.
        std::unique_ptr<CCurlRequest> request;
        std::unique_ptr<CCurlConnection> conn;
        std::unique_ptr<CCurlRoot> root;
        {
            std::lock_guard<std::mutex> lock(m_platformLock);
            request = std::move(requestFile);
            conn = std::move(connection);
            root = std::move(clientRoot);
        }
        if (root && root->easy && root->multi) {
            m_pool->PutCurl(m_keptKey, {root->easy, root->multi});
            root->easy = nullptr;
            root->multi = nullptr;
        }
    } else {
        CloseConnections();
    }
#if defined(__GLIBC__)
    // Parsing a large answer (an address book) leaves megabytes freed in this thread's heap,
    // which the allocator keeps for the program's life unless asked to give them back.
    if (transportOk && m_body.size() >= kLargeBodyBytes)
        malloc_trim(0);
#endif
    if (m_socket && transportOk && m_socket->KeepAlive()) {
        m_pool->PutSocket(m_keptKey, m_socket);
        m_socket = nullptr;
    } else if (m_socket) {
        m_socket->Close();
    }
    delete m_sendXml;
    m_sendXml = nullptr;
    QTRACE("m_sendXml = NULL\n");
    EndActivity();
    if (CAsyncAction* action = m_action) {
        m_action = nullptr;
        action->Complete(transportOk && accepted);
    }
}

void CServer::OnPendingShutdown() {
    QTRACE("CServer::OnPendingShutdown\n");
    CloseConnections();
}

void CServer::CloseConnections() {
    // The libcurl objects belong to the thread that runs the transfer: from any other thread
    // while it runs, only the abort flag is set, and the transfer ends within one poll interval.
    const bool threadRunning = m_workRunning.load() && !OnSendThread();
    if (threadRunning) {
        m_abort = true;
    } else {
        std::unique_ptr<CCurlRequest> request;
        std::unique_ptr<CCurlConnection> conn;
        std::unique_ptr<CCurlRoot> root;
        {
            std::lock_guard<std::mutex> lock(m_platformLock);
            request = std::move(requestFile);
            conn = std::move(connection);
            root = std::move(clientRoot);
        }
    }
    if (m_socket && !OnSendThread())
        m_socket->OnClose(-1);
}
