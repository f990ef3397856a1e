#pragma once
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include "resources/StringIds.h"

// What a keyring read gave: the secret, that none is stored, or why it could
// not be read.
struct CSecretRead {
    enum Result { FOUND, NOT_STORED, LOCKED, NO_ANSWER, FAILED };
    Result result = NOT_STORED;
    QString secret;

    // True when the answer is known: a secret, or that there is none.
    bool Known() const { return result == FOUND || result == NOT_STORED; }
    static CSecretRead Found(const QString& secret) { return {FOUND, secret}; }
};

// The desktop's keyring as the settings see it. The settings name each
// secret by attributes (program, kind, account, profile); the implementation
// that talks to the desktop is registered at start-up. Without one, or when
// it reports that no keyring runs, secrets stay enciphered in the settings.
// Every call may wait for the keyring: reads belong on a thread of their own
// (CSecretReading); changes wait at most kSecretWriteLimitMs.
class ISecretStore {
public:
    using Attributes = QMap<QString, QString>;
    virtual ~ISecretStore() = default;

    // True when a keyring answers on this desktop session.
    virtual bool IsAvailable() = 0;
    // Stores the secret under the attributes, replacing an item with the same
    // attributes; false when it could not be stored.
    virtual bool Store(const QString& label, const Attributes& attributes, const QString& secret) = 0;
    // The secret of the first item matching every attribute, waiting for the
    // keyring (and its unlock prompt) at most limitMs.
    virtual CSecretRead Lookup(const Attributes& attributes, int limitMs) = 0;
    // Removes every item matching the attributes; false when the keyring failed.
    virtual bool Remove(const Attributes& attributes) = 0;
    // Ends the calls under way at once (they fail); any thread.
    virtual void CancelCalls() = 0;
};

// Why the keyring could not give a secret, as those messages insert it.
QString KeyringFailureText(const CSecretRead& read);

// How long a change of the keyring may keep its caller waiting.
inline constexpr int kSecretWriteLimitMs = 5000;
// How long a read waits for the keyring: Options `KeyringTimeout` in
// milliseconds, 30 s when 0 or missing.
int SecretReadLimitMs();

// The registered keyring (none by default); not owned.
void SetSecretStore(ISecretStore* store);
ISecretStore* SecretStore();
// The registered keyring when it is available now, else none.
ISecretStore* AvailableSecretStore();

// Changes of the keyring, made one after another on a thread of their own so
// that nobody waits for the keyring to take them. Each is an asynchronous action
// until it has been made (the flows and shutdown wait for it).
void QueueSecretChange(std::function<void()> change);
// Until every change queued so far has been made, at most timeoutMs; true when so.
// Reads wait for it, so that they see the changes made before them.
bool WaitForSecretChanges(int timeoutMs);

// One read run on a thread of its own. Its end is an asynchronous action, so
// that the flows wait for it as for an exchange and shutdown ends it; the
// result reaches `done` on the thread that started it, unless dropped first.
class CSecretReading {
public:
    using Read = std::function<CSecretRead()>;
    using Done = std::function<void(const CSecretRead&)>;
    ~CSecretReading();
    CSecretReading(const CSecretReading&) = delete;
    CSecretReading& operator=(const CSecretReading&) = delete;

    // None when no action can be made (shutdown has begun).
    static std::unique_ptr<CSecretReading> Start(Read read, Done done);
    // `done` is not called any more.
    void Drop();
    bool Finished() const;

private:
    struct State;
    explicit CSecretReading(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
