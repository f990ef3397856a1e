#pragma once
#include <QByteArray>
#include <QString>

#include "kit/AsyncSocketEx.h"

// Proxy types of the proxy layer (only SOCKS 5 is spoken).
enum ProxyType : int {
    PROXYTYPE_NOPROXY = 0,
    PROXYTYPE_SOCKS4 = 1,
    PROXYTYPE_SOCKS4A = 2,
    PROXYTYPE_SOCKS5 = 3,
    PROXYTYPE_HTTP11 = 4,
};

// Reports of the proxy layer (layer callback type 1, param1); each is followed by a
// connect event carrying an error.
enum ProxyError : int {
    PROXYERROR_NOCONN = 1, // cannot connect to the proxy
    PROXYERROR_REQUESTFAILED = 2, // param2: the reply text (const char*) or null
    PROXYERROR_AUTHTYPEUNKNOWN = 4, // no offered method was accepted
    PROXYERROR_AUTHFAILED = 5, // the proxy refused the user name and password
    PROXYERROR_AUTHNOLOGON = 6, // the proxy wants a log-on and none was given
    PROXYERROR_CANTRESOLVEHOST = 7, // the proxy's host name cannot be resolved
    PROXYERROR_PROTOCOL = 8, // the proxy's answer breaks the protocol
};

// SOCKS 5 client layer (RFC 1928) with the user name and password method (RFC 1929).
// A connect through this layer connects to the proxy, negotiates, asks the proxy to
// connect to the requested host and port, and reports the connect event only then.
class CAsyncProxySocketLayer : public CAsyncSocketExLayer {
public:
    CAsyncProxySocketLayer();
    ~CAsyncProxySocketLayer() override;

    // Only PROXYTYPE_SOCKS5 is supported; false for anything else.
    bool SetProxy(int type, const QString& host, unsigned port);
    bool SetProxy(int type, const QString& host, unsigned port, const QString& user, const QString& password);
    int GetProxyType() const { return m_type; }

protected:
    bool Connect(const QString& host, unsigned port) override;
    int Send(const void* buf, int len) override;
    int Receive(void* buf, int len) override;
    void Close() override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    enum Phase { IDLE, CONNECTING, GREETING, AUTHENTICATING, REQUESTING, READY, FAILED };
    void Fail(int proxyError, int socketError, const char* text = nullptr);
    void SendHandshake(const QByteArray& bytes);
    void FlushOut();
    void ProcessReply();
    void SendConnectRequest();

    int m_type = PROXYTYPE_NOPROXY;
    QString m_proxyHost;
    unsigned m_proxyPort = 0;
    QByteArray m_user;
    QByteArray m_password;
    bool m_useLogon = false;

    QString m_targetHost;
    unsigned m_targetPort = 0;
    Phase m_phase = IDLE;
    QByteArray m_in; // handshake bytes received, and data that followed the last reply
    QByteArray m_out; // handshake bytes not yet taken by the network
};
