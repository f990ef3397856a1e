#include "transport/ServerSocket.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
// Decimal digits between optional blanks; false for anything else or a value too large to be a body.
bool ParseLength(const QByteArray& text, qint64* value) {
    const QByteArray t = text.trimmed();
    // Fifteen digits stay far below the 64-bit limit, so the multiplication below cannot overflow.
    if (t.isEmpty() || t.size() > 15)
        return false;
    qint64 v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// More hexadecimal digits than a 64-bit size holds (libcurl refuses them too).
constexpr int kMaxChunkSizeDigits = 16;

// Leading hexadecimal digits after optional blanks, as text; anything after them is ignored.
QByteArray ChunkSizeDigits(const char* p, const char* end) {
    // For the size line "1A;name=x" the result is "1A". An empty result means that the line does
    // not start with a size.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* first = p;
    while (p < end && HexDigit(*p) >= 0)
        ++p;
    return QByteArray(first, p - first);
}

// The size the digits give, or kMaxResponseBytes + 1 for any larger one (no overflow).
qint64 ChunkSize(const QByteArray& digits) {
    qint64 v = 0;
    for (char c : digits) {
        // "1A" gives 1, then 1 * 16 + 10 = 26. The limit is tested after each digit, so v is never
        // above it when it is multiplied again.
        v = v * 16 + HexDigit(c);
        if (v > kMaxResponseBytes)
            return kMaxResponseBytes + 1;
    }
    return v;
}

// An interim answer (1xx) that comes before the final one; 101 would switch protocols.
bool IsInterim(const QString& status) {
    // Because 101 is excluded here, it counts as a final status and is then refused like any other
    // code that is not 200.
    return status.size() == 3 && status.startsWith(QLatin1Char('1')) && status != QLatin1String("101");
}

// Bytes no header value may hold (a bare CR or LF, NUL, other controls).
bool HasControl(const QByteArray& value) {
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f; });
}

// The three-digit code of a status line "HTTP/x.y ddd reason" (the reason may be empty).
QString StatusCode(const QByteArray& line) {
    const QString unknown = QStringLiteral("(unable to determine status)");
    const qsizetype space = line.indexOf(' ');
    // "HTTP/" takes indexes 0 to 4, so a space at 5 or before leaves no version. In "HTTP/1.1 200
    // OK" the space is at 8, the code at 9 to 11, and index 12 must be a space or the end of the
    // line; "2000" is therefore rejected.
    if (space <= 5 || !line.startsWith("HTTP/"))
        return unknown;
    const QByteArray code = line.mid(space + 1, 3);
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return unknown;
    const qsizetype after = space + 4;
    if (after < line.size() && line.at(after) != ' ')
        return unknown;
    return QString::fromLatin1(code);
}

QString Unix(const QByteArray& headers) {
    QByteArray t = headers;
    t.replace("\r\n", "\n");
    return QString::fromUtf8(t);
}
} // namespace

bool IsServiceContentType(const QByteArray& type) { return type == "text/xml"; }

CServerSocket::CServerSocket(QString* result)
    : m_result(result), m_connectTimer(std::make_unique<QTimer>()), m_idleTimer(std::make_unique<QTimer>()),
      m_overallTimer(std::make_unique<QTimer>()) {
    for (QTimer* t : {m_connectTimer.get(), m_idleTimer.get(), m_overallTimer.get()})
        t->setSingleShot(true);
    m_connectTimer->callOnTimeout([this] { TimedOut(m_limits.ConnectTimeoutText()); });
    m_idleTimer->callOnTimeout([this] { TimedOut(m_limits.IdleTimeoutText()); });
    m_overallTimer->callOnTimeout([this] { TimedOut(m_limits.OverallTimeoutText()); });
}

CServerSocket::~CServerSocket() {
    StopTimers();
    // Set before the layers go, so that a close event arriving meanwhile finds STATE_IDLE. Actions
    // still pending are not completed here.
    m_state = STATE_IDLE;
    RemoveAllLayers();
}

bool CServerSocket::Reusable() const {
    // ReadDone starts m_idleSince when a response is complete, so the age measured is the time
    // since the last finished exchange.
    return KeepAlive() && m_idleSince.isValid() && m_idleSince.elapsed() < kMaxKeptIdleMs && IsIdleAndOpen();
}

void CServerSocket::BeginExchange(const CExchangeLimits& limits) {
    m_limits = limits;
    // This timer spans connecting, sending and reading together; it is not restarted by progress,
    // unlike the idle timer. ReadDone and Close stop it.
    m_overallTimer->start(m_limits.overallMs);
}

void CServerSocket::StopTimers() {
    m_connectTimer->stop();
    m_idleTimer->stop();
    m_overallTimer->stop();
}

void CServerSocket::TimedOut(const QString& text) {
    QTRACE("CServerSocket::TimedOut: state %d\n", m_state);
    // With no step pending there is nobody to tell. This covers a connect timer still running
    // after Connect returned false, which must not add a second reason.
    if (!connectAction && !sendAction && !readAction)
        return;
    Fail(text);
}

void CServerSocket::AddResult(const QString& text) {
    QTRACE("CServerSocket::AddResult: %s\n", qUtf8Printable(text));
    if (!m_result)
        return;
    // Each reason ends with a line feed, and an empty text adds nothing at all. Other methods test
    // the result for emptiness to see whether a more exact reason was already given.
    m_result->append(text);
    if (!text.isEmpty())
        m_result->append(QLatin1Char('\n'));
}

void CServerSocket::RecordStatus(const QString& status) { AddStatusCode(status); }

void CServerSocket::EndAction(CAsyncAction*& slot, bool ok) {
    CAsyncAction* action = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Emptying the slot before completing means that an action is completed once even if
        // several events report the same end, and that the completion can put a new action into
        // the same slot. A call on an empty slot does nothing.
        action = slot;
        slot = nullptr;
    }
    // Completed outside the lock: a completion may run the owner's next step at once.
    if (action)
        action->Complete(ok);
}

bool CServerSocket::Connect(CAsyncAction* action, const QString& host, int port) {
    // A connect already pending keeps its action: a second one would leave it never completed.
    if (m_state > STATE_CONNECTING || connectAction)
        return false;
    QTRACE("CServerSocket::Connect: %s\n", qUtf8Printable(host));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        connectAction = action;
        m_state = STATE_CONNECTING;
    }
    m_connectTimer->start(m_limits.connectMs);
    const bool ok = CAsyncSocketEx::Connect(host, unsigned(port));
    QTRACE("CServerSocket::Connect: OK: %d\n", int(ok));
    if (!ok && CAsyncSocketEx::GetLastError() != KIT_EWOULDBLOCK) {
        AddResult(LoadString(IDS_PROXY_NOT_CONNECTED));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            connectAction = nullptr;
        }
        m_state = STATE_IDLE;
        return false;
    }
    return true;
}

void CServerSocket::OnConnect(int error) {
    m_errStatus = error;
    QTRACE("CServerSocket::OnConnect: %d\n", error);
    m_connectTimer->stop();
    if (error != 0) {
        if (error == KIT_ETIMEDOUT)
            QTRACE("CServerSocket::OnConnect: timeout\n");
        else if (m_result && m_result->isEmpty())
            AddResult(LoadString(IDS_CANNOT_CONNECT_SERVER));
        Close();
    } else if (m_state != STATE_CONNECTING) {
        QTRACE(" (ignored - not connecting)\n");
        return;
    } else {
        m_state = STATE_CONNECTED;
    }
    QTRACE("CServerSocket::OnConnect: ending connect action\n");
    EndAction(connectAction, m_state == STATE_CONNECTED);
}

int CServerSocket::Send(CAsyncAction* action, const QByteArray& text) {
    // A return of -1 means the action was not taken and will not be completed. In all other cases
    // the outcome comes through the action, and the return value only tells how many bytes went
    // out at once.
    if (m_state < STATE_CONNECTED)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sendAction = action;
        m_state = STATE_SENDING;
        m_sendBuf = text;
        m_sent = 0;
    }
    m_requestWritten = m_answerBegun = false;
    m_idleTimer->start(m_limits.idleMs);
    QTRACE("CServerSocket::Send: toSend: %d\n", int(m_sendBuf.size()));
    const int n = CAsyncSocketEx::Send(m_sendBuf.constData(), int(m_sendBuf.size()));
    QTRACE("CServerSocket::Send: sent: %d\n", n);
    if (n < 0) {
        m_errStatus = CAsyncSocketEx::GetLastError();
        // When the socket would block, nothing is lost: m_sent stays 0 and the next send event
        // starts from there.
        if (m_errStatus != KIT_EWOULDBLOCK)
            OnSend(m_errStatus);
        return 0;
    }
    m_sent += n;
    // If the kit took everything, OnSend finishes the step right here, so the action may complete
    // before Send returns.
    if (m_sent >= m_sendBuf.size())
        OnSend(0);
    return n;
}

void CServerSocket::OnSend(int error) {
    m_errStatus = error;
    QTRACE("CServerSocket::OnSend: %d\n", error);
    const auto failed = [this](int err) {
        AddResult(FormatString(IDS_CANNOT_SEND_REQUEST, KitErrorText(err)));
        Close();
        EndAction(sendAction, false);
    };
    if (error != 0) {
        failed(error);
        return;
    }
    if (m_state != STATE_SENDING) {
        QTRACE(" (ignored - not sending)\n");
        return;
    }
    if (m_sent < m_sendBuf.size()) {
        const int n = CAsyncSocketEx::Send(m_sendBuf.constData() + m_sent, int(m_sendBuf.size() - m_sent));
        QTRACE("CServerSocket::OnSend: sent: %d\n", n);
        if (n < 0) {
            m_errStatus = CAsyncSocketEx::GetLastError();
            if (m_errStatus == KIT_EWOULDBLOCK) {
                QTRACE(" (would block)\n");
                return;
            }
            QTRACE(" (error %d)\n", m_errStatus);
            failed(m_errStatus);
            return;
        }
        QTRACE(" (ok)\n");
        m_idleTimer->start(m_limits.idleMs);
        m_sent += n;
        if (m_sent < m_sendBuf.size())
            return;
    }
    m_state = STATE_SENT;
    m_requestWritten = true;
    EndAction(sendAction, true);
}

bool CServerSocket::Read(CAsyncAction* action, QByteArray* destination) {
    if (m_state < STATE_CONNECTED)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        readAction = action;
        m_state = STATE_READING;
    }
    m_readResult = destination;
    if (m_readResult)
        m_readResult->clear();
    m_readBuf.clear();
    m_status.clear();
    m_transfer = TRANSFER_UNKNOWN;
    // -1 marks a position or length as not yet known. ProcessText and ProcessChunk rely on it to
    // tell whether they have found the start of the body or a chunk's size.
    m_length = m_dataStart = m_scanPos = -1;
    m_keepAlive = false;
    m_headerScan = 0;
    m_received = 0;
    m_contentType.clear();
    m_cookie.clear();
    m_idleTimer->start(m_limits.idleMs);
    // Bytes may have arrived before the state was STATE_READING, when OnReceive ignores its event,
    // so one read is made without waiting. It may already end the step, and the method still
    // returns true.
    ReadSome();
    return true;
}

void CServerSocket::OnReceive(int error) {
    m_errStatus = error;
    QTRACE("CServerSocket::OnReceive: m_errStatus: %d\n", error);
    if (error != 0) {
        Close();
        AddResult(LoadString(IDS_CONNECTION_CLOSED));
        EndAction(readAction, false);
    } else if (m_state == STATE_READING) {
        ReadSome();
    } else {
        QTRACE(" (ignored)\n");
    }
}

void CServerSocket::ReadSome() {
    char buf[4096];
    const int n = Receive(buf, 4095);
    QTRACE("CServerSocket::ReadSome: received: %d\n", n);
    if (n <= 0) {
        m_errStatus = CAsyncSocketEx::GetLastError();
        if (n == 0)
            FailReading(ClosedEarlyText());
        else if (m_errStatus != KIT_EWOULDBLOCK)
            FailReading(KitErrorText(m_errStatus));
        return;
    }
    m_idleTimer->start(m_limits.idleMs);
    m_answerBegun = true;
    // No part of an answer holds a NUL (the body is XML): one is a broken answer, not the end of the text.
    if (memchr(buf, 0, size_t(n))) {
        QTRACE("CServerSocket::ReadSome: NUL byte in the answer\n");
        FailReading(LoadString(IDS_ANSWER_HOLDS_NUL));
        return;
    }
    m_readBuf.append(buf, n);
    m_received += n;
    if (m_received > kMaxResponseBytes) {
        QTRACE("CServerSocket::ReadSome: response too large\n");
        FailReading(FormatString(IDS_ANSWER_TOO_LARGE, QString::number(kMaxResponseBytes)));
        return;
    }
    QTRACE("CServerSocket::ReadSome: m_readBuf: %d\n", int(m_readBuf.size()));

    while (m_status.isEmpty()) {
        const qsizetype eol = m_readBuf.indexOf("\r\n");
        if (eol < 0)
            return;
        const QString status = StatusCode(m_readBuf.left(eol));
        if (IsInterim(status)) {
            // Skipped whole, header lines included; the final answer follows.
            const qsizetype end = m_readBuf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QTRACE("CServerSocket::ReadSome: interim status %s skipped\n", qUtf8Printable(status));
            m_readBuf.remove(0, end + 4);
            m_headerScan = 0;
            continue;
        }
        m_status = status;
        RecordStatus(m_status);
        QTRACE("CServerSocket::ReadSome: HTTP status: %s\n", qUtf8Printable(m_status));
        if (m_status != QLatin1String("200")) {
            Fail(FormatString(IDS_REQUEST_FAILED_STATUS, m_status));
            return;
        }
    }

    // The header block is read to its end before anything is decided from it.
    if (m_transfer == TRANSFER_UNKNOWN) {
        const qsizetype headersEnd = m_readBuf.indexOf("\r\n\r\n", m_headerScan);
        if (headersEnd < 0) {
            m_headerScan = std::max<qsizetype>(0, m_readBuf.size() - 3);
            return;
        }
        ReadHeaders(m_readBuf.left(headersEnd + 2));
        if (m_transfer == TRANSFER_UNKNOWN) {
            Fail(IDS_TRANSFER_ENCODING_UNKNOWN);
            return;
        }
    }

    if (m_transfer == TRANSFER_LENGTH)
        ProcessText();
    else
        while (m_state == STATE_READING && ProcessChunk()) {
        }
}

QString CServerSocket::ClosedEarlyText() const {
    return LoadString(m_received == 0 ? IDS_CLOSED_BEFORE_ANSWER : IDS_CLOSED_DURING_ANSWER);
}

void CServerSocket::FailReading(const QString& reason) { Fail(FormatString(IDS_CANNOT_READ_RESPONSE, reason)); }

void CServerSocket::ReadHeaders(const QByteArray& block) {
    const QList<QByteArray> lines = block.split('\n');
    const bool http10 = block.startsWith("HTTP/1.0");
    m_keepAlive = !http10;
    bool chunked = false;
    bool sized = false;
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            // Chunked when it is the last coding applied.
            const QList<QByteArray> codings = value.toLower().split(',');
            chunked = codings.last().trimmed() == "chunked";
        } else if (name == "content-length") {
            if (!sized && ParseLength(value, &length))
                sized = true;
        } else if (name == "connection") {
            const QByteArray v = value.toLower();
            if (v.contains("close"))
                m_keepAlive = false;
            else if (v.contains("keep-alive"))
                m_keepAlive = true;
        } else if (name == "content-type") {
            m_contentType = value; // the last one counts, as in libcurl
        } else if (name == "set-cookie" && m_cookie.isEmpty()) {
            // A cookie larger than browsers keep is not kept either (nor sent back).
            if (value.size() > kMaxCookieBytes) {
                QTRACE("cookie of %d bytes ignored\n", int(value.size()));
                continue;
            }
            // A bare CR (or any control) would split the Cookie line of the next request.
            if (HasControl(value)) {
                QTRACE("cookie with a control character ignored\n");
                continue;
            }
            QByteArray cookie = value;
            const qsizetype semi = cookie.indexOf(';');
            if (semi >= 0)
                cookie.truncate(semi);
            m_cookie = QString::fromLatin1(cookie.trimmed());
            QTRACE("cookie found: %s\n", qUtf8Printable(m_cookie));
        }
    }
    if (chunked) {
        m_transfer = TRANSFER_CHUNKED;
    } else if (sized) {
        m_length = length;
        m_transfer = TRANSFER_LENGTH;
    }
}

void CServerSocket::ProcessText() {
    if (m_dataStart < 0) {
        const qsizetype end = m_readBuf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QLOG(LOG_INFO, "Response headers:\n%s\n", qUtf8Printable(Unix(m_readBuf.left(end))));
        m_dataStart = end + 4;
    }
    // The body is delivered in one piece: with m_dataStart 120 and m_length 50, nothing is copied
    // before 170 bytes are held. Bytes beyond the length are left out.
    if (m_readBuf.size() - m_dataStart < m_length)
        return;
    if (m_readResult)
        m_readResult->append(m_readBuf.mid(m_dataStart, m_length));
    QTRACE("CServerSocket::ProcessText: m_readResult: %d\n", m_readResult ? int(m_readResult->size()) : 0);
    ReadDone();
}

bool CServerSocket::ProcessChunk() {
    if (m_length < 0) {
        if (m_scanPos < 0) {
            const qsizetype end = m_readBuf.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            m_scanPos = end + 4;
        }
        if (m_scanPos > m_readBuf.size())
            return false;
        const qsizetype eol = m_readBuf.indexOf("\r\n", m_scanPos);
        if (eol < 0)
            return false;
        const QByteArray digits = ChunkSizeDigits(m_readBuf.constData() + m_scanPos, m_readBuf.constData() + eol);
        if (digits.isEmpty()) {
            FailReading(LoadString(IDS_CHUNK_SIZE_NOT_HEX));
            return false;
        }
        // A size beyond what the reader takes is refused now, not waited for.
        if (digits.size() > kMaxChunkSizeDigits || ChunkSize(digits) > kMaxResponseBytes) {
            FailReading(FormatString(IDS_CHUNK_TOO_LARGE, QString::fromLatin1(digits)));
            return false;
        }
        m_length = ChunkSize(digits);
        m_dataStart = eol + 2;
        QTRACE("length: %d, chunk-start: %d\n", int(m_length), int(m_dataStart));
    }
    const qint64 available = m_readBuf.size() - m_dataStart;
    if (m_length == 0) {
        // The last chunk: the body ends with the empty line after any trailer lines.
        if (available < 2)
            return false;
        if (!m_readBuf.mid(m_dataStart, 2).startsWith("\r\n") && m_readBuf.indexOf("\r\n\r\n", m_dataStart) < 0)
            return false;
        ReadDone();
        return false;
    }
    // The data must be followed by its line end; anything else there is a broken frame.
    if (available > m_length && m_readBuf.at(m_dataStart + m_length) != '\r') {
        FailReading(LoadString(IDS_CHUNK_WITHOUT_LINE_END));
        return false;
    }
    if (available < m_length + 2)
        return false;
    if (m_readBuf.at(m_dataStart + m_length + 1) != '\n') {
        FailReading(LoadString(IDS_CHUNK_WITHOUT_LINE_END));
        return false;
    }
    if (m_readResult)
        m_readResult->append(m_readBuf.mid(m_dataStart, m_length));
    QTRACE("CServerSocket::ProcessChunk: m_readResult: %d\n", m_readResult ? int(m_readResult->size()) : 0);
    m_scanPos = m_dataStart + m_length + 2;
    m_length = m_dataStart = -1;
    return true;
}

void CServerSocket::ReadDone() {
    // The service answers XML only; the other path takes the same type, compared the same way.
    if (!IsServiceContentType(m_contentType)) {
        if (m_readResult)
            m_readResult->clear();
        Fail(FormatString(IDS_UNEXPECTED_CONTENT_TYPE, QString::fromLatin1(m_contentType.constData())));
        return;
    }
    // The response is complete: whatever arrives after it must not be read into the body again.
    m_state = STATE_CONNECTED;
    m_idleSince.start();
    m_idleTimer->stop();
    m_overallTimer->stop();
    EndAction(readAction, true);
}

void CServerSocket::Close() {
    // The state goes first, so that a close event raised while closing finds STATE_IDLE and
    // returns early. Close completes no action; its callers do that afterwards.
    m_state = STATE_IDLE;
    StopTimers();
    CAsyncSocketEx::Close();
}

void CServerSocket::OnClose(int error) {
    m_errStatus = error;
    const int was = m_state;
    QTRACE("CServerSocket::OnClose: %d\n", error);
    if (error != 0) {
        AddResult(LoadString(IDS_CONNECTION_CLOSED));
        Close();
    }
    if (was == STATE_IDLE)
        return;
    if (!connectAction && !sendAction && !readAction) {
        // A kept connection closed by the service or the proxy between exchanges.
        QTRACE("CServerSocket::OnClose: the kept connection was closed\n");
        Close();
        return;
    }
    bool ok = !m_aborting && error == 0;
    if (ok && was == STATE_READING && readAction) {
        // The peer closed before the response was complete: what arrived is not a response.
        AddResult(FormatString(IDS_CANNOT_READ_RESPONSE, ClosedEarlyText()));
        Close();
        ok = false;
    }
    EndAction(readAction, ok);
    EndAction(sendAction, ok);
    EndAction(connectAction, ok);
}

void CServerSocket::Fail(const QString& text) {
    // The reason is stored before any action completes, since the owner may read the text in its
    // completion. Slots without an action are passed over.
    AddResult(text);
    Close();
    EndAction(readAction, false);
    EndAction(sendAction, false);
    QTRACE("CServerSocket::Fail: ending connect action\n");
    EndAction(connectAction, false);
}

void CServerSocket::Fail(int stringId) { Fail(LoadString(stringId)); }

int CServerSocket::OnLayerCallback(const CAsyncSocketExLayer* layer, int type, int param1, intptr_t param2) {
    QTRACE("CServerSocket::OnLayerCallback: nType: %d, nParam1: %d, nParam2: %d\n", type, param1, int(param2));
    const bool isProxy = layer == &proxyLayer;
    const bool isSsl = layer == &sslLayer;
    if (type == LAYERCALLBACK_STATECHANGE) {
        const int id = isProxy ? IDS_PROXY_LAYER_STATE : isSsl ? IDS_SSL_LAYER_STATE : IDS_LAYER_STATE;
        const QString text =
            FormatString(id, QLatin1String(LayerStateName(int(param2))), QLatin1String(LayerStateName(param1)));
        QTRACE("%s\n", qUtf8Printable(text));
        if (isSsl && param1 == LAYER_ABORTED) {
            if (m_result && m_result->isEmpty())
                AddResult(FormatString(IDS_CANNOT_CONNECT, QStringLiteral("SSL connection failed")));
            m_aborting = true;
            TriggerEvent(FD_CLOSE);
        } else if (isProxy && param1 == LAYER_CLOSED) {
            QTRACE("Triggering FD_READ, m_state: %d, m_aborting: %d\n", m_state, int(m_aborting));
            TriggerEvent(FD_READ);
        }
    } else if (type == LAYERCALLBACK_LAYERSPECIFIC) {
        if (isProxy) {
            switch (param1) {
            case PROXYERROR_NOCONN: AddResult(LoadString(IDS_PROXY_NO_CONNECTION)); break;
            case PROXYERROR_REQUESTFAILED:
                AddResult(LoadString(IDS_PROXY_REQUEST_FAILED));
                if (param2)
                    AddResult(QString::fromUtf8(reinterpret_cast<const char*>(param2)));
                break;
            case PROXYERROR_AUTHTYPEUNKNOWN: AddResult(LoadString(IDS_PROXY_AUTH_TYPE_UNKNOWN)); break;
            case PROXYERROR_AUTHFAILED: AddResult(LoadString(IDS_PROXY_AUTH_FAILED)); break;
            case PROXYERROR_AUTHNOLOGON: AddResult(LoadString(IDS_PROXY_AUTH_NOT_GIVEN)); break;
            case PROXYERROR_CANTRESOLVEHOST: AddResult(LoadString(IDS_PROXY_HOST_NOT_RESOLVED)); break;
            default: AddResult(LoadString(IDS_PROXY_UNKNOWN_ERROR)); break;
            }
        } else if (isSsl) {
            if (param1 == SSLLAYER_INFO && param2 == SSLLAYER_INFO_ESTABLISHED) {
                TriggerEvent(FD_CONNECT);
            } else if (param1 == SSLLAYER_FAILURE) {
                switch (param2) {
                case SSLLAYER_FAILURE_UNKNOWN: AddResult(LoadString(IDS_SSL_LAYER_FAILED)); break;
                case SSLLAYER_FAILURE_ESTABLISH:
                case SSLLAYER_FAILURE_LOADDLLS: AddResult(LoadString(IDS_SSL_NOT_ESTABLISHED)); break;
                case SSLLAYER_FAILURE_INITSSL: AddResult(LoadString(IDS_SOCKS5_OVER_SSL)); break;
                case SSLLAYER_FAILURE_VERIFYCERT: {
                    const QString reason = sslLayer.CertificateFailureText();
                    AddResult(reason.isEmpty() ? LoadString(IDS_SSL_NO_CERTIFICATE)
                                               : FormatString(IDS_CERTIFICATE_REFUSED, reason));
                    break;
                }
                default: break;
                }
            } else if ((param1 == SSLLAYER_VERBOSE_WARNING || param1 == SSLLAYER_VERBOSE_INFO) && param2) {
                QTRACE("%s\n", reinterpret_cast<const char*>(param2));
            }
        }
    }
    return 1;
}
