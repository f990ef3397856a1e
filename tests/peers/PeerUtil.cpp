/*
 * Finds, runs and ends the programs that tests use as peers, and manages the loopback ports they
 * listen on. A caller picks a port, puts it into the program's arguments or configuration and
 * gives the same number to CPeerProcess::Start, which probes it until the program accepts a
 * connection. Both kinds of port helper let the kernel choose, but ListenOnLoopback keeps its
 * socket open while FreeLoopbackPort gives the port back.
 */
#include "PeerUtil.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Port 0 makes the kernel choose. The listener closes on return, which lets the peer bind that
// port; 0 is returned when listening failed.
int FreeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool WaitForPort(int port, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Each try needs a new socket, as one whose connect failed cannot be relied on for
        // another. A successful probe is closed at once, so the peer sees a connection without
        // data.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(20);
    }
    return false;
}

int ListenOnLoopback(int backlog, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in a is still zero, which asks for any free one; getsockname then writes the chosen
    // port back. *port is set only on success, and the caller owns the returned descriptor.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

CSilentListener::CSilentListener() { m_fd = ListenOnLoopback(16, &m_port); }

CSilentListener::~CSilentListener() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString FindPeerProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/local/sbin", "/usr/bin"});
    return path;
}

bool CPeerProcess::Start(const QString& program, const QStringList& args, int port) {
    Stop();
    m_error.clear();
    const QString path = FindPeerProgram(program);
    if (path.isEmpty()) {
        m_error = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(program);
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(path, args);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process->errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Probes in slices of 100 ms so that the state of the process is checked between them.
    while (timer.elapsed() < 10000) {
        if (WaitForPort(port, 100))
            return true;
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("%1 ended at once: %2").arg(program, Output());
            return false;
        }
    }
    m_error = QStringLiteral("%1 does not listen on port %2: %3").arg(program).arg(port).arg(Output());
    return false;
}

// Does nothing for a null or ended process. The limit applies twice: with 3000, up to 3 seconds
// after terminate and 3 more after kill.
void EndPeerProcess(QProcess* process, int timeoutMs) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished(timeoutMs);
    }
}

void CPeerProcess::Stop() {
    EndPeerProcess(m_process.get(), 3000);
    m_process.reset();
}

bool CPeerProcess::IsRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString CPeerProcess::Output() const {
    if (!m_process)
        return QString();
    return QString::fromLocal8Bit(m_process->readAll());
}
