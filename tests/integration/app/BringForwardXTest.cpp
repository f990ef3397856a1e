// On a real X server (Xvfb of its own, no tray): a quiet start shows the
// window minimised, never nothing, and a later start without switches brings
// the running window forward.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

#include "ProcessTestSupport.h"

namespace {

// Gives each test an X server and a temporary profile of its own. The program, xdotool and xprop
// all run with m_env, so the window searched for is on the display the program draws to.
class XServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_xdotool = QStandardPaths::findExecutable("xdotool");
        ASSERT_FALSE(m_xdotool.isEmpty()) << "xdotool is not installed (package xdotool)";
        // An empty result means the server runs and m_display names it; otherwise the text is the
        // reason, printed with the failure.
        const QString started = StartXvfb(m_xvfb, QSize(1024, 768), &m_display);
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();

        for (const char* d : {"config/Norvane", "data", "runtime", "home"})
            QDir().mkpath(m_dir.path() + "/" + d);
        // The XDG rules require a runtime folder that only its owner can use, and mkpath leaves
        // the rights to the umask.
        QFile::setPermissions(m_dir.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(m_dir.path() + "/config/Norvane/Quillo.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // The text must not hold "Skins": Started() takes that word as the sign that the program
        // has written the file itself.
        conf.write("[Options]\nUseSounds=0\n");
        conf.close();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", m_display);
        // Forces the X11 platform even if the inherited session would make Qt choose another one.
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        m_env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
        m_env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/runtime");
        m_env.insert("HOME", m_dir.path() + "/home");
        m_env.insert("QUILLO_SYSTEM_CONF", m_dir.path() + "/etc-Quillo.conf");
    }
    void TearDown() override {
        // The program ends before its display goes away. TearDown also runs after a failed ASSERT,
        // so the process may still be alive or may never have started.
        if (m_first.state() != QProcess::NotRunning) {
            m_first.kill();
            m_first.waitForFinished(10000);
        }
        m_xvfb.terminate();
        // Terminate comes first so that Xvfb can remove its lock file and socket; kill is the
        // fallback after ten seconds.
        if (!m_xvfb.waitForFinished(10000)) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(10000);
        }
    }
    // Windows of the program that are mapped on the display.
    QStringList VisibleWindows() {
        QProcess search;
        search.setProcessEnvironment(m_env);
        // The anchors accept only the exact title. With no match xdotool prints no ids, and the
        // list comes back empty.
        search.start(m_xdotool, {"search", "--onlyvisible", "--name", "^Norvane Quillo$"});
        search.waitForFinished(10000);
        return QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    // The program's window asks to be minimised (EWMH hidden state or an iconic start).
    bool Minimised() {
        // Zero windows or two both count as not minimised, so windows.first() is reached with
        // exactly one id.
        const QStringList windows = VisibleWindows();
        if (windows.size() != 1)
            return false;
        QProcess xprop;
        xprop.setProcessEnvironment(m_env);
        xprop.start(QStringLiteral("xprop"), {"-id", windows.first(), "_NET_WM_STATE", "WM_HINTS"});
        xprop.waitForFinished(10000);
        const QString state = QString::fromLatin1(xprop.readAllStandardOutput());
        // xprop prints the first as an atom of _NET_WM_STATE and the second as the initial state
        // in WM_HINTS; either one is enough.
        return state.contains("_NET_WM_STATE_HIDDEN") || state.contains("Iconic");
    }
    bool Started() {
        QFile conf(m_dir.path() + "/config/Norvane/Quillo.conf");
        // The first start lists the bundled skin once its window exists.
        return conf.open(QIODevice::ReadOnly) && conf.readAll().contains("Skins");
    }

    QProcess m_xvfb;
    QProcess m_first;
    QString m_display;
    QString m_xdotool;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};
} // namespace

TEST_F(XServer, QuietStartWithoutATrayIsMinimisedUntilASecondStartBringsItForward) {
    m_first.setProcessEnvironment(m_env);
    m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_first.start(QuilloProgram(), {"/quiet"});
    ASSERT_TRUE(m_first.waitForStarted(10000));
    // The later starts are meant to meet a running instance, so the test waits for the rewritten
    // settings and then for the socket.
    ASSERT_TRUE(WaitUntil([&] { return Started(); }));
    ASSERT_TRUE(QFileInfo::exists(m_dir.path() + "/runtime/Quillo.socket") ||
                WaitUntil([&] { return QFileInfo::exists(m_dir.path() + "/runtime/Quillo.socket"); }));
    // Without a tray the quiet window is mapped and asks to be minimised.
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindows().size() == 1; }))
        << "a quiet start without a tray shows nothing";
    // Checked once without polling, since the wait above has already seen the single window.
    EXPECT_TRUE(Minimised());

    // The auto-start's own "/quiet" changes nothing.
    QProcess autostart;
    autostart.setProcessEnvironment(m_env);
    autostart.start(QuilloProgram(), {"/quiet"});
    ASSERT_TRUE(autostart.waitForFinished(60000));
    EXPECT_EQ(autostart.exitCode(), 0);
    EXPECT_EQ(VisibleWindows().size(), 1);

    QProcess second;
    second.setProcessEnvironment(m_env);
    second.start(QuilloProgram(), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindows().size() == 1; })) << "the window did not come forward";
    // The window still belongs to the first process; the second one has already ended with status
    // 0.
    EXPECT_EQ(m_first.state(), QProcess::Running);
}
