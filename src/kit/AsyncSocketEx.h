#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CAsyncSocketExLayer;
class CAsyncSocketExPrivate;

// Error numbers of the kit (the classic socket numbers, so that traces read the same everywhere).
enum KitError : int {
    KIT_NOERROR = 0,
    KIT_EINTR = 10004,
    KIT_EINVAL = 10022,
    KIT_EWOULDBLOCK = 10035,
    KIT_EINPROGRESS = 10036,
    KIT_EMSGSIZE = 10040,
    KIT_ENETDOWN = 10050,
    KIT_ENETUNREACH = 10051,
    KIT_ECONNABORTED = 10053,
    KIT_ECONNRESET = 10054,
    KIT_EISCONN = 10056,
    KIT_ENOTCONN = 10057,
    KIT_ESHUTDOWN = 10058,
    KIT_ETIMEDOUT = 10060,
    KIT_ECONNREFUSED = 10061,
    KIT_EHOSTUNREACH = 10065,
    KIT_HOST_NOT_FOUND = 11001,
};

// The operating system's text for a kit error number.
QString KitErrorText(int error);

// Event bits of the kit.
enum KitEvent : long {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
    FD_ALL_EVENTS = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
};

// Layer states, reported through the layer callback (type 0).
enum LayerState : int {
    LAYER_NOTSOCK = 0,
    LAYER_UNCONNECTED = 1,
    LAYER_CONNECTING = 2,
    LAYER_LISTENING = 3,
    LAYER_CONNECTED = 4,
    LAYER_CLOSED = 5,
    LAYER_ABORTED = 6,
    LAYER_ATTACHED = 7,
};
const char* LayerStateName(int state);

// Layer callback types.
enum LayerCallbackType : int {
    LAYERCALLBACK_STATECHANGE = 0,
    LAYERCALLBACK_LAYERSPECIFIC = 1,
};

// An event-driven TCP socket (IPv4) on the user-interface thread. Operations never block:
// a pending operation fails with KIT_EWOULDBLOCK and its end arrives as an event. Events are
// delivered to the virtual handlers from the event loop of the thread that owns the socket.
// Layers sit between the socket's operations and the network: the first added is nearest to
// the socket, each later one nearer to the network.
class CAsyncSocketEx {
public:
    CAsyncSocketEx();
    virtual ~CAsyncSocketEx();
    CAsyncSocketEx(const CAsyncSocketEx&) = delete;
    CAsyncSocketEx& operator=(const CAsyncSocketEx&) = delete;

    // Local port 0, stream socket, the given events, any local address, IPv4.
    bool Create(unsigned localPort = 0, long events = FD_ALL_EVENTS, const QString& localAddress = QString());
    // Layers are not owned; they must outlive the socket's use of them.
    bool AddLayer(CAsyncSocketExLayer* layer);
    void RemoveAllLayers();

    // FALSE with GetLastError() == KIT_EWOULDBLOCK means the connection is under way.
    virtual bool Connect(const QString& host, unsigned port);
    // Bytes accepted, or -1 with the last error (KIT_EWOULDBLOCK: wait for OnSend).
    virtual int Send(const void* buf, int len);
    // Bytes read, 0 when the peer has closed, -1 with the last error.
    virtual int Receive(void* buf, int len);
    virtual void Close();

    // The last error of the calling thread.
    static int GetLastError();
    static void SetLastError(int error);

    // Delivers FD_READ, FD_CONNECT or FD_CLOSE to this socket's handlers later, from the event loop.
    bool TriggerEvent(long event);

    bool IsCreated() const;
    // Connected, with nothing from the peer waiting and no close from it seen or pending:
    // an idle connection that can carry another request.
    bool IsIdleAndOpen() const;
    // The thread whose event loop delivers this socket's events.
    class QThread* Thread() const;

protected:
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);
    virtual void OnOutOfBandData(int error);
    virtual void OnAccept(int error);
    // Reports of the layers; param2 is a number or, where a layer says so, a const char* text (may be null).
    virtual int OnLayerCallback(const CAsyncSocketExLayer* layer, int type, int param1, intptr_t param2);

private:
    friend class CAsyncSocketExLayer;
    friend class CAsyncSocketExPrivate;
    // Dispatches an event to the handler selected by the event bit.
    void DispatchEvent(long event, int error);
    // Entry points of the layer chain: level 0 is the first layer (or the network when there is none).
    bool ConnectAt(size_t level, const QString& host, unsigned port);
    int SendAt(size_t level, const void* buf, int len);
    int ReceiveAt(size_t level, void* buf, int len);
    void CloseAt(size_t level);
    // An event coming up from below level `level` (the network is below the last layer).
    void EventFrom(size_t level, long event, int error);
    void PostEventFrom(size_t level, long event, int error);

    std::vector<CAsyncSocketExLayer*> m_layers;
    std::unique_ptr<CAsyncSocketExPrivate> d;
};

// One layer of a socket. The default forwards every call downwards and every event upwards.
class CAsyncSocketExLayer {
public:
    CAsyncSocketExLayer();
    virtual ~CAsyncSocketExLayer();
    CAsyncSocketExLayer(const CAsyncSocketExLayer&) = delete;
    CAsyncSocketExLayer& operator=(const CAsyncSocketExLayer&) = delete;

    int GetLayerState() const { return m_state; }
    CAsyncSocketEx* Socket() const { return m_socket; }

protected:
    friend class CAsyncSocketEx;
    // Calls from above.
    virtual bool Connect(const QString& host, unsigned port) { return ConnectNext(host, port); }
    virtual int Send(const void* buf, int len) { return SendNext(buf, len); }
    virtual int Receive(void* buf, int len) { return ReceiveNext(buf, len); }
    virtual void Close();
    // Events from below.
    virtual void OnReceive(int error) { TriggerEvent(FD_READ, error); }
    virtual void OnSend(int error) { TriggerEvent(FD_WRITE, error); }
    virtual void OnConnect(int error);
    virtual void OnClose(int error);
    // Called when the layer is added and when the socket is created.
    virtual void OnAttach() {}

    bool ConnectNext(const QString& host, unsigned port);
    int SendNext(const void* buf, int len);
    int ReceiveNext(void* buf, int len);
    void CloseNext();
    // Passes an event to the layer above (or the socket) now, or from the event loop.
    void TriggerEvent(long event, int error);
    void PostEvent(long event, int error);
    void SetLayerState(int state);
    int DoLayerCallback(int type, int param1, intptr_t param2);

private:
    CAsyncSocketEx* m_socket = nullptr;
    size_t m_level = 0;
    int m_state = LAYER_NOTSOCK;
};
