// The built program on a real X server (Xvfb, started here): the shaped
// window, dragging by the body, the menu bar toggle, always on top, the window
// position across a restart, minimising to a tray (trayer) and restoring, and
// the desktop without a tray.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "peers/PrivateBus.h"
#include "TestSkin.h"
#include "XServer.h"

namespace {

const QString kTitle = "Norvane Quillo";
const char* const kDefault = "Norvane - Default";
const QColor kBody(90, 90, 100);

// The built program: QUILLO_BIN, else the one in the build folder.
QString ProgramPath() {
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    return bin.isEmpty() ? QStringLiteral(QUILLO_BINARY_DIR "/quillo") : bin;
}

// One profile of the program (private XDG folders) and its runs.
class Program {
public:
    explicit Program(const XServer& x) : m_x(x) {
        for (const char* d : {"config/Norvane", "data", "runtime"})
            QDir().mkpath(m_root.path() + "/" + d);
        QFile::setPermissions(m_root.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString skin = MakeTestSkin(m_root.path() + "/skin", kDefault, kBody);
        Set("Skins/" + QString(kDefault), skin);
        Set("Options/SkinName", kDefault);
    }
    ~Program() { Stop(); }

    QString ConfPath() const { return m_root.path() + "/config/Norvane/Quillo.conf"; }
    void Set(const QString& key, const QVariant& value) {
        QSettings s(ConfPath(), QSettings::IniFormat);
        s.setValue(key, value);
    }
    QVariant Get(const QString& key) const {
        QSettings s(ConfPath(), QSettings::IniFormat);
        return s.value(key);
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = m_x.Environment();
        env.insert("XDG_CONFIG_HOME", m_root.path() + "/config");
        env.insert("XDG_DATA_HOME", m_root.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", m_root.path() + "/runtime");
        return env;
    }
    // Starts the program; empty on success.
    QString Start(const QStringList& args = {}) {
        const QString bin = ProgramPath();
        if (!QFile::exists(bin))
            return "the built program is missing: " + bin;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(Environment());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(bin, args);
        if (!m_process->waitForStarted(10000))
            return "the program did not start";
        return QString();
    }
    // Runs a second start to its end; its exit code.
    int RunSecond(const QStringList& args = {}) {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(ProgramPath(), args);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }
    bool WaitForExit(int timeoutMs = 30000) { return m_process && m_process->waitForFinished(timeoutMs); }
    int ExitCode() const { return m_process ? m_process->exitCode() : -1; }
    QString Output() const { return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString(); }
    void Stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

private:
    const XServer& m_x;
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_process;
};

class XvfbWindowTest : public ::testing::Test {
protected:
    // The phone window: the visible "Norvane Quillo" window of the phone's size.
    QString PhoneWindow() {
        QString found;
        WaitUntil([&] {
            for (const QString& w : m_x.VisibleWindows(kTitle))
                if (m_x.Geometry(w).size() == QSize(165, 320)) {
                    found = w;
                    return true;
                }
            return false;
        });
        return found;
    }
    QImage Screen() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/screen.png";
        m_x.Run("import", {"-window", "root", path});
        return QImage(path);
    }
    void Click(const QPoint& at, int button = 1, int repeat = 1) {
        m_x.Run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(100);
        m_x.Run("xdotool", {"click", "--repeat", QString::number(repeat), "--delay", "80", QString::number(button)});
    }
    // A point of the phone's body in window coordinates (the test skin's earpiece area).
    static QPoint BodyPoint() { return QPoint(40, 110); }
    // The program's icon in trayer, which sizes itself to its icons: one icon fills it.
    QRect TrayIcon() {
        const QRect area = m_x.Geometry(m_x.TrayWindow());
        return area.width() >= 8 && area.width() <= 64 ? area : QRect();
    }
    // Clicks the phone's minimise button; whether the window then went from the screen.
    bool Minimise() {
        const QRect g = m_x.Geometry(PhoneWindow());
        Click(g.topLeft() + QPoint(105, 68)); // "Minimise" (100, 63)
        return m_x.WaitForVisibleCount(kTitle, 0, 15000);
    }

    XServer m_x;
};

TEST_F(XvfbWindowTest, ShapedWindowDragMenuBarOnTopAndPositionAcrossARestart) {
    const QString error = m_x.Start(false);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    program.Set("Phone Position/x", 200);
    program.Set("Phone Position/y", 150);
    ASSERT_EQ(program.Start(), "");
    const QString phone = PhoneWindow();
    ASSERT_FALSE(phone.isEmpty()) << program.Output().toStdString();
    QRect geometry = m_x.Geometry(phone);

    // The real shape: the background corner shows the root window, the body is the phone.
    QThread::msleep(300);
    QImage screen = Screen();
    ASSERT_FALSE(screen.isNull()) << "import (ImageMagick) gave no screenshot";
    const QPoint corner = geometry.topLeft() + QPoint(1, 1);
    EXPECT_NE(screen.pixelColor(corner), QColor(255, 0, 255)) << "the cut-away background is on screen";
    EXPECT_EQ(screen.pixelColor(geometry.topLeft() + BodyPoint()), kBody);

    // Dragging by the body moves the window.
    const QPoint grab = geometry.topLeft() + BodyPoint();
    m_x.Run("xdotool", {"mousemove", QString::number(grab.x()), QString::number(grab.y())});
    m_x.Run("xdotool", {"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        m_x.Run("xdotool", {"mousemove", QString::number(grab.x() + 10 * step), QString::number(grab.y() + 5 * step)});
        QThread::msleep(30);
    }
    m_x.Run("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(WaitUntil([&] { return m_x.Geometry(phone).topLeft() == geometry.topLeft() + QPoint(60, 30); }, 15000))
        << "window at " << m_x.Geometry(phone).x() << "," << m_x.Geometry(phone).y();
    geometry = m_x.Geometry(phone);

    // A double click on the body shows the menu bar frame, another hides it.
    Click(geometry.topLeft() + BodyPoint(), 1, 2);
    EXPECT_TRUE(m_x.WaitForVisibleCount(kTitle, 2, 15000)) << "menu bar frame not shown";
    Click(geometry.topLeft() + BodyPoint(), 1, 2);
    EXPECT_TRUE(m_x.WaitForVisibleCount(kTitle, 1, 15000)) << "menu bar frame not hidden";

    // "Always On Top" from the context menu.
    Click(geometry.topLeft() + BodyPoint(), 3);
    QThread::msleep(400);
    m_x.Run("xdotool", {"key", "a"});
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QString w = PhoneWindow();
            return !w.isEmpty() && m_x.Property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE");
        },
        5000))
        << m_x.Property(PhoneWindow(), "_NET_WM_STATE").toStdString();

    // "Close" (114, 72) exits through the shutdown order.
    const QString onTop = PhoneWindow();
    geometry = m_x.Geometry(onTop);
    Click(geometry.topLeft() + QPoint(119, 77));
    ASSERT_TRUE(program.WaitForExit()) << "the program did not exit";
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_EQ(program.Get("Options/IsAlwaysOnTop").toInt(), 1);

    // The next start puts the window where it was left, still on top.
    ASSERT_EQ(program.Start(), "");
    const QString again = PhoneWindow();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(m_x.Geometry(again).topLeft(), geometry.topLeft());
    EXPECT_TRUE(m_x.Property(again, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
}

TEST_F(XvfbWindowTest, UnderAWindowManagerABodyDragMovesThePhoneByThePointersWholeWay) {
    const QString error = m_x.Start(false);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // mutter as the X11 window manager, on a session bus of its own.
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start()) << bus.Error().toStdString();
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = m_x.Environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess wm;
    wm.setProcessEnvironment(env);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(QProcess::nullDevice());
    wm.start("mutter", {"--x11", "--replace"});
    ASSERT_TRUE(wm.waitForStarted(10000)) << "mutter is not installed (scripts/install-deps)";
    ASSERT_TRUE(WaitUntil([&] {
        return m_x.Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    })) << "mutter did not manage the display";

    Program program(m_x);
    program.Set("Phone Position/x", 200);
    program.Set("Phone Position/y", 150);
    ASSERT_EQ(program.Start(), "");
    const QString phone = PhoneWindow();
    ASSERT_FALSE(phone.isEmpty()) << program.Output().toStdString();
    QThread::msleep(300);
    const QRect geometry = m_x.Geometry(phone);
    const QPoint grab = geometry.topLeft() + BodyPoint();
    m_x.Run("xdotool", {"mousemove", QString::number(grab.x()), QString::number(grab.y())});
    QThread::msleep(100);
    m_x.Run("xdotool", {"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        m_x.Run("xdotool", {"mousemove", QString::number(grab.x() + 10 * step), QString::number(grab.y() + 5 * step)});
        QThread::msleep(30);
    }
    m_x.Run("xdotool", {"mouseup", "1"});
    // The point grabbed stays under the pointer, from the press on.
    const QPoint expected = geometry.topLeft() + QPoint(60, 30);
    EXPECT_TRUE(WaitUntil([&] { return m_x.Geometry(phone).topLeft() == expected; }, 10000))
        << "window at " << m_x.Geometry(phone).x() << "," << m_x.Geometry(phone).y() << ", expected " << expected.x()
        << "," << expected.y();
    EXPECT_TRUE(WaitUntil([&] { return program.Get("Phone Position/x").toInt() == m_x.Geometry(phone).x(); }, 5000));
    program.Stop();
    wm.kill();
    wm.waitForFinished(5000);
}

TEST_F(XvfbWindowTest, ANormalStartPutsItsIconInTheTrayAfterThePhoneIsDrawn) {
    const QString error = m_x.Start(true);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    ASSERT_EQ(program.Start(), "");
    ASSERT_FALSE(PhoneWindow().isEmpty()) << "the phone did not show";
    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "no icon in the tray";
    // With the icon there, minimise goes to the tray, and the icon brings the phone back.
    ASSERT_TRUE(Minimise()) << "minimise did not hide the window";
    Click(TrayIcon().center());
    EXPECT_TRUE(WaitUntil([&] { return !PhoneWindow().isEmpty(); }, 15000));
}

TEST_F(XvfbWindowTest, MinimiseToTheTrayAndRestoreByClickHoverAndAfterATrayRestart) {
    const QString error = m_x.Start(true);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    program.Set("Options/IsHoverRestore", 1);
    program.Set("Options/HoverInterval", 1000);
    ASSERT_EQ(program.Start({"/quiet"}), "");

    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "no icon in the tray";
    // A quiet start stays in the tray; a click on the icon shapes and shows the phone.
    QThread::msleep(500);
    EXPECT_TRUE(m_x.VisibleWindows(kTitle).isEmpty()) << "quiet start showed a window";
    Click(TrayIcon().center());
    ASSERT_FALSE(PhoneWindow().isEmpty()) << "the tray icon did not bring the quiet window";

    auto restored = [&] { return !PhoneWindow().isEmpty(); };

    // Minimise hides the window; a click on the tray icon brings it back.
    ASSERT_TRUE(Minimise()) << "minimise did not hide the window";
    Click(TrayIcon().center());
    EXPECT_TRUE(WaitUntil(restored, 15000)) << "click on the tray icon did not restore";

    // Passing over the icon does not restore; resting the pointer on it does.
    ASSERT_TRUE(Minimise());
    m_x.Run("xdotool", {"mousemove", "0", "400"});
    QThread::msleep(100);
    const QPoint icon = TrayIcon().center();
    m_x.Run("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y()), "mousemove", "0", "400"});
    QThread::msleep(1800);
    EXPECT_TRUE(m_x.VisibleWindows(kTitle).isEmpty()) << "passing over the tray icon restored the window";
    m_x.Run("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y())});
    EXPECT_TRUE(WaitUntil(restored, 15000)) << "resting on the tray icon did not restore";

    // The tray goes away and comes back: the icon is added again.
    m_x.StopTray();
    QThread::msleep(500);
    ASSERT_EQ(m_x.StartTray(), "");
    EXPECT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "icon not re-added after the tray restarted";
    ASSERT_TRUE(Minimise());
    Click(TrayIcon().center());
    EXPECT_TRUE(WaitUntil(restored, 15000));

    // The tray menu's "Close" ends the program. On a loaded machine the menu may
    // not be up when the keys arrive, so the gesture is repeated a few times.
    bool exited = false;
    for (int attempt = 0; attempt < 3 && !exited; ++attempt) {
        Click(TrayIcon().center(), 3);
        QThread::msleep(1000);
        m_x.Run("xdotool", {"key", "Up", "Return"});
        exited = program.WaitForExit(10000);
    }
    EXPECT_TRUE(exited) << "tray Close did not end the program";
}

TEST_F(XvfbWindowTest, ATrayThatGoesAwayGivesTheHiddenWindowBackAndTheIconReturnsWithTheNextTray) {
    const QString error = m_x.Start(true);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    ASSERT_EQ(program.Start(), "");
    ASSERT_FALSE(PhoneWindow().isEmpty()) << "the phone did not show";
    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "no icon in the tray";
    ASSERT_TRUE(Minimise()) << "minimise did not hide the window";

    // The panel goes (restarted, or its tray switched off): the window comes back by itself.
    m_x.StopTray();
    EXPECT_TRUE(WaitUntil([&] { return !PhoneWindow().isEmpty(); }, 10000))
        << "the window stayed hidden without a tray";
    // A new tray gets the icon again, and minimising hides into it as before.
    ASSERT_EQ(m_x.StartTray(), "");
    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "no icon in the new tray";
    ASSERT_TRUE(Minimise()) << "minimise did not hide the window into the new tray";
    Click(TrayIcon().center());
    EXPECT_TRUE(WaitUntil([&] { return !PhoneWindow().isEmpty(); }, 15000));

    // A quiet start, never shown, is given back the same way.
    program.Stop();
    ASSERT_EQ(program.Start({"/quiet"}), "");
    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isNull(); }, 10000)) << "no icon in the tray";
    QThread::msleep(500);
    ASSERT_TRUE(m_x.VisibleWindows(kTitle).isEmpty()) << "quiet start showed a window";
    m_x.StopTray();
    EXPECT_TRUE(WaitUntil([&] { return !PhoneWindow().isEmpty(); }, 10000)) << "the quiet window stayed hidden";
}

TEST_F(XvfbWindowTest, WithoutATrayMinimiseAndAQuietStartNeverHideTheWindow) {
    const QString error = m_x.Start(false);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    ASSERT_EQ(program.Start(), "");
    const QString phone = PhoneWindow();
    ASSERT_FALSE(phone.isEmpty()) << program.Output().toStdString();
    const QRect g = m_x.Geometry(phone);
    Click(g.topLeft() + QPoint(105, 68));
    QThread::msleep(800);
    // Still mapped: nothing else could bring a withdrawn window back here.
    EXPECT_EQ(m_x.VisibleWindows(kTitle).size(), 1);

    // A quiet start (and the auto-start entry, which uses it) without a tray
    // never runs with nothing on screen: the window is mapped and asks to be
    // minimised, so a desktop with a task bar shows it there. A second start
    // brings it forward.
    program.Stop();
    ASSERT_EQ(program.Start({"/quiet"}), "");
    const QString quiet = PhoneWindow();
    ASSERT_FALSE(quiet.isEmpty()) << "a quiet start without a tray shows nothing";
    // Minimised as the window asks for it (no window manager runs here to act on it).
    const QString state = m_x.Property(quiet, "_NET_WM_STATE") + m_x.Property(quiet, "WM_HINTS");
    EXPECT_TRUE(state.contains("_NET_WM_STATE_HIDDEN") || state.contains("Iconic")) << state.toStdString();
    EXPECT_EQ(program.RunSecond(), 0);
    EXPECT_FALSE(PhoneWindow().isEmpty()) << "second start did not bring the quiet window forward";
}

TEST_F(XvfbWindowTest, CtrlShiftDOpensTheDebugWindowBesideThePhoneAndClosingItEndsDebugMode) {
    const QString error = m_x.Start(false);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(m_x);
    program.Set("Phone Position/x", 200);
    program.Set("Phone Position/y", 150);
    ASSERT_EQ(program.Start(), "");
    const QString phone = PhoneWindow();
    ASSERT_FALSE(phone.isEmpty()) << program.Output().toStdString();
    const QRect g = m_x.Geometry(phone);
    const QString debugTitle = "Norvane Quillo - Debug information";
    EXPECT_TRUE(m_x.VisibleWindows(debugTitle).isEmpty());

    m_x.Run("xdotool", {"windowfocus", "--sync", phone});
    m_x.Run("xdotool", {"key", "ctrl+shift+d"});
    ASSERT_TRUE(m_x.WaitForVisibleCount(debugTitle, 1, 15000)) << "Ctrl+Shift+D showed no debug window";
    const QString debug = m_x.VisibleWindows(debugTitle).first();
    // Right of the phone (there is room), a fifth of its width away, top aligned.
    EXPECT_TRUE(WaitUntil(
        [&] { return m_x.Geometry(debug).topLeft() == QPoint(g.right() + 1 + g.width() / 5, g.top()); }, 10000))
        << "debug window at " << m_x.Geometry(debug).x() << "," << m_x.Geometry(debug).y() << ", phone at " << g.x()
        << "," << g.y() << " " << g.width();
    EXPECT_EQ(program.Get("Options/DebugMode").toInt(), 1);

    // Escape asks; Yes turns debug mode off and the window goes.
    m_x.Run("xdotool", {"windowfocus", "--sync", debug});
    m_x.Run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(m_x.WaitForVisibleCount(kTitle, 2, 15000)) << "no question";
    QString box;
    for (const QString& w : m_x.VisibleWindows(kTitle))
        if (w != phone)
            box = w;
    m_x.Run("xdotool", {"windowfocus", "--sync", box});
    m_x.Run("xdotool", {"key", "Return"});
    EXPECT_TRUE(m_x.WaitForVisibleCount(debugTitle, 0, 15000)) << "debug window still shown";
    EXPECT_TRUE(WaitUntil([&] { return program.Get("Options/DebugMode").toInt() == 0; }, 10000));
}

} // namespace
