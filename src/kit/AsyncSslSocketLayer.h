#pragma once
#include <QByteArray>
#include <QString>

#include <string>

#include "kit/AsyncSocketEx.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct x509_store_st X509_STORE;

// The certificates this program trusts: the system's CA store plus the file named by the
// setting `ExtraCAFile` (when set), loaded once per setting value and shared. The caller owns
// one reference (X509_STORE_free). None when the extra file cannot be loaded (*warning says why).
X509_STORE* AcquireTrustStore(QString* warning);

// Reports of the TLS layer (layer callback type 1): param1 is the kind, param2 the detail.
enum SslLayerReport : int {
    SSLLAYER_INFO = 0, // param2 SSLLAYER_INFO_ESTABLISHED
    SSLLAYER_FAILURE = 1, // param2 one of the failure codes below
    SSLLAYER_VERBOSE_WARNING = 3, // param2 a const char* text
    SSLLAYER_VERBOSE_INFO = 4, // param2 a const char* text
};
enum : int { SSLLAYER_INFO_ESTABLISHED = 0 };
enum SslLayerFailure : int {
    SSLLAYER_FAILURE_UNKNOWN = 0,
    SSLLAYER_FAILURE_ESTABLISH = 1,
    SSLLAYER_FAILURE_LOADDLLS = 2,
    SSLLAYER_FAILURE_INITSSL = 4,
    SSLLAYER_FAILURE_VERIFYCERT = 8,
};

// TLS client layer on OpenSSL memory BIOs. The handshake starts when the connection below is up;
// the peer's chain is checked against the system's CA store (plus the file named by the setting
// `ExtraCAFile`, when set) and its name against the host given to Connect. The layer reports the
// established connection (it does not pass the connect event of the layer below upwards); a
// failed handshake is reported and the layer goes to the state "aborted".
class CAsyncSslSocketLayer : public CAsyncSocketExLayer {
public:
    CAsyncSslSocketLayer();
    ~CAsyncSslSocketLayer() override;

    // Prepares the client side; false when OpenSSL cannot be set up (reported once the connection is up).
    bool InitSSLConnection(bool clientMode);
    bool IsEstablished() const { return m_established; }
    // The connection resumed an earlier session of the same host and port (no full handshake).
    bool IsResumed() const { return m_resumed; }
    // Why the peer's certificate was refused (the verification's own words), after a
    // certificate failure was reported; empty otherwise.
    QString CertificateFailureText() const { return m_certificateFailure; }
    // Drops the cached context, so that the next connection reads `ExtraCAFile` again.
    static void ResetContextCache();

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
    void DoHandshake();
    void HandshakeFailed();
    void Abort();
    void PullFromNetwork();
    void DecryptAll();
    void FlushNetwork();
    void DeliverCloseUp(int error);
    void FreeSsl();

    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_netIn = nullptr; // bytes from the network, read by OpenSSL
    BIO* m_netOut = nullptr; // bytes from OpenSSL, for the network
    bool m_initFailed = false;
    QString m_host;
    QString m_certificateFailure;
    std::string m_sessionKey; // "host:port" of the connection's session
    bool m_resumed = false;
    bool m_handshaking = false;
    bool m_established = false;
    bool m_aborted = false;
    bool m_peerClosed = false;
    bool m_closeDelivered = false;
    bool m_wantSendUp = false;
    int m_closeError = 0;
    QByteArray m_plain; // decrypted, waiting for Receive
    QByteArray m_pending; // encrypted, waiting for the network
};
