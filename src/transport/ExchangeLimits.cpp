/*
 * Turns the time-out settings into the limits of one exchange and words the failure text for each
 * limit.
 */
#include "transport/ExchangeLimits.h"

#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
int Limit(const char* key, int fallback) {
    // The 0 asked for as default fails the test below, so an unset key also yields the fallback.
    const int value = GetSettingInt(kOptions, QLatin1String(key), 0);
    return value > 0 ? value : fallback;
}

QString Seconds(int ms) {
    // Six significant digits, no trailing zeros: 30000 gives "30", 1500 gives "1.5".
    return QString::number(double(ms) / 1000.0, 'g', 6);
}
} // namespace

CExchangeLimits CExchangeLimits::FromSettings() {
    CExchangeLimits limits;
    limits.connectMs = Limit("SendTimeout", kDefaultConnectMs);
    limits.idleMs = Limit("ReceiveTimeout", kDefaultIdleMs);
    limits.overallMs = Limit("ExchangeTimeout", kDefaultOverallMs);
    return limits;
}

QString CExchangeLimits::ConnectTimeoutText() const {
    // The inner text takes the seconds; text 16 wraps it, as for other reading failures.
    return FormatString(16, FormatString(9201, Seconds(connectMs)));
}

QString CExchangeLimits::IdleTimeoutText() const {
    return FormatString(16, FormatString(9202, Seconds(idleMs)));
}

QString CExchangeLimits::OverallTimeoutText() const {
    return FormatString(16, FormatString(9203, Seconds(overallMs)));
}
