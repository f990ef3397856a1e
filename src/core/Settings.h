#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/SecretStore.h"

// Per-user settings: an INI file at $XDG_CONFIG_HOME/Norvane/Quillo.conf,
// a group per section. Installation values (passphrase, pre-login account)
// come from the machine file ($QUILLO_SYSTEM_CONF or /etc/xdg/Norvane/Quillo.conf).
// Safe to call from any thread.

inline const char* const kOptions = "Options";
// The service host used when Options `OrvelServer` is not set.
inline const char* const kDefaultOrvelServer = "orvel.norvane.com";

int GetSettingInt(const QString& section, const QString& key, int def);
void SetSettingInt(const QString& section, const QString& key, int value);
// The default when the value is missing or empty.
QString GetSettingString(const QString& section, const QString& key, const QString& def = QString());
// The value named SettingKeyName(key, index); empty default.
QString GetSettingString(const QString& section, const QString& key, int index);
void SetSettingString(const QString& section, const QString& key, int index, const QString& text);
inline void SetSettingString(const QString& section, const QString& key, const QString& text) {
    SetSettingString(section, key, -1, text);
}
// Kept at once and written with the next deferred write (about a second later,
// and at exit), so that the caller does not wait for the disk: for values whose
// loss in a crash only means doing the same again.
void SetSettingStringDeferred(const QString& section, const QString& key, const QString& text);
QByteArray GetSettingBinary(const QString& section, const QString& key);
bool SetSettingBinary(const QString& section, const QString& key, const QByteArray& bytes);
void DeleteSetting(const QString& section, const QString& key);
// False when the settings file could not be written.
bool DeleteSection(const QString& section);
// "%s%d" of key and index; the bare key for an index below 0.
QString SettingKeyName(const QString& key, int index);
// Writes pending changes to disk.
void FlushSettings();
// Removes every per-user value (tests).
void ClearAllSettings();
// Drops the open store so that the file is read afresh on the next access
// (after another program changed it; tests).
void ReopenSettings();
// Path of the per-user settings file.
QString SettingsFilePath();
// Where a settings file that could not be parsed was moved aside at opening
// (the defaults apply); empty when the file was sound.
QString DamagedSettingsCopy();

// Installation (machine scope) values with their defaults.
QString GetInstallSetting(const QString& key, const QString& def);
QString CipherPassphrase(); // default 2A6C1E93-D0B4-4c71-9E3A-51F7C8D06B2E
QString PreLoginIdentifier(); // default 05811648
QString PreLoginPassword(); // default base-entryonly

// Composite stores. The saved login password and the proxy password go to
// the desktop keyring when one is registered and available (core/SecretStore.h),
// else they are kept enciphered in the settings file.
// LoadCredentials and GetProxyPassword may wait for the keyring up to its read
// limit: the user-interface thread asks for the mobile number alone, and reads
// passwords through CSecretReading or the connection settings.
void LoadCredentials(QString* mobile, QString* password);
// The saved login password of the mobile number, or why the keyring could not
// give it; waits for the keyring.
CSecretRead ReadSavedPassword(const QString& mobile);
// The same without asking the keyring: nothing when only the keyring can answer.
std::optional<CSecretRead> SavedPasswordWithoutKeyring(const QString& mobile);
void SaveCredentials(const QString& mobile, const QString& password);
void DeleteCredentials();
// Removes the saved login password from the file and the keyring; the saved
// mobile number stays.
void ForgetSavedPassword();
QString GetProxyPassword();
CSecretRead ReadProxyPassword();
std::optional<CSecretRead> ProxyPasswordWithoutKeyring();
void SetProxyPassword(const QString& password);
// Counts the changes of the proxy password made by this program.
int ProxyPasswordChanges();
// Moves passwords kept enciphered in the file into the keyring, when one is
// available, and removes them from the file.
void MoveSavedPasswordsToKeyring();
// Recent recipients of user m as plain texts (the entry texts, newest first).
QStringList LoadRecentRecipientTexts(const QString& mobile);
// How many recent recipients are kept: Options MaxRecent, never below 0.
inline constexpr int kDefaultMaxRecent = 10;
int MaxRecent();
void SaveRecentRecipientTexts(const QString& mobile, QStringList texts);
QList<int> LoadDeletedMessages(const QString& mobile);
// False when the settings file could not be written.
bool SaveDeletedMessages(const QString& mobile, const QList<int>& numbers);
// The same list as its comma-separated pieces (each a decimal number, which
// may be followed by text of the caller's own after a non-digit).
QStringList LoadDeletedMessageMarks(const QString& mobile);
bool SaveDeletedMessageMarks(const QString& mobile, const QStringList& pieces);
QPoint LoadWindowPosition(const QString& section, const QList<QRect>& workAreas);
// The top-left corner that keeps a window of this outer rectangle inside the
// work area on every edge; a window larger than the area keeps its left and top edges in.
QPoint KeepInside(const QRect& window, const QRect& area);
// Called for every move or resize; geometry in screen pixels.
void SaveWindowPosition(const QString& section, const QRect& geometry, bool visible = true);
void SetAutoStartup(bool on);
QString AutoStartEntryPath();
// A path as one quoted argument of a desktop entry's Exec key: "\"", "`", "$"
// and "\\" escaped inside the quotes, "%" doubled, then the string value rules.
QString DesktopExecQuoted(const QString& path);
void AddStatusCode(int code);
void AddStatusCode(const QString& code);
QString GetAppDataFolder();
QString GetMessageFolder(bool writeBack);
QList<QPair<QString, QString>> GetSkinList();
QString FindSkinPath(const QString& name);
QString DescribeWindowsVersion();
QString DescribeBrowserVersion();
