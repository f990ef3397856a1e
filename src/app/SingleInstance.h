#pragma once
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "session/SendJob.h"

class QSocketNotifier;

// One running copy per user: a lock file in the user's runtime folder decides
// the first instance; its local server receives a later start's command line,
// and the jobs of `quillo send` (session/JobMessages.h), from the same user only.
// A crashed first instance leaves a stale lock and socket, which the next
// start takes over.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True in the first instance (the server listens); false after handing
    // commandLine to the running instance (at most 255 characters, longer is
    // sent empty) or when the guard cannot be set up (then Error() says why).
    // activationToken (Wayland's xdg-activation token of this start, may be
    // empty) travels after the command line, where older instances ignore it.
    bool Start(const QString& name, const QString& commandLine, const QString& activationToken = QString());
    // Why the guard could not be set up: the folder that is not private; empty
    // when Start handed over or succeeded.
    const QString& Error() const { return m_error; }
    // True when Start found the lock held and nothing answered on the socket for
    // about five seconds: a command from a terminal holds it (or a program hangs).
    bool Busy() const { return m_busy; }

    // Called on the GUI thread with a later start's command line.
    std::function<void(const QString& commandLine)> onSecondInstance;
    // Called on the GUI thread with a job of `quillo send`; reply is called once
    // with its result (the connection may be gone by then). Unset, a job is
    // answered that the program is starting or closing.
    using SendJobReply = std::function<void(const CSendJobResult&)>;
    std::function<void(const CSendJobRequest& job, SendJobReply reply)> onSendJob;
    // The activation token that came with the start being handed over, while
    // onSecondInstance runs; empty when it brought none.
    const QString& ActivationToken() const { return m_activationToken; }

    // What a later start sends: the command line as older instances read it
    // (empty past 255 characters), then, after a NUL, "xdg-activation-token="
    // and the token in hex, so that an older reader sees no switch in it.
    static QByteArray HandOverBytes(const QString& commandLine, const QString& activationToken);
    // The command line and the token of a received hand-over.
    static void ParseHandOver(const QByteArray& bytes, QString* commandLine, QString* activationToken);

    // Folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a folder of
    // the user's that no one else may write to, else "quillo-<uid>" below the temp
    // folder, created with mode 0700 and used only when it is the user's own
    // folder (not a link) that no one else can enter. Empty when neither holds;
    // refused then names the folder that was refused.
    static QString RuntimeFolder(QString* refused = nullptr);
    QString SocketPath() const { return m_socketPath; }

    // Limit of a handed-over command line.
    static constexpr int kMaxCommandLine = 255;

private:
    class Connection;
    friend class Connection;
    void OnNewConnection();
    static bool Send(const QString& socketPath, const QByteArray& bytes);

    int m_lockFd = -1; // held with flock while this is the first instance
    int m_listenFd = -1; // the socket's, while it listens
    QSocketNotifier* m_listener = nullptr;
    QString m_socketPath;
    QString m_error;
    bool m_busy = false;
    QString m_activationToken;
};
