#include "kit/AsyncSocketEx.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/DebugLog.h"
#include "kit/IpAddress.h"

namespace {
// Bytes the kit keeps queued for the network before a send would block.
constexpr qsizetype kSendBufferSize = 64 * 1024;
// One connection attempt to one address is given up after this long.
constexpr int kConnectAttemptMs = 30000;
// Resolved names are used again for this long; at most this many are kept.
constexpr auto kHostCacheAge = std::chrono::seconds(60);
constexpr size_t kHostCacheSize = 128;

thread_local int t_lastError = 0;
// Depth of notifier handlers on this thread: a notifier is not deleted while one may be emitting.
thread_local int t_notifierDepth = 0;

// A connect that failed, as the kit reports it.
int ConnectErrorCode(int sys) {
    switch (sys) {
    case ECONNREFUSED:
    case EINVAL: return KIT_ECONNREFUSED;
    case ECONNRESET:
    case EPIPE: return KIT_ECONNRESET;
    case ETIMEDOUT: return KIT_ETIMEDOUT;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRINUSE: return KIT_ENETUNREACH;
    default: return KIT_ECONNABORTED; // EACCES, EPERM and anything else
    }
}

// IPv4 addresses of names resolved lately (successful look-ups only).
struct HostCache {
    struct Entry {
        std::vector<uint32_t> addresses;
        std::chrono::steady_clock::time_point when;
    };
    std::mutex lock;
    std::map<QString, Entry> entries;

    bool Get(const QString& name, std::vector<uint32_t>* addresses) {
        std::lock_guard<std::mutex> l(lock);
        auto it = entries.find(name);
        if (it == entries.end())
            return false;
        if (std::chrono::steady_clock::now() - it->second.when > kHostCacheAge) {
            entries.erase(it);
            return false;
        }
        *addresses = it->second.addresses;
        return true;
    }
    void Put(const QString& name, const std::vector<uint32_t>& addresses) {
        std::lock_guard<std::mutex> l(lock);
        if (entries.size() >= kHostCacheSize && !entries.count(name)) {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->second.when < oldest->second.when)
                    oldest = it;
            entries.erase(oldest);
        }
        entries[name] = Entry{addresses, std::chrono::steady_clock::now()};
    }
};
HostCache& Hosts() {
    // Never destroyed: a look-up thread may still finish while the program exits.
    static HostCache* cache = new HostCache;
    return *cache;
}

// The IPv4 addresses of a name, in the resolver's order without repeats (blocks).
std::vector<uint32_t> ResolveIPv4(const QString& name) {
    std::vector<uint32_t> result;
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty())
        return result;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int r = getaddrinfo(ace.constData(), nullptr, &hints, &list);
    if (r == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        r = getaddrinfo(ace.constData(), nullptr, &hints, &list);
    }
    if (r != 0)
        return result;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr)
            continue;
        const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
        if (std::find(result.begin(), result.end(), a) == result.end())
            result.push_back(a);
    }
    freeaddrinfo(list);
    return result;
}

// A name look-up on a thread of its own. The owner cancels it under the lock; the result is
// handed to the owner's thread under the same lock, so that a cancelled look-up never reaches it.
struct Lookup {
    std::mutex lock;
    bool cancelled = false;
    QObject* target = nullptr; // the owner's context; valid while not cancelled
    std::function<void(const std::vector<uint32_t>&)> done; // called on the owner's thread

    void Cancel() {
        std::lock_guard<std::mutex> l(lock);
        cancelled = true;
        target = nullptr;
    }
};

bool StartLookup(const std::shared_ptr<Lookup>& lookup, const QString& name) {
    try {
        std::thread([lookup, name] {
            const std::vector<uint32_t> addresses = ResolveIPv4(name);
            if (!addresses.empty())
                Hosts().Put(name, addresses);
            std::lock_guard<std::mutex> l(lookup->lock);
            if (lookup->cancelled || !lookup->target)
                return;
            QMetaObject::invokeMethod(
                lookup->target,
                [lookup, addresses] {
                    if (lookup->cancelled)
                        return;
                    lookup->done(addresses);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close is interrupted: no retry.
    if (fd >= 0)
        ::close(fd);
}
} // namespace

// Turns kit codes into errno values for the system's own text. A code without a case is taken to
// be an errno value already.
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

// The network end of a socket: the descriptor and its notifiers, the bytes buffered either way,
// the name look-up and the queue of events posted to the socket. Every handler that reports
// upwards does so last: the socket may be closed or destroyed by what it reports.
class CAsyncSocketExPrivate {
public:
    explicit CAsyncSocketExPrivate(CAsyncSocketEx* owner) : q(owner) {}
    ~CAsyncSocketExPrivate() {
        Release();
        DropObject(connectTimer);
    }

    void Release() {
        ++generation;
        if (lookup) {
            lookup->Cancel();
            lookup.reset();
        }
        if (connectTimer)
            connectTimer->stop();
        CloseSocket();
        addresses.clear();
        in.clear();
        inPos = 0;
        out.clear();
        outPos = 0;
        created = connecting = connected = peerClosed = closeDelivered = wantWrite = readPosted = inReadEvent = false;
    }

    bool Create() {
        Release();
        created = true;
        return true;
    }

    // A notifier or timer may be emitting right now (the report went up from its handler).
    template <typename T>
    static void DropObject(T*& object) {
        if (!object)
            return;
        QObject::disconnect(object, nullptr, nullptr, nullptr);
        if (t_notifierDepth > 0)
            object->deleteLater();
        else
            delete object;
        object = nullptr;
    }

    void CloseSocket() {
        for (QSocketNotifier** n : {&readNotifier, &writeNotifier}) {
            if (*n)
                (*n)->setEnabled(false);
            DropObject(*n);
        }
        CloseDescriptor(fd);
        fd = -1;
    }

    QSocketNotifier* NewNotifier(QSocketNotifier::Type type) {
        auto* n = new QSocketNotifier(qintptr(fd), type);
        QObject::connect(n, &QSocketNotifier::activated, &context, [this, type] {
            struct Depth {
                Depth() { ++t_notifierDepth; }
                ~Depth() { --t_notifierDepth; }
            } depth;
            if (type == QSocketNotifier::Read)
                ReadReady();
            else
                WriteReady();
        });
        return n;
    }

    // An event from the network to the layer nearest to it.
    void Up(long event, int error) { q->EventFrom(q->m_layers.size(), event, error); }

    // Delivers from the event loop, after the current call has returned. If Release has run by
    // then, the generations differ and the event is dropped, so a new connection never sees events
    // of the old one.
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
                // Returns without touching readPosted: Release has reset it, and it may now stand
                // for a read event of the new connection.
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

    qsizetype Available() const { return in.size() - inPos; }
    qsizetype Pending() const { return out.size() - outPos; }

    bool Connect(const QString& host, unsigned port) {
        if (!created) {
            CAsyncSocketEx::SetLastError(KIT_EINVAL);
            return false;
        }
        if (connecting || connected) {
            CAsyncSocketEx::SetLastError(KIT_EISCONN);
            return false;
        }
        connecting = true;
        peerPort = uint16_t(port);
        uint32_t v4 = 0;
        uint8_t v6[16];
        std::vector<uint32_t> cached;
        // A literal (or a name resolved lately) is connected to at once; an IPv6 literal
        // has no IPv4 address, so the host is not found.
        if (ParseIPv4Literal(host, &v4))
            StartConnecting({v4});
        else if (ParseIPv6Literal(host, v6))
            StartConnecting({});
        else if (Hosts().Get(host, &cached))
            StartConnecting(cached);
        else
            LookUp(host);
        // The socket may be gone here (a failure is reported at once).
        CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
        return false;
    }

    void LookUp(const QString& host) {
        lookup = std::make_shared<Lookup>();
        lookup->target = &context;
        lookup->done = [this](const std::vector<uint32_t>& found) {
            lookup.reset();
            StartConnecting(found);
        };
        if (!StartLookup(lookup, host)) {
            // No thread for it: reported as a failed look-up, from the event loop.
            std::shared_ptr<Lookup> l = lookup;
            QMetaObject::invokeMethod(
                &context,
                [l] {
                    if (!l->cancelled)
                        l->done({});
                },
                Qt::QueuedConnection);
        }
    }

    void StartConnecting(const std::vector<uint32_t>& found) {
        if (!connecting)
            return;
        addresses = found;
        if (addresses.empty()) {
            connecting = false;
            Up(FD_CONNECT, KIT_HOST_NOT_FOUND);
            return;
        }
        lastConnectError = KIT_ECONNREFUSED;
        ConnectToNext();
    }

    // Tries the addresses left in turn; reports the last failure when none is left.
    void ConnectToNext() {
        while (!addresses.empty()) {
            const uint32_t address = addresses.front();
            addresses.erase(addresses.begin());
            CloseSocket();
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastConnectError = KIT_ECONNABORTED;
                continue;
            }
            const int one = 1;
            // Urgent data stays in line with the rest of the stream.
            ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
            memset(&peer, 0, sizeof peer);
            peer.sin_family = AF_INET;
            peer.sin_port = htons(peerPort);
            peer.sin_addr.s_addr = htonl(address);
            const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
            const int err = r == 0 ? 0 : errno;
            if (r == 0 || err == EISCONN) {
                Connected();
                return;
            }
            // Interrupted, the connect goes on by itself; its end shows as writability.
            if (err == EINPROGRESS || err == EALREADY || err == EINTR) {
                writeNotifier = NewNotifier(QSocketNotifier::Write);
                StartAttemptTimer();
                return;
            }
            lastConnectError = ConnectErrorCode(err);
        }
        CloseSocket();
        connecting = false;
        Up(FD_CONNECT, lastConnectError);
    }

    void StartAttemptTimer() {
        if (!connectTimer) {
            connectTimer = new QTimer();
            connectTimer->setSingleShot(true);
            QObject::connect(connectTimer, &QTimer::timeout, &context, [this] {
                struct Depth {
                    Depth() { ++t_notifierDepth; }
                    ~Depth() { --t_notifierDepth; }
                } depth;
                if (!connecting)
                    return;
                lastConnectError = KIT_ETIMEDOUT;
                ConnectToNext();
            });
        }
        connectTimer->start(kConnectAttemptMs);
    }

    // The pending connect has ended (the socket became writable).
    void CheckConnect() {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            err = errno;
        if (err == 0) {
            // Asking again tells a connection made from one still under way.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
                err = EISCONN;
            else
                err = errno;
            if (err == EISCONN) {
                Connected();
                return;
            }
        }
        if (err == EINPROGRESS || err == EALREADY || err == EINTR)
            return;
        if (connectTimer)
            connectTimer->stop();
        lastConnectError = ConnectErrorCode(err);
        ConnectToNext();
    }

    void Connected() {
        if (connectTimer)
            connectTimer->stop();
        addresses.clear();
        const int one = 1;
        // Requests are written whole: Nagle's algorithm would only hold the last segment back.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!writeNotifier)
            writeNotifier = NewNotifier(QSocketNotifier::Write);
        writeNotifier->setEnabled(false);
        readNotifier = NewNotifier(QSocketNotifier::Read);
        connecting = false;
        connected = true;
        Up(FD_CONNECT, 0);
    }

    void WriteReady() {
        if (connecting)
            CheckConnect();
        else if (connected && !peerClosed)
            Flush();
        else if (writeNotifier)
            writeNotifier->setEnabled(false);
    }

    // One read of what the kernel holds, as one receive event.
    void ReadReady() {
        if (!connected || peerClosed || fd < 0)
            return;
        int ready = 0;
        if (::ioctl(fd, FIONREAD, &ready) < 0 || ready <= 0)
            ready = 4096; // a close or an error shows in the read
        if (inPos > 0 && inPos >= in.size() / 2) {
            in.remove(0, inPos);
            inPos = 0;
        }
        const qsizetype old = in.size();
        in.resize(old + ready);
        ssize_t r;
        do
            r = ::recv(fd, in.data() + old, size_t(ready), 0);
        while (r < 0 && errno == EINTR);
        const int err = r < 0 ? errno : 0;
        in.resize(old + std::max<qsizetype>(0, qsizetype(r)));
        if (r > 0) {
            if (readPosted || inReadEvent)
                return;
            QPointer<QObject> alive(&context);
            inReadEvent = true;
            Up(FD_READ, 0);
            if (alive)
                inReadEvent = false;
            return;
        }
        if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK))
            return;
        // The peer's close and its reset end the connection alike, without an error.
        if (r == 0 || err == ECONNRESET) {
            PeerGone();
            return;
        }
        const unsigned gen = generation;
        QPointer<QObject> alive(&context);
        DeliverClose(KIT_ENETUNREACH);
        if (alive && gen == generation)
            PeerGone();
    }

    // Writes what the kernel takes of the queue; a send waiting for room hears of it once
    // the queue is below its size.
    void Flush() {
        if (Pending() <= 0 || fd < 0) {
            if (writeNotifier)
                writeNotifier->setEnabled(false);
            return;
        }
        ssize_t n;
        do
            n = ::send(fd, out.constData() + outPos, size_t(Pending()), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            if (err == EPIPE || err == ECONNRESET) {
                Aborted();
                return;
            }
            const unsigned gen = generation;
            QPointer<QObject> alive(&context);
            DeliverClose(KIT_ECONNABORTED);
            if (alive && gen == generation)
                Aborted();
            return;
        }
        outPos += n;
        if (outPos >= out.size()) {
            out.clear();
            outPos = 0;
            writeNotifier->setEnabled(false);
        }
        if (n > 0 && wantWrite && Pending() < kSendBufferSize) {
            wantWrite = false;
            Up(FD_WRITE, 0);
        }
    }

    // The connection ended from the other side: what was read stays to be received.
    void PeerGone() {
        CloseSocket();
        out.clear();
        outPos = 0;
        peerClosed = true;
        if (Available() > 0)
            PostRead();
        else
            PostClose();
    }

    // A write found the connection broken: nothing read and not yet received is kept.
    void Aborted() {
        in.clear();
        inPos = 0;
        PeerGone();
    }

    int Send(const void* buf, int len) {
        if (!created || !connected || peerClosed) {
            CAsyncSocketEx::SetLastError(created && peerClosed ? KIT_ECONNRESET : KIT_ENOTCONN);
            return -1;
        }
        const qsizetype room = kSendBufferSize - Pending();
        if (room <= 0 || len <= 0) {
            if (len <= 0)
                return 0;
            wantWrite = true;
            CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
            return -1;
        }
        const qsizetype n = std::min<qsizetype>(len, room);
        if (outPos > 0) {
            out.remove(0, outPos);
            outPos = 0;
        }
        out.append(static_cast<const char*>(buf), n);
        // Written from the event loop, as the kernel takes it.
        if (writeNotifier)
            writeNotifier->setEnabled(true);
        if (n < len)
            wantWrite = true;
        return int(n);
    }

    int Receive(void* buf, int len) {
        if (!created || (!connected && !peerClosed)) {
            CAsyncSocketEx::SetLastError(KIT_ENOTCONN);
            return -1;
        }
        if (Available() <= 0) {
            if (peerClosed)
                return 0;
            CAsyncSocketEx::SetLastError(KIT_EWOULDBLOCK);
            return -1;
        }
        if (len < 0) {
            CAsyncSocketEx::SetLastError(KIT_ECONNRESET);
            return -1;
        }
        const qsizetype n = std::min<qsizetype>(len, Available());
        memcpy(buf, in.constData() + inPos, size_t(n));
        inPos += n;
        if (inPos >= in.size()) {
            in.clear();
            inPos = 0;
        }
        if (Available() > 0)
            PostRead();
        else if (peerClosed)
            PostClose();
        return int(n);
    }

    // Connected, nothing unread here or in the kernel, and no close from the peer seen.
    bool IdleAndOpen() const {
        if (fd < 0 || !connected || peerClosed || Available() > 0)
            return false;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    CAsyncSocketEx* q;
    QObject context;
    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    QTimer* connectTimer = nullptr;
    std::shared_ptr<Lookup> lookup;
    std::vector<uint32_t> addresses; // still to try, in order
    sockaddr_in peer{};
    uint16_t peerPort = 0;
    int lastConnectError = KIT_ECONNREFUSED;
    QByteArray in; // read from the network, not yet received from inPos on
    qsizetype inPos = 0;
    QByteArray out; // for the network, not yet sent from outPos on
    qsizetype outPos = 0;
    unsigned generation = 0;
    bool created = false;
    bool connecting = false;
    bool connected = false;
    bool peerClosed = false;
    bool closeDelivered = false;
    bool wantWrite = false;
    bool readPosted = false;
    bool inReadEvent = false;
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
    // Replaces the network end first, so that OnAttach finds the socket created. Layer states are
    // set directly here, without a state callback.
    d->Create();
    for (auto* layer : m_layers) {
        layer->m_state = LAYER_UNCONNECTED;
        layer->OnAttach();
    }
    return true;
}

QThread* CAsyncSocketEx::Thread() const { return d->context.thread(); }

bool CAsyncSocketEx::IsIdleAndOpen() const { return d->IdleAndOpen(); }

bool CAsyncSocketEx::IsCreated() const { return d->created; }

// Layers stack downwards: the first one added is next to the socket, the last one next to the
// network. A layer belongs to one socket at a time and is refused while attached.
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

// Queued, unlike the layers' TriggerEvent, which delivers during the call. Level 0 takes the event
// straight to the socket's own handler, past the layers.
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

// Each layer has to pass the close on; the network end is released only when the call gets below
// the last one.
void CAsyncSocketEx::CloseAt(size_t level) {
    if (level < m_layers.size())
        m_layers[level]->Close();
    else
        d->Release();
}

// The level names the sender, so the receiver is one above it. With two layers the network sends
// from level 2 to m_layers[1], that layer from level 1 to m_layers[0], and that one from level 0
// to the socket. A level beyond the layers, possible when they were removed after an event was
// posted, is ignored.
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

// A failed connect leaves the state as it is and only passes the error up.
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

// The new state is stored before the callback, so a handler that asks the layer sees it. Setting
// the same state again reports nothing.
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
