#pragma once
#include <QMap>
#include <QString>

#include <optional>

// The desktop's keyring as the settings see it. The settings name each
// secret by attributes (program, kind, account, profile); the implementation
// that talks to the desktop is registered at start-up. Without one, or when
// it reports that no keyring runs, secrets stay enciphered in the settings.
class ISecretStore {
public:
    using Attributes = QMap<QString, QString>;
    virtual ~ISecretStore() = default;

    // True when a keyring answers on this desktop session.
    virtual bool IsAvailable() = 0;
    // Stores the secret under the attributes, replacing an item with the same
    // attributes; false when it could not be stored.
    virtual bool Store(const QString& label, const Attributes& attributes, const QString& secret) = 0;
    // The secret of the first item matching every attribute; an empty text when
    // there is none; nothing when the keyring could not be asked.
    virtual std::optional<QString> Lookup(const Attributes& attributes) = 0;
    // Removes every item matching the attributes; false when the keyring failed.
    virtual bool Remove(const Attributes& attributes) = 0;
};

// The registered keyring (none by default); not owned.
void SetSecretStore(ISecretStore* store);
ISecretStore* SecretStore();
// The registered keyring when it is available now, else none.
ISecretStore* AvailableSecretStore();
