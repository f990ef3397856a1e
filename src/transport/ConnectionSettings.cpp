#include "transport/ConnectionSettings.h"

#include <atomic>

#include "core/Settings.h"

namespace {
std::atomic<CConnectionSettings*> g_mainSettings{nullptr};

int OptionInt(const char* key, int def) {
    return GetSettingInt(kOptions, QLatin1String(key), def);
}
QString OptionText(const char* key, const QString& def = QString()) {
    return GetSettingString(kOptions, QLatin1String(key), def);
}
} // namespace

int CStoredConnectionSettings::UseHTTPS() { return OptionInt("UseHTTPS", 1); }
int CStoredConnectionSettings::UseWindowsSettings() { return OptionInt("UseWindowsSettings", 0); }
int CStoredConnectionSettings::ProxyEnable() { return OptionInt("ProxyEnable", 0); }
int CStoredConnectionSettings::SocksEnable() { return OptionInt("SocksEnable", 0); }
int CStoredConnectionSettings::ProxyAuthentication() { return OptionInt("ProxyAuthentication", 0); }
int CStoredConnectionSettings::SocksVersion() { return OptionInt("SocksVersion", 5); }
QString CStoredConnectionSettings::GetServer() { return OptionText("OrvelServer", QLatin1String(kDefaultOrvelServer)); }
QString CStoredConnectionSettings::GetProxyServer() { return OptionText("ProxyServer"); }
QString CStoredConnectionSettings::GetSocksServer() { return OptionText("SocksServer"); }
QString CStoredConnectionSettings::GetProxyUsername() { return OptionText("ProxyUsername"); }
QString CStoredConnectionSettings::GetProxyPassword() { return ::GetProxyPassword(); }

CConnectionSettings* MainConnectionSettings() {
    static CStoredConnectionSettings stored;
    CConnectionSettings* s = g_mainSettings.load();
    return s ? s : &stored;
}

void SetMainConnectionSettings(CConnectionSettings* settings) {
    g_mainSettings.store(settings);
}
