/*
 * Checks how the application starts, hands over to a running instance, exits and reports damaged
 * settings. The window tests share a fixture that gives each a cleared settings store, a recording
 * sound player and a new main window; they set switches and settings, call Create(), let posted
 * commands run with Pump() and then look at the visible results. Switches, settings and the
 * logged-in number are shared by the whole process, so the fixture and the tests reset them.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "TestEnv.h"
#include "app/PlainMainWnd.h"
#include "app/VelmoraApp.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/Sound.h"
#include "platform/Paths.h"
#include "resources/Commands.h"

namespace {
class RecordingPlayer : public ISoundPlayer {
public:
    // Keeps the part after the last slash, so "/a/b/Startup.wav" is recorded as "Startup.wav" and
    // the expectations do not depend on the resource folder.
    void Play(const QString& path, bool) override { played.append(path.section('/', -1)); }
    QStringList played;
};

class IdleOwner : public CAsyncActionOwner {
public:
    void OnActionComplete(int, bool) override {}
    void OnPendingShutdown() override { ++told; }
    int told = 0;
};

// Runs several passes because handling one event can post another, as when an exit request leads
// to a further command. It does not wait for events that have yet to be posted.
void Pump() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

class PlainWindowTest : public ::testing::Test {
protected:
    // Settings, switches and player are in place before the window is constructed, so nothing left
    // by an earlier test can reach it.
    void SetUp() override {
        CAsyncAction::ResetRegistryForTests();
        ClearUserSettings();
        ParseStartSwitches("");
        CVelmoraApp::SetPlayedStartupSound(false);
        CSound::SetPlayer(&player);
        window = std::make_unique<CPlainMainWnd>();
        SetMainWindow(window.get());
    }
    void TearDown() override {
        // Handles leftover events while the window and the player still exist.
        Pump();
        window.reset();
        // The player is a member of the fixture handed over by address, so it is detached before
        // the fixture goes, and after the window that might still play a sound.
        CSound::SetPlayer(nullptr);
        // Drops a runner that may hold references to the local variables of a finished test.
        CVelmoraApp::SetConfigurationRunner({});
        ParseStartSwitches("");
        CAsyncAction::ResetRegistryForTests();
    }
    RecordingPlayer player;
    std::unique_ptr<CPlainMainWnd> window;
};
} // namespace

// A switch is its slash and word found anywhere in the line: "x/Quietly" contains "/quiet" and
// counts, while "config quiet" and "-quiet" lack the slash.
TEST(StartSwitches, AnyCaseSubstringMatch) {
    const struct {
        const char* line;
        bool config, quiet;
    } cases[] = {
        {"", false, false},
        {"/config", true, false},
        {"/QUIET", false, true},
        {"x/Quietly /CoNfIg", true, true},
        {"config quiet", false, false},
        {"-quiet", false, false},
    };
    for (const auto& c : cases) {
        // Cleared for each line, so a true IsQuiet() can come from this parse alone and not from
        // the line before.
        SetQuiet(false);
        ParseStartSwitches(c.line);
        EXPECT_EQ(GetStartSwitch(SWITCH_CONFIG), c.config) << c.line;
        EXPECT_EQ(GetStartSwitch(SWITCH_QUIET), c.quiet) << c.line;
        EXPECT_EQ(IsQuiet(), c.quiet) << c.line;
    }
    EXPECT_FALSE(GetStartSwitch(2));
    ParseStartSwitches("");
}

// Slashes inside the quoted program path do not count, but one after it does, even in "x/y", which
// is no known switch. A missing closing quote still brings the window forward.
TEST(SecondInstance, OnlyALineWithoutSwitchesBringsTheWindowForward) {
    ParseStartSwitches("");
    const struct {
        const char* line;
        bool forward;
    } cases[] = {
        {"", true},
        {"\"/usr/bin/quillo\"", true},
        {"\"/usr/bin/quillo\" hello", true},
        {"\"/usr/bin/quillo\" /quiet", false},
        {"\"/usr/bin/quillo\" x/y", false},
        {"\"/usr/bin/quillo", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVelmoraApp::ShouldBringForward(c.line), c.forward) << c.line;
    // Here the running instance is itself a configuration start, which refuses even an empty line.
    ParseStartSwitches("/config");
    EXPECT_FALSE(CVelmoraApp::ShouldBringForward(""));
    ParseStartSwitches("");
}

// The first argument is replaced by the quoted module path and the rest follow, separated by
// spaces: "quillo", "/quiet", "x" ends in "/quiet x".
TEST(SecondInstance, HandOverLineQuotesTheProgram) {
    char prog[] = "quillo";
    char a1[] = "/quiet";
    char a2[] = "x";
    char* argv[] = {prog, a1, a2};
    EXPECT_EQ(CVelmoraApp::HandOverLine(3, argv), "\"" + GetModulePath() + "\" /quiet x");
    EXPECT_EQ(CVelmoraApp::HandOverLine(1, argv), "\"" + GetModulePath() + "\"");
}

TEST(DefaultSkin, FirstStartAddsTheBundledSkinOnce) {
    ClearUserSettings();
    CVelmoraApp::RegisterDefaultSkin();
    EXPECT_EQ(FindSkinPath("Norvane - Default"), ResourceFolder("skins") + "/default/Default.dat");
    // A path the user has set under the same name must survive the second registration, and the
    // list must still hold one entry.
    SetSettingString("Skins", "Norvane - Default", "/custom/Default.dat");
    CVelmoraApp::RegisterDefaultSkin();
    EXPECT_EQ(FindSkinPath("Norvane - Default"), "/custom/Default.dat");
    EXPECT_EQ(GetSkinList().size(), 1);
}

TEST_F(PlainWindowTest, NormalStartPlaysTheStartupSoundAndShows) {
    SetSettingInt(kOptions, "DebugMode", 1);
    ASSERT_TRUE(window->Create());
    EXPECT_TRUE(IsDebugMode());
    EXPECT_EQ(player.played, QStringList{"Startup.wav"});
    EXPECT_TRUE(CVelmoraApp::PlayedStartupSound());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Norvane Quillo");
    CloseDebugLog();
}

TEST_F(PlainWindowTest, QuietStartStaysHiddenUntilRestored) {
    ParseStartSwitches("/quiet");
    ASSERT_TRUE(window->Create());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(player.played.isEmpty()); // no sounds while quiet
    // The command is queued, so the window stays hidden until Pump() delivers it. Restoring also
    // ends quiet mode.
    window->PostCommand(ID_TRAY_RESTORE);
    Pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(IsQuiet());
}

TEST_F(PlainWindowTest, ConfigStartRunsTheConfigurationOnceAndEnds) {
    int runs = 0;
    CVelmoraApp::SetConfigurationRunner([&] { ++runs; });
    SetSettingInt(kOptions, "DoConfig", 1);
    ParseStartSwitches("/CONFIG");
    ASSERT_TRUE(window->Create());
    // The runner has finished by the time Create() returns, whereas the closing command waits for
    // Pump(). DoneConfig, now 1, is what the second window below finds.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GetSettingInt(kOptions, "DoneConfig", 0), 1);
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_FALSE(CVelmoraApp::PlayedStartupSound());
    Pump();
    EXPECT_TRUE(window->Commands().contains(ID_APP_CLOSE));
    EXPECT_TRUE(window->IsShuttingDown());
    EXPECT_FALSE(window->isVisible());

    // Already done: nothing runs again.
    auto second = std::make_unique<CPlainMainWnd>();
    SetMainWindow(second.get());
    ASSERT_TRUE(second->Create());
    EXPECT_EQ(runs, 1);
}

// Follows an exit with one action open: the owner is told and the window stays up until the action
// completes, after which a single ID_ACTUALLY_SHUTDOWN closes it.
TEST_F(PlainWindowTest, ExitWaitsForOutstandingActionsThenCloses) {
    ASSERT_TRUE(window->Create());
    ASSERT_TRUE(SetDebugMode(true));
    IdleOwner owner;
    CAsyncAction* action = CAsyncAction::Create(&owner, 1);
    // The first close is deferred into the exit path.
    window->close();
    Pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsShuttingDown());
    EXPECT_EQ(owner.told, 1);
    EXPECT_TRUE(IsDebugMode());
    // Completes the action from another thread; the join makes sure that has happened before
    // Pump() looks for the result.
    std::thread([action] { action->Complete(false); }).join();
    Pump();
    EXPECT_EQ(window->Commands().count(ID_ACTUALLY_SHUTDOWN), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(IsDebugMode()); // closed by the shutdown, setting kept
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", 0), 1);
    // A second exit request changes nothing.
    window->PostCommand(ID_APP_CLOSE);
    Pump();
    EXPECT_EQ(window->Commands().count(ID_ACTUALLY_SHUTDOWN), 1);
}

TEST_F(PlainWindowTest, ExitWithNothingOutstandingClosesAtOnce) {
    ASSERT_TRUE(window->Create());
    window->PostCommand(ID_APP_CLOSE);
    Pump();
    EXPECT_FALSE(window->isVisible());
    // With no action to wait for, the window closes without the second command.
    EXPECT_EQ(window->Commands().count(ID_ACTUALLY_SHUTDOWN), 0);
}

TEST_F(PlainWindowTest, SecondInstanceRestoresTheWindow) {
    ParseStartSwitches("/quiet");
    ASSERT_TRUE(window->Create());
    CVelmoraApp::OnSecondInstance("\"/usr/bin/quillo\" /quiet");
    Pump();
    EXPECT_FALSE(window->isVisible());
    CVelmoraApp::OnSecondInstance("\"/usr/bin/quillo\"");
    Pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Commands().count(ID_TRAY_RESTORE), 1);
    EXPECT_FALSE(IsQuiet());
}

TEST_F(PlainWindowTest, WindowPositionIsSavedWhileVisible) {
    ASSERT_TRUE(window->Create());
    window->move(40, 50);
    Pump();
    // Compared with the actual geometry and not with 40, since the window system may place the
    // window elsewhere. The default of -1 shows up a value that was not written.
    EXPECT_EQ(GetSettingInt("Phone Position", "x", -1), window->geometry().x());
    EXPECT_EQ(GetSettingInt("Phone Position", "width", -1), window->geometry().width());
}

TEST_F(PlainWindowTest, AboutBoxHidesTheMobileLabelWhenNobodyIsLoggedIn) {
    struct Seen {
        QString version, mobile;
        bool labelVisible = true;
        int busy = -1;
    };
    auto inspect = [](Seen* seen) {
        // Queued before the command is sent, because OnCommand() does not return until the box is
        // closed. The timer fires inside the box's own event loop, reads the labels and accepts
        // the box to end it.
        QTimer::singleShot(0, [seen] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            seen->version = box->findChild<QLabel*>("control1154")->text();
            seen->mobile = box->findChild<QLabel*>("control1131")->text();
            seen->labelVisible = box->findChild<QLabel*>("control1151")->isVisibleTo(box);
            seen->busy = IsBusy();
            static_cast<QDialog*>(box)->accept();
        });
    };
    Seen nobody, someone;
    CVelmoraApp::SetLoggedInMobile("");
    inspect(&nobody);
    window->OnCommand(ID_APP_ABOUT);
    EXPECT_EQ(nobody.version, "Version 1.0");
    EXPECT_FALSE(nobody.labelVisible);
    EXPECT_EQ(nobody.busy, 1);
    CVelmoraApp::SetLoggedInMobile("0412345678");
    inspect(&someone);
    window->OnCommand(ID_APP_ABOUT);
    EXPECT_EQ(someone.mobile, "0412345678");
    EXPECT_TRUE(someone.labelVisible);
    EXPECT_EQ(IsBusy(), 0);
    CVelmoraApp::SetLoggedInMobile("");
}

// The section header lacks its closing bracket, which makes the file unreadable. FakeComms then
// reads as 0 and not the 1 in the file, so none of the damaged content is used.
TEST(DamagedSettings, TheUserIsToldWhereTheOldFileWasKept) {
    ReopenSettings();
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    {
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Options\nFakeComms=1\n");
    }
    ReopenSettings();
    QStringList texts;
    // Records the text and answers at once, so no real box holds up the test. It refers to the
    // local list and is replaced again before that goes out of scope.
    SetMessageBoxFunction([&](QObject*, const QString& text, const QString&, int style) {
        texts.append(text);
        EXPECT_EQ(style, MB_ICONWARNING);
        return IDOK;
    });
    EXPECT_EQ(GetSettingInt(kOptions, "FakeComms", 0), 0);
    CVelmoraApp::ReportDamagedSettings();
    UseTestMessageBoxes();
    const QString copy = DamagedSettingsCopy();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], "The settings file " + SettingsFilePath() + " could not be read. It has been kept as " + copy +
                            " and the default settings are used.");
    QFile::remove(copy);
    // Without a damaged file the reopened settings have nothing to report, and the second call
    // stays silent.
    ReopenSettings();
    texts.clear();
    CVelmoraApp::ReportDamagedSettings();
    EXPECT_TRUE(texts.isEmpty());
}
