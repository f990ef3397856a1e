// The built program on a real Wayland compositor (weston, started here): the
// phone shows no key colour around its outline on both bundled skins at
// scale 1 and 2, dragging its body moves it, and a later start brings it
// forward, also back from minimised; a tray on the session bus that goes away
// gives the hidden window back; on mutter a second start hands over the
// launcher's activation token, with which the running phone takes the focus.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

#include "Mutter.h"
#include "Weston.h"
#include "peers/PrivateBus.h"

namespace {

const QString kTitle = "Norvane Quillo";
const QColor kKey(255, 0, 255);
// A point of the bundled skins' body (left of the maker's name) and their "Minimise" button.
const QPoint kBodyPoint(30, 40);
const QPoint kMinimise(105, 68);

QString ProgramPath() {
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    return bin.isEmpty() ? QStringLiteral(QUILLO_BINARY_DIR "/quillo") : bin;
}

// One profile of the program (private XDG folders) on the compositor.
class Program {
public:
    // base: the compositor's client environment.
    explicit Program(const QProcessEnvironment& base, const QString& skin = QString()) : m_base(base) {
        for (const char* d : {"config/Norvane", "data", "runtime", "home"})
            QDir().mkpath(m_root.path() + "/" + d);
        QFile::setPermissions(m_root.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSettings s(m_root.path() + "/config/Norvane/Quillo.conf", QSettings::IniFormat);
        s.setValue("Options/UseSounds", 0);
        if (!skin.isEmpty())
            s.setValue("Options/SkinName", skin);
        // Placed at the far corner on X11; a compositor that places windows ignores it.
        s.setValue("Phone Position/x", 300);
        s.setValue("Phone Position/y", 400);
    }
    ~Program() { Stop(); }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = m_base;
        env.insert("XDG_CONFIG_HOME", m_root.path() + "/config");
        env.insert("XDG_DATA_HOME", m_root.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", m_root.path() + "/runtime");
        env.insert("HOME", m_root.path() + "/home");
        env.insert("QUILLO_SYSTEM_CONF", m_root.path() + "/etc-Quillo.conf");
        if (!m_bus.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus);
        return env;
    }
    void Set(const QString& key, const QVariant& value) {
        QSettings s(m_root.path() + "/config/Norvane/Quillo.conf", QSettings::IniFormat);
        s.setValue(key, value);
    }
    QString DebugLog() const {
        QFile log(m_root.path() + "/data/Norvane/Quillo/Log/debug.log");
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }
    // The session bus the program talks to (none by default).
    void SetBus(const QString& address) { m_bus = address; }
    QString Start() {
        if (!QFile::exists(ProgramPath()))
            return "the built program is missing: " + ProgramPath();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(Environment());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(ProgramPath(), QStringList{});
        return m_process->waitForStarted(10000) ? QString() : "the program did not start";
    }
    // A later start, run to its end, with the launcher's activation token.
    int RunSecond(const QString& token) {
        QProcess p;
        QProcessEnvironment env = Environment();
        env.insert("XDG_ACTIVATION_TOKEN", token);
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), QStringList{});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }
    qint64 Pid() const { return m_process ? m_process->processId() : 0; }
    bool Running() const { return m_process && m_process->state() == QProcess::Running; }
    std::string Output() const { return m_process ? m_process->readAll().toStdString() : std::string(); }
    void Stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

private:
    QProcessEnvironment m_base;
    QTemporaryDir m_root;
    QString m_bus;
    std::unique_ptr<QProcess> m_process;
};

// The program's phone window among the compositor's toplevels; index in the stacking (top first) or -1.
int PhoneIndex(const QList<Weston::View>& views, qint64 pid) {
    for (int i = 0; i < views.size(); ++i)
        if (views[i].pid == pid && views[i].title == kTitle && views[i].rect.size() == QSize(165, 320))
            return i;
    return -1;
}

Weston::View WaitForPhone(const Weston& weston, const Program& program) {
    Weston::View phone;
    WaitUntil([&] {
        const QList<Weston::View> views = weston.Toplevels();
        const int i = PhoneIndex(views, program.Pid());
        if (i >= 0)
            phone = views[i];
        return i >= 0;
    });
    return phone;
}

// Where screenshots of the runs are kept for a look ($QUILLO_SCREENSHOT_DIR), if anywhere.
void Keep(const QImage& screen, const QString& name) {
    const QString dir = qEnvironmentVariable("QUILLO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        screen.save(dir + "/" + name);
}

TEST(WestonWindowTest, NoKeyColourAroundThePhoneOnBothSkinsAtScale1And2) {
    for (int scale : {1, 2}) {
        Weston weston;
        const QString error = weston.StartHeadless(scale);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        for (const QString& skin : {QString("Norvane - Default"), QString("Norvane - Graphite")}) {
            SCOPED_TRACE(QString("%1 at scale %2").arg(skin).arg(scale).toStdString());
            Program program(weston.ClientEnvironment(), skin);
            ASSERT_EQ(program.Start(), "");
            const Weston::View phone = WaitForPhone(weston, program);
            ASSERT_FALSE(phone.rect.isNull())
                << "no phone window: " << program.Output() << weston.SceneGraph().toStdString();
            // The saved position belongs to the window system that can place windows.
            const QRect pixels(phone.rect.topLeft() * scale, phone.rect.size() * scale);
            const QPoint body = (phone.rect.topLeft() + kBodyPoint) * scale;
            QImage screen;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    screen = weston.Screenshot();
                    return !screen.isNull() && screen.pixelColor(body) != Weston::Background();
                },
                20000))
                << "the phone was never drawn";
            ASSERT_EQ(screen.size(), QSize(480, 720) * scale);
            Keep(screen, QString("weston-%1-scale%2.png").arg(skin.section(' ', -1).toLower()).arg(scale));

            // The cut-away corners show the desktop behind, and nothing of the window is the key colour.
            for (const QPoint& corner :
                 {pixels.topLeft(), pixels.topRight(), pixels.bottomLeft(), pixels.bottomRight()})
                EXPECT_EQ(screen.pixelColor(corner), Weston::Background())
                    << "corner " << corner.x() << "," << corner.y() << " is "
                    << screen.pixelColor(corner).name().toStdString();
            int keyed = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    keyed += screen.pixelColor(x, y) == kKey;
            EXPECT_EQ(keyed, 0) << "pixels of the key colour on screen";
            program.Stop();
        }
    }
}

class WestonInXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        const QString error = m_weston.StartInXvfb();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Weston's seat sees the pointer once it has moved over the output.
    void MoveTo(const QPoint& at) {
        m_weston.Xdotool({"mousemove", "2", "2"});
        QThread::msleep(100);
        m_weston.Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    void Drag(const QPoint& from, const QPoint& by) {
        MoveTo(from);
        QThread::msleep(150);
        m_weston.Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 6; ++step) {
            const QPoint at = from + by * step / 6;
            m_weston.Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            QThread::msleep(40);
        }
        QThread::msleep(100);
        m_weston.Xdotool({"mouseup", "1"});
    }
    Weston m_weston;
};

TEST_F(WestonInXvfb, DraggingTheBodyMovesTheWindow) {
    Program program(m_weston.ClientEnvironment());
    ASSERT_EQ(program.Start(), "");
    const Weston::View phone = WaitForPhone(m_weston, program);
    ASSERT_FALSE(phone.rect.isNull()) << program.Output();
    // Towards the middle of the output from wherever the compositor put it.
    const QPoint by(phone.rect.center().x() > 300 ? -60 : 60, phone.rect.center().y() > 350 ? -40 : 40);
    QThread::msleep(300);
    Drag(phone.rect.topLeft() + kBodyPoint, by);
    QRect now;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QList<Weston::View> views = m_weston.Toplevels();
            const int i = PhoneIndex(views, program.Pid());
            now = i >= 0 ? views[i].rect : QRect();
            return now.topLeft() == phone.rect.topLeft() + by;
        },
        10000))
        << "phone at " << now.x() << "," << now.y() << ", was at " << phone.rect.x() << "," << phone.rect.y();
    EXPECT_TRUE(program.Running());
}

TEST_F(WestonInXvfb, ASecondStartBringsTheWindowForwardAndBackFromMinimised) {
    Program program(m_weston.ClientEnvironment());
    ASSERT_EQ(program.Start(), "");
    const Weston::View phone = WaitForPhone(m_weston, program);
    ASSERT_FALSE(phone.rect.isNull()) << program.Output();

    // Another window comes on top.
    ASSERT_EQ(m_weston.StartClient("weston-flower"), "");
    ASSERT_TRUE(WaitUntil([&] {
        const QList<Weston::View> views = m_weston.Toplevels();
        return views.size() == 2 && PhoneIndex(views, program.Pid()) == 1;
    })) << m_weston.SceneGraph().toStdString();
    EXPECT_EQ(program.RunSecond("launcher-token-1"), 0);
    EXPECT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) == 0; }, 15000))
        << "the phone did not come forward\n"
        << m_weston.SceneGraph().toStdString();

    // Minimised (no tray on this desktop): the compositor takes it off the workspace.
    const Weston::View top = WaitForPhone(m_weston, program);
    QThread::msleep(300);
    const QPoint button = top.rect.topLeft() + kMinimise;
    MoveTo(button);
    QThread::msleep(150);
    m_weston.Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) < 0; }, 15000))
        << "minimise left the phone on the workspace";
    EXPECT_EQ(program.RunSecond(QString()), 0);
    EXPECT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) == 0; }, 15000))
        << "a second start did not bring the minimised phone back\n"
        << m_weston.SceneGraph().toStdString();
    EXPECT_TRUE(program.Running());
}

// On a private session bus, a StatusNotifier tray (the watcher a panel offers).
class SessionTray {
public:
    ~SessionTray() { StopTray(); }
    QString Start() { return m_bus.Start() ? StartTray() : m_bus.Error(); }
    QString StartTray() {
        m_tray = std::make_unique<QProcess>();
        m_tray->setProcessEnvironment(m_bus.Environment());
        m_tray->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tray->start("/usr/bin/python3", {QStringLiteral(QUILLO_TEST_DIR "/sni_watcher.py")});
        m_output.clear();
        return WaitForLine("ready") ? QString() : "the StatusNotifier watcher did not start (python3-dbus, python3-gi)";
    }
    void StopTray() {
        if (m_tray && m_tray->state() != QProcess::NotRunning) {
            m_tray->kill();
            m_tray->waitForFinished(5000);
        }
        m_tray.reset();
    }
    bool WaitForLine(const QString& start, int timeoutMs = 15000) {
        return WaitUntil(
            [&] {
                if (m_tray)
                    m_output += QString::fromLocal8Bit(m_tray->readAllStandardOutput());
                for (const QString& line : m_output.split('\n'))
                    if (line.startsWith(start))
                        return true;
                return false;
            },
            timeoutMs);
    }
    QString Address() const { return m_bus.Address(); }

private:
    CPrivateBus m_bus;
    std::unique_ptr<QProcess> m_tray;
    QString m_output;
};

TEST_F(WestonInXvfb, AStatusNotifierTrayThatGoesAwayGivesTheHiddenWindowBack) {
    SessionTray session;
    ASSERT_EQ(session.Start(), "");
    Program program(m_weston.ClientEnvironment());
    program.SetBus(session.Address());
    ASSERT_EQ(program.Start(), "");
    const Weston::View phone = WaitForPhone(m_weston, program);
    ASSERT_FALSE(phone.rect.isNull()) << program.Output();
    ASSERT_TRUE(session.WaitForLine("item ")) << "no icon registered with the tray";

    // Minimised into the tray: off the screen.
    QThread::msleep(300);
    MoveTo(phone.rect.topLeft() + kMinimise);
    QThread::msleep(150);
    m_weston.Xdotool({"click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) < 0; }, 15000))
        << "minimise did not hide the phone";

    // The tray goes (its panel restarted, the extension switched off): the phone comes back.
    session.StopTray();
    EXPECT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) >= 0; }, 15000))
        << "the phone stayed hidden without a tray";
    // The next tray gets the icon, and minimising hides into it again.
    ASSERT_EQ(session.StartTray(), "");
    EXPECT_TRUE(session.WaitForLine("item ")) << "the icon did not come back to the new tray";
    const Weston::View back = WaitForPhone(m_weston, program);
    QThread::msleep(300);
    MoveTo(back.rect.topLeft() + kMinimise);
    QThread::msleep(150);
    m_weston.Xdotool({"click", "1"});
    EXPECT_TRUE(WaitUntil([&] { return PhoneIndex(m_weston.Toplevels(), program.Pid()) < 0; }, 15000))
        << "minimise did not hide the phone into the new tray";
    EXPECT_TRUE(program.Running());
}

// The box of the pixels that differ between two pictures of one size.
QRect Changed(const QImage& beforeImage, const QImage& afterImage) {
    const QImage before = beforeImage.convertToFormat(QImage::Format_RGB32);
    const QImage after = afterImage.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < after.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        if (std::equal(a, a + after.width(), b))
            continue;
        for (int x = 0; x < after.width(); ++x)
            if (a[x] != b[x])
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// On GNOME's compositor: the phone's outline shows the desktop behind it, at
// scale 1 and 2, and a body drag moves it. The phone's place is where the
// picture changed when it came.
TEST(MutterWindowTest, ThePhoneShowsTheDesktopAroundItAtScale1And2AndMovesWhenDragged) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(QString("scale %1").arg(scale).toStdString());
        Mutter mutter;
        const QString error = mutter.Start(scale, scale == 1 ? QSize(800, 600) : QSize(800, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The pointer waits in a corner, so that only the phone changes the picture.
        mutter.Xdotool({"mousemove", "1", "1"});
        QImage before;
        ASSERT_TRUE(WaitUntil([&] {
            before = mutter.Screenshot();
            return !before.isNull() && before.pixelColor(before.width() / 2, before.height() / 2) != QColor(Qt::black);
        })) << "mutter drew no desktop";
        QThread::msleep(500);
        before = mutter.Screenshot();

        Program program(mutter.ClientEnvironment(), "Norvane - Default");
        ASSERT_EQ(program.Start(), "");
        QImage screen;
        QRect phone;
        ASSERT_TRUE(WaitUntil([&] {
            screen = mutter.Screenshot();
            phone = screen.size() == before.size() ? Changed(before, screen) : QRect();
            // The outline's outermost pixels may match the desktop behind.
            return phone.width() > 155 * scale && phone.width() <= 165 * scale && phone.height() > 310 * scale &&
                   phone.height() <= 320 * scale;
        })) << "the phone is not where the picture changed: "
            << phone.width() << "x" << phone.height();
        for (const QPoint& corner : {phone.topLeft(), phone.topRight(), phone.bottomLeft(), phone.bottomRight()})
            EXPECT_EQ(screen.pixel(corner), before.pixel(corner)) << "the desktop does not show at a corner";
        int keyed = 0;
        for (int y = phone.top(); y <= phone.bottom(); ++y)
            for (int x = phone.left(); x <= phone.right(); ++x)
                keyed += screen.pixelColor(x, y) == kKey;
        EXPECT_EQ(keyed, 0) << "pixels of the key colour on screen";
        if (scale != 1)
            continue;

        const QPoint grab = phone.topLeft() + kBodyPoint;
        const QPoint by(phone.center().x() > 400 ? -60 : 60, 40);
        mutter.Xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y())});
        QThread::msleep(150);
        mutter.Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 6; ++step) {
            const QPoint at = grab + by * step / 6;
            mutter.Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            QThread::msleep(40);
        }
        QThread::msleep(100);
        mutter.Xdotool({"mouseup", "1"});
        mutter.Xdotool({"mousemove", "1", "1"});
        QRect moved;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const QImage now = mutter.Screenshot();
                moved = now.size() == before.size() ? Changed(before, now) : QRect();
                return moved.topLeft() == phone.topLeft() + by && moved.size() == phone.size();
            },
            10000))
            << "phone at " << moved.x() << "," << moved.y() << ", was at " << phone.x() << "," << phone.y();
    }
}

// A launcher's token, as GNOME's shell gives one to the programs it starts:
// the running copy takes the focus with it, without being mapped anew.
TEST(MutterWindowTest, ASecondStartHandsOverTheLaunchersTokenAndTheRunningPhoneTakesTheFocus) {
#ifndef QUILLO_TOKEN_CLIENT
    FAIL() << "the activation token client was not built (libwayland-dev, wayland-protocols: scripts/install-deps)";
#else
    Mutter mutter;
    const QString error = mutter.Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Program program(mutter.ClientEnvironment());
    program.Set("Options/DebugMode", 1);
    ASSERT_EQ(program.Start(), "");
    ASSERT_TRUE(WaitUntil([&] { return program.DebugLog().contains("CPhoneWnd::OnPaint"); })) << program.Output();
    // The debug window (the log's) comes up beside the phone first.
    QThread::msleep(1000);

    // The launcher: a window of its own, with the focus, asks for the token.
    QProcess launcher;
    launcher.setProcessEnvironment(mutter.ClientEnvironment());
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral(QUILLO_TOKEN_CLIENT), QStringList{});
    ASSERT_TRUE(launcher.waitForStarted(5000));
    QString said;
    auto heard = [&](const QString& text) {
        return WaitUntil(
            [&] {
                said += QString::fromLocal8Bit(launcher.readAllStandardOutput());
                return said.contains(text);
            },
            15000);
    };
    ASSERT_TRUE(heard("token ")) << "no token from mutter: " << said.toStdString();
    const QString token = said.section("token ", 1).section('\n', 0, 0);

    EXPECT_EQ(program.RunSecond(token), 0);
    EXPECT_TRUE(heard("focus lost")) << "the running phone did not take the focus";
    QThread::msleep(1500);
    const QString log = program.DebugLog();
    EXPECT_TRUE(log.contains("bring forward (activation token)")) << log.toStdString();
    EXPECT_FALSE(log.contains("mapping the window anew")) << "activated only by mapping the window anew";
    EXPECT_TRUE(program.Running());
    launcher.kill();
    launcher.waitForFinished(5000);
#endif
}

} // namespace
