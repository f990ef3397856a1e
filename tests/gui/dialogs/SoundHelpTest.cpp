/*
 * Checks which sound files the program asks to play, that those files are short WAVE files, and
 * which page the help window shows. The sound tests put a recording player in place of the real
 * one, call the static CSound functions, then compare the recorded calls and the lines in the
 * debug log. Player, settings, quiet flag, log and help window are shared by the whole process, so
 * the fixture resets what it uses before a test, and the help tests delete the window they opened.
 */
#include <QAudioDevice>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <QMediaDevices>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/HelpTopic.h"
#include "dialogs/HelpWindow.h"
#include "core/Sound.h"
#include "platform/Paths.h"
#include "dialogs/SoundEffectPlayer.h"

namespace {
// Makes no noise: it keeps the requests in call order, each with its wait flag, so a test can
// compare both.
class RecordingPlayer : public ISoundPlayer {
public:
    void Play(const QString& path, bool wait) override { played.append({path, wait}); }
    QList<QPair<QString, bool>> played;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        SetQuiet(false);
        CSound::SetPlayer(&player);
        // Each test reads only its own lines of the log.
        CloseDebugLog();
        QFile::remove(DebugLogFilePath());
    }
    void TearDown() override {
        // The player is a member of the fixture and dies with it, so CSound must let go of the
        // pointer first.
        CSound::SetPlayer(nullptr);
        SetQuiet(false);
        CloseDebugLog();
    }
    RecordingPlayer player;
};

// The path is asked for while the log is still open; closing it then puts the buffered lines on
// disk before they are read. A file that can't be opened reads as an empty string.
QString ReadLog() {
    const QString path = DebugLogPath();
    CloseDebugLog();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST_F(SoundTest, PlaysTheTableFileAndWaitsOnlyForShutdown) {
    ASSERT_TRUE(SetDebugMode(true));
    CSound::Play(SOUND_LOGIN);
    CSound::Play(SOUND_SHUTDOWN);
    // 11 and -1 have no file in the table, so four calls leave two records.
    CSound::Play(11);
    CSound::Play(-1);
    ASSERT_EQ(player.played.size(), 2);
    EXPECT_EQ(player.played[0].first, ResourceFolder("sounds") + "/Login.wav");
    EXPECT_FALSE(player.played[0].second);
    EXPECT_EQ(player.played[1].first, ResourceFolder("sounds") + "/Shutdown.wav");
    EXPECT_TRUE(player.played[1].second);
    EXPECT_TRUE(ReadLog().contains(QRegularExpression(R"(TRACE \[\d+:Sound:\d+\] CSound::Play: Login\.wav\n)")));
}

TEST_F(SoundTest, SilentWhenSwitchedOffOrQuiet) {
    ASSERT_TRUE(SetDebugMode(true));
    SetSettingInt(kOptions, "UseSounds", 0);
    CSound::Play(SOUND_STARTUP);
    // Sounds are switched on again so that the quiet flag is the one reason left for silence. The
    // shutdown sound, which is otherwise waited for, must obey it too.
    SetSettingInt(kOptions, "UseSounds", 1);
    SetQuiet(true);
    CSound::Play(SOUND_SHUTDOWN);
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_FALSE(ReadLog().contains("CSound::Play"));
}

TEST(Sounds, ElevenShortWaveFilesAreBundled) {
    const QString folder = ResourceFolder("sounds");
    for (int i = 0; i <= SOUND_INVALIDCHAR; ++i) {
        const QString name = CSound::FileName(i);
        ASSERT_FALSE(name.isEmpty()) << i;
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray head = f.read(44);
        ASSERT_EQ(head.size(), 44);
        EXPECT_EQ(head.left(4), "RIFF");
        EXPECT_EQ(head.mid(8, 4), "WAVE");
        // In a plain WAVE header the sample rate is at byte 24, the bytes per second at 28, and
        // the samples start at 44. A file of 88244 bytes at 88200 bytes per second lasts (88244 -
        // 44) / 88200 = 1 second. A byte rate of zero gives infinity or NaN, which fails the check
        // as well.
        const quint32 rate = qFromLittleEndian<quint32>(head.constData() + 24);
        const quint32 bytesPerSecond = qFromLittleEndian<quint32>(head.constData() + 28);
        ASSERT_GT(rate, 8000u);
        EXPECT_LT(double(f.size() - 44) / bytesPerSecond, 2.0) << name.toStdString();
    }
    EXPECT_EQ(CSound::FileName(SOUND_STARTUP), "Startup.wav");
    EXPECT_EQ(CSound::FileName(SOUND_INVALIDCHAR), "InvalidChar.wav");
    EXPECT_EQ(CSound::FileName(11), "");
}

TEST(Sounds, RealPlayerIsSilentWithoutAnAudioOutput) {
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    // Asked to wait, the call must still return when there is no device to finish playing.
    CSoundEffectPlayer::Instance().Play(ResourceFolder("sounds") + "/Startup.wav", true);
    EXPECT_FALSE(CSoundEffectPlayer::Instance().IsPlaying());
}

TEST(Help, ShowsTopicsByFileNameAndRefusesPaths) {
    ClearUserSettings();
    ASSERT_TRUE(SetDebugMode(true));
    CHelpTopic none;
    // A topic made without owner or page opens nothing. The next check needs a start with no help
    // window left over from another test.
    none.ShowTopic();
    EXPECT_EQ(CHelpWindow::Current(), nullptr);

    QWidget owner;
    CHelpTopic help(&owner, "dlg_missing_topic.htm");
    help.ShowTopic("index.htm");
    CHelpWindow* window = CHelpWindow::Current();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ShownFile(), CHelpTopic::HelpFolder() + "/index.htm");
    EXPECT_TRUE(window->Browser()->toPlainText().contains("Norvane Quillo Help"));

    help.ShowTopic(); // the default topic, which has no page
    EXPECT_EQ(window->ShownFile(), "");
    EXPECT_TRUE(window->Browser()->toPlainText().contains("dlg_missing_topic.htm"));

    // The page shown is already empty from the step before, so this checks that none of these
    // names fills it.
    for (const char* bad : {"../CMakeLists.txt", "/etc/passwd", "..", "sub/index.htm"}) {
        help.ShowTopic(bad);
        EXPECT_EQ(window->ShownFile(), "") << bad;
    }
    CHelpTopic::ShowIndex();
    EXPECT_EQ(CHelpWindow::Current()->ShownFile(), CHelpTopic::HelpFolder() + "/index.htm");
    const QString log = ReadLog();
    EXPECT_TRUE(log.contains(QRegularExpression(R"(\[\d+:HelpTopic:\d+\]  helpTopic: index\.htm\n)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains("CHelpTopic::ShowTopic\n"));
    delete CHelpWindow::Current();
}

TEST(Help, TheWindowFollowsTheAskingOwner) {
    QWidget first, second;
    CHelpTopic(&first, "index.htm").ShowTopic();
    CHelpWindow* window = CHelpWindow::Current();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &first);
    CHelpTopic(&second, "index.htm").ShowTopic();
    EXPECT_EQ(CHelpWindow::Current(), window);
    // The one window is handed from owner to owner. Giving a Qt widget a new parent can turn it
    // into an embedded child, so the next check makes sure it is still a window of its own.
    EXPECT_EQ(window->parentWidget(), &second);
    EXPECT_TRUE(window->isWindow());
    delete window;
}
