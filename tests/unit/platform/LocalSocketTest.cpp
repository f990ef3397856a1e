#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestEnv.h"
#include "platform/LocalSocket.h"

namespace {
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
// A socket bound at path whose program has gone: the file stays, nobody listens.
void LeaveStaleSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}
} // namespace

// Whatever is at the path (nothing, a file, a stale socket) gives way to a
// listening socket of the owner's only, and the folder keeps nothing else; a
// path the system cannot take fails leaving nothing behind.
TEST(LocalSocketTest, TheListeningSocketReplacesWhatIsThereForItsOwnerOnly) {
    // A folder of the owner's alone (bound in place) and one that others may read (bound aside).
    for (const QFile::Permissions mode : {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther}) {
        SCOPED_TRACE(int(mode));
        const QString folder = TestRoot() + QString("/listen-%1").arg(int(mode));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, mode));
        const QString path = folder + "/s.socket";
        const struct {
            const char* what;
            std::function<void()> leave;
        } cases[] = {
            {"nothing", [] {}},
            {"a file", [&] { QFile(path).open(QIODevice::WriteOnly); }},
            {"a stale socket", [&] { LeaveStaleSocket(path); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            QFile::remove(path);
            c.leave();
            int error = 0;
            const int fd = ListenPrivateSocket(path, &error);
            ASSERT_GE(fd, 0) << std::strerror(error);
            EXPECT_EQ(Entries(folder), QStringList{"s.socket"});
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, unsigned(S_IRWXU));
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            const int client = ConnectLocalSocket(path, 1000);
            ASSERT_GE(client, 0);
            EXPECT_NE(::fcntl(client, F_GETFD) & FD_CLOEXEC, 0);
            const int accepted = ::accept(fd, nullptr, nullptr);
            EXPECT_GE(accepted, 0);
            ::close(accepted);
            ::close(client);
            ::close(fd);
        }
        QFile::remove(path);
        int error = 0;
        EXPECT_EQ(ListenPrivateSocket(folder + "/" + QString(120, 'n'), &error), -1);
        EXPECT_EQ(error, ENAMETOOLONG);
        EXPECT_TRUE(Entries(folder).isEmpty()) << Entries(folder).join(' ').toStdString();
    }
}

// No socket, or one nobody listens on, fails at once (a later start tries again
// every 100 ms); a full queue of connections is waited on until the time is up.
TEST(LocalSocketTest, ConnectingFailsAtOnceUnlessTheQueueIsFull) {
    const QString folder = TestRoot() + "/connect";
    ASSERT_TRUE(QDir().mkpath(folder));
    LeaveStaleSocket(folder + "/stale.socket");
    for (const char* name : {"none.socket", "stale.socket"}) {
        SCOPED_TRACE(name);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(ConnectLocalSocket(folder + "/" + QString(name), 2000), -1);
        EXPECT_LT(waited.elapsed(), 1000);
    }
    int error = 0;
    const QString path = folder + "/full.socket";
    const int listener = ListenPrivateSocket(path, &error);
    ASSERT_GE(listener, 0);
    // Fill the queue with connections nobody accepts.
    std::vector<int> waiting;
    for (int fd; waiting.size() < 100 && (fd = ConnectLocalSocket(path, 0)) >= 0;)
        waiting.push_back(fd);
    ASSERT_LT(waiting.size(), 100u) << "the queue never filled";
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(ConnectLocalSocket(path, 300), -1);
    EXPECT_GE(waited.elapsed(), 250);
    // Room again: the next attempt gets through.
    ::close(::accept(listener, nullptr, nullptr));
    const int late = ConnectLocalSocket(path, 1000);
    EXPECT_GE(late, 0);
    ::close(late);
    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}

// What is written goes whole, past the socket's buffer, unless nobody reads it in
// time; the end of the connection is told after the last bytes.
TEST(LocalSocketTest, WritesGoWholeAndTheEndComesAfterTheLastBytes) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    const QByteArray big(4 * 1024 * 1024, 'q');
    EXPECT_FALSE(WriteAll(pair[0], big, 100)) << "nobody reads, yet all went";
    ::close(pair[0]);
    ::close(pair[1]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    QByteArray received;
    std::thread reader([&] {
        QByteArray all;
        while (ReadAvailable(pair[1], &all, 4096))
            ::usleep(100);
        received = all;
    });
    EXPECT_TRUE(WriteAll(pair[0], big, 10000));
    ::close(pair[0]);
    reader.join();
    EXPECT_EQ(received.size(), big.size());
    EXPECT_EQ(received, big);
    ::close(pair[1]);
    // A write to a connection whose peer is gone fails, without SIGPIPE.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    ::close(pair[1]);
    EXPECT_EQ(WriteSome(pair[0], "x", 1), -1);
    EXPECT_FALSE(WriteAll(pair[0], "x", 100));
    ::close(pair[0]);
}
