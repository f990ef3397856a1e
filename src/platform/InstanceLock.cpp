#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A folder of the user's own (not a link) that others cannot write to, or,
// with strict, cannot enter at all.
bool IsPrivateFolder(const QByteArray& native, bool strict) {
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (strict ? 077 : 022)) == 0;
}
} // namespace

QString PrivateRuntimeFolder(QString* refused) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(QFile::encodeName(runtime), false))
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/quillo-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    ::mkdir(native.constData(), 0700);
    // The shared temp folder: use it only when it is ours and private.
    if (!IsPrivateFolder(native, true)) {
        if (refused)
            *refused = folder;
        return QString();
    }
    return folder;
}

int TakeInstanceLock(const QString& folder, const QString& name, int* error) {
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    *error = errno;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

long PeerUserId(int socketFd) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (socketFd < 0 || ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return -1;
    return long(credentials.uid);
}
