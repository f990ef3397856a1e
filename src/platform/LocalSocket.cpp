/*
 * Listens, connects, writes and reads on AF_UNIX stream sockets whose descriptors never block;
 * waiting is done here, against a deadline. Address and NewSocket serve both the listening and the
 * connecting side. WriteAll repeats WriteSome and polls between the attempts, while ReadAvailable
 * takes only what has already arrived. A descriptor that is returned belongs to the caller, and
 * the failing paths close theirs first.
 */
#include "platform/LocalSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// How many connections wait to be accepted.
constexpr int kBacklog = 50;

// Fails on an empty path or one that does not fit, and leaves errno alone in both cases.
bool Address(const QByteArray& native, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    // An equal size is refused too, so that a zero byte remains behind the path: with the 108
    // bytes of Linux the longest path has 107.
    if (native.isEmpty() || size_t(native.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, native.constData(), size_t(native.size()));
    return true;
}

int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }
} // namespace

int ListenPrivateSocket(const QString& path, int* error) {
    const QByteArray target = QFile::encodeName(path);
    sockaddr_un address{};
    if (!Address(target, &address)) {
        *error = ENAMETOOLONG;
        return -1;
    }
    // A bare name means the current folder. For "/x" the parent is empty, so lstat fails and the
    // second way below is taken, with "/XXXXXX" as its pattern.
    const int slash = int(target.lastIndexOf('/'));
    const QByteArray parent = slash < 0 ? QByteArray(".") : target.left(slash);
    // In a folder that is the owner's alone (the runtime folder) no one else can reach the
    // socket before its mode is set: it is bound in place, once what was left there is gone.
    // That spares a start three changes of the folder (mkdtemp, rename, rmdir).
    struct stat folderStat {};
    if (::lstat(parent.constData(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode) &&
        folderStat.st_uid == ::geteuid() && (folderStat.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        struct stat old {};
        // bind fails with EADDRINUSE on an existing name, even when no process listens there.
        // lstat does not follow a link, so the link itself is removed; a folder is left and makes
        // bind fail.
        if (::lstat(target.constData(), &old) == 0 && !S_ISDIR(old.st_mode))
            ::unlink(target.constData());
        const int fd = NewSocket();
        if (fd < 0) {
            *error = errno;
            return -1;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            *error = errno;
            ::close(fd);
            return -1;
        }
        if (::listen(fd, kBacklog) != 0 || ::chmod(target.constData(), S_IRWXU) != 0) {
            *error = errno;
            ::close(fd);
            ::unlink(target.constData());
            return -1;
        }
        return fd;
    }
    // Elsewhere mkdtemp makes a folder with mode 0700 to bind in, and the rename
    // replaces any file at path at once.
    QByteArray folder = parent + "/XXXXXX";
    // mkdtemp writes the chosen name over the X's in folder, so bound can be built only after it.
    if (!::mkdtemp(folder.data())) {
        *error = errno;
        return -1;
    }
    const QByteArray bound = folder + "/s";
    int fd = -1;
    // Address does not set errno, so zero after a failure means that the longer name in the new
    // folder did not fit.
    errno = 0;
    // The order matters: the socket already listens and has its mode when rename makes it visible
    // at path. Each step runs only if those before it succeeded, and the first failure leaves its
    // errno for the lines below.
    const bool ok = Address(bound, &address) && (fd = NewSocket()) >= 0 &&
                    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd, kBacklog) == 0 && ::chmod(bound.constData(), S_IRWXU) == 0 &&
                    ::rename(bound.constData(), target.constData()) == 0;
    if (!ok) {
        *error = errno ? errno : ENAMETOOLONG;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        ::unlink(bound.constData());
    }
    ::rmdir(folder.constData());
    return fd;
}

int ConnectLocalSocket(const QString& path, int timeoutMs) {
    sockaddr_un address{};
    if (!Address(QFile::encodeName(path), &address))
        return -1;
    const int fd = NewSocket();
    if (fd < 0)
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    // The first attempt is made even with a timeout of 0; the deadline only decides whether
    // another follows. A timeout of -1 never expires.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EAGAIN: the listener's queue is full; anything else (no socket, nobody
        // listening on it) will not change while waiting.
        if ((errno != EAGAIN && errno != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            return -1;
        }
        QThread::msleep(10);
    }
    return fd;
}

// Gives -1 on an error even if earlier rounds of the loop had sent something, so a partial count
// is returned only when the socket is merely full.
qsizetype WriteSome(int fd, const char* data, qsizetype size) {
    qsizetype written = 0;
    while (written < size) {
        const ssize_t n = ::send(fd, data + written, size_t(size - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return written;
}

bool WriteAll(int fd, const QByteArray& bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype n = WriteSome(fd, bytes.constData() + at, bytes.size() - at);
        if (n < 0)
            return false;
        at += n;
        if (at == bytes.size())
            break;
        pollfd p{fd, POLLOUT, 0};
        // Worked out anew in each round, so the timeout covers the whole call and not each wait.
        // When poll times out, one more write is tried before the zero here ends the loop.
        const int left = int(deadline.remainingTime());
        if (left == 0 || (::poll(&p, 1, left) < 0 && errno != EINTR))
            return false;
    }
    return true;
}

// True also when limit is reached, with more perhaps still waiting; an end of the connection
// behind those bytes shows only in a later call. With a limit of 20000 the reads ask for at most
// 16384 and then, if that was filled, 3616 bytes.
bool ReadAvailable(int fd, QByteArray* bytes, qsizetype limit) {
    char chunk[16384];
    qsizetype read = 0;
    while (read < limit) {
        const ssize_t n =
            ::recv(fd, chunk, size_t(std::min<qsizetype>(qsizetype(sizeof chunk), limit - read)), MSG_DONTWAIT);
        if (n > 0) {
            bytes->append(chunk, n);
            read += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false; // ended (0) or failed
        }
    }
    return true;
}
