#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/InstanceLock.h"

// The peer's user comes from the system, for a connected local socket only.
TEST(PeerUserIdTest, TheSystemNamesThePeerOfALocalSocketOnly) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(PeerUserId(pair[0]), long(::getuid()));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(PeerUserId(pipeEnds[0]), -1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(PeerUserId(-1), -1);
}
