#pragma once
#include <QJsonArray>
#include <QProcess>
#include <QString>

#include <memory>

class CPrivateBus;

// GNOME Keyring's Secret Service on a private bus, with a fresh "login"
// keyring unlocked by a password given on standard input.
class CKeyringPeer {
public:
    CKeyringPeer() = default;
    ~CKeyringPeer() { Stop(); }
    CKeyringPeer(const CKeyringPeer&) = delete;
    CKeyringPeer& operator=(const CKeyringPeer&) = delete;

    bool Start(const CPrivateBus& bus);
    void Stop();
    QString Error() const { return m_error; }
    // The items of the program ("application" = "quillo") as the Secret
    // Service itself lists them: objects with "label", "attributes", "secret".
    QJsonArray Items() const;

private:
    const CPrivateBus* m_bus = nullptr;
    std::unique_ptr<QProcess> m_daemon;
    QString m_error;
};
