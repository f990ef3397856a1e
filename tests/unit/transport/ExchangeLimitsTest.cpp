#include <gtest/gtest.h>

#include "core/Settings.h"
#include "resources/Strings.h"
#include "transport/ExchangeLimits.h"

namespace {

class ExchangeLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearAllSettings(); }
    void TearDown() override { ClearAllSettings(); }
};

TEST_F(ExchangeLimitsTest, UnsetOrZeroMeansTheDefaultNeverNoLimit) {
    struct Case {
        const char* name;
        int send, receive, overall; // -2: not written
        int connectMs, idleMs, overallMs;
    };
    const Case cases[] = {
        {"not written", -2, -2, -2, 30000, 60000, 120000},
        {"zero", 0, 0, 0, 30000, 60000, 120000},
        {"negative", -5, -1, -100, 30000, 60000, 120000},
        {"given", 250, 1500, 4000, 250, 1500, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearAllSettings();
        if (c.send != -2)
            SetSettingInt(kOptions, "SendTimeout", c.send);
        if (c.receive != -2)
            SetSettingInt(kOptions, "ReceiveTimeout", c.receive);
        if (c.overall != -2)
            SetSettingInt(kOptions, "ExchangeTimeout", c.overall);
        const CExchangeLimits limits = CExchangeLimits::FromSettings();
        EXPECT_EQ(limits.connectMs, c.connectMs);
        EXPECT_EQ(limits.idleMs, c.idleMs);
        EXPECT_EQ(limits.overallMs, c.overallMs);
        // The stored values stay what the user wrote (the options sheet and debug report show them).
        if (c.send != -2) {
            EXPECT_EQ(GetSettingInt(kOptions, "SendTimeout", 7), c.send);
        }
    }
}

TEST_F(ExchangeLimitsTest, TimeoutTextsAreTheReadingFailureWithTheReason) {
    CExchangeLimits limits;
    limits.connectMs = 30000;
    limits.idleMs = 250;
    EXPECT_EQ(limits.ConnectTimeoutText(),
              FormatString(IDS_CANNOT_READ_RESPONSE, "no connection was made within 30 seconds"));
    EXPECT_EQ(limits.IdleTimeoutText(),
              FormatString(IDS_CANNOT_READ_RESPONSE, "the connection was silent for 0.25 seconds"));
    EXPECT_EQ(limits.OverallTimeoutText(),
              FormatString(IDS_CANNOT_READ_RESPONSE, "the exchange did not end within 120 seconds"));
}

} // namespace
