#include <gtest/gtest.h>

#include <deque>

#include "support/QtPrinters.h"
#include "peers/FeedSocket.h"
#include "peers/TransportHarness.h"
#include "core/Settings.h"
#include "resources/Strings.h"
#include "transport/ServerSocket.h"

namespace {

// completed tells whether the action ended by itself within the first wait. When it is false, ok
// and result describe the close that Run forced afterwards, not an answer of the reader, so check
// completed before trusting them.
struct ReadOutcome {
    bool completed = false;
    bool ok = false;
    QByteArray body;
    QString result;
    QString cookie;
};

class ServerSocketReader : public ::testing::Test {
protected:
    // A failing status is stored in the settings and one test compares that record exactly, so
    // nothing may be left over from an earlier test.
    void SetUp() override { ClearAllSettings(); }
    void TearDown() override { ClearAllSettings(); }

    // Feeds the blocks one read event each; closes gracefully at the end when asked.
    ReadOutcome Run(const QList<QByteArray>& blocks, bool closeAtEnd = false) {
        ReadOutcome out;
        CCallerOwner owner;
        CFeedSocket socket(&out.result);
        CAsyncAction* action = CAsyncAction::Create(&owner, 5);
        EXPECT_NE(action, nullptr);
        // Queued before Read is called, because no Deliver follows for this block. An empty list
        // starts the read with nothing queued, as with a peer that never answers.
        if (!blocks.isEmpty())
            socket.blocks.push_back(blocks.first());
        EXPECT_TRUE(socket.Read(action, &out.body));
        // Starts at 1 since block 0 went in before Read. The loop does not stop when the action
        // completes, so a test can also send data after the end of a response.
        for (int i = 1; i < blocks.size(); ++i) {
            socket.blocks.push_back(blocks[i]);
            socket.Deliver();
        }
        if (closeAtEnd) {
            socket.closed = true;
            socket.PeerClosed();
        }
        // Taken before the forced close below, so that an action ended by that close still counts
        // as not completed. A test that expects an unfinished response sits through this whole
        // wait.
        out.completed = owner.Wait(300);
        if (!out.completed) {
            // End the action all the same, so that nothing stays outstanding.
            socket.OnClose(-1);
            // The owner, the socket and the result string it points to are locals of this call, so
            // the action has to end before they go.
            owner.Wait(2000);
        }
        EXPECT_LE(owner.completions.load(), 1) << "an action completed twice";
        out.ok = owner.ok;
        out.cookie = socket.GetCookie();
        return out;
    }
    CTestMainWindow window;
};

const QByteArray kChunked =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n";

// The reading failure with its reason, as a result line.
QString Reading(const QString& reason) { return FormatString(IDS_CANNOT_READ_RESPONSE, reason) + "\n"; }

TEST_F(ServerSocketReader, BodiesAndFailuresByResponse) {
    struct Case {
        const char* name;
        QByteArray response;
        bool ok;
        QByteArray body;
        QString result; // empty: no result line
    };
    const QString noDigits = Reading(LoadString(IDS_CHUNK_SIZE_NOT_HEX));
    const Case cases[] = {
        {"length shorter than data", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\nabcdefg",
         true, "abcde", ""},
        {"chunked", kChunked, true, "abcd", ""},
        // Sizes of ten bytes and more in either case of hex, with an extension.
        {"upper-case hex chunk size",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: "
         "chunked\r\n\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         true, "abcdefghijklmnopqrstuvwxyz", ""},
        {"lower-case hex chunk size with extension",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: "
         "chunked\r\n\r\na;name=value\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n",
         true, "0123456789abcdefghijk", ""},
        {"two chunks with extension",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n3;name=x\r\nabc\r\n "
         "2\r\nde\r\n0\r\n\r\n",
         true, "abcde", ""},
        {"chunk size without digits",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", false, "",
         noDigits},
        {"empty chunk size line",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n\r\nabc\r\n", false, "",
         noDigits},
        {"no transfer header", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nServer: x\r\n\r\nabc", false, "",
         LoadString(IDS_TRANSFER_ENCODING_UNKNOWN) + "\n"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: five\r\n\r\nabc", false,
         "", LoadString(IDS_TRANSFER_ENCODING_UNKNOWN) + "\n"},
        {"header names in any case", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\ncontent-length: 3\r\n\r\nabc", true,
         "abc", ""},
        {"chunked in other case and spacing",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTRANSFER-ENCODING:Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", true,
         "ab", ""},
        {"status line without reason", "HTTP/1.1 200\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok", true,
         "ok", ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome out = Run({c.response});
        ASSERT_TRUE(out.completed);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.body, c.body);
        EXPECT_EQ(out.result, c.result);
    }
}

// Answers whose framing is broken fail at once with what was wrong; interim answers are skipped.
TEST_F(ServerSocketReader, FramingIsCheckedAndInterimAnswersSkipped) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
    const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray nul(1, '\0');
    const QString nulText = Reading(LoadString(IDS_ANSWER_HOLDS_NUL));
    const QString frame = Reading(LoadString(IDS_CHUNK_WITHOUT_LINE_END));
    struct Case {
        const char* name;
        QByteArray response;
        bool ok;
        QByteArray body;
        QString result;
    };
    const Case cases[] = {
        {"NUL in the status line", "HTTP/1.1 2" + nul + "00 OK\r\nContent-Length: 2\r\n\r\nok", false, "", nulText},
        {"NUL in a header", head + "X-A: b" + nul + "c\r\nContent-Length: 2\r\n\r\nok", false, "", nulText},
        {"NUL in a sized body", head + "Content-Length: 3\r\n\r\na" + nul + "b", false, "", nulText},
        {"NUL in a chunk", chunked + "3\r\na" + nul + "b\r\n0\r\n\r\n", false, "", nulText},
        {"100 before 200", "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok", true, "ok", ""},
        {"102 with headers before 200",
         "HTTP/1.1 102 Processing\r\nX-Progress: 1\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok", true, "ok", ""},
        {"100 and 102 before a chunked 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + chunked + "2\r\nok\r\n0\r\n\r\n", true, "ok",
         ""},
        {"interim then a failing status", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n",
         false, "", "Server request failed: 503\n"},
        {"101 is no interim answer", "HTTP/1.1 101 Switching Protocols\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok",
         false, "", "Server request failed: 101\n"},
        {"chunk data without its CRLF", chunked + "4\r\nabcdXY\r\n0\r\n\r\n", false, "", frame},
        {"chunk data with a bare CR after it", chunked + "4\r\nabcd\rX0\r\n\r\n", false, "", frame},
        {"chunk size of 17 hex digits", chunked + "10000000000000000\r\nabcd", false, "",
         Reading(FormatString(IDS_CHUNK_TOO_LARGE, "10000000000000000"))},
        {"chunk size of 16 digits beyond 63 bits", chunked + "ffffffffffffffff\r\nabcd", false, "",
         Reading(FormatString(IDS_CHUNK_TOO_LARGE, "ffffffffffffffff"))},
        {"chunk larger than any answer taken", chunked + "2000000\r\nabcd", false, "",
         Reading(FormatString(IDS_CHUNK_TOO_LARGE, "2000000"))},
        {"16 digits with leading zeros", chunked + "0000000000000004\r\nabcd\r\n0\r\n\r\n", true, "abcd", ""},
        {"trailer lines after the last chunk", chunked + "4\r\nabcd\r\n0\r\nX-Sum: 1\r\n\r\n", true, "abcd", ""},
        {"text/html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok", false, "",
         FormatString(IDS_UNEXPECTED_CONTENT_TYPE, "text/html") + "\n"},
        {"a charset after text/xml",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 2\r\n\r\nok", false, "",
         FormatString(IDS_UNEXPECTED_CONTENT_TYPE, "text/xml; charset=utf-8") + "\n"},
        {"no content type", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, "",
         FormatString(IDS_UNEXPECTED_CONTENT_TYPE, "") + "\n"},
        {"the last content type counts",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Type: text/xml\r\n"
         "Content-Length: 2\r\n\r\nok",
         true, "ok", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and one byte per read event (the checks may not wait for more than they need).
        QList<QByteArray> bytes;
        for (qsizetype i = 0; i < c.response.size(); ++i)
            bytes.append(c.response.mid(i, 1));
        for (const QList<QByteArray>& blocks : {QList<QByteArray>{c.response}, bytes}) {
            const ReadOutcome out = Run(blocks);
            ASSERT_TRUE(out.completed);
            EXPECT_EQ(out.ok, c.ok);
            EXPECT_EQ(out.body, c.ok ? c.body : QByteArray());
            EXPECT_EQ(out.result.toStdString(), c.result.toStdString());
        }
    }
    // The last chunk is complete only with the empty line that ends the trailer section.
    EXPECT_FALSE(Run({chunked + "4\r\nabcd\r\n0\r\n"}).completed);
    EXPECT_FALSE(Run({chunked + "4\r\nabcd\r\n0\r\nX-Sum: 1\r\n"}).completed);
}

TEST_F(ServerSocketReader, StatusOtherThan200FailsAndIsRecorded) {
    const ReadOutcome out = Run({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
    ASSERT_TRUE(out.completed);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.result, "Server request failed: 404\n");
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "404");

    // Only three digits followed by a blank (or the line end) are a status.
    for (const char* line : {"garbage", " ", "", "HTTP/1.1 ", "HTTP/1.1 2000000000 OK", "HTTP/1.1 20 OK",
                             "HTTP/1.1 2x0 OK", "HTTP/1.1 200OK", "XTTP/1.1 200 OK"}) {
        SCOPED_TRACE(line);
        const ReadOutcome bad = Run({QByteArray(line) + "\r\nContent-Length: 2\r\n\r\nok"});
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.result, "Server request failed: (unable to determine status)\n");
    }
}

TEST_F(ServerSocketReader, CookieIsTheFirstNameValueWithoutAttributes) {
    const ReadOutcome a = Run(
        {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: SID=abc123; Path=/; HttpOnly\r\nSet-Cookie: B=2\r\n"
         "Content-Length: 2\r\n\r\nok"});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.cookie, "SID=abc123");
    const ReadOutcome b =
        Run({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: SID=xyz\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(b.cookie, "SID=xyz");
    // The header line is taken only once it is complete.
    const ReadOutcome c =
        Run({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\nSet-Cookie: SI", "D=late\r\n\r\nok"});
    EXPECT_EQ(c.cookie, "SID=late");
    // A value holding a bare CR or another control would split the next request's Cookie line: dropped.
    for (const QByteArray& bad :
         {QByteArray("SID=a\rX-Injected: 1"), QByteArray("SID=a\x01b"), QByteArray("SID=a\x7f")}) {
        SCOPED_TRACE(bad.toStdString());
        const ReadOutcome out = Run(
            {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: " + bad + "\r\nContent-Length: 2\r\n\r\nok"});
        EXPECT_TRUE(out.ok) << out.result.toStdString();
        EXPECT_TRUE(out.cookie.isEmpty()) << out.cookie.toStdString();
    }
    const ReadOutcome next = Run({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: A=1\r2\r\n"
                                  "Set-Cookie: B=2; Path=/\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(next.cookie, "B=2");
}

// One read event per 4000 bytes, as the network would deliver a long response.
QList<QByteArray> InBlocks(const QByteArray& response) {
    QList<QByteArray> blocks;
    // mid stops at the end of the data, so 9000 bytes give blocks of 4000, 4000 and 1000. An empty
    // response gives no blocks at all.
    for (qsizetype at = 0; at < response.size(); at += 4000)
        blocks.append(response.mid(at, 4000));
    return blocks;
}

TEST_F(ServerSocketReader, CookiesLargerThanBrowsersKeepAreIgnored) {
    const QByteArray big = "SID=" + QByteArray(1024 * 1024, 'c');
    const ReadOutcome huge = Run(InBlocks("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: " + big +
                                          "\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_TRUE(huge.ok) << huge.result.toStdString();
    EXPECT_TRUE(huge.cookie.isEmpty());
    const QByteArray fits = "SID=" + QByteArray(int(kMaxCookieBytes) - 4, 'c');
    const ReadOutcome limit = Run(InBlocks("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nset-cookie: " + fits +
                                           "\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_EQ(limit.cookie, QString::fromLatin1(fits));
    // Past an oversized one, the next cookie is the first that counts.
    const ReadOutcome next = Run(InBlocks("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: " + big +
                                          "\r\nSet-Cookie: B=2; Path=/\r\n"
                                          "Content-Length: 2\r\n\r\nok"));
    EXPECT_EQ(next.cookie, "B=2");
}

TEST_F(ServerSocketReader, HeadersAreReadToTheirEndBeforeTheBodyIsSized) {
    // The status line in a packet of its own, then the headers one at a time.
    const ReadOutcome split =
        Run({"HTTP/1.1 200 OK\r\n", "Content-Type: text/xml\r\n", "Content-Length: 2\r\n", "\r\nok"});
    ASSERT_TRUE(split.completed);
    EXPECT_TRUE(split.ok) << split.result.toStdString();
    EXPECT_EQ(split.body, "ok");
    // Neither header by the end of the block is still the transfer coding failure.
    const ReadOutcome none = Run({"HTTP/1.1 200 OK\r\n", "Server: x\r\n\r\nabc"});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.result, LoadString(IDS_TRANSFER_ENCODING_UNKNOWN) + "\n");
}

TEST_F(ServerSocketReader, AnySplitGivesTheSameBody) {
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10\r\n\r\n0123456789";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: "
                               "chunked\r\n\r\n4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n";
    for (const QByteArray& response : {sized, chunked}) {
        for (qsizetype cut = 1; cut < response.size(); ++cut) {
            SCOPED_TRACE(cut);
            const ReadOutcome out = Run({response.left(cut), response.mid(cut)});
            ASSERT_TRUE(out.completed);
            EXPECT_TRUE(out.ok);
            EXPECT_EQ(out.body, "0123456789");
        }
        // One byte per read event.
        QList<QByteArray> bytes;
        for (qsizetype i = 0; i < response.size(); ++i)
            bytes.append(response.mid(i, 1));
        const ReadOutcome out = Run(bytes);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.body, "0123456789");
    }
}

TEST_F(ServerSocketReader, PeerClosingBeforeTheResponseIsCompleteFails) {
    const ReadOutcome partial =
        Run({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n"}, true);
    ASSERT_TRUE(partial.completed);
    EXPECT_FALSE(partial.ok);
    EXPECT_EQ(partial.result, Reading(LoadString(IDS_CLOSED_DURING_ANSWER)));

    const ReadOutcome nothing = Run({}, true);
    ASSERT_TRUE(nothing.completed);
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.result, Reading(LoadString(IDS_CLOSED_BEFORE_ANSWER)));
}

TEST_F(ServerSocketReader, CloseEventWithErrorAddsTheClosedLine) {
    CCallerOwner owner;
    QString result;
    QByteArray body;
    CFeedSocket socket(&result);
    CAsyncAction* action = CAsyncAction::Create(&owner, 5);
    ASSERT_TRUE(socket.Read(action, &body));
    socket.OnClose(-1);
    ASSERT_TRUE(owner.Wait(2000));
    EXPECT_FALSE(owner.ok);
    EXPECT_EQ(result, LoadString(IDS_CONNECTION_CLOSED) + "\n");
    EXPECT_EQ(socket.State(), 0);
    // A second abort completes nothing more.
    socket.OnClose(-1);
    PumpEvents(30);
    EXPECT_EQ(owner.completions.load(), 1);
}
} // namespace

namespace {
TEST_F(ServerSocketReader, DataAfterACompleteResponseIsNotReadAgain) {
    // A further read event before the owner has closed the socket must leave the body alone.
    const ReadOutcome sized =
        Run({"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok", "trailing", "more"});
    EXPECT_TRUE(sized.ok);
    EXPECT_EQ(sized.body, "ok");
    const ReadOutcome chunked = Run({kChunked, "2\r\nzz\r\n0\r\n\r\n"});
    EXPECT_TRUE(chunked.ok);
    EXPECT_EQ(chunked.body, "abcd");
}
} // namespace

// A server that streams without end cannot make the client grow without end.
TEST_F(ServerSocketReader, ResponseBeyondTheLimitFails) {
    QList<QByteArray> blocks = {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000000\r\n\r\n"};
    const QByteArray block(4000, 'a');
    for (qsizetype total = 0; total <= kMaxResponseBytes; total += block.size())
        blocks.append(block);
    const ReadOutcome out = Run(blocks);
    ASSERT_TRUE(out.completed);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.result, Reading(FormatString(IDS_ANSWER_TOO_LARGE, QString::number(kMaxResponseBytes))));
    EXPECT_TRUE(out.body.isEmpty());
}
