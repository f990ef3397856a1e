#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <mutex>

#include "kit/AsyncProxySocketLayer.h"
#include "kit/AsyncSocketEx.h"
#include "kit/AsyncSslSocketLayer.h"
#include "transport/ExchangeLimits.h"

class QTimer;

class CAsyncAction;

// HTTP/1.1 over the socket kit for one exchange: connect, send the request text, read one
// response (status line, headers, a body sized by "Content-Length" or chunked). Each step
// reports through an action; every problem is a line in the owner's result text.
// The largest response the client takes (the service's answers are a few kilobytes;
// an address book of the service's maximum size stays far below it).
inline constexpr qsizetype kMaxResponseBytes = 16 * 1024 * 1024;
// The largest Set-Cookie value kept (what browsers keep of one cookie).
inline constexpr qsizetype kMaxCookieBytes = 4096;
// A kept connection idle for longer is not used again (a router on the way may have forgotten it).
inline constexpr int kMaxKeptIdleMs = 60000;
// The one content type the service answers with (compared exactly, on either path).
bool IsServiceContentType(const QByteArray& type);

class CServerSocket : public CAsyncSocketEx {
public:
    enum State {
        STATE_IDLE = 0,
        STATE_CONNECTING = 1,
        STATE_CONNECTED = 2,
        STATE_SENDING = 3,
        STATE_SENT = 4,
        STATE_READING = 5
    };
    enum Transfer { TRANSFER_UNKNOWN = 0, TRANSFER_CHUNKED = 1, TRANSFER_LENGTH = 2 };

    // result: the owner's result text (not owned).
    explicit CServerSocket(QString* result);
    ~CServerSocket() override;
    // A kept socket changes owner between exchanges (none while idle).
    void SetResult(QString* result) { m_result = result; }

    // Starts the clock of one exchange on this socket: the whole exchange, the connection and
    // every silence are limited; a limit that runs out fails the pending steps.
    void BeginExchange(const CExchangeLimits& limits);
    // TRUE when the connection is under way or made (the socket then completes the action).
    bool Connect(CAsyncAction* action, const QString& host, int port);
    using CAsyncSocketEx::Connect;
    // Bytes accepted at once (0 when pending or failed), or -1 when not connected.
    int Send(CAsyncAction* action, const QByteArray& text);
    using CAsyncSocketEx::Send;
    // FALSE when not connected; TRUE: the body arrives in *destination and the action completes.
    bool Read(CAsyncAction* action, QByteArray* destination);
    QString GetCookie() const { return m_cookie; }
    // The last response was complete and its server keeps the connection open for another request.
    bool KeepAlive() const { return m_keepAlive && m_state == STATE_CONNECTED; }
    // Kept open after a complete response, idle for less than kMaxKeptIdleMs, and still open now.
    bool Reusable() const;
    // The last exchange failed before the request was completely written and before any of
    // the answer arrived: the service cannot have acted on it.
    bool RequestUndelivered() const { return !m_requestWritten && !m_answerBegun; }
    void Close() override;
    void OnClose(int error) override;
    void AddResult(const QString& text);

    CAsyncProxySocketLayer proxyLayer;
    CAsyncSslSocketLayer sslLayer;

    int State() const { return m_state; }
    QString Status() const { return m_status; }
    int ErrorStatus() const { return m_errStatus; }

protected:
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    int OnLayerCallback(const CAsyncSocketExLayer* layer, int type, int param1, intptr_t param2) override;

    // One receive of at most 4095 bytes, then everything that can be decided on the text so far.
    void ReadSome();
    // Reads the complete header block (status line first): transfer coding, cookie, connection.
    void ReadHeaders(const QByteArray& block);
    void ProcessText();
    bool ProcessChunk();
    void ReadDone();
    // A broken or cut answer: the reading failure with its reason.
    void FailReading(const QString& reason);
    // Why a connection closed while reading: before any of the answer, or part-way.
    QString ClosedEarlyText() const;
    void Fail(const QString& text);
    void Fail(int stringId);
    // Records the status in the status history (a seam for the fuzz target, which skips the settings file).
    virtual void RecordStatus(const QString& status);
    // Completes the action in the slot (if any) and clears the slot, under the lock.
    void EndAction(CAsyncAction*& slot, bool ok);

    QString* m_result;
    int m_errStatus = 0;
    CAsyncAction* connectAction = nullptr;
    CAsyncAction* sendAction = nullptr;
    CAsyncAction* readAction = nullptr;
    std::mutex m_lock;
    int m_state = STATE_IDLE;
    QByteArray m_sendBuf;
    int m_sent = 0;
    QByteArray* m_readResult = nullptr;
    QByteArray m_readBuf;
    QString m_status;
    QString m_cookie;
    int m_transfer = TRANSFER_UNKNOWN;
    qint64 m_length = -1;
    qint64 m_scanPos = -1;
    qsizetype m_headerScan = 0; // where the search for the end of the headers goes on
    qint64 m_received = 0; // bytes of this answer, interim answers included
    QByteArray m_contentType;
    bool m_keepAlive = false;
    bool m_requestWritten = false;
    QElapsedTimer m_idleSince; // since the last response was complete
    bool m_answerBegun = false; // the last response lets the connection serve another request
    qint64 m_dataStart = -1;
    bool m_aborting = false;

private:
    void TimedOut(const QString& text);
    void StopTimers();
    CExchangeLimits m_limits;
    std::unique_ptr<QTimer> m_connectTimer;
    std::unique_ptr<QTimer> m_idleTimer;
    std::unique_ptr<QTimer> m_overallTimer;
};
