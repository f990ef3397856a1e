#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/SecretStore.h"

// The desktop keyring over the Secret Service D-Bus interface (libsecret):
// GNOME Keyring, KWallet's Secret Service, KeePassXC. Items carry the schema
// "com.norvane.Quillo.Password" and the attributes the settings give. Every
// call ends by its limit, however the keyring behaves; any thread.
class CSecretServiceStore : public ISecretStore {
public:
    CSecretServiceStore() = default;
    ~CSecretServiceStore() override;
    CSecretServiceStore(const CSecretServiceStore&) = delete;
    CSecretServiceStore& operator=(const CSecretServiceStore&) = delete;

    // True when a session bus is known and a Secret Service owns its name on
    // it or can be started by it.
    bool IsAvailable() override;
    bool Store(const QString& label, const Attributes& attributes, const QString& secret) override;
    // A locked item (its unlock prompt cancelled, or no prompt possible) is
    // LOCKED, not an empty secret.
    CSecretRead Lookup(const Attributes& attributes, int limitMs) override;
    bool Remove(const Attributes& attributes) override;
    void CancelCalls() override;

private:
    class CBoundedCall;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::vector<void*> m_calls; // the cancellables of the calls under way
};
