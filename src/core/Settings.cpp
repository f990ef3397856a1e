/*
 * Keeps the program's settings in one INI file behind a shared QSettings object, and builds on it
 * the saved logins, recent recipients, deleted-message marks, window positions and status codes.
 * Access goes through Store(), which opens the file on demand; Write and the deleting functions
 * commit at once, while deferred setters leave the write to a timer. One recursive mutex guards
 * the store, since functions holding it call others that lock it again. Passwords go to the
 * keyring through the queue of changes when one is available, else enciphered into the file, and
 * reads look in the file first. Installation values come from a separate machine file with its own
 * cache and mutex.
 */
#include "core/Settings.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/utsname.h>

#include "core/DebugLog.h"
#include "core/DataCipher.h"
#include "core/SecretStore.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One QSettings for the process, re-opened when the file's path changes.
std::recursive_mutex s_mutex;

// Changes not committed at once (the status history after every response, window positions)
// are written this long after the last of them, so that a run of exchanges does not rewrite
// the file on the user-interface thread for each one.
constexpr int kDeferredWriteMs = 1000;

// QSettings writes deferred changes from its own event; here that event only arms a timer,
// and the write runs under the store's lock like every other access.
class CLockedSettings : public QSettings {
public:
    // The timer is a child, so it moves along when Store() moves the settings object to the
    // application's thread.
    CLockedSettings(const QString& path) : QSettings(path, QSettings::IniFormat), m_write(new QTimer(this)) {
        m_write->setSingleShot(true);
        QObject::connect(m_write, &QTimer::timeout, this, [this] {
            std::lock_guard<std::recursive_mutex> lock(s_mutex);
            sync();
            // QSettings may save by putting a new file in place of the old one, so the permissions
            // are set again after the write.
            QFile::setPermissions(fileName(), kUserOnly);
        });
    }

protected:
    bool event(QEvent* e) override {
        // QSettings posts this event to itself after a change. Returning true keeps the base class
        // from writing right away. Without a running event loop the change waits for the next
        // commit.
        if (e->type() == QEvent::UpdateRequest) {
            m_write->start(kDeferredWriteMs);
            return true;
        }
        std::lock_guard<std::recursive_mutex> lock(s_mutex);
        return QSettings::event(e);
    }

private:
    QTimer* m_write;
};

std::unique_ptr<QSettings> s_store;
QString s_storePath;
QString s_damagedCopy;

// With the variable unset and HOME at /home/a, ".config" gives /home/a/.config. A relative value
// counts as unset, as the XDG rules ask, and without HOME the result is empty.
QString EnvFolder(const char* name, const char* homeRelative) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + QLatin1String(homeRelative);
}

void MakeUserOnly(const QString& path) { QFile::setPermissions(path, kUserOnly); }

// Caller holds s_mutex.
QSettings& Store() {
    // Worked out anew on each call, so a changed environment variable leads to another file on the
    // next access.
    const QString path = SettingsFilePath();
    if (s_store && s_storePath == path)
        return *s_store;
    // Changes still waiting belong to the old path and are written there before the object goes.
    if (s_store)
        s_store->sync();
    s_store.reset();
    s_storePath = path;
    s_damagedCopy.clear();
    const QFileInfo info(path);
    MakePrivateFolder(info.absolutePath());
    if (!info.exists()) {
        // Created empty and private first, so that QSettings keeps those permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly, kUserOnly))
            file.close();
    }
    s_store = std::make_unique<CLockedSettings>(path);
    // QSettings parses the file when it is constructed, so damage shows here, before any value is
    // read or written.
    if (s_store->status() == QSettings::FormatError) {
        // Keep the damaged file aside instead of overwriting it; the defaults apply.
        s_store.reset();
        s_damagedCopy = path + QStringLiteral(".damaged-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::rename(path, s_damagedCopy);
        QLOG(LOG_WARN, "Settings file %s cannot be read; kept as %s\n", qPrintable(path), qPrintable(s_damagedCopy));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly, kUserOnly))
            file.close();
        s_store = std::make_unique<CLockedSettings>(path);
    }
    // Its deferred writes run on the GUI thread's loop, whichever thread opened it.
    if (QCoreApplication* app = QCoreApplication::instance())
        s_store->moveToThread(app->thread());
    return *s_store;
}

// QSettings takes the slash as the group separator: "Skins" and "Dark" give "Skins/Dark", which is
// the key Dark under [Skins].
QString Key(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

// An invalid QVariant means that the key is missing; the typed getters turn it into their default.
QVariant Value(const QString& section, const QString& key) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    return Store().value(Key(section, key));
}

// Caller holds s_mutex. The store may be replaced: callers do not use it afterwards.
bool Commit(QSettings& given) {
    QSettings* store = &given;
    // QSettings keeps its first error for good. After one, a new object tells
    // this write's own outcome: opening it writes what is pending (kept in Qt's
    // file cache). Only on the store's own thread, which owns its timer.
    if (store == s_store.get() && store->status() != QSettings::NoError &&
        store->thread() == QThread::currentThread()) {
        // This destroys the object that the parameter refers to, so from here on the code goes
        // through the local pointer, which Store() fills again.
        s_store.reset();
        s_storePath.clear();
        store = &Store();
    }
    store->sync();
    MakeUserOnly(store->fileName());
    // Called from another thread, an earlier error still counts, so false can then stem from a
    // former write.
    return store->status() == QSettings::NoError;
}

bool Write(const QString& section, const QString& key, const QVariant& value) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    QSettings& store = Store();
    store.setValue(Key(section, key), value);
    // A false result concerns the disk: the new value is already set in memory and readers see it.
    return Commit(store);
}

// QSettings marks byte arrays in the INI file, so the type survives a restart. The text and number
// getters use this to treat binary entries as missing.
bool IsBytes(const QVariant& v) { return v.typeId() == QMetaType::QByteArray; }

// Deciphers stored bytes into text; false when they do not give valid UTF-8.
bool DecipherToText(CDataCipher& cipher, QByteArray bytes, QString* text) {
    text->clear();
    // A missing entry arrives here as empty bytes and counts as success with an empty text.
    if (bytes.isEmpty())
        return true;
    if (!cipher.DecipherText(bytes, bytes.size()))
        return false;
    // A zero byte is valid UTF-8 but has no place in these texts, so it is taken as a sign that
    // deciphering gave something else.
    if (bytes.contains('\0'))
        return false;
    // Stateless, so that a character cut off at the end counts as an error instead of waiting for
    // more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *text = decoded;
    return true;
}

// The key name is scrambled by the same cipher as the value, so a reader needs the purpose and
// name used for writing. A failed decipherment looks like a missing entry: both give an empty
// text.
QString ReadEnciphered(const QString& section, CDataCipher& cipher, const QString& name) {
    QString text;
    if (!DecipherToText(cipher, GetSettingBinary(section, cipher.ScrambledName(name)), &text))
        return QString();
    return text;
}

// Nothing is stored when the cipher fails: secrets never go to disk in plain.
bool WriteEnciphered(const QString& section, CDataCipher& cipher, const QString& name, const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!cipher.ok() || !cipher.EncipherText(bytes))
        return false;
    return SetSettingBinary(section, cipher.ScrambledName(name), bytes);
}

QString Options() { return QString::fromLatin1(kOptions); }

QString CredentialsPurpose(const QString& what) { return QStringLiteral("credentials-%1").arg(what); }

struct RecentNames {
    QString purpose;
    QString section;
    QString count;
};

// The mobile enters both the purpose and the section name, so each number has a list of its own.
// For mobile 100 the purpose is "recipients-100", from which the entries derive theirs.
RecentNames RecentFrame(const QString& mobile) {
    RecentNames names;
    names.purpose = QStringLiteral("recipients-%1").arg(mobile);
    CDataCipher frame(names.purpose);
    names.section = frame.ScrambledName(QStringLiteral("Recipients-%1").arg(mobile));
    names.count = frame.ScrambledName(QStringLiteral("count"));
    return names;
}

// Installation values, re-read when the machine file changes.
std::mutex s_installMutex;
// The path starts out empty and so matches no real file name: the first lookup fills the cache.
struct InstallCache {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    bool exists = false;
    QHash<QString, QString> values;
} s_install;

QString InstallFilePath() {
    const QString path = qEnvironmentVariable("QUILLO_SYSTEM_CONF");
    if (!path.isEmpty())
        return path;
    return QStringLiteral("/etc/xdg/Norvane/Quillo.conf");
}

QString OsReleaseName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QString name, version;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Skips blank lines and others without a key. A comment with an equals sign gets
            // through, but its key matches none of the names below.
            if (eq <= 0)
                continue;
            QString value = line.mid(eq + 1);
            // Takes off the first and last character when the value opens with a quote; escapes
            // inside are left as they are.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            const QString key = line.left(eq);
            // Wins at once, even when NAME came earlier. Otherwise NAME=Foo and VERSION="1 (Bar)"
            // are joined to "Foo 1 (Bar)", and the second file is tried when the first names
            // nothing.
            if (key == QLatin1String("PRETTY_NAME"))
                return value;
            if (key == QLatin1String("NAME"))
                name = value;
            else if (key == QLatin1String("VERSION"))
                version = value;
        }
        if (!name.isEmpty())
            return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
    }
    return QString();
}

} // namespace

// Escapes for two readers: the quoting of an Exec argument and, around it, the string rules of a
// desktop entry. The dollar sign in /a$b first gets one backslash, which is then doubled, giving
// /a\\$b. A percent sign is doubled, because a single one would start a field code.
QString DesktopExecQuoted(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // Has to follow the loop, whose backslashes need doubling too, and precede the newline step,
    // whose backslash must stay single. One backslash in the path thus ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SettingsFilePath() { return EnvFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Norvane/Quillo.conf"); }

// "phone" with index 2 gives "phone2"; a negative index leaves the key bare.
QString SettingKeyName(const QString& key, int index) {
    if (index < 0)
        return key;
    return key + QString::number(index);
}

int GetSettingInt(const QString& section, const QString& key, int def) {
    const QVariant v = Value(section, key);
    if (!v.isValid() || IsBytes(v))
        return def;
    bool ok = false;
    // Spaces around the number are accepted. Text such as "12px" or a number beyond the range of
    // int gives the default.
    const int value = v.toString().trimmed().toInt(&ok);
    return ok ? value : def;
}

void SetSettingInt(const QString& section, const QString& key, int value) { Write(section, key, value); }

QString GetSettingString(const QString& section, const QString& key, const QString& def) {
    const QVariant v = Value(section, key);
    if (!v.isValid() || IsBytes(v))
        return def;
    // QSettings reads an unquoted value with commas as a list, so a,b in the file arrives as two
    // items and is joined again here. An empty text gives the default too, which means callers
    // cannot tell it from a missing key.
    QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    return text.isEmpty() ? def : text;
}

QString GetSettingString(const QString& section, const QString& key, int index) {
    return GetSettingString(section, SettingKeyName(key, index), QString());
}

void SetSettingString(const QString& section, const QString& key, int index, const QString& text) {
    Write(section, SettingKeyName(key, index), text);
}

void SetSettingStringDeferred(const QString& section, const QString& key, const QString& text) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // Readers see the value at once. It reaches the disk with the timer or with the next commit of
    // any other setting, since a sync writes all that is pending.
    Store().setValue(Key(section, key), text);
}

QByteArray GetSettingBinary(const QString& section, const QString& key) {
    const QVariant v = Value(section, key);
    return IsBytes(v) ? v.toByteArray() : QByteArray();
}

bool SetSettingBinary(const QString& section, const QString& key, const QByteArray& bytes) {
    return Write(section, key, bytes);
}

void DeleteSetting(const QString& section, const QString& key) {
    // An empty name would address the whole section or file.
    if (section.isEmpty() || key.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    QSettings& store = Store();
    const QString name = Key(section, key);
    // A missing key is left without a commit, so deleting twice does not write the file again.
    if (!store.contains(name))
        return;
    store.remove(name);
    Commit(store);
}

bool DeleteSection(const QString& section) {
    // With an empty name QSettings would remove every key, so the call stops here; nothing was to
    // be deleted, hence true.
    if (section.isEmpty())
        return true;
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    QSettings& store = Store();
    store.remove(section);
    return Commit(store);
}

void FlushSettings() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // Nothing new is set: the commit is there to write what the deferred setters have left
    // pending.
    Commit(Store());
}

void ClearAllSettings() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    QSettings& store = Store();
    store.clear();
    Commit(store);
}

// Writes pending changes and closes the store. The next access opens the file afresh and checks it
// for damage again.
void ReopenSettings() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    if (s_store)
        s_store->sync();
    s_store.reset();
    s_storePath.clear();
    s_damagedCopy.clear();
}

QString DamagedSettingsCopy() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // Called for its side effect: damage is noticed while opening, so before that the path of the
    // copy would be empty even for a broken file.
    Store();
    return s_damagedCopy;
}

QString GetInstallSetting(const QString& key, const QString& def) {
    const QString path = InstallFilePath();
    const QFileInfo info(path);
    std::lock_guard<std::mutex> lock(s_installMutex);
    // A call with path, existence, time and size unchanged is answered from memory. If one of them
    // differs, all values are read again, and a file that has gone leaves the list empty.
    if (s_install.path != path || s_install.exists != info.exists() || s_install.modified != info.lastModified() ||
        s_install.size != info.size()) {
        s_install.path = path;
        s_install.exists = info.exists();
        s_install.modified = info.lastModified();
        s_install.size = info.size();
        s_install.values.clear();
        if (info.exists()) {
            QSettings machine(path, QSettings::IniFormat);
            machine.beginGroup(QStringLiteral("Installation"));
            for (const QString& k : machine.childKeys()) {
                const QVariant v = machine.value(k);
                if (!IsBytes(v))
                    s_install.values.insert(k, v.toString());
            }
        }
    }
    const QString value = s_install.values.value(key);
    // A key present with an empty value counts as missing.
    return value.isEmpty() ? def : value;
}

QString CipherPassphrase() {
    return GetInstallSetting(QStringLiteral("Passphrase"), QStringLiteral("2A6C1E93-D0B4-4c71-9E3A-51F7C8D06B2E"));
}

QString PreLoginIdentifier() {
    return GetInstallSetting(QStringLiteral("AccountIdentifier"), QStringLiteral("05811648"));
}

QString PreLoginPassword() {
    return GetInstallSetting(QStringLiteral("AccountPassword"), QStringLiteral("base-entryonly"));
}

namespace {
// Keyring items of this profile: the program, the kind of secret, the account
// (none matches every account) and the settings file they belong to.
ISecretStore::Attributes SecretAttributes(const QString& kind, const QString& account = QString()) {
    ISecretStore::Attributes attributes;
    attributes.insert(QStringLiteral("application"), QStringLiteral("quillo"));
    attributes.insert(QStringLiteral("kind"), kind);
    // Profiles with different settings files on the same desktop thereby keep their keyring items
    // apart.
    attributes.insert(QStringLiteral("profile"), SettingsFilePath());
    // The test is for null: an empty account is still written as an attribute and then matches
    // just items with an empty account.
    if (!account.isNull())
        attributes.insert(QStringLiteral("account"), account);
    return attributes;
}

const QString kLoginKind = QStringLiteral("login");
const QString kProxyKind = QStringLiteral("proxy");

QString ProxyAccount() { return GetSettingString(Options(), QStringLiteral("ProxyUsername"), QStringLiteral("")); }

// The purpose here is fixed, because this number must be readable before anything is known. The
// password's purpose contains the number, for 100 "credentials-100", so the mobile has to be read
// first.
QString SavedMobile() {
    CDataCipher a(CredentialsPurpose(QStringLiteral("Mobile")));
    return ReadEnciphered(Options(), a, QStringLiteral("Mobile"));
}

QString FilePasswordName(const QString& mobile) {
    return CDataCipher(CredentialsPurpose(mobile)).ScrambledName(QStringLiteral("Password"));
}

QString ProxyPasswordName() {
    return CDataCipher(QStringLiteral("proxy-passwd")).ScrambledName(QStringLiteral("ProxyPassword"));
}

// The keyring when it takes the secret, else the enciphered value in the file.
// The keyring is asked on the thread of the changes; the file is written then only
// while `current` says that the secret has not been replaced meanwhile.
void StoreSecret(const QString& label, const ISecretStore::Attributes& attributes, const QString& purpose,
                 const QString& name, const QString& secret, std::function<bool()> current) {
    if (!AvailableSecretStore()) {
        CDataCipher cipher(purpose);
        WriteEnciphered(Options(), cipher, name, secret);
        return;
    }
    // Everything is captured by value, because the change runs later on the queue's thread, when
    // the caller's variables are gone.
    QueueSecretChange([=] {
        ISecretStore* keyring = SecretStore();
        if (keyring && keyring->Store(label, attributes, secret))
            return;
        QTRACE("The keyring did not take the secret; it is kept enciphered in the settings\n");
        // Held from the check to the write, so that no newer secret can slip in between and be
        // overwritten by this one.
        std::lock_guard<std::recursive_mutex> lock(s_mutex);
        if (!current())
            return;
        CDataCipher cipher(purpose);
        WriteEnciphered(Options(), cipher, name, secret);
    });
}

// Call it without s_mutex: a queued change that falls back to the file needs that lock, and
// waiting for it here would then last until the limit.
CSecretRead LookUpSecret(const ISecretStore::Attributes& attributes) {
    ISecretStore* keyring = AvailableSecretStore();
    if (!keyring)
        return CSecretRead();
    // After the changes asked for before this read.
    if (!WaitForSecretChanges(SecretReadLimitMs()))
        return CSecretRead{CSecretRead::NO_ANSWER, {}};
    // The limit applies to the waiting and to the lookup separately, so with the default of 30
    // seconds a call can take up to about 60.
    return keyring->Lookup(attributes, SecretReadLimitMs());
}

// The secret kept enciphered in the file; else nothing when the keyring has to be asked.
std::optional<CSecretRead> FileSecret(const QString& text) {
    // A value in the file wins over the keyring, so a secret not yet moved there is still found.
    if (!text.isEmpty())
        return CSecretRead::Found(text);
    // Asks whether a keyring is registered, not whether it is available, since that question may
    // itself wait for the keyring.
    if (!SecretStore())
        return CSecretRead();
    return std::nullopt;
}

// Counts the calls of SetProxyPassword, so that a queued change can tell whether its password is
// still the latest.
std::atomic<int> s_proxyPasswordChanges{0};

// Queued like the stores, so it takes effect after the stores asked for earlier and before those
// asked for later.
void RemoveSecrets(const ISecretStore::Attributes& attributes) {
    if (AvailableSecretStore())
        QueueSecretChange([attributes] {
            if (ISecretStore* keyring = SecretStore())
                keyring->Remove(attributes);
        });
}
} // namespace

// May wait for the keyring when a password is asked for. A failed read gives an empty password;
// ReadSavedPassword also tells the reason.
void LoadCredentials(QString* mobile, QString* password) {
    const QString m = SavedMobile();
    if (mobile)
        *mobile = m;
    if (password)
        *password = m.isEmpty() ? QString() : ReadSavedPassword(m).secret;
}

// Answers from the file without calling the keyring. No value means that the keyring has to be
// asked, which may take long.
std::optional<CSecretRead> SavedPasswordWithoutKeyring(const QString& mobile) {
    if (mobile.isEmpty())
        return CSecretRead();
    CDataCipher b(CredentialsPurpose(mobile));
    return FileSecret(ReadEnciphered(Options(), b, QStringLiteral("Password")));
}

CSecretRead ReadSavedPassword(const QString& mobile) {
    if (std::optional<CSecretRead> read = SavedPasswordWithoutKeyring(mobile))
        return *read;
    return LookUpSecret(SecretAttributes(kLoginKind, mobile));
}

void ForgetSavedPassword() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const QString mobile = SavedMobile();
    if (!mobile.isEmpty())
        DeleteSetting(Options(), FilePasswordName(mobile));
    // Without an account the attributes match the login items of every mobile in this profile, not
    // just the saved one.
    RemoveSecrets(SecretAttributes(kLoginKind));
}

void DeleteCredentials() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // Comes before the mobile is deleted, because the name of the password entry in the file is
    // derived from that number.
    ForgetSavedPassword();
    CDataCipher a(CredentialsPurpose(QStringLiteral("Mobile")));
    DeleteSetting(Options(), a.ScrambledName(QStringLiteral("Mobile")));
}

void SaveCredentials(const QString& mobile, const QString& password) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // Its removal is queued before the store below, so the queue clears the old items first and
    // the new password stays.
    DeleteCredentials();
    if (mobile.isEmpty())
        return;
    CDataCipher a(CredentialsPurpose(QStringLiteral("Mobile")));
    // Without a stored mobile the password could not be found again, so it is not saved either.
    if (!WriteEnciphered(Options(), a, QStringLiteral("Mobile"), mobile))
        return;
    if (!password.isEmpty())
        StoreSecret(FormatString(IDS_KEYRING_LOGIN_LABEL, mobile), SecretAttributes(kLoginKind, mobile),
                    CredentialsPurpose(mobile), QStringLiteral("Password"), password,
                    [mobile] { return SavedMobile() == mobile; });
}

// A failed read and a missing password both come out empty here; ReadProxyPassword tells them
// apart.
QString GetProxyPassword() { return ReadProxyPassword().secret; }

std::optional<CSecretRead> ProxyPasswordWithoutKeyring() {
    CDataCipher p(QStringLiteral("proxy-passwd"));
    return FileSecret(ReadEnciphered(Options(), p, QStringLiteral("ProxyPassword")));
}

CSecretRead ReadProxyPassword() {
    if (std::optional<CSecretRead> read = ProxyPasswordWithoutKeyring())
        return *read;
    return LookUpSecret(SecretAttributes(kProxyKind));
}

int ProxyPasswordChanges() { return s_proxyPasswordChanges.load(); }

void SetProxyPassword(const QString& password) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    ++s_proxyPasswordChanges;
    DeleteSetting(Options(), ProxyPasswordName());
    RemoveSecrets(SecretAttributes(kProxyKind));
    // Taken after the increment, so it is this call's own number. If calls 1 and 2 follow each
    // other and the keyring refuses the first password, the fallback of call 1 finds 2 and leaves
    // the file alone.
    const int change = s_proxyPasswordChanges.load();
    if (!password.isEmpty())
        StoreSecret(LoadString(IDS_KEYRING_PROXY_LABEL), SecretAttributes(kProxyKind, ProxyAccount()),
                    QStringLiteral("proxy-passwd"), QStringLiteral("ProxyPassword"), password,
                    [change] { return s_proxyPasswordChanges.load() == change; });
}

void MoveSavedPasswordsToKeyring() {
    if (!AvailableSecretStore())
        return;
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const QString mobile = SavedMobile();
    QString password;
    if (!mobile.isEmpty()) {
        CDataCipher b(CredentialsPurpose(mobile));
        password = ReadEnciphered(Options(), b, QStringLiteral("Password"));
    }
    CDataCipher p(QStringLiteral("proxy-passwd"));
    const QString proxy = ReadEnciphered(Options(), p, QStringLiteral("ProxyPassword"));
    if (password.isEmpty() && proxy.isEmpty())
        return;
    // Built now, as the mobile and the proxy user may have changed by the time the queue gets to
    // this change.
    const ISecretStore::Attributes loginAttributes = SecretAttributes(kLoginKind, mobile);
    const ISecretStore::Attributes proxyAttributes = SecretAttributes(kProxyKind, ProxyAccount());
    const int change = s_proxyPasswordChanges.load();
    // A value still the same once the keyring has it leaves the file.
    QueueSecretChange([=] {
        ISecretStore* keyring = SecretStore();
        if (!keyring)
            return;
        if (!password.isEmpty() &&
            keyring->Store(FormatString(IDS_KEYRING_LOGIN_LABEL, mobile), loginAttributes, password)) {
            // Locked after the keyring has answered, so that an unlock prompt does not hold up
            // every other access to the settings.
            std::lock_guard<std::recursive_mutex> guard(s_mutex);
            CDataCipher b(CredentialsPurpose(mobile));
            // Both are read again: if another login or password was saved meanwhile, the file
            // entry is not the one just moved and stays.
            if (SavedMobile() == mobile && ReadEnciphered(Options(), b, QStringLiteral("Password")) == password)
                DeleteSetting(Options(), FilePasswordName(mobile));
        }
        if (!proxy.isEmpty() && keyring->Store(LoadString(IDS_KEYRING_PROXY_LABEL), proxyAttributes, proxy)) {
            std::lock_guard<std::recursive_mutex> guard(s_mutex);
            // The counter stands in for comparing the text: an unchanged number means that no call
            // has replaced the proxy password since it was read. If the keyring refuses, the entry
            // remains for a later attempt.
            if (s_proxyPasswordChanges.load() == change)
                DeleteSetting(Options(), ProxyPasswordName());
        }
    });
}

QStringList LoadRecentRecipientTexts(const QString& mobile) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const RecentNames names = RecentFrame(mobile);
    const int stored = GetSettingInt(names.section, names.count, 0);
    // Brings the count into the range 0 to MaxRecent. A stored 12 with a maximum of 10 becomes 10,
    // and a negative count becomes 0; the corrected or missing count is then written back.
    const int n = std::max(0, std::min(MaxRecent(), stored));
    if (n != stored || !Value(names.section, names.count).isValid())
        SetSettingInt(names.section, names.count, n);
    QStringList texts;
    for (int i = 0; i < n; ++i) {
        const QString entry = SettingKeyName(QStringLiteral("phone"), i);
        // Each entry has a cipher of its own: for mobile 100 the first one has the purpose
        // "recipients-100-phone0". Saving has to build the same text, or the entry cannot be read.
        CDataCipher cipher(names.purpose + QLatin1Char('-') + entry);
        QString text;
        // An entry that cannot be deciphered is passed over, so the list may be shorter than the
        // count.
        if (DecipherToText(cipher, GetSettingBinary(names.section, cipher.ScrambledName(entry)), &text) &&
            !text.isEmpty())
            texts.append(text);
    }
    return texts;
}

void SaveRecentRecipientTexts(const QString& mobile, QStringList texts) {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const RecentNames names = RecentFrame(mobile);
    const int maxRecent = MaxRecent();
    // Cuts from the end, so the texts at the front of the caller's list are the ones that stay.
    while (texts.size() > maxRecent)
        texts.removeLast();
    SetSettingInt(Options(), QStringLiteral("MaxRecent"), maxRecent);
    SetSettingInt(names.section, names.count, int(texts.size()));
    for (int i = 0; i < texts.size(); ++i) {
        const QString entry = SettingKeyName(QStringLiteral("phone"), i);
        CDataCipher cipher(names.purpose + QLatin1Char('-') + entry);
        WriteEnciphered(names.section, cipher, entry, texts.at(i));
    }
}

namespace {
struct DeletedNames {
    QString section;
    QString value;
};

DeletedNames DeletedFrame(const QString& mobile) {
    CDataCipher d(QStringLiteral("messages-%1").arg(mobile));
    return {d.ScrambledName(QStringLiteral("Messages-%1").arg(mobile)), d.ScrambledName(QStringLiteral("DeletedMsgs"))};
}
} // namespace

QList<int> LoadDeletedMessages(const QString& mobile) {
    QList<int> numbers;
    // atoi takes the leading digits: "12x" gives 12, and a mark without any gives 0. Callers that
    // need the marks unchanged use LoadDeletedMessageMarks.
    for (const QString& piece : LoadDeletedMessageMarks(mobile))
        numbers.append(std::atoi(piece.toUtf8().constData()));
    return numbers;
}

bool SaveDeletedMessages(const QString& mobile, const QList<int>& numbers) {
    QStringList pieces;
    for (int n : numbers)
        pieces.append(QString::number(n));
    return SaveDeletedMessageMarks(mobile, pieces);
}

QStringList LoadDeletedMessageMarks(const QString& mobile) {
    const DeletedNames names = DeletedFrame(mobile);
    QStringList pieces = GetSettingString(names.section, names.value).split(QLatin1Char(','));
    // Splitting an empty text gives one empty piece, which would otherwise count as a mark. "4,,7"
    // gives 4 and 7.
    pieces.removeAll(QString());
    return pieces;
}

bool SaveDeletedMessageMarks(const QString& mobile, const QStringList& pieces) {
    const DeletedNames names = DeletedFrame(mobile);
    const QString text = pieces.join(QLatin1Char(','));
    // With no marks left the whole section goes, rather than staying behind with an empty value.
    if (text.isEmpty())
        return DeleteSection(names.section);
    return Write(names.section, names.value, text);
}

QPoint LoadWindowPosition(const QString& section, const QList<QRect>& workAreas) {
    // Without any screen a single area of 1024 by 768 is assumed, so that first() below has an
    // element.
    const QList<QRect> areas = workAreas.isEmpty() ? QList<QRect>{QRect(0, 0, 1024, 768)} : workAreas;
    const QRect area = areas.first();
    const int x = GetSettingInt(section, QStringLiteral("x"), area.left());
    const int y = GetSettingInt(section, QStringLiteral("y"), area.top());
    const int w = GetSettingInt(section, QStringLiteral("width"), 1);
    const int h = GetSettingInt(section, QStringLiteral("height"), 1);
    const QPoint topLeft(x, y);
    // The last pixel inside the window: x 100 and width 300 give 399. With no size stored, width
    // and height are 1 and both corners coincide.
    const QPoint bottomRight(x + w - 1, y + h - 1);
    // Both corners on one screen's work area.
    for (const QRect& r : areas) {
        if (r.contains(topLeft) && r.contains(bottomRight))
            return topLeft;
    }
    // A window that lies across two screens, or on one since removed, goes to the corner of the
    // first area.
    return area.topLeft();
}

QPoint KeepInside(const QRect& window, const QRect& area) {
    // Right edges exclusive, as the desktop counts them.
    const int x = std::max(area.left(), std::min(window.left(), area.left() + area.width() - window.width()));
    // With an area from 0 to 1000, a window 300 high at 900 moves to 700. If it is higher than the
    // area, the outer max wins and its top edge stays in view.
    const int y = std::max(area.top(), std::min(window.top(), area.top() + area.height() - window.height()));
    return QPoint(x, y);
}

void SaveWindowPosition(const QString& section, const QRect& geometry, bool visible) {
    // A hidden window or one at a negative position keeps the place saved before.
    if (geometry.x() < 0 || geometry.y() < 0 || !visible)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    // The default of -1 in the comparison cannot equal x or y, which are at least 0 here, so a
    // first save is not taken for unchanged.
    QSettings& store = Store();
    // Moves arrive in bursts while dragging: write only what changed.
    if (GetSettingInt(section, QStringLiteral("x"), -1) == geometry.x() &&
        GetSettingInt(section, QStringLiteral("y"), -1) == geometry.y() &&
        GetSettingInt(section, QStringLiteral("width"), -1) == geometry.width() &&
        GetSettingInt(section, QStringLiteral("height"), -1) == geometry.height())
        return;
    store.setValue(Key(section, QStringLiteral("x")), geometry.x());
    store.setValue(Key(section, QStringLiteral("y")), geometry.y());
    store.setValue(Key(section, QStringLiteral("width")), geometry.width());
    store.setValue(Key(section, QStringLiteral("height")), geometry.height());
    // No sync here: QSettings writes it from the event loop (once per burst) and
    // FlushSettings at exit, so a drag does not write the file for every move.
}

QString AutoStartEntryPath() {
    return EnvFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart/quillo.desktop");
}

// The entry is written for off as well: Hidden=true in the user's folder also switches off a
// system-wide entry of the same file name, which deleting the file would not.
void SetAutoStartup(bool on) {
    const QString path = AutoStartEntryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Norvane Quillo\n");
        text += QStringLiteral("Exec=%1 /quiet\n").arg(DesktopExecQuoted(GetModulePath()));
        text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=%1\nHidden=%2\n")
                    .arg(on ? QStringLiteral("true") : QStringLiteral("false"),
                         on ? QStringLiteral("false") : QStringLiteral("true"));
        file.write(text.toUtf8());
        file.setPermissions(kUserOnly);
        // QSaveFile has written to a temporary file so far; the commit puts it in place as a
        // whole, so the desktop does not meet half an entry.
        file.commit();
    }
    SetSettingInt(Options(), QStringLiteral("AutoStartup"), on ? 1 : 0);
}

void AddStatusCode(int code) { AddStatusCode(QString::number(code)); }

void AddStatusCode(const QString& code) {
    // Held over reading and setting, so that codes added from two threads do not overwrite each
    // other.
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const QStringList old =
        GetSettingString(Options(), QStringLiteral("StatusCodes")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString text = code;
    // The newest code stands first and at most four old ones follow: adding 302 to "200 404 200
    // 200 500" gives "302 200 404 200 200".
    for (qsizetype i = 0; i < old.size() && i < 4; ++i)
        text += QLatin1Char(' ') + old.at(i);
    // Written after every response: deferred so that no exchange waits for the disk.
    SetSettingStringDeferred(Options(), QStringLiteral("StatusCodes"), text);
}

QString GetAppDataFolder() { return EnvFolder("XDG_DATA_HOME", ".local/share"); }

QString GetMessageFolder(bool writeBack) {
    QString folder = GetSettingString(Options(), QStringLiteral("SaveFolder"));
    if (folder.isEmpty()) {
        const QString data = GetAppDataFolder();
        // Without a data folder the name is relative and depends on the current folder.
        folder = data.isEmpty() ? QStringLiteral("Messages") : data + QStringLiteral("/Norvane/Quillo/Messages");
    }
    // Also stores a default just worked out, so that later calls find it as the chosen folder.
    if (writeBack)
        SetSettingString(Options(), QStringLiteral("SaveFolder"), folder);
    return folder;
}

QList<QPair<QString, QString>> GetSkinList() {
    std::lock_guard<std::recursive_mutex> lock(s_mutex);
    QSettings& store = Store();
    QList<QPair<QString, QString>> skins;
    // The group is a state of the shared store: until endGroup every key is looked up under Skins.
    // Leaving in between, or calling a getter there, would read the wrong entries.
    store.beginGroup(QStringLiteral("Skins"));
    for (const QString& name : store.childKeys()) {
        if (name.isEmpty())
            continue;
        const QVariant v = store.value(name);
        // A binary value keeps its name in the list but gets an empty path.
        skins.append({name, IsBytes(v) ? QString() : v.toString()});
    }
    store.endGroup();
    return skins;
}

QString FindSkinPath(const QString& name) {
    if (name.isEmpty())
        return QString();
    for (const auto& skin : GetSkinList()) {
        // The comparison is exact, including case. An unknown name gives the same empty text as a
        // skin without a path.
        if (skin.first == name)
            return skin.second;
    }
    return QString();
}

QString DescribeWindowsVersion() {
    const QString os = OsReleaseName();
    struct utsname u {};
    const bool haveUname = ::uname(&u) == 0;
    // The two sources are independent, and one is enough for a description: without a distribution
    // name the text starts with "Linux", and without uname the part in brackets is left out.
    if (os.isEmpty() && !haveUname)
        return QStringLiteral("(unknown)");
    QString text = os.isEmpty() ? QStringLiteral("Linux") : os;
    if (haveUname)
        text += QStringLiteral(" (%1 %2 %3)")
                    .arg(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release),
                         QString::fromLocal8Bit(u.machine));
    return text;
}

QString DescribeBrowserVersion() {
    // The version of the Qt library loaded at run time, which may differ from the one the program
    // was built with.
    const char* version = qVersion();
    if (!version || !*version)
        return QStringLiteral("Qt (unknown)");
    return QStringLiteral("Qt %1").arg(QString::fromLatin1(version));
}

// A negative setting counts as 0, which leaves the list of recent recipients empty.
int MaxRecent() { return std::max(0, GetSettingInt(kOptions, QStringLiteral("MaxRecent"), kDefaultMaxRecent)); }
