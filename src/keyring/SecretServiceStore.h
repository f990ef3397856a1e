#pragma once
#include "core/SecretStore.h"

// The desktop keyring over the Secret Service D-Bus interface (libsecret):
// GNOME Keyring, KWallet's Secret Service, KeePassXC. Items carry the schema
// "com.norvane.Quillo.Password" and the attributes the settings give.
class CSecretServiceStore : public ISecretStore {
public:
    // True when a session bus is known and a Secret Service owns its name on
    // it or can be started by it.
    bool IsAvailable() override;
    bool Store(const QString& label, const Attributes& attributes, const QString& secret) override;
    std::optional<QString> Lookup(const Attributes& attributes) override;
    bool Remove(const Attributes& attributes) override;
};
