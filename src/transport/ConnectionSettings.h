#pragma once
#include "core/Settings.h"
#include <QString>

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
};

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
    QString GetProxyPassword() override;
};

// The main window's connection settings: the registered implementation (the phone window
// registers its own), else the stored settings. Not owned.
CConnectionSettings* MainConnectionSettings();
void SetMainConnectionSettings(CConnectionSettings* settings);
