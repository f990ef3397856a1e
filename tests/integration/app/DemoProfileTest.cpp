/*
 * Runs the built quillo-demo-profile tool on a settings file in a temporary folder and reads the
 * result back through QSettings. The same file goes through two runs: the first creates it, the
 * second must update its own two entries and leave the others alone.
 */
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString Tool() { return QStringLiteral(QUILLO_BINARY_DIR "/quillo-demo-profile"); }

// Returns -1 for a timeout or a crash, so neither can pass for the expected codes 0 and 2.
int RunTool(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(Tool(), args);
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

TEST(DemoProfile, AddsFakeCommsAndTheBuildSkinAndKeepsTheRest) {
    ASSERT_TRUE(QFileInfo(Tool()).isExecutable()) << "no tool at " << Tool().toStdString();
    QTemporaryDir dir;
    const QString conf = dir.path() + "/config/Norvane/Quillo.conf";
    // A fresh profile: the file and its folder are created, private.
    ASSERT_EQ(RunTool({conf, dir.path() + "/build"}), 0);
    {
        QSettings s(conf, QSettings::IniFormat);
        EXPECT_EQ(s.value("Options/FakeComms").toInt(), 1);
        EXPECT_EQ(s.value("Skins/Norvane - Default").toString(), dir.path() + "/build/skins/default/Default.dat");
    }
    EXPECT_EQ(QFile::permissions(conf) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // An existing profile keeps its other values.
    {
        // The inner scope matters: QSettings writes its values out when destroyed, which must
        // happen before the tool reads the file.
        QSettings s(conf, QSettings::IniFormat);
        s.setValue("Options/DebugMode", 1);
        s.setValue("Options/FakeComms", 0);
        s.setValue("Skins/Blue", "/skins/blue.dat");
    }
    ASSERT_EQ(RunTool({conf, dir.path() + "/other"}), 0);
    QSettings s(conf, QSettings::IniFormat);
    EXPECT_EQ(s.value("Options/DebugMode").toInt(), 1);
    EXPECT_EQ(s.value("Options/FakeComms").toInt(), 1);
    EXPECT_EQ(s.value("Skins/Blue").toString(), "/skins/blue.dat");
    EXPECT_EQ(s.value("Skins/Norvane - Default").toString(), dir.path() + "/other/skins/default/Default.dat");

    // Without the build folder argument the tool must refuse with status 2.
    EXPECT_EQ(RunTool({conf}), 2);
}
