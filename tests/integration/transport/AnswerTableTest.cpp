/*
 * Feeds scripted HTTP answers to the client and checks what comes of them, once over plain HTTP
 * and once over HTTPS. A test picks a path with UsePath, gives m_service a behaviour and runs
 * Exchange(), then compares the ok flag, the error text and what m_server kept of the answer. The
 * service, both proxies and m_server live through all rounds of a test, so a behaviour has to be
 * set before the exchange that should meet it and stays in force until the next SetBehaviour.
 */
#include "TransportFixture.h"

namespace {

QString Loopback(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// Broken and unusual HTTP answers on both paths: libcurl (direct) and the own socket (through
// dante and through microsocks). Limits are short and a waiting reader would run into them, so
// every failure must come at once and say what was wrong.
class AnswerTable : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    // The limits are in milliseconds and leave room for the 2500 ms bound of the framing test: a
    // reader that waits for more bytes gives up at 3000 and so gives itself away by its time.
    void SetUp() override {
        TransportTest::SetUp();
        ASSERT_TRUE(m_dante.Start()) << m_dante.Error().toStdString();
        ASSERT_TRUE(m_micro.Start()) << m_micro.Error().toStdString();
        StartService(GetParam());
        SetSettingInt(kOptions, "SendTimeout", 3000);
        SetSettingInt(kOptions, "ReceiveTimeout", 3000);
        SetSettingInt(kOptions, "ExchangeTimeout", 6000);
    }
    // 0: libcurl direct, 1: own socket via dante, 2: own socket via microsocks.
    void UsePath(int path) {
        if (path == 0)
            Configure(Mode::Direct, GetParam(), m_service.Port());
        else
            Configure(Mode::Socks5, GetParam(), m_service.Port(),
                      Loopback(path == 1 ? m_dante.Port() : m_micro.Port()));
    }
    static const char* PathName(int path) {
        return path == 0 ? "libcurl" : path == 1 ? "own socket via dante" : "own socket via microsocks";
    }
    // Replaces the whole behaviour of the service, so nothing set in an earlier round carries
    // over. The same pause applies to every piece.
    void Script(const QList<QByteArray>& pieces, int pauseMs = 0) {
        ServiceBehaviour b;
        b.scripted = true;
        for (const QByteArray& piece : pieces)
            b.script.push_back({piece, pauseMs});
        m_service.SetBehaviour(b);
    }
    CDanted m_dante;
    CMicrosocks m_micro;
};

const QByteArray kBody = ServiceBehaviour().body;

// head must end with the CRLF of its last line and must not hold the blank line, which is added
// here. The length is the real size of body, so a case built with this is broken only where its
// own text is.
QByteArray Sized(const QByteArray& head, const QByteArray& body = kBody) {
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The size is hexadecimal: 10 bytes of data give "a", CRLF, the data, CRLF.
QByteArray ChunkOf(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }

TEST_P(AnswerTable, BrokenFramingFailsAtOnceWithWhatWasWrong) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Built by count, since a zero byte in a C string literal would end the text when it is
    // joined.
    const QByteArray nul(1, '\0');
    const QByteArray half = kBody.left(10);
    struct Case {
        const char* name;
        QByteArray answer;
        bool ok;
        QString socketText; // the own socket's result line; libcurl gives a reading failure (or, when set, this too)
        bool sameOnLibcurl = false;
    };
    // Two cases rest on arithmetic. "a" announces 10 bytes and half is exactly 10, so the reader
    // finds body text where the CRLF of the chunk belongs. The 17 digits are a 1 and sixteen
    // zeros, which is 2^64, one more than the largest 64-bit size.
    const Case cases[] = {
        {"NUL in the status line", "HTTP/1.1 200" + nul + " OK\r\nContent-Type: text/xml\r\n" + Sized(""), false,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_ANSWER_HOLDS_NUL))},
        {"NUL in a header", Sized(ok + "X-Note: a" + nul + "b\r\n"), false,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_ANSWER_HOLDS_NUL))},
        {"NUL in the body", Sized(ok, kBody.left(20) + nul + kBody.mid(20)), false,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_ANSWER_HOLDS_NUL)), true},
        {"100 before 200", "HTTP/1.1 100 Continue\r\n\r\n" + Sized(ok), true, QString()},
        {"102 before 200", "HTTP/1.1 102 Processing\r\n\r\n" + Sized(ok), true, QString()},
        {"100 and 102 before a chunked 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + chunked + ChunkOf(kBody) + "0\r\n\r\n", true,
         QString()},
        {"chunk without its CRLF", chunked + "a\r\n" + half + kBody.mid(10) + "\r\n0\r\n\r\n", false,
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CHUNK_WITHOUT_LINE_END))},
        {"chunk size of 17 hex digits", chunked + "10000000000000000\r\n" + kBody, false,
         FormatString(IDS_CANNOT_READ_RESPONSE, FormatString(IDS_CHUNK_TOO_LARGE, "10000000000000000"))},
        {"text/html",
         Sized("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n",
               "<html><body>Sign in</body></html>"),
         false, FormatString(IDS_UNEXPECTED_CONTENT_TYPE, "text/html"), true},
    };
    // The answers are sent whole and then held open, so that only a check can end the read.
    for (const Case& c : cases) {
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(std::string(c.name) + ", " + PathName(path));
            ServiceBehaviour b;
            b.scripted = true;
            b.script = {{c.answer, 0}, {QByteArray(), 5000}};
            m_service.SetBehaviour(b);
            UsePath(path);
            const ExchangeResult r = Exchange();
            EXPECT_LT(r.elapsedMs, 2500) << "the reader waited for a limit";
            if (c.ok) {
                EXPECT_TRUE(r.ok) << r.errorText.toStdString();
                EXPECT_EQ(m_server->Body(), kBody);
                continue;
            }
            ExpectTransportFailure(r);
            // For libcurl only the format of string 16 is compared, unless the case is marked as
            // giving the same text. Where full texts are compared, the own socket's ends in a
            // newline and libcurl's does not.
            if (path == 0 && !c.sameOnLibcurl)
                EXPECT_TRUE(MatchesFormat(r.errorText, 16)) << r.errorText.toStdString();
            else
                EXPECT_EQ(r.errorText, c.socketText + (path == 0 ? "" : "\n"));
        }
    }
}

// A carriage return sent on inside a cookie could be taken for the start of another header line. A
// kept cookie goes with the very next request, so that one is examined, in its raw bytes as well
// as its parsed headers, because parsing could hide text that was sent.
TEST_P(AnswerTable, ACookieHoldingABareCrIsNeverSentBack) {
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(PathName(path));
        UsePath(path);
        ServiceBehaviour b;
        b.setCookie = "SID=abc\rX-Injected: yes";
        m_service.SetBehaviour(b);
        const ExchangeResult first = Exchange();
        EXPECT_TRUE(first.ok) << first.errorText.toStdString();
        EXPECT_TRUE(m_server->Cookie().isEmpty()) << m_server->Cookie().toStdString();
        m_service.SetBehaviour(ServiceBehaviour());
        ASSERT_TRUE(Exchange().ok);
        const ReceivedRequest next = m_service.Requests().back();
        EXPECT_FALSE(next.HasHeader("Cookie"));
        EXPECT_FALSE(next.HasHeader("X-Injected"));
        EXPECT_FALSE(next.raw.contains("X-Injected"));
    }
}

// Header bytes that come slowly but steadily are progress on both paths: the exchange completes
// although no body byte comes for longer than the silence limit.
TEST_P(AnswerTable, SlowHeaderBytesAreNotSilence) {
    SetSettingInt(kOptions, "ReceiveTimeout", 400);
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(kBody.size()) +
        "\r\nConnection: close\r\n\r\n";
    // The head is over 80 bytes long, so at 30 ms a byte it takes about 2.5 seconds: six times the
    // 400 ms silence limit, yet under the 6000 ms for the whole exchange.
    QList<QByteArray> pieces;
    for (char c : head)
        pieces.append(QByteArray(1, c));
    pieces.append(kBody);
    // Path 2 is left out: it is the own socket of path 1 with another proxy.
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(PathName(path));
        Script(pieces, 30);
        UsePath(path);
        const ExchangeResult r = Exchange();
        EXPECT_TRUE(r.ok) << r.errorText.toStdString();
        EXPECT_EQ(m_server->Body(), kBody);
    }
}

// After the proxy has connected, a failure of the answer names the server's answer, not the proxy.
TEST_P(AnswerTable, ReadingFailuresSayWhatHappened) {
    struct Case {
        const char* name;
        std::vector<RawPiece> script;
        QString socketText;
    };
    // An empty script closes the connection without sending a byte. In the other case the status
    // and type lines take 41 characters, so left(60) keeps 19 more and cuts before the blank line
    // that ends the headers.
    const Case cases[] = {
        {"closed before answering", {}, FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_BEFORE_ANSWER))},
        {"closed part-way",
         {{Sized("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n").left(60), 0}},
         FormatString(IDS_CANNOT_READ_RESPONSE, LoadString(IDS_CLOSED_DURING_ANSWER))},
    };
    for (const Case& c : cases) {
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(std::string(c.name) + ", " + PathName(path));
            ServiceBehaviour b;
            b.scripted = true;
            b.script = c.script;
            m_service.SetBehaviour(b);
            UsePath(path);
            const ExchangeResult r = Exchange();
            ExpectTransportFailure(r);
            EXPECT_FALSE(r.errorText.contains("SOCKS")) << r.errorText.toStdString();
            if (path == 0)
                EXPECT_TRUE(MatchesFormat(r.errorText, 16)) << r.errorText.toStdString();
            else
                EXPECT_EQ(r.errorText, c.socketText + "\n");
        }
    }
}

// GoogleTest puts these names into the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(Transport, AnswerTable, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "https" : "http"; });

} // namespace
