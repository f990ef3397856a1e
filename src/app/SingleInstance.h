#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user: a lock file in the user's runtime folder decides
// the first instance; its local server receives a later start's command line.
// A crashed first instance leaves a stale lock and socket, which the next
// start takes over.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True in the first instance (the server listens); false after handing
    // commandLine to the running instance (at most 255 characters, longer is
    // sent empty) or when the guard cannot be set up.
    bool Start(const QString& name, const QString& commandLine);

    // Called on the GUI thread with a later start's command line.
    std::function<void(const QString& commandLine)> onSecondInstance;

    // Folder of the lock and the socket: $XDG_RUNTIME_DIR, else a private folder below the temp folder.
    static QString RuntimeFolder();
    QString SocketPath() const { return m_socketPath; }

    // Limit of a handed-over command line.
    static constexpr int kMaxCommandLine = 255;

private:
    void OnNewConnection();
    static bool Send(const QString& socketPath, const QByteArray& bytes);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_socketPath;
};
