#pragma once
#include "core/Settings.h"
#include <QString>

#include <memory>

#include "core/SecretStore.h"

// The connection settings, asked afresh for every exchange.
class CConnectionSettings {
public:
    virtual ~CConnectionSettings() = default;
    virtual int UseHTTPS() = 0;
    virtual int UseWindowsSettings() = 0;
    virtual int ProxyEnable() = 0;
    virtual int SocksEnable() = 0;
    virtual int ProxyAuthentication() = 0;
    virtual int SocksVersion() = 0;
    virtual QString GetServer() = 0;
    virtual QString GetProxyServer() = 0;
    virtual QString GetSocksServer() = 0;
    virtual QString GetProxyUsername() = 0;
    virtual QString GetProxyPassword() = 0;
    // The proxy password, or why the keyring could not give it, waiting at most
    // waitMs for it.
    virtual CSecretRead ProxyPasswordWithin(int waitMs) {
        (void)waitMs;
        return CSecretRead::Found(GetProxyPassword());
    }
};

// True when the settings name a proxy that takes a password.
bool ProxyNeedsPassword(CConnectionSettings* settings);

// The connection settings as stored in the section "Options".
class CStoredConnectionSettings : public CConnectionSettings {
public:
    int UseHTTPS() override;
    int UseWindowsSettings() override;
    int ProxyEnable() override;
    int SocksEnable() override;
    int ProxyAuthentication() override;
    int SocksVersion() override;
    QString GetServer() override;
    QString GetProxyServer() override;
    QString GetSocksServer() override;
    QString GetProxyUsername() override;
    // Through CProxyPasswordCache, waiting for the keyring up to its read limit.
    QString GetProxyPassword() override;
    CSecretRead ProxyPasswordWithin(int waitMs) override;
};

// The stored proxy password as the exchanges take it: asked of the keyring
// once per change of the proxy settings, on a thread of its own, so that the
// user-interface thread waits for it a short while at most. A read that failed
// is tried again after kRetryMs.
class CProxyPasswordCache {
public:
    static constexpr int kRetryMs = 10000;
    static CProxyPasswordCache& Instance();
    // The password; a read under way (started now when none is known for these
    // settings) is awaited at most waitMs, NO_ANSWER when it has not ended.
    CSecretRead Get(int waitMs);
    // Starts the read when the stored settings name a proxy that takes a password.
    void Prefetch();

private:
    struct Shared;
    CProxyPasswordCache();
    std::shared_ptr<Shared> m_shared;
};

// The main window's connection settings: the registered implementation (the phone window
// registers its own), else the stored settings. Not owned.
CConnectionSettings* MainConnectionSettings();
void SetMainConnectionSettings(CConnectionSettings* settings);
