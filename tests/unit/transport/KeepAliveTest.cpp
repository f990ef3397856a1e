// Whether the connection stays open for the next exchange after a complete
// response: HTTP/1.1 keeps it unless the service says "close", HTTP/1.0 only
// when the service says "keep-alive".
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "peers/FeedSocket.h"
#include "peers/TransportHarness.h"

namespace {

TEST(ServerSocketKeepAlive, FollowsTheVersionAndTheConnectionHeader) {
    ClearAllSettings();
    CTestMainWindow window;
    const struct {
        const char* head;
        bool kept;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n", false},
        {"HTTP/1.1 200 OK\r\nconnection: Close\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n", true},
        {"HTTP/1.0 200 OK\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n", true},
        {"HTTP/1.0 200 OK\r\nConnection: close\r\n", false},
    };
    for (const auto& c : cases) {
        QString result;
        CFeedSocket socket(&result);
        CCallerOwner owner;
        QByteArray body;
        socket.blocks.push_back(QByteArray(c.head) + "Content-Type: text/xml\r\nContent-Length: 2\r\n\r\nok");
        ASSERT_TRUE(socket.Read(CAsyncAction::Create(&owner, 5), &body)) << c.head;
        ASSERT_TRUE(owner.Wait(2000)) << c.head;
        EXPECT_TRUE(owner.ok) << c.head;
        EXPECT_EQ(body, "ok") << c.head;
        EXPECT_EQ(socket.KeepAlive(), c.kept) << c.head;
    }
    ClearAllSettings();
}

} // namespace
