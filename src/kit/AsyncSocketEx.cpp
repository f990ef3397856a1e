#include "kit/AsyncSocketEx.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/DebugLog.h"

namespace {
// Bytes the kit keeps queued for the network before a send would block.
constexpr qint64 kSendBufferSize = 64 * 1024;

thread_local int t_lastError = 0;

int MapSocketError(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return KIT_ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return KIT_ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return KIT_HOST_NOT_FOUND;
    case QAbstractSocket::SocketTimeoutError: return KIT_ETIMEDOUT;
    case QAbstractSocket::NetworkError: return KIT_ENETUNREACH;
    case QAbstractSocket::SocketAccessError: return KIT_ECONNABORTED;
    default: return KIT_ECONNABORTED;
    }
}
} // namespace

QString KitErrorText(int error) {
    int sys = 0;
    switch (error) {
    case KIT_EINTR: sys = EINTR; break;
    case KIT_EINVAL: sys = EINVAL; break;
    case KIT_EWOULDBLOCK: sys = EWOULDBLOCK; break;
    case KIT_EINPROGRESS: sys = EINPROGRESS; break;
    case KIT_EMSGSIZE: sys = EMSGSIZE; break;
    case KIT_ENETDOWN: sys = ENETDOWN; break;
    case KIT_ENETUNREACH: sys = ENETUNREACH; break;
    case KIT_ECONNABORTED: sys = ECONNABORTED; break;
    case KIT_ECONNRESET: sys = ECONNRESET; break;
    case KIT_EISCONN: sys = EISCONN; break;
    case KIT_ENOTCONN: sys = ENOTCONN; break;
    case KIT_ESHUTDOWN: sys = ESHUTDOWN; break;
    case KIT_ETIMEDOUT: sys = ETIMEDOUT; break;
    case KIT_ECONNREFUSED: sys = ECONNREFUSED; break;
    case KIT_EHOSTUNREACH: sys = EHOSTUNREACH; break;
    case KIT_HOST_NOT_FOUND: return QStringLiteral("Host not found");
    default: sys = error; break;
    }
    return SystemErrorText(sys);
}

const char* LayerStateName(int state) {
    static const char* const names[] = {"notsock",   "unconnected", "connecting", "listening",
                                        "connected", "closed",      "aborted",    "attached"};
    if (state < 0 || state > 7)
        return "unknown";
    return names[state];
}

// The network end of a socket: a QTcpSocket and the queue of events posted to the socket.
class CAsyncSocketExPrivate {
public:
    explicit CAsyncSocketExPrivate(CAsyncSocketEx* owner) : q(owner) {}
    ~CAsyncSocketExPrivate() { Release(); }

    void Release() {
        ++generation;
        if (tcp) {
            QObject::disconnect(tcp, nullptr, &context, nullptr);
            tcp->abort();
            tcp->deleteLater();
            tcp = nullptr;
        }
        connecting = connected = peerClosed = closeDelivered = wantWrite = readPosted = false;
    }

    bool Create() {
        Release();
        tcp = new QTcpSocket();
        QObject::connect(tcp, &QTcpSocket::connected, &context, [this] {
            // Requests are written whole: Nagle's algorithm would only hold the last segment back.
            tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connecting = false;
            connected = true;
            Up(FD_CONNECT, 0);
        });
        QObject::connect(tcp, &QTcpSocket::readyRead, &context, [this] {
            if (!readPosted)
                Up(FD_READ, 0);
        });
        QObject::connect(tcp, &QTcpSocket::bytesWritten, &context, [this](qint64) {
            if (wantWrite && tcp && tcp->bytesToWrite() < kSendBufferSize) {
                wantWrite = false;
                Up(FD_WRITE, 0);
            }
        });
        QObject::connect(tcp, &QTcpSocket::errorOccurred, &context, [this](QAbstractSocket::SocketError e) {
            if (connecting) {
                connecting = false;
                Up(FD_CONNECT, MapSocketError(e));
            } else if (connected && e != QAbstractSocket::RemoteHostClosedError) {
                DeliverClose(MapSocketError(e));
            }
        });
        QObject::connect(tcp, &QTcpSocket::disconnected, &context, [this] {
            if (!connected)
                return;
            peerClosed = true;
            if (tcp && tcp->bytesAvailable() > 0)
                PostRead();
            else
                PostClose();
        });
        return true;
    }

    // An event from the network to the layer nearest to it.
    void Up(long event, int error) { q->EventFrom(q->m_layers.size(), event, error); }

    void Post(size_t level, long event, int error) {
        const unsigned gen = generation;
        QMetaObject::invokeMethod(
            &context,
            [this, gen, level, event, error] {
                if (gen == generation)
                    q->EventFrom(level, event, error);
            },
            Qt::QueuedConnection);
    }
    void PostRead() {
        if (readPosted)
            return;
        readPosted = true;
        const unsigned gen = generation;
        QMetaObject::invokeMethod(
            &context,
            [this, gen] {
                if (gen != generation)
                    return;
                readPosted = false;
                Up(FD_READ, 0);
            },
            Qt::QueuedConnection);
    }
    void PostClose() {
        if (closeDelivered)
            return;
        closeDelivered = true;
        Post(q->m_layers.size(), FD_CLOSE, 0);
    }
    void DeliverClose(int error) {
        if (closeDelivered)
            return;
        closeDelivered = true;
        Up(FD_CLOSE, error);
    }

    bool Connect(const QString& host, unsigned port) {
        if (!tcp) {
            CAsyncSocketEx::SetLastError(KIT_EINVAL);
            return false;
        }
        if (connecting || connected) {
            CAsyncSocketEx::SetLastError(KIT_EISCONN);
            return false;
        }
        connecting = true;
        tcp->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
        CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
        return false;
    }

    int Send(const void* buf, int len) {
        if (!tcp || !connected || peerClosed) {
            CAsyncSocketEx::SetLastError(tcp && peerClosed ? KIT_ECONNRESET : KIT_ENOTCONN);
            return -1;
        }
        const qint64 room = kSendBufferSize - tcp->bytesToWrite();
        if (room <= 0 || len <= 0) {
            if (len <= 0)
                return 0;
            wantWrite = true;
            CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
            return -1;
        }
        const qint64 n = tcp->write(static_cast<const char*>(buf), std::min<qint64>(len, room));
        if (n < 0) {
            CAsyncSocketEx::SetLastError(KIT_ECONNRESET);
            return -1;
        }
        if (n < len)
            wantWrite = true;
        return int(n);
    }

    int Receive(void* buf, int len) {
        if (!tcp || (!connected && !peerClosed)) {
            CAsyncSocketEx::SetLastError(KIT_ENOTCONN);
            return -1;
        }
        if (tcp->bytesAvailable() <= 0) {
            if (peerClosed)
                return 0;
            CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
            return -1;
        }
        const qint64 n = tcp->read(static_cast<char*>(buf), len);
        if (n < 0) {
            CAsyncSocketEx::SetLastError(KIT_ECONNRESET);
            return -1;
        }
        if (tcp->bytesAvailable() > 0)
            PostRead();
        else if (peerClosed)
            PostClose();
        return int(n);
    }

    CAsyncSocketEx* q;
    QObject context;
    QTcpSocket* tcp = nullptr;
    unsigned generation = 0;
    bool connecting = false;
    bool connected = false;
    bool peerClosed = false;
    bool closeDelivered = false;
    bool wantWrite = false;
    bool readPosted = false;
};

// ---- CAsyncSocketEx ----

CAsyncSocketEx::CAsyncSocketEx() : d(std::make_unique<CAsyncSocketExPrivate>(this)) {}

CAsyncSocketEx::~CAsyncSocketEx() { d->Release(); }

bool CAsyncSocketEx::Create(unsigned localPort, long events, const QString& localAddress) {
    (void)events;
    if (localPort != 0 || !localAddress.isEmpty()) {
        // Only outgoing sockets with any local address and port are supported.
        SetLastError(KIT_EINVAL);
        return false;
    }
    d->Create();
    for (auto* layer : m_layers) {
        layer->m_state = LAYER_UNCONNECTED;
        layer->OnAttach();
    }
    return true;
}

QThread* CAsyncSocketEx::Thread() const { return d->context.thread(); }

bool CAsyncSocketEx::IsIdleAndOpen() const {
    QTcpSocket* tcp = d->tcp;
    if (!tcp || !d->connected || d->peerClosed || tcp->state() != QAbstractSocket::ConnectedState ||
        tcp->bytesAvailable() > 0)
        return false;
    // What the event loop has not delivered yet: a close (0) or data (> 0) already in the kernel.
    char byte;
    const ssize_t n = ::recv(int(tcp->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool CAsyncSocketEx::IsCreated() const { return d->tcp != nullptr; }

bool CAsyncSocketEx::AddLayer(CAsyncSocketExLayer* layer) {
    if (!layer || layer->m_socket)
        return false;
    for (auto* l : m_layers)
        if (l == layer)
            return false;
    layer->m_socket = this;
    layer->m_level = m_layers.size();
    layer->m_state = IsCreated() ? LAYER_UNCONNECTED : LAYER_ATTACHED;
    m_layers.push_back(layer);
    return true;
}

void CAsyncSocketEx::RemoveAllLayers() {
    for (auto* l : m_layers) {
        l->m_socket = nullptr;
        l->m_state = LAYER_NOTSOCK;
    }
    m_layers.clear();
}

bool CAsyncSocketEx::Connect(const QString& host, unsigned port) { return ConnectAt(0, host, port); }

int CAsyncSocketEx::Send(const void* buf, int len) { return SendAt(0, buf, len); }

int CAsyncSocketEx::Receive(void* buf, int len) { return ReceiveAt(0, buf, len); }

void CAsyncSocketEx::Close() { CloseAt(0); }

int CAsyncSocketEx::GetLastError() { return t_lastError; }

void CAsyncSocketEx::SetLastError(int error) { t_lastError = error; }

bool CAsyncSocketEx::TriggerEvent(long event) {
    if (event != FD_READ && event != FD_CONNECT && event != FD_CLOSE && event != FD_WRITE)
        return false;
    if (!IsCreated())
        return false;
    PostEventFrom(0, event, 0);
    return true;
}

void CAsyncSocketEx::OnReceive(int) {}
void CAsyncSocketEx::OnSend(int) {}
void CAsyncSocketEx::OnConnect(int) {}
void CAsyncSocketEx::OnClose(int) {}
void CAsyncSocketEx::OnOutOfBandData(int) {}
void CAsyncSocketEx::OnAccept(int) {}

int CAsyncSocketEx::OnLayerCallback(const CAsyncSocketExLayer*, int, int, intptr_t) { return 1; }

void CAsyncSocketEx::DispatchEvent(long event, int error) {
    switch (event) {
    case FD_READ: OnReceive(error); break;
    case FD_WRITE: OnSend(error); break;
    case FD_CONNECT: OnConnect(error); break;
    case FD_CLOSE: OnClose(error); break;
    case FD_OOB: OnOutOfBandData(error); break;
    case FD_ACCEPT: OnAccept(error); break;
    default: break;
    }
}

bool CAsyncSocketEx::ConnectAt(size_t level, const QString& host, unsigned port) {
    if (level < m_layers.size())
        return m_layers[level]->Connect(host, port);
    return d->Connect(host, port);
}

int CAsyncSocketEx::SendAt(size_t level, const void* buf, int len) {
    if (level < m_layers.size())
        return m_layers[level]->Send(buf, len);
    return d->Send(buf, len);
}

int CAsyncSocketEx::ReceiveAt(size_t level, void* buf, int len) {
    if (level < m_layers.size())
        return m_layers[level]->Receive(buf, len);
    return d->Receive(buf, len);
}

void CAsyncSocketEx::CloseAt(size_t level) {
    if (level < m_layers.size())
        m_layers[level]->Close();
    else
        d->Release();
}

void CAsyncSocketEx::EventFrom(size_t level, long event, int error) {
    if (level == 0) {
        DispatchEvent(event, error);
        return;
    }
    if (level > m_layers.size())
        return;
    CAsyncSocketExLayer* layer = m_layers[level - 1];
    switch (event) {
    case FD_READ: layer->OnReceive(error); break;
    case FD_WRITE: layer->OnSend(error); break;
    case FD_CONNECT: layer->OnConnect(error); break;
    case FD_CLOSE: layer->OnClose(error); break;
    default: break;
    }
}

void CAsyncSocketEx::PostEventFrom(size_t level, long event, int error) { d->Post(level, event, error); }

// ---- CAsyncSocketExLayer ----

CAsyncSocketExLayer::CAsyncSocketExLayer() = default;
CAsyncSocketExLayer::~CAsyncSocketExLayer() = default;

void CAsyncSocketExLayer::Close() {
    if (m_state != LAYER_NOTSOCK && m_state != LAYER_ATTACHED && m_state != LAYER_CLOSED && m_state != LAYER_ABORTED &&
        m_state != LAYER_UNCONNECTED)
        SetLayerState(LAYER_CLOSED);
    CloseNext();
}

void CAsyncSocketExLayer::OnConnect(int error) {
    if (error == 0)
        SetLayerState(LAYER_CONNECTED);
    TriggerEvent(FD_CONNECT, error);
}

void CAsyncSocketExLayer::OnClose(int error) {
    SetLayerState(LAYER_CLOSED);
    TriggerEvent(FD_CLOSE, error);
}

bool CAsyncSocketExLayer::ConnectNext(const QString& host, unsigned port) {
    if (!m_socket) {
        CAsyncSocketEx::SetLastError(KIT_EINVAL);
        return false;
    }
    return m_socket->ConnectAt(m_level + 1, host, port);
}

int CAsyncSocketExLayer::SendNext(const void* buf, int len) {
    if (!m_socket) {
        CAsyncSocketEx::SetLastError(KIT_ENOTCONN);
        return -1;
    }
    return m_socket->SendAt(m_level + 1, buf, len);
}

int CAsyncSocketExLayer::ReceiveNext(void* buf, int len) {
    if (!m_socket) {
        CAsyncSocketEx::SetLastError(KIT_ENOTCONN);
        return -1;
    }
    return m_socket->ReceiveAt(m_level + 1, buf, len);
}

void CAsyncSocketExLayer::CloseNext() {
    if (m_socket)
        m_socket->CloseAt(m_level + 1);
}

void CAsyncSocketExLayer::TriggerEvent(long event, int error) {
    if (m_socket)
        m_socket->EventFrom(m_level, event, error);
}

void CAsyncSocketExLayer::PostEvent(long event, int error) {
    if (m_socket)
        m_socket->PostEventFrom(m_level, event, error);
}

void CAsyncSocketExLayer::SetLayerState(int state) {
    const int old = m_state;
    m_state = state;
    if (old != state)
        DoLayerCallback(LAYERCALLBACK_STATECHANGE, state, old);
}

int CAsyncSocketExLayer::DoLayerCallback(int type, int param1, intptr_t param2) {
    if (!m_socket)
        return 0;
    return m_socket->OnLayerCallback(this, type, param1, param2);
}
