/*
 * Lets the first start become the running instance and makes later ones pass their command line to
 * it. The lock alone decides who is first; the socket only carries the message. A start that finds
 * the lock taken sends its bytes and returns false, while the holder listens and gathers each
 * connection's bytes until the sender hangs up, then calls onSecondInstance. HandOverBytes and
 * ParseHandOver are the two ends of one format and must change together.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DebugLog.h"
#include "platform/InstanceLock.h"

namespace {
constexpr int kMaxReceived = 4096;
const char kTokenField[] = "xdg-activation-token=";
} // namespace

QByteArray CSingleInstance::HandOverBytes(const QString& commandLine, const QString& activationToken) {
    // The limit counts UTF-16 units, not bytes: 255 pass, 256 send an empty line. The token is
    // still added after it.
    QByteArray bytes = commandLine.size() > kMaxCommandLine ? QByteArray() : commandLine.toUtf8();
    if (!activationToken.isEmpty()) {
        bytes.append('\0');
        bytes.append(kTokenField);
        // Hex holds no NUL, so the receiver's split stays correct: the token "ab" travels as
        // "6162".
        bytes.append(activationToken.toUtf8().toHex());
    }
    return bytes;
}

void CSingleInstance::ParseHandOver(const QByteArray& bytes, QString* commandLine, QString* activationToken) {
    const QList<QByteArray> fields = bytes.split('\0');
    *commandLine = QString::fromUtf8(fields.value(0));
    // The limit is checked again here because the bytes come from another process.
    if (commandLine->size() > kMaxCommandLine)
        commandLine->clear();
    activationToken->clear();
    // Fields with another prefix are skipped, and the last token field wins. sizeof counts the
    // closing NUL, so 22 - 1 = 21 characters are cut off before decoding.
    for (qsizetype i = 1; i < fields.size(); ++i)
        if (fields[i].startsWith(kTokenField))
            *activationToken = QString::fromUtf8(QByteArray::fromHex(fields[i].mid(qsizetype(sizeof kTokenField) - 1)));
}

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    // The server exists only in the process that got the lock, so a start that merely handed over
    // does not remove the running instance's socket. The lock goes last; released earlier, it
    // could let a new instance create its socket just before this one removes it.
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_socketPath);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString CSingleInstance::RuntimeFolder(QString* refused) { return PrivateRuntimeFolder(refused); }

bool CSingleInstance::Send(const QString& socketPath, const QByteArray& bytes) {
    // The first instance may still be starting: try for a few seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Each attempt uses a fresh socket. When connecting fails at once, the 50 pauses of 100 ms
        // make about 5 seconds.
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            socket.write(bytes);
            socket.flush();
            socket.waitForBytesWritten(2000);
            // The hang-up marks the end of the message: the receiver parses only after the
            // disconnect.
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(2000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool CSingleInstance::Start(const QString& name, const QString& commandLine, const QString& activationToken) {
    m_error.clear();
    QString refused;
    const QString folder = RuntimeFolder(&refused);
    if (folder.isEmpty()) {
        QTRACE("CSingleInstance::Start: no private runtime folder\n");
        // A non-empty error tells the caller that no folder could be used, as opposed to a
        // hand-over, which leaves it empty.
        m_error = refused;
        return false;
    }
    m_socketPath = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    // A lock the system drops with its owner: a crashed instance never leaves
    // a stale one. Not inherited by programs started from here.
    int lockError = 0;
    m_lockFd = TakeInstanceLock(folder, name, &lockError);
    if (m_lockFd < 0) {
        // EWOULDBLOCK means that another process holds the lock, the one case where there is an
        // instance to send to.
        if (lockError != EWOULDBLOCK) {
            QTRACE("CSingleInstance::Start: lock error: %s\n", std::strerror(lockError));
            return false;
        }
        if (!Send(m_socketPath, HandOverBytes(commandLine, activationToken)))
            QTRACE("CSingleInstance::Start: the running instance did not answer\n");
        return false;
    }
    m_server = new QLocalServer(this);
    // With an access option Qt binds in a private folder and renames the socket
    // into place, which replaces one left by a crashed instance.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock already makes this the first instance, so it runs even when it cannot
    // listen; it then receives no later command lines.
    if (!m_server->listen(m_socketPath)) {
        QTRACE("CSingleInstance::Start: cannot listen: %s\n", qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::OnNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Shared pointers, because the handlers below run after this function has returned.
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        QPointer<CSingleInstance> self(this);
        // Can be reached from the signal and from the direct call below; the flag lets only the
        // first one through.
        auto finish = [self, socket, buffer, done] {
            if (*done)
                return;
            *done = true;
            // Bytes may still be unread when the disconnect arrives.
            buffer->append(socket->readAll());
            socket->deleteLater();
            QString text, token;
            ParseHandOver(*buffer, &text, &token);
            if (self && self->onSecondInstance) {
                // Valid only during the callback. The callback may destroy this object, so self is
                // tested again before the token is cleared.
                self->m_activationToken = token;
                self->onSecondInstance(text);
                if (self)
                    self->m_activationToken.clear();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxReceived)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        // A client that never hangs up is dropped.
        QTimer::singleShot(3000, socket, [socket] { socket->abort(); });
        // A fast sender may have hung up before the signal was connected; it would then not fire,
        // so the message is handled here.
        if (socket->state() != QLocalSocket::ConnectedState)
            finish();
    }
}
