// The built program's commands run from a terminal with no display: the
// message log printed from the enciphered file as the program keeps it.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Settings.h"
#include "data/MessageStore.h"

namespace {

const QString kMobile = QStringLiteral("0412 345 678");

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The program with this test's private folders, without any display or session bus.
ProgramRun Quillo(const QStringList& args, const QByteArray& input = QByteArray()) {
    FlushSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    p.start(bin.isEmpty() ? QStringLiteral("quillo") : bin, args);
    p.write(input);
    p.closeWriteChannel();
    ProgramRun run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    ReopenSettings();
    return run;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ScriptCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
    }
    void TearDown() override { CloseMessageStore(); }

    static void SaveLogin() {
        SaveCredentials(kMobile, "secret");
        SetSettingInt(kOptions, "SaveDetails", 1);
    }
    // Two messages in the log, as the program writes them after a send.
    static void WriteLog() {
        CMessageStore store(kMobile);
        CMessageRecord a;
        a.time = 1700000000;
        a.sender = kMobile;
        a.text = "Line one\r\nline, two";
        a.parts = 1;
        a.recipients.emplace_back(RECIPIENT_TYPED, "0412000001", "Alice");
        a.recipients.emplace_back(RECIPIENT_TYPED, "0412000002");
        a.recipients[1].status.status = "3101";
        a.recipients[1].status.reason = "Unknown destination";
        a.status.reason = "61412000002 - Unknown destination";
        ASSERT_TRUE(store.AddMessage(a));
        CMessageRecord b;
        b.time = 1700000500;
        b.sender = kMobile;
        b.text = "Second";
        b.parts = 1;
        b.recipients.emplace_back(RECIPIENT_TYPED, "0412000003");
        ASSERT_TRUE(store.AddMessage(b));
        ASSERT_TRUE(store.Save());
    }
    static QString LogPath() { return GetMessageFolder(false) + "/" + MessageStoreFileName(kMobile); }
};

TEST_F(ScriptCommandsTest, LogPrintsTheSavedLoginsLogInEveryFormat) {
    SaveLogin();
    WriteLog();
    const QByteArray before = FileBytes(LogPath());

    const ProgramRun text = Quillo({"log"});
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.out.contains("    Line one\n    line, two\n  to Alice <0412000001>: Success\n"
                                  "  to 0412000002: Unknown destination\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("  to 0412000003: Success\n")) << text.out.toStdString();

    const ProgramRun csv = Quillo({"log", "--format", "csv"});
    EXPECT_EQ(csv.status, 0);
    const QStringList rows = csv.out.split("\r\n");
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows[0], "Time,Sender,Recipient,Number,Result,Parts,Text,Message result");
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_TRUE(rows[1].startsWith(time + ",0412 345 678,Alice,0412000001,Success,1,\"Line one"))
        << csv.out.toStdString();

    const ProgramRun json = Quillo({"log", "--format", "JSON"});
    EXPECT_EQ(json.status, 0);
    const QJsonArray messages = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(messages.size(), 2) << json.out.toStdString();
    EXPECT_EQ(messages[0].toObject()["text"].toString(), "Line one\r\nline, two");
    EXPECT_EQ(messages[0].toObject()["recipients"].toArray()[1].toObject()["result"].toString(), "Unknown destination");

    // Another number's log (as typed at its login) is empty; printing changes no log.
    const ProgramRun other = Quillo({"log", "--mobile", "0412345678"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(FileBytes(LogPath()), before);
    EXPECT_FALSE(QFile::exists(GetMessageFolder(false) + "/" + MessageStoreFileName("0412345678")));
}

TEST_F(ScriptCommandsTest, LogFailuresHaveTheirStatus) {
    // No saved login, or details not saved.
    ProgramRun run = Quillo({"log"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains("no saved login")) << run.err.toStdString();
    SaveCredentials(kMobile, "secret");
    EXPECT_EQ(Quillo({"log"}).status, 3);

    // Bad usage.
    for (const QStringList& args : {QStringList{"log", "--format", "vcard"}, QStringList{"log", "--frob"},
                                    QStringList{"log", "extra"}, QStringList{"log", "--format"}}) {
        run = Quillo(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Try 'quillo log --help'")) << run.err.toStdString();
    }
    EXPECT_EQ(Quillo({"log", "--help"}).status, 0);

    // A log written with another passphrase (or damaged): said, and left as it is.
    SaveLogin();
    WriteLog();
    QFile conf(qEnvironmentVariable("QUILLO_SYSTEM_CONF"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Installation]\nPassphrase=another one\n");
    conf.close();
    const QByteArray before = FileBytes(LogPath());
    // (The saved login is enciphered with the passphrase too: the number is given.)
    run = Quillo({"log", "--mobile", kMobile});
    QFile::remove(conf.fileName());
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(run.err.contains("could not be read")) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FileBytes(LogPath()), before);
}

} // namespace
