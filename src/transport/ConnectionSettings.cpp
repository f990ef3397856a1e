/*
 * Answers what an exchange asks about its connection from the stored options, read again on each
 * call, and caches the proxy password, whose read may block. Each read of it runs on a detached
 * thread, while callers wait a bounded time on a condition variable and get the result or
 * NO_ANSWER. One mutex guards the cache state, which is tagged with a key of the settings so that
 * a password read for older settings is not handed out.
 */
#include "transport/ConnectionSettings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/DebugLog.h"
#include "core/Settings.h"
#include "protocol/OrvelXml.h"

namespace {
std::atomic<CConnectionSettings*> g_mainSettings{nullptr};

int OptionInt(const char* key, int def) { return GetSettingInt(kOptions, QLatin1String(key), def); }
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
QString CStoredConnectionSettings::GetProxyPassword() {
    // Only the secret is passed on: a read that has not ended in time gives an empty string here,
    // while ProxyPasswordWithin keeps the reason.
    return CProxyPasswordCache::Instance().Get(SecretReadLimitMs()).secret;
}

CSecretRead CStoredConnectionSettings::ProxyPasswordWithin(int waitMs) {
    return CProxyPasswordCache::Instance().Get(waitMs);
}

bool ProxyNeedsPassword(CConnectionSettings* s) {
    if (!s || !s->ProxyAuthentication() || IsFakeComms())
        return false;
    // Without the system settings, ProxyEnable shuts out SOCKS: with both enabled and no proxy
    // server named, the answer is false even if a SOCKS server is set.
    return s->UseWindowsSettings() || (s->ProxyEnable() && !s->GetProxyServer().isEmpty()) ||
           (!s->ProxyEnable() && s->SocksEnable() && !s->GetSocksServer().isEmpty());
}

// ---------------------------------------------------------------- CProxyPasswordCache

struct CProxyPasswordCache::Shared {
    std::mutex lock;
    std::condition_variable ended;
    QString key; // the settings the value or the read under way belongs to
    bool reading = false;
    bool known = false;
    CSecretRead value;
    QElapsedTimer since; // the end of the last read
};

CProxyPasswordCache::CProxyPasswordCache() : m_shared(std::make_shared<Shared>()) {}

CProxyPasswordCache& CProxyPasswordCache::Instance() {
    static CProxyPasswordCache cache;
    return cache;
}

CSecretRead CProxyPasswordCache::Get(int waitMs) {
    // Kept in the file, or no keyring: nothing to wait for.
    if (std::optional<CSecretRead> read = ProxyPasswordWithoutKeyring())
        return *read;
    // The NUL separators keep neighbouring fields from running together; a new change count gives
    // a new key even when path and user name stay the same.
    const QString key = SettingsFilePath() + QChar(0) + OptionText("ProxyUsername") + QChar(0) +
                        QString::number(ProxyPasswordChanges());
    // The thread holds its own reference, so the state outlives the cache object if a read is
    // still running at exit.
    std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock<std::mutex> guard(shared->lock);
    const bool current = shared->key == key;
    // A failed read that ended 4 s ago is returned as it is; after 12 s it is read again. The
    // timer is consulted only once known is set, and both are set under the same lock.
    const bool retry = current && shared->known && !shared->value.Known() && shared->since.elapsed() >= kRetryMs;
    if (!current || (!shared->reading && (!shared->known || retry))) {
        shared->key = key;
        shared->known = false;
        shared->reading = true;
        QTRACE("CProxyPasswordCache: reading the proxy password\n");
        std::thread([shared, key] {
            const CSecretRead read = ReadProxyPassword();
            std::lock_guard<std::mutex> lock(shared->lock);
            // The settings changed during the read: its result is dropped, and the flags are left
            // alone because they now describe the newer read.
            if (shared->key != key)
                return;
            shared->value = read;
            shared->known = true;
            shared->reading = false;
            shared->since.start();
            shared->ended.notify_all();
        }).detach();
    }
    // Waiting releases the lock, which the reading thread needs to store its result. A limit of 0
    // or less only checks the present state.
    shared->ended.wait_for(guard, std::chrono::milliseconds(std::max(waitMs, 0)),
                           [&] { return shared->known || shared->key != key; });
    if (shared->known && shared->key == key)
        return shared->value;
    return CSecretRead{CSecretRead::NO_ANSWER, {}};
}

void CProxyPasswordCache::Prefetch() {
    CStoredConnectionSettings stored;
    if (ProxyNeedsPassword(&stored))
        Get(0);
}

CConnectionSettings* MainConnectionSettings() {
    static CStoredConnectionSettings stored;
    // Null means nothing is registered, so storing null brings the stored settings back.
    CConnectionSettings* s = g_mainSettings.load();
    return s ? s : &stored;
}

void SetMainConnectionSettings(CConnectionSettings* settings) { g_mainSettings.store(settings); }
