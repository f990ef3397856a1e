#pragma once
#include <QJsonArray>
#include <QProcess>
#include <QString>

#include <memory>

class CPrivateBus;

// A notification server (org.freedesktop.Notifications, python3-dbus) on a
// private bus that records every notification it receives.
class CNotificationPeer {
public:
    CNotificationPeer() = default;
    ~CNotificationPeer() { Stop(); }
    CNotificationPeer(const CNotificationPeer&) = delete;
    CNotificationPeer& operator=(const CNotificationPeer&) = delete;

    bool Start(const CPrivateBus& bus);
    void Stop();
    QString Error() const { return m_error; }
    // The notifications received so far, oldest first: objects with
    // "app_name", "app_icon", "summary", "body", "hints", "expire_timeout".
    QJsonArray Received() const;

private:
    std::unique_ptr<QProcess> m_server;
    QString m_record;
    QString m_error;
};
