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
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "session/JobMessages.h"
#include "session/ScriptCommands.h"

namespace {
constexpr int kMaxReceived = 4096;
// Hand-over attempts, 100 ms apart: about five seconds.
constexpr int kHandOverAttempts = 50;
const char kTokenField[] = "xdg-activation-token=";
} // namespace

QByteArray CSingleInstance::HandOverBytes(const QString& commandLine, const QString& activationToken) {
    QByteArray bytes = commandLine.size() > kMaxCommandLine ? QByteArray() : commandLine.toUtf8();
    if (!activationToken.isEmpty()) {
        bytes.append('\0');
        bytes.append(kTokenField);
        bytes.append(activationToken.toUtf8().toHex());
    }
    return bytes;
}

void CSingleInstance::ParseHandOver(const QByteArray& bytes, QString* commandLine, QString* activationToken) {
    const QList<QByteArray> fields = bytes.split('\0');
    *commandLine = QString::fromUtf8(fields.value(0));
    if (commandLine->size() > kMaxCommandLine)
        commandLine->clear();
    activationToken->clear();
    for (qsizetype i = 1; i < fields.size(); ++i)
        if (fields[i].startsWith(kTokenField))
            *activationToken = QString::fromUtf8(QByteArray::fromHex(fields[i].mid(qsizetype(sizeof kTokenField) - 1)));
}

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(m_socketPath);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString CSingleInstance::RuntimeFolder(QString* refused) { return PrivateRuntimeFolder(refused); }

bool CSingleInstance::Send(const QString& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(bytes);
    socket.flush();
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}

bool CSingleInstance::Start(const QString& name, const QString& commandLine, const QString& activationToken) {
    m_error.clear();
    m_busy = false;
    QString refused;
    const QString folder = RuntimeFolder(&refused);
    if (folder.isEmpty()) {
        QTRACE("CSingleInstance::Start: no private runtime folder\n");
        m_error = refused;
        return false;
    }
    m_socketPath = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    // A lock the system drops with its owner: a crashed instance never leaves
    // a stale one. Not inherited by programs started from here.
    int lockError = 0;
    m_lockFd = TakeInstanceLock(folder, name, &lockError);
    if (m_lockFd < 0) {
        if (lockError != EWOULDBLOCK) {
            QTRACE("CSingleInstance::Start: lock error: %s\n", std::strerror(lockError));
            return false;
        }
        // The first instance may still be starting; a command from a terminal
        // holds the lock without a socket, and may end soon.
        const QByteArray bytes = HandOverBytes(commandLine, activationToken);
        for (int attempt = 0; attempt < kHandOverAttempts && m_lockFd < 0; ++attempt) {
            if (Send(m_socketPath, bytes))
                return false;
            QThread::msleep(100);
            m_lockFd = TakeInstanceLock(folder, name, &lockError);
        }
        if (m_lockFd < 0) {
            QTRACE("CSingleInstance::Start: the running instance did not answer\n");
            m_busy = true;
            return false;
        }
    }
    m_server = new QLocalServer(this);
    // With an access option Qt binds in a private folder and renames the socket
    // into place, which replaces one left by a crashed instance.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        QTRACE("CSingleInstance::Start: cannot listen: %s\n", qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket's folder is the user's own; the peer is checked all the same.
        const long peer = PeerUserId(int(socket->socketDescriptor()));
        if (peer != long(::getuid())) {
            QLOG(LOG_WARN, "CSingleInstance: refused a connection from user %ld\n", peer);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        struct Connection {
            QByteArray buffer;
            bool done = false; // handed over, or the job answered or refused
            bool job = false; // a job was read: the connection waits for its result
        };
        auto state = std::make_shared<Connection>();
        QPointer<CSingleInstance> self(this);
        QPointer<QLocalSocket> guarded(socket);
        auto answer = [guarded](const QByteArray& bytes, bool last) {
            if (!guarded)
                return;
            guarded->write(bytes);
            guarded->flush();
            if (last)
                guarded->disconnectFromServer(); // after what is still to be written
        };
        auto finish = [self, socket, state] {
            if (state->done || state->job)
                return;
            state->done = true;
            if (socket->isOpen())
                state->buffer.append(socket->readAll());
            // A job cut short is never taken for a start's command line.
            CSendJobRequest unused;
            int version = 0;
            if (!state->buffer.isEmpty() &&
                JobMessages::ParseJob(state->buffer, &unused, &version) != JobMessages::NOT_A_JOB) {
                QTRACE("CSingleInstance: a job ended before it was complete\n");
                return;
            }
            QString text, token;
            ParseHandOver(state->buffer, &text, &token);
            if (self && self->onSecondInstance) {
                self->m_activationToken = token;
                self->onSecondInstance(text);
                if (self)
                    self->m_activationToken.clear();
            }
        };
        auto read = [self, socket, state, answer] {
            if (state->done || state->job)
                return;
            state->buffer.append(socket->readAll());
            CSendJobRequest job;
            int version = 0;
            switch (JobMessages::ParseJob(state->buffer, &job, &version)) {
            case JobMessages::NOT_A_JOB:
                if (state->buffer.size() > kMaxReceived)
                    socket->abort();
                return;
            case JobMessages::JOB_INCOMPLETE: return;
            case JobMessages::JOB_OTHER_VERSION:
            case JobMessages::JOB_DAMAGED:
                QLOG(LOG_INFO, "CSingleInstance: refused a job of version %d\n", version);
                state->done = true;
                answer(JobMessages::OtherVersionBytes(), true);
                return;
            case JobMessages::JOB_READ: break;
            }
            state->job = true;
            answer(JobMessages::AcceptedBytes(), false);
            QTRACE("CSingleInstance: a send job\n");
            if (!self || !self->onSendJob) {
                CSendJobResult busy;
                busy.status = SCRIPT_RUNNING;
                busy.messages.append(LoadString(IDS_SCRIPT_NOT_READY));
                answer(JobMessages::ResultBytes(busy), true);
                return;
            }
            self->onSendJob(job,
                            [answer](const CSendJobResult& result) { answer(JobMessages::ResultBytes(result), true); });
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, finish);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never hangs up is dropped, unless it waits for its job.
        QTimer::singleShot(3000, socket, [socket, state] {
            if (!state->job)
                socket->abort();
        });
        if (socket->bytesAvailable() > 0)
            read();
        if (socket->state() != QLocalSocket::ConnectedState) {
            finish();
            socket->deleteLater();
        }
    }
}
