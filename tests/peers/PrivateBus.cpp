/*
 * Runs a dbus-daemon with a configuration written for the test and learns its address from the
 * daemon's standard output. That address is what the other methods pass on, to child processes
 * through Environment(), to the test process through UseAsSessionBus() and to the connection in
 * WaitForName(), so Start() must have succeeded before any of them is used.
 */
#include "peers/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "peers/PeerUtil.h"

bool CPrivateBus::Start(const QString& serviceFolder) {
    const QString daemon = FindPeerProgram(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is missing (Debian package dbus)");
        return false;
    }
    const QString config = m_dir.path() + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    // %1 is the temporary folder, where the daemon makes its socket. %2 becomes a servicedir
    // element, or nothing without a service folder, and then the bus has no services to start on
    // demand.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "%2"
                              "</busconfig>\n")
                   .arg(m_dir.path(),
                        serviceFolder.isEmpty()
                            ? QString()
                            : QStringLiteral("  <servicedir>%1</servicedir>\n").arg(serviceFolder.toHtmlEscaped()))
                   .toUtf8());
    // Writes out what QFile still buffers; the daemon could otherwise read an incomplete
    // configuration.
    file.close();
    m_daemon = std::make_unique<QProcess>();
    // Standard output must carry nothing but the address, so the daemon's messages stay on the
    // other channel, which is read only for the error text.
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!m_daemon->canReadLine() && timer.elapsed() < 15000)
        m_daemon->waitForReadyRead(200);
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon->readAllStandardError());
        return false;
    }
    return true;
}

void CPrivateBus::Stop() {
    EndPeerProcess(m_daemon.get(), 5000);
    m_daemon.reset();
}

QProcessEnvironment CPrivateBus::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

// Qt opens its shared session bus connection once per process, so this has to come before the
// first use of QDBusConnection::sessionBus().
void CPrivateBus::UseAsSessionBus() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8()); }

bool CPrivateBus::WaitForName(const QString& name, int timeoutMs) const {
    const QString connectionName = QStringLiteral("wait-for-name");
    bool found = false;
    {
        // The inner block drops this handle before disconnectFromBus, since Qt closes a connection
        // only when no handle is left. The disconnect also frees the fixed name: connectToBus
        // returns an existing connection of that name, which could belong to another bus.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
        QElapsedTimer timer;
        timer.start();
        while (bus.isConnected() && timer.elapsed() < timeoutMs) {
            if (bus.interface()->isServiceRegistered(name)) {
                found = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return found;
}
