#pragma once
#include <QString>

// How long one exchange may take, on either path, in milliseconds. Read from the settings
// `SendTimeout` (making the connection, proxy and TLS included, and sending), `ReceiveTimeout`
// (silence while the answer is awaited or arrives) and `ExchangeTimeout` (the whole exchange);
// 0 or less in a setting stands for the default.
struct CExchangeLimits {
    static constexpr int kDefaultConnectMs = 30000;
    static constexpr int kDefaultIdleMs = 60000;
    static constexpr int kDefaultOverallMs = 120000;

    int connectMs = kDefaultConnectMs;
    int idleMs = kDefaultIdleMs;
    int overallMs = kDefaultOverallMs;

    static CExchangeLimits FromSettings();

    // The failure texts of the three limits (the reading failure with the reason).
    QString ConnectTimeoutText() const;
    QString IdleTimeoutText() const;
    QString OverallTimeoutText() const;
};
