/*
 * Carries a socket's connection through a SOCKS 5 proxy, and passes calls and events straight on
 * when no such proxy is set. Connect keeps the target and connects to the proxy instead; OnConnect
 * then sends the greeting, and ProcessReply moves m_phase through GREETING, AUTHENTICATING if the
 * proxy asks for it, and REQUESTING to READY. Only then does the socket above get its connect
 * event and may send. m_out holds negotiation bytes not yet sent, m_in bytes received but not yet
 * used. SetProxy must come before Connect, and Close makes a new Connect possible.
 */
#include "kit/AsyncProxySocketLayer.h"

#include <cstring>

#include "kit/IpAddress.h"

namespace {
// The texts are literals, so the pointer that Fail hands on stays valid.
const char* Socks5ReplyText(int rep) {
    switch (rep) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown SOCKS 5 reply";
    }
}

// The address is written only when the result is true. "1.2" parses as a literal but has one dot,
// so it is refused here and goes to the proxy as a name.
bool IsDottedIPv4(const QString& host, quint32* address) {
    uint32_t a = 0;
    if (!ParseIPv4Literal(host, &a))
        return false;
    // The literal may also have the forms "1" or "1.2"; only four parts count.
    if (host.count(QLatin1Char('.')) != 3)
        return false;
    *address = a;
    return true;
}
} // namespace

CAsyncProxySocketLayer::CAsyncProxySocketLayer() = default;
CAsyncProxySocketLayer::~CAsyncProxySocketLayer() = default;

// A refused call leaves the earlier proxy settings as they were; an accepted one also drops an
// earlier log-on.
bool CAsyncProxySocketLayer::SetProxy(int type, const QString& host, unsigned port) {
    if (type != PROXYTYPE_SOCKS5 || host.isEmpty() || port == 0 || port > 65535)
        return false;
    m_type = type;
    m_proxyHost = host;
    m_proxyPort = port;
    m_useLogon = false;
    m_user.clear();
    m_password.clear();
    return true;
}

bool CAsyncProxySocketLayer::SetProxy(int type, const QString& host, unsigned port, const QString& user,
                                      const QString& password) {
    // The limit applies to UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and
    // are refused. The check comes first so that a refusal changes nothing.
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    // RFC 1929 carries each in at most 255 bytes.
    if (u.size() > 255 || p.size() > 255)
        return false;
    // Must come before the log-on is set, because this overload clears it.
    if (!SetProxy(type, host, port))
        return false;
    m_user = u;
    m_password = p;
    m_useLogon = true;
    return true;
}

// With a proxy this never returns true: a connection under way is false with KIT_EWOULDBLOCK, and
// its outcome follows as FD_CONNECT.
bool CAsyncProxySocketLayer::Connect(const QString& host, unsigned port) {
    if (m_type != PROXYTYPE_SOCKS5)
        return ConnectNext(host, port);
    // This includes FAILED, so after a failed negotiation Close must come before the next Connect.
    if (m_phase != IDLE) {
        CAsyncSocketEx::SetLastError(KIT_EISCONN);
        return false;
    }
    // The request gives the length of a name in one byte, hence at most 255.
    if (host.toUtf8().size() > 255 || port == 0 || port > 65535) {
        CAsyncSocketEx::SetLastError(KIT_EINVAL);
        return false;
    }
    m_targetHost = host;
    m_targetPort = port;
    m_in.clear();
    m_out.clear();
    m_phase = CONNECTING;
    SetLayerState(LAYER_CONNECTING);
    if (ConnectNext(m_proxyHost, m_proxyPort)) {
        // Connected at once: negotiate from the event loop like a pending connect.
        PostEvent(FD_CONNECT, 0);
    } else if (CAsyncSocketEx::GetLastError() != KIT_EWOULDBLOCK) {
        // Back to IDLE, so that Connect can be tried again without Close.
        m_phase = IDLE;
        SetLayerState(LAYER_UNCONNECTED);
        return false;
    }
    // Events from below reach this layer first; the socket above only sees the end of the negotiation.
    CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
    return false;
}

// The phase changes first, so that code called from the two reports already sees FAILED. The
// proxy's own error goes up before the connect event that ends the attempt.
void CAsyncProxySocketLayer::Fail(int proxyError, int socketError, const char* text) {
    m_phase = FAILED;
    DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, proxyError, reinterpret_cast<intptr_t>(text));
    TriggerEvent(FD_CONNECT, socketError);
}

// Appends to what is still unsent, which keeps the messages in order.
void CAsyncProxySocketLayer::SendHandshake(const QByteArray& bytes) {
    m_out += bytes;
    FlushOut();
}

// A send may take only a part: if 4 of 10 bytes go, the other 6 stay for the next round. When the
// socket would block, the rest waits for OnSend.
void CAsyncProxySocketLayer::FlushOut() {
    while (!m_out.isEmpty()) {
        const int n = SendNext(m_out.constData(), int(m_out.size()));
        if (n < 0) {
            if (CAsyncSocketEx::GetLastError() == KIT_EWOULDBLOCK)
                return;
            Fail(PROXYERROR_NOCONN, CAsyncSocketEx::GetLastError());
            return;
        }
        m_out.remove(0, n);
    }
}

void CAsyncProxySocketLayer::OnConnect(int error) {
    if (m_type != PROXYTYPE_SOCKS5) {
        CAsyncSocketExLayer::OnConnect(error);
        return;
    }
    // Ignores a connect event that comes after the negotiation has moved on or failed.
    if (m_phase != CONNECTING)
        return;
    if (error != 0) {
        Fail(error == KIT_HOST_NOT_FOUND ? PROXYERROR_CANTRESOLVEHOST : PROXYERROR_NOCONN, error);
        return;
    }
    m_phase = GREETING;
    // The lengths are given because the messages contain zero bytes. With a log-on the greeting is
    // 05 02 00 02, offering no authentication or user name and password; without one it is 05 01
    // 00.
    QByteArray greeting("\x05", 1);
    if (m_useLogon)
        greeting.append("\x02\x00\x02", 3);
    else
        greeting.append("\x01\x00", 2);
    SendHandshake(greeting);
}

// Write events reach the socket above only once the tunnel is ready; before that they serve to
// send the rest of the negotiation.
void CAsyncProxySocketLayer::OnSend(int error) {
    if (m_phase == READY || m_type != PROXYTYPE_SOCKS5) {
        TriggerEvent(FD_WRITE, error);
        return;
    }
    if (error == 0 && m_phase != FAILED && m_phase != IDLE)
        FlushOut();
}

void CAsyncProxySocketLayer::OnReceive(int error) {
    if (m_phase == READY || m_type != PROXYTYPE_SOCKS5) {
        TriggerEvent(FD_READ, error);
        return;
    }
    if (m_phase == IDLE || m_phase == FAILED || m_phase == CONNECTING)
        return;
    if (error != 0) {
        Fail(PROXYERROR_REQUESTFAILED, error);
        return;
    }
    char buf[4096];
    // Reads until the socket would block, and only then looks at what has gathered in m_in.
    for (;;) {
        const int n = ReceiveNext(buf, sizeof buf);
        if (n > 0) {
            m_in.append(buf, n);
            // The longest reply parsed here has 262 bytes, 7 plus a name of 255, so the bound
            // leaves ample room while limiting what is buffered.
            if (m_in.size() > 1024) {
                Fail(PROXYERROR_PROTOCOL, KIT_ECONNABORTED, "oversized proxy reply");
                return;
            }
            continue;
        }
        if (n == 0) {
            // Replies that arrived before the close are still used. If they complete the
            // negotiation or fail it with a reason of their own, the general error below is not
            // added.
            ProcessReply();
            if (m_phase != READY && m_phase != FAILED)
                Fail(PROXYERROR_REQUESTFAILED, KIT_ECONNABORTED, "connection closed by the proxy");
            return;
        }
        if (CAsyncSocketEx::GetLastError() != KIT_EWOULDBLOCK) {
            Fail(PROXYERROR_REQUESTFAILED, CAsyncSocketEx::GetLastError());
            return;
        }
        break;
    }
    ProcessReply();
}

// An IPv4 or IPv6 literal is sent as a binary address. Anything else goes as a name, which the
// proxy resolves.
void CAsyncProxySocketLayer::SendConnectRequest() {
    QByteArray req("\x05\x01\x00", 3);
    quint32 ip = 0;
    if (IsDottedIPv4(m_targetHost, &ip)) {
        req.append(char(0x01));
        req.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    } else if (uint8_t v6[16]; ParseIPv6Literal(m_targetHost, v6)) {
        req.append(char(0x04)).append(reinterpret_cast<const char*>(v6), 16);
    } else {
        const QByteArray name = m_targetHost.toUtf8();
        req.append(char(0x03)).append(char(name.size())).append(name);
    }
    // The port goes high byte first: 443 becomes 01 BB.
    req.append(char(m_targetPort >> 8)).append(char(m_targetPort & 0xFF));
    // Set before sending, because a failed send sets FAILED, which must not be overwritten.
    m_phase = REQUESTING;
    SendHandshake(req);
}

// Loops because several replies may have arrived together. With too few bytes it returns and
// leaves m_in for the next call; Fail ends the loop by leaving the three phases.
void CAsyncProxySocketLayer::ProcessReply() {
    // Unsigned, since a plain char may be negative and 0xFF would then not compare equal.
    const auto byte = [this](int i) { return static_cast<unsigned char>(m_in.at(i)); };
    while (m_phase == GREETING || m_phase == AUTHENTICATING || m_phase == REQUESTING) {
        if (m_phase == GREETING) {
            if (m_in.size() < 2)
                return;
            const int ver = byte(0), method = byte(1);
            m_in.remove(0, 2);
            if (ver != 5) {
                Fail(PROXYERROR_PROTOCOL, KIT_ECONNABORTED, "not a SOCKS 5 proxy");
            } else if (method == 0x00) {
                SendConnectRequest();
            } else if (method == 0x02 && m_useLogon) {
                QByteArray auth("\x01", 1);
                // Each length fits its one byte because SetProxy refuses longer values.
                auth.append(char(m_user.size())).append(m_user);
                auth.append(char(m_password.size())).append(m_password);
                m_phase = AUTHENTICATING;
                SendHandshake(auth);
            } else {
                // 0xFF: none of the offered methods; without a log-on the proxy wants one.
                Fail(m_useLogon || method != 0xFF ? PROXYERROR_AUTHTYPEUNKNOWN : PROXYERROR_AUTHNOLOGON,
                     KIT_ECONNABORTED);
            }
        } else if (m_phase == AUTHENTICATING) {
            if (m_in.size() < 2)
                return;
            const int status = byte(1);
            m_in.remove(0, 2);
            if (status != 0)
                Fail(PROXYERROR_AUTHFAILED, KIT_ECONNABORTED);
            else
                SendConnectRequest();
        } else {
            // Five bytes are enough to know the reply's length, as the fifth is the length of a
            // name.
            if (m_in.size() < 5)
                return;
            const int ver = byte(0), rep = byte(1), atyp = byte(3);
            int total = 0;
            // The total is 4 leading bytes, the address and 2 for the port: 4 + 4 + 2 = 10 for
            // IPv4 and 4 + 16 + 2 = 22 for IPv6. A name has a length byte of its own, so 11
            // letters give 7 + 11 = 18.
            if (atyp == 1)
                total = 10;
            else if (atyp == 3)
                total = 7 + byte(4);
            else if (atyp == 4)
                total = 22;
            if (ver != 5 || total == 0) {
                Fail(PROXYERROR_PROTOCOL, KIT_ECONNABORTED, "malformed SOCKS 5 reply");
                return;
            }
            // A refusal is reported without waiting for the rest of the reply, which is not
            // needed.
            if (rep != 0) {
                Fail(PROXYERROR_REQUESTFAILED, rep == 5 ? KIT_ECONNREFUSED : KIT_ECONNABORTED, Socks5ReplyText(rep));
                return;
            }
            if (m_in.size() < total)
                return;
            m_in.remove(0, total);
            // Set before the event, because the socket above may call Send or Receive from its
            // handler, and both test for READY.
            m_phase = READY;
            SetLayerState(LAYER_CONNECTED);
            TriggerEvent(FD_CONNECT, 0);
            // Bytes behind the reply are already the target's data. They have left the socket
            // below, so an event is posted to have them read.
            if (!m_in.isEmpty())
                PostEvent(FD_READ, 0);
            return;
        }
    }
}

// Refused before READY, so that the caller's data cannot mix with the negotiation.
int CAsyncProxySocketLayer::Send(const void* buf, int len) {
    if (m_type != PROXYTYPE_SOCKS5)
        return SendNext(buf, len);
    if (m_phase != READY) {
        CAsyncSocketEx::SetLastError(KIT_ENOTCONN);
        return -1;
    }
    return SendNext(buf, len);
}

int CAsyncProxySocketLayer::Receive(void* buf, int len) {
    if (m_type != PROXYTYPE_SOCKS5)
        return ReceiveNext(buf, len);
    if (m_phase != READY) {
        // A failed negotiation is a final error; in the other phases the caller is told to wait.
        CAsyncSocketEx::SetLastError(m_phase == FAILED ? KIT_ECONNABORTED : KIT_EWOULDBLOCK);
        return -1;
    }
    // Bytes left from the negotiation come first, to keep the stream in order. With 100 left and
    // room for 60, this call returns 60 and posts another read event for the remaining 40.
    if (!m_in.isEmpty()) {
        const int n = std::min<int>(len, int(m_in.size()));
        memcpy(buf, m_in.constData(), size_t(n));
        m_in.remove(0, n);
        if (!m_in.isEmpty())
            PostEvent(FD_READ, 0);
        return n;
    }
    return ReceiveNext(buf, len);
}

// Drops unfinished negotiation bytes but keeps the proxy settings for the next Connect.
void CAsyncProxySocketLayer::Close() {
    m_phase = IDLE;
    m_in.clear();
    m_out.clear();
    CAsyncSocketExLayer::Close();
}

void CAsyncProxySocketLayer::OnClose(int error) {
    // A close during the negotiation is reported as a failed connect. After a failure or in IDLE
    // it is swallowed, so the socket above does not hear of the same end twice.
    if (m_type == PROXYTYPE_SOCKS5 && m_phase != READY) {
        if (m_phase != FAILED && m_phase != IDLE)
            Fail(PROXYERROR_REQUESTFAILED, error ? error : KIT_ECONNABORTED, "connection closed by the proxy");
        return;
    }
    CAsyncSocketExLayer::OnClose(error);
}
