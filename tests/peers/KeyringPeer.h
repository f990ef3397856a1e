#pragma once
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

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
    // Locks the default collection, as the desktop does after a while; on this
    // bus no prompter can unlock it again.
    bool Lock() const;

private:
    const CPrivateBus* m_bus = nullptr;
    std::unique_ptr<QProcess> m_daemon;
    QString m_error;
};

// A Secret Service of the test's own (python3-dbus) on a private bus, holding
// the given items and behaving as asked: answering every call only once
// `delayMs` have passed since the first one, never answering, or keeping its
// items locked (an unlock is dismissed at once, as with no prompter). It
// records every call it receives.
class CSecretServiceDouble {
public:
    enum class Mode { Answers, Hangs, Locked };
    struct Item {
        QMap<QString, QString> attributes;
        QString secret;
    };
    CSecretServiceDouble() = default;
    ~CSecretServiceDouble() { Stop(); }
    CSecretServiceDouble(const CSecretServiceDouble&) = delete;
    CSecretServiceDouble& operator=(const CSecretServiceDouble&) = delete;

    bool Start(const CPrivateBus& bus, Mode mode, const QList<Item>& items, int delayMs = 0);
    void Stop();
    QString Error() const { return m_error; }
    // The names of the methods called so far, oldest first.
    QStringList Calls() const;

private:
    std::unique_ptr<QProcess> m_server;
    QString m_record;
    QString m_error;
};
