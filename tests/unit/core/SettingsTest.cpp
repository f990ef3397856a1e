/*
 * Checks the settings store through its public functions and then looks behind them at the text of
 * the settings file, which lies under a test folder. The fixture gives each test an emptied user
 * file and no machine file, since both are shared by the whole process. Most checks follow one
 * path: a value is set, the store is reopened or the file is read as plain text, and the value is
 * compared. Secrets must come back through the loaders but must not be readable in the file.
 * Deferred values reach the file only through the event loop or a flush, so the last tests run the
 * loop by hand.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QSettings>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "TestEnv.h"
#include "core/Settings.h"
#include "core/DataCipher.h"
#include "platform/Paths.h"

namespace {
// A file that can't be opened gives the same empty text as an empty file, so a check that
// something is absent from the text also passes when there is no file.
QString FileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteRaw(const QString& path, const QByteArray& text) {
    // Opening a file for writing does not create its folder, and the etc folder of the test root
    // may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE returns from this helper alone: the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class SettingsTest : public ::testing::Test {
protected:
    // The machine file is removed before and after each test, because its passphrase changes every
    // scrambled name and would make values of another test impossible to find.
    void SetUp() override {
        ReopenSettings();
        ClearUserSettings();
        QFile::remove(TestRoot() + "/etc/Quillo.conf");
    }
    void TearDown() override {
        ReopenSettings();
        QFile::remove(TestRoot() + "/etc/Quillo.conf");
    }
    // Replaces the settings file with raw text and reads it afresh.
    void RawFile(const QByteArray& text) {
        // Reopened on both sides of the write: before it, so that the store does not carry older
        // values over the new text, and after it, so that the next read starts from the file.
        ReopenSettings();
        WriteRaw(SettingsFilePath(), text);
        ReopenSettings();
    }
};
} // namespace

TEST_F(SettingsTest, FileLivesInXdgConfigAndIsPrivate) {
    EXPECT_EQ(SettingsFilePath(), TestRoot() + "/config/Norvane/Quillo.conf");
    // The folder is made afresh, for the user alone.
    QDir(TestRoot() + "/config/Norvane").removeRecursively();
    // With the folder gone and the store reopened, the next write has to create the folder and the
    // file again, and that is when their permissions are decided.
    ReopenSettings();
    SetSettingInt(kOptions, "UseHTTPS", 0);
    // In Qt's permission bits 0x0070 is read, write and execute for the group and 0x0007 the same
    // for others, so the result is 0 only when both have no access at all.
    EXPECT_EQ(QFile::permissions(TestRoot() + "/config/Norvane") & 0x0077, 0);
    // Neither the event loop nor a flush has run since the value was set, so SetSettingInt has to
    // write the file itself, unlike the deferred setters further down.
    EXPECT_TRUE(QFile::exists(SettingsFilePath()));
    const auto perms = QFile::permissions(SettingsFilePath());
    EXPECT_EQ(perms &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              0);
    // Another reader sees the value in the Options group.
    QSettings other(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(other.value("Options/UseHTTPS").toInt(), 0);
}

TEST_F(SettingsTest, TypedValuesRoundTripAndKeepTheirTypes) {
    SetSettingInt(kOptions, "MaxRecent", 7);
    SetSettingString(kOptions, "OrvelServer", "host.example:8443");
    // An INI reader takes bare commas as a list of strings. The commas and the single blank must
    // survive as one text.
    SetSettingString(kOptions, "Text", "a, b,c");
    SetSettingString("Section", "phone", 3, "x");
    // The length is passed because the data starts with a zero byte, where a plain C string would
    // end.
    ASSERT_TRUE(SetSettingBinary(kOptions, "Blob", QByteArray("\0\1\2\xff", 4)));
    ReopenSettings();
    EXPECT_EQ(GetSettingInt(kOptions, "MaxRecent", 10), 7);
    EXPECT_EQ(GetSettingString(kOptions, "OrvelServer", "d"), "host.example:8443");
    EXPECT_EQ(GetSettingString(kOptions, "Text", "d"), "a, b,c");
    EXPECT_EQ(GetSettingString("Section", "phone", 3), "x");
    // The number is simply appended to the name, so "phone" with 3 and "phone3" are one and the
    // same key.
    EXPECT_EQ(GetSettingString("Section", "phone3", "d"), "x");
    EXPECT_EQ(GetSettingBinary(kOptions, "Blob"), QByteArray("\0\1\2\xff", 4));
    DeleteSetting(kOptions, "MaxRecent");
    EXPECT_EQ(GetSettingInt(kOptions, "MaxRecent", 10), 10);
    DeleteSection("Section");
    EXPECT_EQ(GetSettingString("Section", "phone", 3), "");
    // Empty names never address the whole file or section.
    DeleteSection("");
    DeleteSetting(kOptions, "");
    EXPECT_EQ(GetSettingString(kOptions, "OrvelServer", "d"), "host.example:8443");
    // An index of -1 stands for no number and leaves the name as it is.
    EXPECT_EQ(SettingKeyName("phone", -1), "phone");
    EXPECT_EQ(SettingKeyName("phone", 12), "phone12");
}

TEST_F(SettingsTest, MissingEmptyAndWrongTypedValuesGiveDefaults) {
    // Each line is a value a user or another program could leave behind. A text getter treats an
    // empty value or a byte array as missing, and an integer getter does so with a byte array or a
    // word such as "yes". Blanks around a number are ignored, so " 250 " reads as 250.
    RawFile("[Options]\n"
            "SkinName=\n"
            "PostFile=\n"
            "UseHTTPS=yes\n"
            "MaxRecent=@ByteArray(\\x1\\0\\0\\0)\n"
            "ProxyServer=@ByteArray(abc)\n"
            "HoverInterval= 250 \n"
            "ProxyUsername=7\n"
            "DeletedList=1,2,3\n");
    EXPECT_EQ(GetSettingString(kOptions, "SkinName", "Norvane - Default"), "Norvane - Default");
    EXPECT_EQ(GetSettingString(kOptions, "PostFile", "Orvel/quillo"), "Orvel/quillo");
    EXPECT_EQ(GetSettingString(kOptions, "OrvelServer", "svc"), "svc");
    EXPECT_EQ(GetSettingInt(kOptions, "UseHTTPS", 1), 1);
    EXPECT_EQ(GetSettingInt(kOptions, "MaxRecent", 10), 10);
    EXPECT_EQ(GetSettingString(kOptions, "ProxyServer", "none"), "none");
    EXPECT_EQ(GetSettingInt(kOptions, "HoverInterval", 500), 250);
    EXPECT_EQ(GetSettingString(kOptions, "ProxyUsername", ""), "7");
    // QSettings reads the unquoted 1,2,3 as a list of strings, so the getter has to join it with
    // commas again to return the text as it stands in the file.
    EXPECT_EQ(GetSettingString(kOptions, "DeletedList", ""), "1,2,3");
    // Text is not taken for binary data: the value is there, as the text "7", yet the binary
    // getter returns nothing.
    EXPECT_TRUE(GetSettingBinary(kOptions, "ProxyUsername").isEmpty());
    EXPECT_EQ(GetSettingInt("No Such Section", "x", -5), -5);
}

TEST_F(SettingsTest, UnparsableFileIsKeptAsideAndDefaultsApply) {
    // The group header lacks its closing bracket, so the file as a whole is refused. The
    // DebugMode=1 in it must not be picked up, and the default of 0 applies.
    const QByteArray damaged = "[Options\nDebugMode=1\n\x01\x02garbage";
    RawFile(damaged);
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 0);
    const QString copy = DamagedSettingsCopy();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(FileText(copy).toUtf8(), damaged);
    SetSettingInt(kOptions, "DebugMode", 1);
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 1);
    // Compared a second time after a write: the store starts a new file and must leave the copy,
    // the only remainder of the user's data, byte for byte as it was.
    EXPECT_EQ(FileText(copy).toUtf8(), damaged);
    QFile::remove(copy);
}

TEST_F(SettingsTest, InstallationValuesComeFromTheMachineFile) {
    EXPECT_EQ(CipherPassphrase(), "2A6C1E93-D0B4-4c71-9E3A-51F7C8D06B2E");
    EXPECT_EQ(PreLoginIdentifier(), "05811648");
    EXPECT_EQ(PreLoginPassword(), "base-entryonly");
    // Taken while the built-in passphrase still applies, to be compared with the name that the
    // same cipher gives under the passphrase of the machine file.
    const QString before = CDataCipher("proxy-passwd").ScrambledName("ProxyPassword");
    WriteRaw(TestRoot() + "/etc/Quillo.conf",
             "[Installation]\nPassphrase=other-phrase\nAccountIdentifier=123\nAccountPassword=\n");
    EXPECT_EQ(CipherPassphrase(), "other-phrase");
    EXPECT_EQ(PreLoginIdentifier(), "123");
    // AccountPassword is present but empty in the machine file, and an empty value falls back to
    // the built-in one just as a missing one does.
    EXPECT_EQ(PreLoginPassword(), "base-entryonly");
    EXPECT_NE(CDataCipher("proxy-passwd").ScrambledName("ProxyPassword"), before);
    // The key text is the passphrase, a hyphen and the name given to the cipher. Another
    // passphrase therefore changes the scrambled names too, and values stored under the earlier
    // names are no longer found.
    EXPECT_EQ(CDataCipher("proxy-passwd").keyText(), "other-phrase-proxy-passwd");
}

TEST_F(SettingsTest, CredentialsAreEncipheredUnderScrambledNames) {
    SaveCredentials("0412345678", "s3cret-pass");
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "0412345678");
    EXPECT_EQ(password, "s3cret-pass");
    const QString text = FileText(SettingsFilePath());
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_FALSE(text.contains("0412345678"));
    EXPECT_FALSE(text.contains("Mobile"));
    EXPECT_FALSE(text.contains("Password"));
    CDataCipher a("credentials-Mobile");
    // The password is filed under a cipher named after the mobile number, while the number itself
    // has a fixed cipher name. Loading must therefore recover the number first, and without it the
    // password can't be located.
    CDataCipher b("credentials-0412345678");
    EXPECT_FALSE(GetSettingBinary(kOptions, a.ScrambledName("Mobile")).isEmpty());
    EXPECT_FALSE(GetSettingBinary(kOptions, b.ScrambledName("Password")).isEmpty());

    // An empty password after a non-empty one removes the old value.
    SaveCredentials("0412345678", "");
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "0412345678");
    EXPECT_EQ(password, "");
    // The entry has to be gone, not merely enciphered as an empty text, so that the file does not
    // show a password entry for this number.
    EXPECT_TRUE(GetSettingBinary(kOptions, b.ScrambledName("Password")).isEmpty());

    // An empty mobile number clears both.
    SaveCredentials("0412345678", "pw");
    // The password passed along with an empty number is ignored. The old password entry must go as
    // well, although its name can only be worked out from the number that is being cleared.
    SaveCredentials("", "pw");
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "");
    EXPECT_EQ(password, "");
    EXPECT_TRUE(GetSettingBinary(kOptions, a.ScrambledName("Mobile")).isEmpty());
    EXPECT_TRUE(GetSettingBinary(kOptions, b.ScrambledName("Password")).isEmpty());
}

TEST_F(SettingsTest, ValuesThatDoNotDecipherGiveDefaults) {
    CDataCipher a("credentials-Mobile");
    // Bytes that decipher to invalid UTF-8.
    QByteArray junk = "\xff\xfe\xfd\xfc";
    // Enciphers in place. Deciphering gives back the four bytes above, none of which can occur in
    // UTF-8, so the failure shows up in decoding the text and not in reading the setting.
    a.EncipherText(junk);
    SetSettingBinary(kOptions, a.ScrambledName("Mobile"), junk);
    CDataCipher p("proxy-passwd");
    SetSettingString(kOptions, p.ScrambledName("ProxyPassword"), "plain text, wrong type");
    // Filled beforehand to show that LoadCredentials overwrites both results with empty text when
    // nothing can be read, instead of leaving the caller's old values.
    QString mobile = "x", password = "y";
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, "");
    EXPECT_EQ(password, "");
    EXPECT_EQ(GetProxyPassword(), "");
    // Deleting still removes the undecipherable value.
    DeleteCredentials();
    EXPECT_TRUE(GetSettingBinary(kOptions, a.ScrambledName("Mobile")).isEmpty());
}

TEST_F(SettingsTest, ProxyPasswordIsEncipheredAndEmptyRemovesIt) {
    CDataCipher p("proxy-passwd");
    SetProxyPassword("proxy-secret");
    EXPECT_EQ(GetProxyPassword(), "proxy-secret");
    EXPECT_FALSE(FileText(SettingsFilePath()).contains("proxy-secret"));
    SetProxyPassword("");
    EXPECT_EQ(GetProxyPassword(), "");
    EXPECT_TRUE(GetSettingBinary(kOptions, p.ScrambledName("ProxyPassword")).isEmpty());
}

TEST_F(SettingsTest, RecentRecipientsFollowMaxRecent) {
    const QString m = "0412345678";
    const QStringList five = {"0411111111", "Bob <0422222222>", "0433333333", "0444444444", "0455555555"};
    SaveRecentRecipientTexts(m, five);
    EXPECT_EQ(LoadRecentRecipientTexts(m), five);
    EXPECT_FALSE(FileText(SettingsFilePath()).contains("0422222222"));
    // Another user has a list of their own.
    EXPECT_TRUE(LoadRecentRecipientTexts("0499999999").isEmpty());

    CDataCipher frame("recipients-" + m);
    const QString section = frame.ScrambledName("Recipients-" + m);
    const QString count = frame.ScrambledName("count");
    EXPECT_EQ(GetSettingInt(section, count, 0), 5);

    SetSettingInt(kOptions, "MaxRecent", 3);
    // Loading does more than read: a list longer than MaxRecent is cut to its first entries and
    // the shorter list is stored, as the count of 3 on the next line shows.
    EXPECT_EQ(LoadRecentRecipientTexts(m), five.mid(0, 3));
    EXPECT_EQ(GetSettingInt(section, count, 0), 3);
    SaveRecentRecipientTexts(m, five);
    EXPECT_EQ(GetSettingInt(section, count, 0), 3);
    SetSettingInt(kOptions, "MaxRecent", 10);
    // Raising the limit to 10 brings nothing back, because the entries beyond the third were
    // dropped from the file.
    EXPECT_EQ(LoadRecentRecipientTexts(m), five.mid(0, 3));
}

TEST_F(SettingsTest, DeletedMessagesListAndEmptyListRemovesSection) {
    const QString m = "0412345678";
    SaveDeletedMessages(m, {3, 1, 20});
    EXPECT_EQ(LoadDeletedMessages(m), (QList<int>{3, 1, 20}));
    CDataCipher d("messages-" + m);
    const QString section = d.ScrambledName("Messages-" + m);
    const QString value = d.ScrambledName("DeletedMsgs");
    EXPECT_EQ(GetSettingString(section, value, ""), "3,1,20");
    // Five pieces give three numbers: "7junk" counts as 7 through its leading digits, and of the
    // three pieces without a digit just one gives an entry, a 0.
    SetSettingString(section, value, "5,,x,7junk,");
    EXPECT_EQ(LoadDeletedMessages(m), (QList<int>{5, 0, 7}));
    SaveDeletedMessages(m, {});
    // The scrambled section name must vanish from the file, so an empty list leaves no trace of
    // the user.
    EXPECT_FALSE(FileText(SettingsFilePath()).contains(section));
    EXPECT_TRUE(LoadDeletedMessages(m).isEmpty());
}

TEST_F(SettingsTest, StatusCodeHistoryKeepsFiveNewestFirst) {
    for (int code : {200, 404, 500, 302, 301})
        AddStatusCode(code);
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "301 302 500 404 200");
    AddStatusCode(QStringLiteral("407"));
    // A sixth code pushes out the oldest: 407 goes to the front and 200 falls off the end.
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "407 301 302 500 404");
    SetSettingString(kOptions, "StatusCodes", "  1  2 ");
    AddStatusCode(3);
    // Stray blanks in a stored history are dropped when it is rebuilt, so a single blank separates
    // the codes.
    EXPECT_EQ(GetSettingString(kOptions, "StatusCodes"), "3 1 2");
}

TEST_F(SettingsTest, StatusCodesFromTwoThreadsAreNotLost) {
    // Read-modify-write under one lock: each thread adds codes of its own; right
    // after an add its code is in the history unless five codes of the other
    // thread came after it. A lost update breaks that.
    std::atomic<int> lost{0}, malformed{0};
    // Both threads run this with ranges that don't overlap, 10000 to 11999 and 20000 to 21999, so
    // the number alone tells which thread added a code.
    auto add = [&](int first, int other) {
        for (int code = first; code < first + 2000; ++code) {
            AddStatusCode(code);
            const QStringList history = GetSettingString(kOptions, "StatusCodes").split(' ', Qt::SkipEmptyParts);
            if (history.size() > 5)
                ++malformed;
            if (history.contains(QString::number(code)))
                continue;
            // Reached when the thread's own code is already missing. That is legitimate only if
            // five later codes of the other thread pushed it out. If another add had worked from a
            // stale history and overwritten this one, the list would be short or would still hold
            // older codes of this thread.
            const bool allOther =
                history.size() == 5 && std::all_of(history.begin(), history.end(), [&](const QString& s) {
                    return s.toInt() >= other && s.toInt() < other + 2000;
                });
            if (!allOther)
                ++lost;
        }
    };
    std::thread a(add, 10000, 20000), b(add, 20000, 10000);
    a.join();
    b.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(malformed.load(), 0);
    const QStringList history = GetSettingString(kOptions, "StatusCodes").split(' ');
    ASSERT_EQ(history.size(), 5);
    // Whichever thread adds last leaves its final code at the front, so at least one of the two
    // final codes must be present.
    EXPECT_TRUE(history.contains("11999") || history.contains("21999")) << history.join(' ').toStdString();
}

TEST_F(SettingsTest, WindowPositionOnlyOnTheWorkArea) {
    // A work area that does not start at the origin (a panel at the top).
    const QRect area(0, 24, 1280, 776);
    const QList<QRect> areas = {area};
    const QString s = "Phone Position";
    // Nothing is stored yet, so the window goes to the corner of the work area, (0, 24), and not
    // to the origin under the panel.
    EXPECT_EQ(LoadWindowPosition(s, areas), area.topLeft());
    SaveWindowPosition(s, QRect(area.left() + 10, area.top() + 20, 100, 50));
    EXPECT_EQ(GetSettingInt(s, "width", 0), 100);
    EXPECT_EQ(LoadWindowPosition(s, areas), QPoint(area.left() + 10, area.top() + 20));
    // Hidden or minimised (negative) positions are not written.
    SaveWindowPosition(s, QRect(-32000, -32000, 10, 10));
    // The position itself would be valid here. The last argument, false, marks the window as not
    // visible, and that alone must keep the earlier position.
    SaveWindowPosition(s, QRect(area.left() + 30, area.top() + 30, 10, 10), false);
    EXPECT_EQ(LoadWindowPosition(s, areas), QPoint(area.left() + 10, area.top() + 20));
    // Partly off the work area (the right edge is excluded).
    const int cases[][4] = {
        {area.right() - 50, area.top(), 51, 10}, // fits exactly
        {area.right() - 50, area.top(), 52, 10}, // one pixel over
        {area.left(), area.bottom() - 5, 10, 10}, // below
    };
    // QRect::right() is the last pixel inside, 1279, so x is 1229. A width of 51 ends at 1280,
    // exactly the edge of the area, and is accepted. A width of 52 ends at 1281, and loading falls
    // back to the corner.
    SaveWindowPosition(s, QRect(cases[0][0], cases[0][1], cases[0][2], cases[0][3]));
    EXPECT_EQ(LoadWindowPosition(s, areas), QPoint(cases[0][0], cases[0][1]));
    SaveWindowPosition(s, QRect(cases[1][0], cases[1][1], cases[1][2], cases[1][3]));
    EXPECT_EQ(LoadWindowPosition(s, areas), area.topLeft());
    // Here y is 794 and the height 10, which ends at 804, past the area's lower edge at 800.
    SaveWindowPosition(s, QRect(cases[2][0], cases[2][1], cases[2][2], cases[2][3]));
    EXPECT_EQ(LoadWindowPosition(s, areas), area.topLeft());
}

TEST_F(SettingsTest, AutoStartEntryIsKeptAndHiddenWhenOff) {
    const QString path = AutoStartEntryPath();
    EXPECT_EQ(path, TestRoot() + "/config/autostart/quillo.desktop");
    SetAutoStartup(true);
    QString text = FileText(path);
    EXPECT_TRUE(text.contains("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Exec=\"" + GetModulePath() + "\" /quiet\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Hidden=false\n"));
    EXPECT_EQ(GetSettingInt(kOptions, "AutoStartup", 0), 1);
    // Switching off rewrites the entry with Hidden=true and keeps the command line, rather than
    // deleting the file.
    SetAutoStartup(false);
    text = FileText(path);
    EXPECT_TRUE(text.contains("Hidden=true\n"));
    EXPECT_TRUE(text.contains("/quiet"));
    EXPECT_EQ(GetSettingInt(kOptions, "AutoStartup", 1), 0);

    // The program path as one quoted argument: escaped inside the quotes, "%" doubled,
    // then every backslash doubled by the string value rules.
    const struct {
        // For a\b the first step gives two backslashes and the second doubles them to four. For
        // a"b the quote gains one backslash, which then becomes two.
        const char* path;
        const char* exec;
    } paths[] = {
        {"/opt/my apps/quillo", R"("/opt/my apps/quillo")"}, {"/opt/a\"b/quillo", R"("/opt/a\\"b/quillo")"},
        {"/opt/$HOME/quillo", R"("/opt/\\$HOME/quillo")"},   {"/opt/`id`/quillo", R"("/opt/\\`id\\`/quillo")"},
        {"/opt/a\\b/quillo", R"("/opt/a\\\\b/quillo")"},     {"/opt/100%/quillo", R"("/opt/100%%/quillo")"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(DesktopExecQuoted(QString::fromUtf8(p.path)), QString::fromUtf8(p.exec)) << p.path;
}

TEST_F(SettingsTest, FoldersFollowXdgDataHome) {
    EXPECT_EQ(GetAppDataFolder(), TestRoot() + "/data");
    EXPECT_EQ(GetMessageFolder(false), TestRoot() + "/data/Norvane/Quillo/Messages");
    EXPECT_EQ(GetSettingString(kOptions, "SaveFolder"), "");
    // With true the default folder is also stored as SaveFolder. With false, as above, it is only
    // returned and the setting stays empty.
    GetMessageFolder(true);
    EXPECT_EQ(GetSettingString(kOptions, "SaveFolder"), TestRoot() + "/data/Norvane/Quillo/Messages");
    SetSettingString(kOptions, "SaveFolder", "/elsewhere");
    EXPECT_EQ(GetMessageFolder(false), "/elsewhere");
    SetSettingString(kOptions, "SaveFolder", "");

    // No data folder at all: relative folders.
    const QByteArray data = qgetenv("XDG_DATA_HOME"), home = qgetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    // HOME is the fallback for XDG_DATA_HOME, so both have to be unset. The results are kept in
    // variables and the environment is put back before they are checked, because the later tests
    // depend on it.
    const QString app = GetAppDataFolder();
    const QString messages = GetMessageFolder(false);
    qputenv("XDG_DATA_HOME", data);
    qputenv("HOME", home);
    EXPECT_EQ(app, "");
    EXPECT_EQ(messages, "Messages");
}

TEST_F(SettingsTest, SkinListAndExactNameLookup) {
    EXPECT_TRUE(GetSkinList().isEmpty());
    SetSettingString("Skins", "Norvane - Default", "/skins/default/Default.dat");
    SetSettingString("Skins", "Blue", "/skins/blue/Blue.dat");
    const auto skins = GetSkinList();
    ASSERT_EQ(skins.size(), 2);
    EXPECT_EQ(FindSkinPath("Norvane - Default"), "/skins/default/Default.dat");
    // The lookup is case-sensitive, and an unknown or empty name gives an empty path, not some
    // default skin.
    EXPECT_EQ(FindSkinPath("norvane - default"), "");
    EXPECT_EQ(FindSkinPath(""), "");
}

TEST(SystemDescriptions, DescribeLinuxAndQt) {
    // In spite of its name the function has to describe the Linux system it runs on.
    const QString os = DescribeWindowsVersion();
    EXPECT_FALSE(os.isEmpty());
    EXPECT_TRUE(os.contains("Linux")) << os.toStdString();
    EXPECT_EQ(DescribeBrowserVersion(), QStringLiteral("Qt ") + qVersion());
}

// Runs the event loop until the settings file holds `part` or 5 s have passed; the file's text.
QString FileTextOnceWritten(const QString& part) {
    QElapsedTimer timer;
    timer.start();
    QString text = FileText(SettingsFilePath());
    while (!text.contains(part) && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending, so without the pause the loop
        // would spin and read the file over and over.
        QThread::msleep(5);
        text = FileText(SettingsFilePath());
    }
    // After a timeout the last text is returned as it is. The caller's own check then fails and
    // can show what the file held.
    return text;
}

TEST_F(SettingsTest, WindowPositionReachesTheFileFromTheEventLoop) {
    SaveWindowPosition("Menu Position", QRect(12, 34, 56, 78));
    // The file itself (another QSettings of this process would share the unsaved state), written
    // by the event loop a moment after the last change.
    const QString text = FileTextOnceWritten("[Menu%20Position]");
    // QSettings writes the blank in the group name as %20 and sorts the keys, hence height before
    // width. All four values must arrive in one write, as the wait ends once the group header
    // appears.
    EXPECT_TRUE(text.contains("[Menu%20Position]\nheight=78\nwidth=56\nx=12\ny=34\n")) << text.toStdString();
}

TEST_F(SettingsTest, ADeferredValueIsReadAtOnceAndReachesTheFileFromTheEventLoop) {
    SetSettingStringDeferred(kOptions, "SkinName", "Deferred Phone");
    EXPECT_EQ(GetSettingString(kOptions, "SkinName"), "Deferred Phone");
    // The getter already returns the new value while the file lacks it, which proves that the
    // setter put off the write.
    EXPECT_FALSE(FileText(SettingsFilePath()).contains("SkinName=")) << "written at once";
    EXPECT_TRUE(FileTextOnceWritten("SkinName=").contains("SkinName=Deferred Phone\n"));
    // And at exit, without the event loop.
    SetSettingStringDeferred(kOptions, "SkinName", "At Exit");
    FlushSettings();
    EXPECT_TRUE(FileText(SettingsFilePath()).contains("SkinName=At Exit\n"));
}

TEST_F(SettingsTest, StoreOpenedOnAWorkerStillWritesFromTheGuiLoop) {
    ReopenSettings();
    // The reopened store is first used, and so opened, on a thread that has ended by the time of
    // the save. A Qt timer needs the event loop of the thread it belongs to, so a delayed write
    // tied to the worker would never run and the wait below would time out.
    std::thread([] { GetSettingInt(kOptions, "UseHTTPS", 1); }).join();
    SaveWindowPosition("Phone Position", QRect(21, 22, 23, 24));
    EXPECT_TRUE(FileTextOnceWritten("x=21\n").contains("x=21\n"));
}
