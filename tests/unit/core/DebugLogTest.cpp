/*
 * Checks the debug log from the masking and layout of a line to the opening of its file, together
 * with the file opening and error texts it relies on. SetDebugMode opens or closes the log and
 * stores the choice; lines logged while it is closed are lost. When opening fails, the mode and
 * setting stay off and one message explains why, which the fixture collects in boxes. Tests that
 * read the file close the log first, and those that block its folder or add an installation file
 * remove the obstacle afterwards, because later tests use the same private tree.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <unistd.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
QString ReadAll(const QString& path) {
    QFile f(path);
    // A missing file also gives an empty text, so a check that something is absent means little
    // without another that finds an expected line.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        // The log is closed before its file is removed; otherwise later lines would go to the
        // deleted file.
        CloseDebugLog();
        QFile::remove(DebugLogFilePath());
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            boxes.append(text);
            return IDOK;
        });
    }
    void TearDown() override {
        CloseDebugLog();
        UseTestMessageBoxes();
    }
    QStringList boxes;
};
} // namespace

// A quoted value is hidden up to its own kind of quote, an unquoted one up to the blank, and one
// without a closing quote up to the end of the line. An empty quoted password is masked, but
// "password=" with nothing after it stays. The user attribute is hidden only for the pre-login
// account, so 0412345678 remains readable. Cookie lines lose everything after the colon and its
// blank except their line ending.
TEST(MaskSecrets, HidesPasswordsPinsAndThePreLoginAccount) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"(<authentication user="05811648" password="base-entryonly"/>)",
         R"(<authentication user="***" password="***"/>)"},
        {R"(<authentication user="0412345678" password="s3cret"/>)",
         R"(<authentication user="0412345678" password="***"/>)"},
        {R"(<change password="old" new_password="new"/>)", R"(<change password="***" new_password="***"/>)"},
        {R"(<a password=""/>)", R"(<a password="***"/>)"},
        {R"(<register pin="1234" x="1"/>)", R"(<register pin="***" x="1"/>)"},
        {R"(<a password='x"y'/>)", R"(<a password='***'/>)"},
        {"no secrets here\n", "no secrets here\n"},
        // Unquoted and cut-off values are hidden too.
        {"login password=hunter2 ok\n", "login password=*** ok\n"},
        {"<a password=\"cut off\nnext", "<a password=\"***\nnext"},
        {"password=", "password="},
        // Blanks around "=" are legal XML and still hide the value.
        {R"(<authentication user="1" password = "issued" pin ="42"/>)",
         R"(<authentication user="1" password = "***" pin ="***"/>)"},
        {"password is required\n", "password is required\n"},
        // The session cookie, in headers and traces.
        {"Cookie: sid=abc123\r\nHost: x\r\n", "Cookie: ***\r\nHost: x\r\n"},
        {"Set-Cookie: sid=abc123; Path=/\n", "Set-Cookie: ***\n"},
        {"cookie found: sid=abc123\n", "cookie found: ***\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DebugLog, ComposedLineHasTheFixedFormat) {
    // The folder part is removed for backslashes here and for slashes below, leaving the bare file
    // name.
    const QByteArray line = ComposeLogLine(LOG_WARN, ".\\sub\\CServer.cpp", 42, "hello\n");
    const QRegularExpression re(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WARN \[\d+:CServer\.cpp:42\] hello\n$)"));
    EXPECT_TRUE(re.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
    EXPECT_TRUE(ComposeLogLine(LOG_TRACE, "/a/b/File.cpp", 1, "x").contains(" TRACE ["));
    EXPECT_TRUE(ComposeLogLine(LOG_TRACE, "/a/b/File.cpp", 1, "x").contains(":File.cpp:1] x"));
    EXPECT_STREQ(LogLevelName(4), "FATAL");
    // A number outside the known levels gives a question mark.
    EXPECT_STREQ(LogLevelName(9), "?");
}

TEST_F(DebugLogTest, WritesMaskedLinesOnlyWhileOpen) {
    // The log is still closed, so this line must be dropped and not kept for when it opens.
    LogMessage(LOG_INFO, __FILE__, __LINE__, "before %d\n", 1);
    ASSERT_TRUE(SetDebugMode(true));
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 1);
    EXPECT_EQ(DebugLogPath(), QDir(GetAppDataFolder()).filePath("Norvane/Quillo/Log/debug.log"));
    // The values arrive through %s, so masking has to work on the finished line and not on the
    // format.
    LogMessage(LOG_INFO, "dir/Req.cpp", 7, "req <a user=\"%s\" password=\"%s\"/>\n", "05811648", "pw");
    // LogText writes its text as it stands; passing it on as a format would misread "%s" and the
    // last percent sign.
    LogText(LOG_ERR, "T.cpp", 8, QStringLiteral("text %s 100%\n"));
    SetDebugMode(false);
    LogMessage(LOG_INFO, __FILE__, __LINE__, "after\n");
    // The default given is 1, so a result of 0 proves that the setting was really stored.
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 1), 0);
    EXPECT_TRUE(DebugLogPath().isEmpty());
    // DebugLogPath() is empty by now, while DebugLogFilePath() still names the file.
    const QString text = ReadAll(DebugLogFilePath());
    EXPECT_FALSE(text.contains("before"));
    EXPECT_FALSE(text.contains("after"));
    EXPECT_TRUE(text.contains("INFO [")) << text.toStdString();
    EXPECT_TRUE(text.contains(":Req.cpp:7] req <a user=\"***\" password=\"***\"/>\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(":T.cpp:8] text %s 100%\n"));
    EXPECT_FALSE(text.contains("pw\""));
}

TEST_F(DebugLogTest, ReopeningAppendsAndSecondOnDoesNotReopen) {
    int shows = 0, creates = 0;
    SetDebugWindowHooks({[&] { ++creates; }, {}, [&] { ++shows; }, {}});
    ASSERT_TRUE(SetDebugMode(true));
    QTRACE("one\n");
    EXPECT_TRUE(SetDebugMode(true));
    // Switching on an open log again must not create a second debug window.
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(shows, 1);
    CloseDebugLog(); // the application's close keeps the setting
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 1);
    ASSERT_TRUE(SetDebugMode(true));
    QTRACE("two\n");
    CloseDebugLog();
    // The hooks refer to local counters, so they are taken out before the test returns.
    SetDebugWindowHooks({});
    const QString text = ReadAll(DebugLogFilePath());
    EXPECT_TRUE(text.contains("] one\n"));
    EXPECT_TRUE(text.contains("] two\n"));
    // The second opening has to keep the first line and write after it.
    EXPECT_LT(text.indexOf("] one"), text.indexOf("] two"));
    // The log may not be readable by the group or by others.
    EXPECT_EQ(QFile::permissions(DebugLogFilePath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(DebugLogTest, LinesFromTwoThreadsNeverInterleave) {
    ASSERT_TRUE(SetDebugMode(true));
    constexpr int kLines = 2000;
    // Each line repeats one letter ten times, so a line mixed from both threads fails the pattern
    // below.
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i)
            LogMessage(LOG_TRACE, "W.cpp", 1, "%c%c%c%c%c%c%c%c%c%c %d\n", tag, tag, tag, tag, tag, tag, tag, tag, tag,
                       tag, i);
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    CloseDebugLog();
    const QStringList lines = ReadAll(DebugLogFilePath()).split('\n', Qt::SkipEmptyParts);
    // Two times 2000 lines must be there: none lost, split or joined.
    ASSERT_EQ(lines.size(), 2 * kLines);
    const QRegularExpression re(QStringLiteral(R"(^\S+ \S+ TRACE \[\d+:W\.cpp:1\] (aaaaaaaaaa|bbbbbbbbbb) \d+$)"));
    for (const QString& line : lines)
        ASSERT_TRUE(re.match(line).hasMatch()) << line.toStdString();
}

TEST_F(DebugLogTest, FolderThatCannotBeCreatedReports170AndStaysOff) {
    const QString data = GetAppDataFolder();
    // A plain file where the Norvane folder should be.
    QDir(data).removeRecursively();
    QDir().mkpath(data);
    // A plain file in the way stops folder creation even for root, which missing permissions would
    // not.
    QFile blocker(data + "/Norvane");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(SetDebugMode(true));
    EXPECT_FALSE(IsDebugMode());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Can't create folder for debug log: " + data + "/Norvane/Quillo/Log: "))
        << boxes[0].toStdString();
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 0);
    // With the blocker gone, later tests can create the folder again.
    QFile::remove(data + "/Norvane");
}

TEST_F(DebugLogTest, OpenReportsTooLongPathsAndUnopenableFiles) {
    QFile file;
    // An empty path fails without a message, unlike the other failures in this test.
    EXPECT_FALSE(Open(file, QString(), "x", QIODevice::WriteOnly));
    EXPECT_TRUE(boxes.isEmpty());
    // 5000 characters exceed the Linux path limit of 4096, so the path is refused with its own
    // message.
    const QString longFolder = TestRoot() + "/" + QString(5000, 'l');
    EXPECT_FALSE(Open(file, longFolder + "/f.dat", "message store", QIODevice::WriteOnly));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("The message store path is too long: "));
    boxes.clear();
    // A folder where the file should be.
    const QString dir = TestRoot() + "/data/isdir";
    QDir().mkpath(dir);
    EXPECT_FALSE(Open(file, dir, "message store", QIODevice::WriteOnly));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes[0].startsWith("Error: Norvane Quillo encountered an error when trying to open a file: message store ("));
    EXPECT_TRUE(boxes[0].endsWith(")\nPlease ensure that the file location is correct."));
    boxes.clear();
    // Nested missing folders are created.
    const QString nested = TestRoot() + "/data/n1/n2/n3/f.dat";
    ASSERT_TRUE(Open(file, nested, "message store", QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(QFile::exists(nested));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST(ErrorText, SystemAndExceptionTexts) {
    EXPECT_EQ(SystemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    // An unknown code gives a text with the number, and this one ends in a line break.
    EXPECT_EQ(SystemErrorText(987654), QStringLiteral("unknown error: 987654\n"));
    // Set directly before the call, as any library call in between could change errno.
    errno = EACCES;
    EXPECT_EQ(LastErrorText(), QStringLiteral("Permission denied"));
    const std::runtime_error e(std::string(400, 'x'));
    // A text of 400 characters is cut to 254.
    EXPECT_EQ(ExceptionText(e).size(), 254);
}

TEST_F(DebugLogTest, MasksTheInstallationsOwnPreLoginAccount) {
    const QString machine = TestRoot() + "/etc/Quillo.conf";
    QFile conf(machine);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The account named in the installation file replaces the built-in one for masking: 77001122
    // is hidden, and 05811648 stays readable as long as the file exists.
    conf.write("[Installation]\nAccountIdentifier=77001122\n");
    conf.close();
    EXPECT_EQ(MaskSecrets(R"(<a user="77001122"/><b user="05811648"/>)"), R"(<a user="***"/><b user="05811648"/>)");
    ASSERT_TRUE(SetDebugMode(true));
    QTRACE("<authentication user=\"77001122\" password=\"x\"/>\n");
    CloseDebugLog();
    // Without this, later tests would mask the wrong account.
    QFile::remove(machine);
    const QString text = ReadAll(DebugLogFilePath());
    EXPECT_TRUE(text.contains("<authentication user=\"***\" password=\"***\"/>\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("77001122"));
}

TEST_F(DebugLogTest, OpeningAMissingFileForReadingReports118AndCreatesNothing) {
    QFile file;
    const QString path = TestRoot() + "/data/absent/Msgs_1.dat";
    EXPECT_FALSE(Open(file, path, "message store", QIODevice::ReadOnly));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes[0].startsWith("Error: Norvane Quillo encountered an error when trying to open a file: message store ("));
    // Opening for writing creates missing folders; opening for reading must leave the disk as it
    // was.
    EXPECT_FALSE(QFileInfo::exists(TestRoot() + "/data/absent"));
}

TEST_F(DebugLogTest, LogFileThatCannotBeOpenedReports118AndStaysOff) {
    // A folder where the log file should be (in a private log folder).
    QDir().mkpath(DebugLogFilePath());
    // The folder is closed to others so that the failure comes from opening the file and not from
    // the check of the folder.
    QFile::setPermissions(QFileInfo(DebugLogFilePath()).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(SetDebugMode(true));
    EXPECT_FALSE(IsDebugMode());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes[0].startsWith("Error: Norvane Quillo encountered an error when trying to open a file: debug log ("));
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 0);
    QDir(DebugLogFilePath()).removeRecursively();
}

// The message store's rule for the log folder: no link followed, the file
// created exclusively, the folder the user's own and closed to others.
TEST_F(DebugLogTest, LinksAndForeignOrOpenLogFoldersAreRefusedAndNothingOutsideIsTouched) {
    const QString log = DebugLogFilePath();
    const QString folder = QFileInfo(log).absolutePath();
    const QString outside = TestRoot() + "/outside";
    const QString target = outside + "/target.txt";
    // Opening a symbolic link without following it fails with ELOOP, so this text shows that the
    // link itself was refused.
    const QString loop = SystemErrorText(ELOOP);
    const struct {
        const char* name;
        // Spoils a freshly made private folder in one way.
        std::function<void()> plant;
        QString message; // the start of the one box
        bool needsRoot;
    } cases[] = {
        {"link to a file", [&] { QFile::link(target, log); },
         "Error: Norvane Quillo encountered an error when trying to open a file: debug log (" + loop + ")", false},
        {"dangling link", [&] { QFile::link(outside + "/absent.txt", log); },
         "Error: Norvane Quillo encountered an error when trying to open a file: debug log (" + loop + ")", false},
        {"folder is a link",
         [&] {
             // The link takes the folder's name, so the folder has to go first.
             QDir(folder).removeRecursively();
             QFile::link(outside, folder);
         },
         FormatString(IDS_LOG_FOLDER_NOT_PRIVATE, folder, "it is a symbolic link"), false},
        {"folder open to others", [&] { QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)); },
         FormatString(IDS_LOG_FOLDER_NOT_PRIVATE, folder, "other users may use it (mode 0755)"), false},
        {"folder of another user", [&] { ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0); },
         FormatString(IDS_LOG_FOLDER_NOT_PRIVATE, folder, "it belongs to another user"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            // Without root this case counts as a failure and is not skipped silently.
            ADD_FAILURE() << "needs root to give the log folder to another user";
            continue;
        }
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("not the log\n");
        t.close();
        // Removes the folder's name if the previous case left a link there. This must come first,
        // because removeRecursively() would go through the link and empty the folder outside.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        // Each case starts from a folder that would be accepted, so the planted change is the only
        // reason for a refusal.
        ASSERT_TRUE(MakePrivateFolder(folder));
        // An ASSERT that fails inside plant leaves only that function, and the checks below still
        // run.
        c.plant();
        boxes.clear();
        EXPECT_FALSE(SetDebugMode(true));
        EXPECT_FALSE(IsDebugMode());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(c.message)) << boxes[0].toStdString();
        EXPECT_EQ(ReadAll(target), "not the log\n");
        // Opening a dangling link for writing would normally create its target; that must not
        // happen here.
        EXPECT_FALSE(QFileInfo::exists(outside + "/absent.txt"));
        EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"target.txt"});
        EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 0);
    }
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    // A private folder made afresh works.
    boxes.clear();
    ASSERT_TRUE(SetDebugMode(true));
    EXPECT_TRUE(boxes.isEmpty());
    // The mask covers the group and other bits of Qt's hexadecimal permission flags, so all of
    // them must be clear.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    CloseDebugLog();
}
