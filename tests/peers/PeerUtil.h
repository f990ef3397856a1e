#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Small helpers for peers that tests start on loopback.

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// A listening TCP socket on 127.0.0.1 at a port the kernel chose (in *port);
// -1 when none could be made.
int ListenOnLoopback(int backlog, int* port);
// Ends a peer process: asked to terminate, killed when it does not within timeoutMs.
void EndPeerProcess(QProcess* process, int timeoutMs);
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs = 10000);
// Full path of a program (also searched in the sbin folders); empty when missing.
QString FindPeerProgram(const QString& name);

// A loopback port whose connections the kernel completes but nobody ever accepts, reads or answers.
class CSilentListener {
public:
    CSilentListener();
    ~CSilentListener();
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A peer program run in the foreground and stopped when this object goes.
class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess() { Stop(); }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // Starts the program and waits for the port; false with Error() on any failure.
    bool Start(const QString& program, const QStringList& args, int port);
    void Stop();
    bool IsRunning() const;
    QString Error() const { return m_error; }
    // What the program wrote so far.
    QString Output() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
