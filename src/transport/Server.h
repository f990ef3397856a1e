#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/AsyncAction.h"
#include "protocol/OrvelXml.h"
#include "transport/ServerAddr.h"

class CConnectionPool;
class CConnectionSettings;
class CServerSocket;
struct CCurlRoot;
struct CCurlConnection;
struct CCurlRequest;

// Carries one request document to the service and its response back, then completes the
// caller's action: through libcurl on a worker thread (direct, system settings, HTTP proxy,
// SOCKS 4) or through the socket kit on the user-interface thread (SOCKS 5). The exchange is
// a chain of three steps, each an action of this object:
//   0 connection opened, 1 request sent and status accepted, 2 body read (libcurl);
//   3 socket connected, 4 request sent, 5 response read (own socket).
class CServer : public CAsyncActionOwner {
public:
    CServer();
    ~CServer() override;
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Starts one exchange on the user-interface thread and takes ownership of the request.
    void Send(COrvelXml* request, CAsyncAction* action);
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override;
    // Ends an exchange under way (its action completes with failure).
    void CloseConnections();
    // True from Send until the caller's action has been completed.
    bool IsExchanging() const { return m_action != nullptr; }

    // After the caller's action has completed.
    QString GetErrorText() const;
    bool ResponseReceived() const { return m_responseReceived; }
    bool AuthenticationAccepted() const { return m_authAccepted; }
    bool ChildHasStatus(const QString& name, const QString& code) const;
    const CStatusRecord& StatusRecord() const { return m_statusRecord; }
    QString Cookie() const { return m_cookie; }
    int HttpStatus() const { return m_httpStatus; }
    const QByteArray& Body() const { return m_body; }
    // Drops the body and the status tree of the last answer (its flags and error text stay).
    void ReleaseResponse();

private:
    void GetConnection();
    void ConnectSocket();
    void SendRequest(const QString& text, int scheme);
    void ReadResponse();
    bool CheckResponse(COrvelXml* request);
    void EndSend(bool transportOk, bool accepted);
    void SendThread();
    // One platform request (one authentication scheme); false with m_errorText set.
    bool PlatformRequest(const QByteArray& body, int scheme, long* status);
    QByteArray ComposeSocketRequest(const QByteArray& body) const;
    bool OnSendThread() const;
    // A digest of every connection option: a kept connection serves only the same options.
    QByteArray ConnectionKey() const;
    // The proxy password of this exchange when its proxy takes one; false when it
    // could not be read (the exchange has ended).
    bool TakeProxyPassword();
    static constexpr int kProxyPasswordWaitMs = 1500;
    // Sends the request once more on a new connection when the kept one turned out closed.
    bool RetryOnNewConnection();

    // The kept connections of every CServer; held first, so that it outlives this object's handles.
    std::shared_ptr<CConnectionPool> m_pool;
    CServerAddr address;
    std::unique_ptr<CCurlRoot> clientRoot;
    std::unique_ptr<CCurlConnection> connection;
    std::unique_ptr<CCurlRequest> requestFile;
    QByteArray m_body;
    CStatusRecord m_statusRecord;
    QString m_errorText;
    bool m_responseReceived = false;
    bool m_authAccepted = false;
    QString m_cookie;
    QString m_proxyPassword;
    CConnectionSettings* m_settings = nullptr;
    CAsyncAction* m_action = nullptr;
    COrvelXml* m_sendXml = nullptr;
    int m_httpStatus = 0;
    CServerSocket* m_socket = nullptr;
    QString m_socketResult;
    QByteArray m_keptKey; // the connection options of this exchange
    bool m_reused = false; // this exchange runs on a kept socket
    bool m_retried = false;

    // The send thread of the libcurl path (one for this object's life, started by the first
    // exchange on that path), and the flag that aborts its transfer.
    void WorkerLoop();
    // Until the exchange on the send thread has ended.
    void WaitForWorker();
    std::thread m_worker;
    std::mutex m_workLock;
    std::condition_variable m_workWake;
    bool m_workQueued = false;
    bool m_workerQuit = false;
    std::atomic<bool> m_workRunning{false};
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_abort{false};
    std::mutex m_platformLock;
    QElapsedTimer m_exchangeClock; // started by Send: the whole exchange's limit

    friend struct CCurlRequest;
};
