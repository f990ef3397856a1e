#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A D-Bus session bus of the test's own (dbus-daemon on a socket in a
// temporary folder, no services to start unless given), stopped when this object goes.
class CPrivateBus {
public:
    CPrivateBus() = default;
    ~CPrivateBus() { Stop(); }
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    // False with Error() when the daemon is missing or does not start. With a
    // service folder, the bus starts the services its files name on demand.
    bool Start(const QString& serviceFolder = QString());
    void Stop();
    QString Address() const { return m_address; }
    QString Error() const { return m_error; }
    // A folder for the peers of this bus.
    QString Folder() const { return m_dir.path(); }
    // The environment of a peer on this bus.
    QProcessEnvironment Environment() const;
    // Points this process's session bus at this bus.
    void UseAsSessionBus() const;
    // Waits until the name has an owner on this bus.
    bool WaitForName(const QString& name, int timeoutMs = 15000) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_error;
};
