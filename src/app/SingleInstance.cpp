#include "app/SingleInstance.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "core/DebugLog.h"
#include "platform/InstanceLock.h"
#include "platform/LocalSocket.h"
#include "session/JobMessages.h"
#include "session/ScriptCommands.h"

namespace {
constexpr int kMaxReceived = 4096;
// A client that has not sent its message by then is dropped, unless it waits for its job.
constexpr int kDropMs = 3000;
// Largest read per wake-up: more than a job and its header.
constexpr qsizetype kReadSlice = JobMessages::kMaxJobBody + 4096;
// Hand-over attempts, 100 ms apart: about five seconds.
constexpr int kHandOverAttempts = 50;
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

// One accepted connection: a later start's command line, read until the peer
// hangs up, or a job, answered and closed once the answer is written.
class CSingleInstance::Connection : public QObject {
public:
    // refused: a peer of another user, which gets the end of the connection at
    // once and whose bytes are thrown away until it hangs up or is dropped.
    Connection(int fd, CSingleInstance* owner, bool refused)
        : QObject(owner), m_fd(fd), m_owner(owner), m_done(refused) {
        if (refused)
            ::shutdown(fd, SHUT_WR);
        m_reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        m_writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        m_writer->setEnabled(false);
        connect(m_reader, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        connect(m_writer, &QSocketNotifier::activated, this, [this] { Flush(); });
        QTimer::singleShot(kDropMs, this, [this] {
            if (!m_job)
                Drop();
        });
    }
    ~Connection() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void OnReadable() {
        const qsizetype before = m_buffer.size();
        QByteArray discarded;
        // Once answered, or while a job runs, what comes is read only to see the peer go.
        const bool reading = !m_done && !m_job;
        const bool open = ReadAvailable(m_fd, reading ? &m_buffer : &discarded, kReadSlice);
        if (reading && m_buffer.size() > before) {
            QPointer<Connection> self(this);
            Parse();
            if (!self || m_fd < 0)
                return;
        }
        if (!open)
            Drop();
    }

    void Parse() {
        CSendJobRequest job;
        int version = 0;
        switch (JobMessages::ParseJob(m_buffer, &job, &version)) {
        case JobMessages::NOT_A_JOB:
            if (m_buffer.size() > kMaxReceived)
                Drop();
            return;
        case JobMessages::JOB_INCOMPLETE: return;
        case JobMessages::JOB_OTHER_VERSION:
        case JobMessages::JOB_DAMAGED:
            QLOG(LOG_INFO, "CSingleInstance: refused a job of version %d\n", version);
            m_done = true;
            Answer(JobMessages::OtherVersionBytes(), true);
            return;
        case JobMessages::JOB_READ: break;
        }
        m_job = true;
        Answer(JobMessages::AcceptedBytes(), false);
        QTRACE("CSingleInstance: a send job\n");
        if (!m_owner || !m_owner->onSendJob) {
            Answer(JobMessages::ResultBytes(NotReadyResult()), true);
            return;
        }
        QPointer<Connection> self(this);
        m_owner->onSendJob(job, [self](const CSendJobResult& result) {
            if (self)
                self->Answer(JobMessages::ResultBytes(result), true);
        });
    }

    // Queues bytes for the peer; last: the connection closes once they are written.
    void Answer(const QByteArray& bytes, bool last) {
        if (m_fd < 0)
            return;
        m_out.append(bytes);
        m_closing = m_closing || last;
        Flush();
    }

    void Flush() {
        if (m_fd < 0)
            return;
        const qsizetype written = WriteSome(m_fd, m_out.constData(), m_out.size());
        if (written < 0) {
            Drop(); // the peer is gone
            return;
        }
        m_out.remove(0, written);
        m_writer->setEnabled(!m_out.isEmpty());
        if (m_out.isEmpty() && m_closing)
            Close();
    }

    // The peer hung up, failed or took too long: what it sent before is a start's command line.
    void Drop() {
        if (m_fd < 0)
            return;
        Close();
        if (m_done || m_job)
            return;
        m_done = true;
        // A job cut short is never taken for a start's command line.
        CSendJobRequest unused;
        int version = 0;
        if (!m_buffer.isEmpty() && JobMessages::ParseJob(m_buffer, &unused, &version) != JobMessages::NOT_A_JOB) {
            QTRACE("CSingleInstance: a job ended before it was complete\n");
            return;
        }
        QString text, token;
        ParseHandOver(m_buffer, &text, &token);
        QPointer<CSingleInstance> owner(m_owner);
        if (owner && owner->onSecondInstance) {
            owner->m_activationToken = token;
            owner->onSecondInstance(text);
            if (owner)
                owner->m_activationToken.clear();
        }
    }

    // Closes the connection now; the object goes once back in the event loop.
    void Close() {
        if (m_fd < 0)
            return;
        m_reader->setEnabled(false);
        m_writer->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        deleteLater();
    }

    int m_fd;
    CSingleInstance* m_owner;
    QSocketNotifier* m_reader;
    QSocketNotifier* m_writer;
    QByteArray m_buffer; // what the peer sent
    QByteArray m_out; // still to be written
    bool m_done; // refused, handed over, or the job answered or refused
    bool m_job = false; // a job was read: the connection waits for its result
    bool m_closing = false; // closes once m_out is written
};

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance() {
    if (m_lockFd >= 0) {
        delete m_listener;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        // As the first instance, the socket is its own: no one else listens there.
        ::unlink(QFile::encodeName(m_socketPath).constData());
        ::close(m_lockFd);
    }
}

QString CSingleInstance::RuntimeFolder(QString* refused) { return PrivateRuntimeFolder(refused); }

bool CSingleInstance::Send(const QString& socketPath, const QByteArray& bytes) {
    const int fd = ConnectLocalSocket(socketPath, 1000);
    if (fd < 0)
        return false;
    // Written before the connection is closed, for at most four seconds.
    WriteAll(fd, bytes, 4000);
    ::close(fd);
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
    // Only the user's own folder holds it; it replaces a socket left by a crashed instance.
    int listenError = 0;
    m_listenFd = ListenPrivateSocket(m_socketPath, &listenError);
    if (m_listenFd < 0) {
        QTRACE("CSingleInstance::Start: cannot listen: %s\n", std::strerror(listenError));
        return true;
    }
    m_listener = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::OnNewConnection() {
    while (true) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // No descriptor left: the waiting connection would wake the notifier again at
                // once, so it rests a while before the next try.
                m_listener->setEnabled(false);
                QTimer::singleShot(100, m_listener, [listener = m_listener] { listener->setEnabled(true); });
            }
            return; // none waiting
        }
        // The socket's folder is the user's own; the peer is checked all the same.
        const long peer = PeerUserId(fd);
        const bool refused = peer != long(::getuid());
        if (refused)
            QLOG(LOG_WARN, "CSingleInstance: refused a connection from user %ld\n", peer);
        // A refused peer's connection is closed once it hangs up: what it writes
        // meanwhile is thrown away rather than breaking its pipe.
        new Connection(fd, this, refused);
    }
}
