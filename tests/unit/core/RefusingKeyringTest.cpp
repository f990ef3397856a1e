// A keyring that answers but does not take a secret (full, locked, or
// refusing for its own reasons): the secret stays enciphered in the settings
// and is never lost. The keyring that takes them is tested against GNOME
// Keyring in the integration tests.
#include <gtest/gtest.h>

#include <atomic>

#include "TestEnv.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "support/QtPrinters.h"

namespace {

class CRefusingKeyring : public ISecretStore {
public:
    bool IsAvailable() override { return true; }
    bool Store(const QString&, const Attributes&, const QString&) override {
        ++refused;
        return false;
    }
    CSecretRead Lookup(const Attributes&, int) override { return {}; }
    bool Remove(const Attributes&) override { return true; }
    void CancelCalls() override {}
    std::atomic<int> refused = 0; // changes reach the keyring on a thread of their own
};

class RefusingKeyringTest : public ::testing::Test {
protected:
    void SetUp() override { ClearUserSettings(); }
    void TearDown() override {
        SetSecretStore(nullptr);
        ClearUserSettings();
    }
    CRefusingKeyring m_keyring;
};

TEST_F(RefusingKeyringTest, ASecretTheKeyringDoesNotTakeStaysInTheSettings) {
    SetSecretStore(&m_keyring);
    SaveCredentials("0412345678", "login-s3cret");
    SetSettingString(kOptions, "ProxyUsername", "carol");
    SetProxyPassword("proxy-s3cret");
    ASSERT_TRUE(WaitForSecretChanges(5000));
    EXPECT_EQ(m_keyring.refused, 2);
    FlushSettings();
    ReopenSettings();
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "0412345678");
    EXPECT_EQ(password, "login-s3cret");
    EXPECT_EQ(GetProxyPassword(), "proxy-s3cret");
}

TEST_F(RefusingKeyringTest, PasswordsSavedTheOldWayStayWhenTheKeyringDoesNotTakeThem) {
    SaveCredentials("0412345678", "login-s3cret");
    SetProxyPassword("proxy-s3cret");
    SetSecretStore(&m_keyring);
    MoveSavedPasswordsToKeyring();
    ASSERT_TRUE(WaitForSecretChanges(5000));
    EXPECT_EQ(m_keyring.refused, 2);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, "login-s3cret");
    EXPECT_EQ(GetProxyPassword(), "proxy-s3cret");
}

} // namespace
