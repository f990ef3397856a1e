/*
 * Reads the three time limits of an exchange from the options and words the message for each one
 * that runs out, the reason nested inside the general reading failure.
 */
#include "transport/ExchangeLimits.h"

#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
int Limit(const char* key, int fallback) {
    // A missing setting reads as 0 and so takes the fallback, just as -5 would.
    const int value = GetSettingInt(kOptions, QLatin1String(key), 0);
    return value > 0 ? value : fallback;
}

// Up to six significant digits without trailing zeros: 30000 gives "30", 1500 gives "1.5".
QString Seconds(int ms) { return QString::number(double(ms) / 1000.0, 'g', 6); }
} // namespace

CExchangeLimits CExchangeLimits::FromSettings() {
    CExchangeLimits limits;
    limits.connectMs = Limit("SendTimeout", kDefaultConnectMs);
    limits.idleMs = Limit("ReceiveTimeout", kDefaultIdleMs);
    limits.overallMs = Limit("ExchangeTimeout", kDefaultOverallMs);
    return limits;
}

QString CExchangeLimits::ConnectTimeoutText() const {
    return FormatString(IDS_CANNOT_READ_RESPONSE, FormatString(IDS_CONNECT_TIMEOUT, Seconds(connectMs)));
}

QString CExchangeLimits::IdleTimeoutText() const {
    return FormatString(IDS_CANNOT_READ_RESPONSE, FormatString(IDS_IDLE_TIMEOUT, Seconds(idleMs)));
}

QString CExchangeLimits::OverallTimeoutText() const {
    return FormatString(IDS_CANNOT_READ_RESPONSE, FormatString(IDS_EXCHANGE_TIMEOUT, Seconds(overallMs)));
}
