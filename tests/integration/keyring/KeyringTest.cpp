// Saved passwords and the desktop keyring: GNOME Keyring's Secret Service on a
// private bus started here, and the enciphered fallback without one.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/DataCipher.h"
#include "keyring/SecretServiceStore.h"
#include "peers/KeyringPeer.h"
#include "peers/PrivateBus.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");
const QString kLoginSecret = QStringLiteral("login-s3cret");
const QString kProxySecret = QStringLiteral("proxy-s3cret");

QString PasswordName(const QString& mobile) {
    return CDataCipher(QStringLiteral("credentials-%1").arg(mobile)).ScrambledName(QStringLiteral("Password"));
}

QString ProxyPasswordName() {
    return CDataCipher(QStringLiteral("proxy-passwd")).ScrambledName(QStringLiteral("ProxyPassword"));
}

// Every value of the settings file that, read as text or deciphered with the
// saved password's or the proxy password's cipher, gives one of the secrets.
QStringList SecretsInFile(const QStringList& secrets) {
    // The keyring takes its changes on a thread of its own.
    EXPECT_TRUE(WaitForSecretChanges(30000));
    FlushSettings();
    QStringList found;
    QFile raw(SettingsFilePath());
    if (raw.open(QIODevice::ReadOnly)) {
        const QByteArray text = raw.readAll();
        for (const QString& s : secrets)
            if (text.contains(s.toUtf8()))
                found << "plain " + s;
    }
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    for (const QString& key : file.allKeys()) {
        const QByteArray bytes = file.value(key).toByteArray();
        for (const QString& purpose : {QStringLiteral("credentials-") + kMobile, QStringLiteral("proxy-passwd")}) {
            QByteArray copy = bytes;
            CDataCipher cipher(purpose);
            if (cipher.DecipherText(copy, copy.size()) && secrets.contains(QString::fromUtf8(copy)))
                found << key + " enciphered for " + purpose;
        }
    }
    return found;
}

QString Attribute(const QJsonValue& item, const char* name) {
    return item.toObject().value("attributes").toObject().value(name).toString();
}

// The items of one kind ("login", "proxy") in the keyring.
QJsonArray ItemsOfKind(const CKeyringPeer& keyring, const QString& kind) {
    EXPECT_TRUE(WaitForSecretChanges(30000));
    QJsonArray items;
    for (const QJsonValue& item : keyring.Items())
        if (Attribute(item, "kind") == kind)
            items.append(item);
    return items;
}

// ---------------------------------------------------------------- fallback

// Without a Secret Service: the enciphered values in the file, read back as before.
TEST(KeyringFallbackTest, WithoutASecretServiceThePasswordsStayEncipheredInTheFile) {
    CSecretServiceStore keyring;
    SetSecretStore(&keyring);
    CPrivateBus bus;
    for (const bool busRuns : {false, true}) {
        SCOPED_TRACE(busRuns ? "a session bus without a Secret Service" : "no session bus");
        ClearUserSettings();
        if (busRuns) {
            ASSERT_TRUE(bus.Start()) << bus.Error().toStdString();
            bus.UseAsSessionBus();
        }
        EXPECT_FALSE(keyring.IsAvailable());
        SaveCredentials(kMobile, kLoginSecret);
        SetProxyPassword(kProxySecret);
        FlushSettings();
        QSettings file(SettingsFilePath(), QSettings::IniFormat);
        EXPECT_TRUE(file.value("Options/" + PasswordName(kMobile)).isValid());
        EXPECT_TRUE(file.value("Options/" + ProxyPasswordName()).isValid());
        EXPECT_EQ(SecretsInFile({kLoginSecret, kProxySecret}).size(), 2) << "both enciphered, none in plain";
        QString mobile, password;
        LoadCredentials(&mobile, &password);
        EXPECT_EQ(mobile, kMobile);
        EXPECT_EQ(password, kLoginSecret);
        EXPECT_EQ(GetProxyPassword(), kProxySecret);
        // Moving needs a keyring: nothing is lost without one.
        MoveSavedPasswordsToKeyring();
        LoadCredentials(&mobile, &password);
        EXPECT_EQ(password, kLoginSecret);
    }
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SetSecretStore(nullptr);
}

// A Secret Service that the bus lists but has not started yet counts as there:
// the bus starts it with the first request. (Before the keyring tests: the
// keyring library keeps the bus it used first.)
TEST(KeyringFallbackTest, ASecretServiceTheBusStartsOnDemandCountsAsThere) {
    QTemporaryDir services;
    ASSERT_TRUE(services.isValid());
    QFile service(services.filePath("org.freedesktop.secrets.service"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
    service.close();
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start(services.path())) << bus.Error().toStdString();
    bus.UseAsSessionBus();
    CSecretServiceStore keyring;
    EXPECT_TRUE(keyring.IsAvailable());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// ---------------------------------------------------------------- keyring

class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = new CPrivateBus;
        s_keyring = new CKeyringPeer;
        if (!s_bus->Start())
            s_error = s_bus->Error();
        else if (!s_keyring->Start(*s_bus))
            s_error = s_keyring->Error();
        else
            s_bus->UseAsSessionBus();
    }
    static void TearDownTestSuite() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete s_keyring;
        delete s_bus;
    }
    void SetUp() override {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        ClearUserSettings();
        SetSecretStore(&m_store);
        ASSERT_TRUE(m_store.IsAvailable());
        m_store.Remove({{"application", "quillo"}});
    }
    void TearDown() override { SetSecretStore(nullptr); }

    static CPrivateBus* s_bus;
    static CKeyringPeer* s_keyring;
    static QString s_error;
    CSecretServiceStore m_store;
};
CPrivateBus* KeyringTest::s_bus = nullptr;
CKeyringPeer* KeyringTest::s_keyring = nullptr;
QString KeyringTest::s_error;

TEST_F(KeyringTest, SavedPasswordsGoToTheKeyringAndNoneStaysInTheFile) {
    SetSettingString(kOptions, "ProxyUsername", "proxy-user");
    SaveCredentials(kMobile, kLoginSecret);
    SetProxyPassword(kProxySecret);

    const QJsonArray login = ItemsOfKind(*s_keyring, "login");
    ASSERT_EQ(login.size(), 1);
    EXPECT_EQ(login[0].toObject().value("secret").toString(), kLoginSecret);
    EXPECT_EQ(Attribute(login[0], "account"), kMobile);
    EXPECT_EQ(Attribute(login[0], "profile"), SettingsFilePath());
    EXPECT_EQ(login[0].toObject().value("label").toString(), "Norvane Quillo password for " + kMobile);
    const QJsonArray proxy = ItemsOfKind(*s_keyring, "proxy");
    ASSERT_EQ(proxy.size(), 1);
    EXPECT_EQ(proxy[0].toObject().value("secret").toString(), kProxySecret);
    EXPECT_EQ(Attribute(proxy[0], "account"), "proxy-user");

    EXPECT_EQ(SecretsInFile({kLoginSecret, kProxySecret}), QStringList());
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains("Options/" + PasswordName(kMobile)));
    EXPECT_FALSE(file.contains("Options/" + ProxyPasswordName()));

    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile); // the number stays in the file
    EXPECT_EQ(password, kLoginSecret);
    EXPECT_EQ(GetProxyPassword(), kProxySecret);

    // New details replace the old item; an empty proxy password removes its item.
    SaveCredentials("0498765432", "other-secret");
    const QJsonArray replaced = ItemsOfKind(*s_keyring, "login");
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(Attribute(replaced[0], "account"), "0498765432");
    SetProxyPassword("");
    EXPECT_EQ(ItemsOfKind(*s_keyring, "proxy").size(), 0);
    EXPECT_EQ(GetProxyPassword(), "");
}

TEST_F(KeyringTest, PasswordsSavedTheOldWayMoveIntoTheKeyring) {
    SetSecretStore(nullptr);
    SaveCredentials(kMobile, kLoginSecret);
    SetProxyPassword(kProxySecret);
    SetSecretStore(&m_store);
    ASSERT_EQ(s_keyring->Items().size(), 0);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, kLoginSecret); // still read from the file until moved

    MoveSavedPasswordsToKeyring();
    EXPECT_EQ(SecretsInFile({kLoginSecret, kProxySecret}), QStringList());
    ASSERT_EQ(ItemsOfKind(*s_keyring, "login").size(), 1);
    EXPECT_EQ(ItemsOfKind(*s_keyring, "login")[0].toObject().value("secret").toString(), kLoginSecret);
    EXPECT_EQ(ItemsOfKind(*s_keyring, "proxy")[0].toObject().value("secret").toString(), kProxySecret);
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, kLoginSecret);
    EXPECT_EQ(GetProxyPassword(), kProxySecret);
}

TEST_F(KeyringTest, ForgettingTheDetailsRemovesThePasswordFromTheKeyring) {
    SaveCredentials(kMobile, kLoginSecret);
    ASSERT_EQ(ItemsOfKind(*s_keyring, "login").size(), 1);
    ForgetSavedPassword();
    EXPECT_EQ(ItemsOfKind(*s_keyring, "login").size(), 0);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, "");

    SaveCredentials(kMobile, kLoginSecret);
    DeleteCredentials();
    EXPECT_EQ(ItemsOfKind(*s_keyring, "login").size(), 0);
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "");
}

// Two profiles (the demo profile beside the user's own) keep their own items.
TEST_F(KeyringTest, EachSettingsFileHasItsOwnItems) {
    SaveCredentials(kMobile, kLoginSecret);
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home + "/other");
    ReopenSettings();
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "");
    SaveCredentials(kMobile, "demo-secret");
    DeleteCredentials();
    qputenv("XDG_CONFIG_HOME", home);
    ReopenSettings();
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, kLoginSecret);
}

// A new proxy user name with its password: the old user's item goes, so that
// no old password is ever read for the new user.
TEST_F(KeyringTest, AProxyPasswordForAnotherUserReplacesTheOldUsersItem) {
    SetSettingString(kOptions, "ProxyUsername", "alice");
    SetProxyPassword("alice-s3cret");
    SetSettingString(kOptions, "ProxyUsername", "bob");
    SetProxyPassword("bob-s3cret");
    const QJsonArray proxy = ItemsOfKind(*s_keyring, "proxy");
    ASSERT_EQ(proxy.size(), 1);
    EXPECT_EQ(Attribute(proxy[0], "account"), "bob");
    EXPECT_EQ(GetProxyPassword(), "bob-s3cret");
    SetSettingString(kOptions, "ProxyUsername", "carol");
    SetProxyPassword("");
    EXPECT_EQ(ItemsOfKind(*s_keyring, "proxy").size(), 0);
    EXPECT_EQ(GetProxyPassword(), "");
}

// Secrets and names beyond ASCII go to the keyring and come back as typed.
TEST_F(KeyringTest, SecretsAndNamesBeyondAsciiComeBackAsTyped) {
    const QString login = QString::fromUtf8("pässwörd-€-日本");
    const QString proxy = QString::fromUtf8("prøxy-ñ");
    const QString user = QString::fromUtf8("jürgen");
    SetSettingString(kOptions, "ProxyUsername", user);
    SaveCredentials(kMobile, login);
    SetProxyPassword(proxy);
    const QJsonArray items = ItemsOfKind(*s_keyring, "proxy");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(Attribute(items[0], "account"), user);
    EXPECT_EQ(items[0].toObject().value("secret").toString(), proxy);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, login);
    EXPECT_EQ(GetProxyPassword(), proxy);
}

} // namespace
