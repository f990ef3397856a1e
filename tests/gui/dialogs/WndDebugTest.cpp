// The debug information window offscreen: it lives exactly as long as the
// debug log, shows and logs the report once, is placed beside the phone,
// asks before turning debug mode off, and opens the log folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/WndDebug.h"

// Googletest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// QPoint, which these macros open and close when Qt is built inside a namespace of its own. With
// it a failed position check prints (340,50) and not raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << "," << p.y() << ")"; }
QT_END_NAMESPACE

namespace {
class CTestMainWnd : public CMainWindowBase {
public:
    void OnCommand(int) override {}
};

// A file that cannot be opened reads as an empty string, so WaitForReport can poll before the log
// exists.
QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One flat colour makes icons comparable by image: the tests render both sides at 16 pixels and
// compare every pixel.
QIcon SolidIcon(Qt::GlobalColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

// The hooks and the message box function installed by SetUp point into the fixture: the phone, the
// icon, the recorded texts and the answer. A test steers the window by changing those members, and
// TearDown has to take the functions out again before the members are destroyed.
class WndDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        // The log is closed and its file removed so that WaitForReport and the section counts see
        // only what the test itself logs.
        CloseDebugLog();
        QFile::remove(DebugLogFilePath());
        m_main = std::make_unique<CTestMainWnd>();
        SetMainWindow(m_main.get());
        m_phone = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        m_phone->setGeometry(100, 80, 200, 400);
        m_icon = SolidIcon(Qt::red);
        CDebugWindowHost host;
        host.phone = m_phone.get();
        // The icon is fetched through a call, so a test can assign m_icon and have RefreshIcon
        // pick up the new one.
        host.icon = [this] { return m_icon; };
        host.account = [] {
            CDebugReportInput input;
            input.mobile = QStringLiteral("0412345678");
            input.parameters = {"456", "200", "10", "Fake welcome..."};
            return input;
        };
        SetDebugWindowHooks(CWndDebug::Hooks(host));
        // No box blocks the run: the text is recorded in m_boxes and the answer comes from
        // m_answer, which is yes unless a test sets it.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_boxes.append(text);
            return m_answer;
        });
        m_path = qgetenv("PATH");
    }
    void TearDown() override {
        qputenv("PATH", m_path);
        // Debug mode goes off while the phone, the hooks and the main window still exist, since
        // the closing window may still reach for them. Only afterwards are they withdrawn.
        SetDebugMode(false);
        QApplication::processEvents();
        SetDebugWindowHooks({});
        SetMainWindow(nullptr);
        UseTestMessageBoxes();
    }
    // Runs the event loop until the report is in the debug log (its last section is there).
    static bool WaitForReport(int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // The newline on each side makes the heading count only as a line of its own, not as a
            // word inside another line.
            if (ReadAll(DebugLogFilePath()).contains("\nStartup\n"))
                return true;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
    // The script takes effect only once the caller has put folder at the front of PATH. Truncate
    // lets a later round replace the script of an earlier one.
    static void WriteIp(const QString& folder, const QByteArray& body) {
        QDir().mkpath(folder);
        QFile f(folder + "/ip");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body);
        // Closing comes before the first run: it flushes the script, and Linux refuses to execute
        // a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Lets posted commands and deferred deletions run.
    static void Settle() {
        // Outside a running event loop processEvents can leave objects given to deleteLater alive,
        // hence the explicit pass for DeferredDelete. The round repeats because one handled event
        // may post another.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::unique_ptr<CTestMainWnd> m_main;
    std::unique_ptr<QWidget> m_phone;
    QIcon m_icon;
    QStringList m_boxes;
    int m_answer = IDYES;
    QByteArray m_path;
};
} // namespace

TEST_F(WndDebugTest, ExistsExactlyWhileTheLogIsOpenAndLogsItsReportOnce) {
    // The phone is shown first, because the debug window stays hidden as long as the phone is.
    m_phone->show();
    ASSERT_TRUE(SetDebugMode(true));
    // QPointer becomes null when the window is destroyed, which is how the end of the test tells a
    // deleted window from a hidden one.
    QPointer<CWndDebug> window = CWndDebug::Instance();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForReport());
    EXPECT_EQ(window->windowTitle(), "Norvane Quillo - Debug information");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ReportEdit()->toPlainText(), window->Report());
    EXPECT_TRUE(window->ReportEdit()->isReadOnly());
    EXPECT_TRUE(window->Report().contains("\nLogged in mobile\n        0412345678\n"));
    EXPECT_EQ(window->LogFolder(), QFileInfo(DebugLogFilePath()).absolutePath());
    EXPECT_EQ(window->windowIcon().pixmap(16).toImage(), m_icon.pixmap(16).toImage());
    // Beside the phone, top aligned, a fifth of the phone's width away (x 340),
    // but inside the screen's work area (800 wide offscreen): the window is 560 wide.
    const QRect area = m_phone->screen()->availableGeometry();
    const QRect outer = window->frameGeometry();
    EXPECT_EQ(outer.top(), 80);
    // Unclamped, the left edge would be 100 + 200 + 200 / 5 = 340 and the right edge 340 + 560 =
    // 900, past the 800 wide area. The window therefore has to move left, while its top stays
    // level with the phone at 80.
    EXPECT_LT(outer.left(), 340);
    EXPECT_TRUE(area.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height()
                                      << " in " << area.width() << "x" << area.height();

    // Turning it on again only shows it; the report stays the one logged.
    window->hide();
    EXPECT_TRUE(SetDebugMode(true));
    EXPECT_EQ(CWndDebug::Instance(), window.data());
    EXPECT_TRUE(window->isVisible());
    // One heading in the whole file proves that the second SetDebugMode(true) did not append
    // another report.
    EXPECT_EQ(ReadAll(DebugLogFilePath()).count("\nSoftware versions\n"), 1);

    HideDebugWindow();
    EXPECT_FALSE(window->isVisible());
    ShowDebugWindow();
    EXPECT_TRUE(window->isVisible());

    m_icon = SolidIcon(Qt::blue);
    window->RefreshIcon();
    EXPECT_EQ(window->windowIcon().pixmap(16).toImage(), m_icon.pixmap(16).toImage());

    SetDebugMode(false);
    // Instance() is null as soon as debug mode is off, but the object itself goes only with the
    // deferred deletion that Settle runs.
    EXPECT_EQ(CWndDebug::Instance(), nullptr);
    Settle();
    EXPECT_FALSE(window);
    // The default of -1 keeps a setting that was never written apart from a stored 0.
    EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", -1), 0);
}

TEST_F(WndDebugTest, AHiddenPhoneKeepsTheWindowHiddenUntilItIsShown) {
    ASSERT_TRUE(SetDebugMode(true));
    CWndDebug* window = CWndDebug::Instance();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    ShowDebugWindow();
    EXPECT_FALSE(window->isVisible());
    // The phone moves while both windows are hidden, so the top of 50 checked below shows that the
    // position is worked out at showing time and not kept from creation.
    m_phone->move(500, 50);
    m_phone->show();
    ShowDebugWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry().top(), 50);
}

// At a large scale factor the window is larger than the work area: it shrinks to fit inside it.
TEST_F(WndDebugTest, AWindowLargerThanTheWorkAreaShrinksIntoIt) {
    ASSERT_TRUE(SetDebugMode(true));
    CWndDebug* window = CWndDebug::Instance();
    ASSERT_TRUE(window);
    const QRect area = m_phone->screen()->availableGeometry();
    // Enlarging the window by hand, 300 past the area each way, gives the same situation as a
    // large scale factor without restarting Qt with one.
    window->resize(area.width() + 300, area.height() + 300);
    m_phone->show();
    ShowDebugWindow();
    ASSERT_TRUE(window->isVisible());
    const QRect outer = window->frameGeometry();
    EXPECT_TRUE(area.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height()
                                      << " in " << area.width() << "x" << area.height();
}

TEST_F(WndDebugTest, CloseAsksAndOnYesTurnsDebugModeOff) {
    m_phone->show();
    // Three ways to close, each tried with no and then yes. All of them must lead to the same
    // question exactly once.
    const std::vector<std::pair<const char*, std::function<void(CWndDebug*)>>> gestures = {
        {"Close button", [](CWndDebug* w) { w->findChild<QPushButton*>("control1152")->click(); }},
        {"Escape", [](CWndDebug* w) { QTest::keyClick(w->ReportEdit(), Qt::Key_Escape); }},
        {"close box", [](CWndDebug* w) { w->close(); }},
    };
    for (const auto& [name, gesture] : gestures) {
        for (int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(name) + (answer == IDYES ? " yes" : " no"));
            // After a no the window is still open and this only shows it again; after a yes it
            // creates a new one for the next gesture.
            ASSERT_TRUE(SetDebugMode(true));
            QPointer<CWndDebug> window = CWndDebug::Instance();
            ASSERT_TRUE(window);
            m_boxes.clear();
            m_answer = answer;
            gesture(window);
            Settle();
            EXPECT_EQ(m_boxes, QStringList{"Close window and disable debug mode?"});
            EXPECT_EQ(IsDebugMode(), answer == IDNO);
            EXPECT_EQ(bool(window), answer == IDNO);
            EXPECT_EQ(GetSettingInt(kOptions, "DebugMode", -1), answer == IDNO ? 1 : 0);
            if (window) {
                EXPECT_TRUE(window->isVisible());
            }
        }
    }
}

// BesidePosition works on plain rectangles, so no fixture or window is needed. The gap to the
// phone is a fifth of its width: for a phone at x 100 and 200 wide the window goes to 100 + 200 +
// 40 = 340.
TEST(WndDebugPlace, BesidePositionPicksTheSideWithRoomAndAvoidsTheMenuFrame) {
    const QRect desktop(0, 0, 1280, 800);
    const QSize window(300, 400);
    const struct {
        const char* name;
        QRect phone;
        // Area the window must not cover. When it would, the window moves below it with a distance
        // of 60 (130 + 60 = 190), or above it if the bottom has no room: with the frame at y 600
        // that is 600 - 400 - 60 = 140.
        std::optional<QRect> frame;
        QPoint expected;
    } cases[] = {
        {"room on the right", QRect(100, 50, 200, 400), {}, QPoint(340, 50)},
        {"more room on the left", QRect(900, 50, 200, 400), {}, QPoint(900 - 300 - 40, 50)},
        {"left side, clipped to 0", QRect(250, 60, 1000, 400), {}, QPoint(0, 60)},
        {"frame in the way, room below", QRect(100, 50, 200, 400), QRect(320, 100, 200, 30), QPoint(340, 130 + 60)},
        {"frame in the way, room above", QRect(100, 500, 200, 250), QRect(320, 600, 200, 30),
         QPoint(340, 600 - 400 - 60)},
        {"frame elsewhere", QRect(100, 50, 200, 400), QRect(900, 700, 200, 30), QPoint(340, 50)},
        {"above the top becomes 0", QRect(100, 300, 200, 400), QRect(320, 450, 200, 30), QPoint(340, 0)},
        // Kept inside on the right and the bottom edges too.
        {"right side, kept inside the right edge", QRect(100, 50, 1000, 400), {}, QPoint(1280 - 300, 50)},
        {"past the bottom edge", QRect(100, 500, 200, 250), {}, QPoint(340, 800 - 400)},
    };
    for (const auto& c : cases) {
        // The side with more room wins: a phone at x 900 leaves 180 on the right, so the window
        // goes left to 900 - 300 - 40 = 560. What still sticks out is clamped: for the frame at y
        // 450 the place above would be 450 - 400 - 60 = -10 and becomes 0.
        const QPoint at = CWndDebug::BesidePosition(c.phone, window, desktop, c.frame);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_TRUE(desktop.contains(QRect(at, window))) << c.name;
    }
    // At QT_SCALE_FACTOR=2 a 1280 by 800 screen is 640 by 400: the 560 by 460
    // window cannot go beside the 165 pixel phone, and stays on the screen from its top left.
    EXPECT_EQ(CWndDebug::BesidePosition(QRect(0, 0, 165, 320), QSize(560, 460), QRect(0, 0, 640, 400), {}),
              QPoint(640 - 560, 0));
}

TEST_F(WndDebugTest, ExtendedDebugOpensTheLogFolderAndTheHelpTopic) {
    QTemporaryDir bin;
    const QString argsFile = bin.path() + "/args";
    // Writes an xdg-open script into the temporary folder, which stands first in PATH and so is
    // found before one installed on the system.
    auto opener = [&](const QByteArray& body) {
        QFile f(bin.path() + "/xdg-open");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + m_path);
    m_phone->show();
    ASSERT_TRUE(SetDebugMode(true));
    CWndDebug* window = CWndDebug::Instance();
    const QString folder = window->LogFolder();

    const struct {
        const char* name;
        QByteArray script; // empty: no opener on the path
        QString box;
    } cases[] = {
        {"opened", "printf '%s\\n' \"$@\" > '" + QFile::encodeName(argsFile) + "'\n", QString()},
        {"opener fails", "exit 3\n",
         "Error trying to explore " + folder +
             ": xdg-open ended with exit code 3: the desktop has no program set for opening it"},
        {"no opener", QByteArray(), "Error trying to explore " + folder + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The argument file doubles as the signal that the opener ran, so one left from an earlier
        // round would end the wait too soon.
        QFile::remove(argsFile);
        QFile::remove(bin.path() + "/xdg-open");
        // With no script the PATH shrinks to the temporary folder alone, so an installed xdg-open
        // cannot be found either. TearDown restores it.
        if (c.script.isEmpty())
            qputenv("PATH", QFile::encodeName(bin.path()));
        else
            opener(c.script);
        m_boxes.clear();
        window->ExtendedButton()->click();
        ASSERT_TRUE(CHelpWindow::Current());
        EXPECT_EQ(QFileInfo(CHelpWindow::Current()->ShownFile()).fileName(), "info_debug.htm");
        const bool done = QTest::qWaitFor([&] { return !m_boxes.isEmpty() || QFileInfo::exists(argsFile); }, 5000);
        EXPECT_TRUE(done);
        if (c.box.isEmpty()) {
            // The shell creates the file before printf fills it, and an error box could still
            // follow; the short wait covers both.
            QTest::qWait(20);
            EXPECT_TRUE(m_boxes.isEmpty());
            // The script prints each argument on its own line, so this also checks that the folder
            // was the only argument.
            EXPECT_EQ(ReadAll(argsFile), folder + "\n");
        } else {
            ASSERT_EQ(m_boxes.size(), 1);
            // Only the beginning is compared, because in the case without an opener the reason
            // after the colon is left open.
            EXPECT_TRUE(m_boxes.first().startsWith(c.box)) << m_boxes.first().toStdString();
        }
        if (CHelpWindow* help = CHelpWindow::Current())
            help->close();
    }
}

// An "ip" on the path that writes without end, or never ends: debug mode comes
// on at once, the window answers while the command runs, and the report keeps
// a bounded part of the output (the log too).
TEST_F(WndDebugTest, TheNetworkCaptureIsBoundedAndNeverHoldsTheWindow) {
    // Disk use of an unbounded capture stays bounded here too (SIGXFSZ is ignored: writes fail).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered, to 8 MiB. The hard limit stays, so that the saved value can
    // be set again without privileges.
    rlimit tight = saved;
    tight.rlim_cur = 8 << 20;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    const QString bin = TestRoot() + "/ip-bin";
    const struct {
        const char* name;
        // exec replaces the shell, so ending the started process ends yes or sleep itself and
        // leaves no child behind.
        QByteArray script;
    } cases[] = {
        {"writes without end", "exec yes 'inet 10.0.0.1/8 scope global'\n"},
        {"never ends", "printf 'inet 10.0.0.2/8\\n'\nexec sleep 60\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with a closed log and no file; otherwise WaitForReport would find the
        // report of the round before.
        CloseDebugLog();
        QFile::remove(DebugLogFilePath());
        WriteIp(bin, c.script);
        qputenv("PATH", QFile::encodeName(bin) + ":" + m_path);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(SetDebugMode(true));
        EXPECT_LT(t.elapsed(), 1000) << "turning debug mode on waited for the command";
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        EXPECT_TRUE(WaitForReport());
        // The timer could fire once per 100 ms, and half of that is demanded: a capture of 3000 ms
        // needs at least 15 ticks. A blocked event loop would leave the count near zero.
        EXPECT_GE(ticks, int(t.elapsed() / 100) / 2) << "the window did not answer during the capture";
        // Far below the 60 seconds of the sleeping script, so the report cannot have waited for
        // the command to end by itself.
        EXPECT_LT(t.elapsed(), 9000);
        ASSERT_TRUE(CWndDebug::Instance());
        const QString report = CWndDebug::Instance()->Report();
        EXPECT_TRUE(report.contains("inet 10.0.0.")) << report.left(400).toStdString();
        EXPECT_LT(report.size(), 40 * 1024);
        EXPECT_LT(QFileInfo(DebugLogFilePath()).size(), 48 * 1024);
        SetDebugMode(false);
        Settle();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
}

// Links planted in the log folder: the report neither writes through nor
// copies what they reach.
TEST_F(WndDebugTest, LinksInTheLogFolderAreNeitherFollowedNorCopied) {
    const QString folder = QFileInfo(DebugLogFilePath()).absolutePath();
    const QString outside = TestRoot() + "/outside-log";
    QDir(outside).removeRecursively();
    QDir().mkpath(outside);
    QFile target(outside + "/secret.txt");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("private text of the user\n");
    target.close();
    CloseDebugLog();
    QFile::remove(DebugLogFilePath());
    ASSERT_TRUE(MakePrivateFolder(folder));
    // QFile::link fails if the name is taken, so a leftover entry goes first. Removing a link
    // leaves its target alone, which also matters for the cleanup at the end.
    QFile::remove(folder + "/ip-address.txt");
    ASSERT_TRUE(QFile::link(target.fileName(), folder + "/ip-address.txt"));
    const QString bin = TestRoot() + "/ip-bin";
    WriteIp(bin, "printf 'inet 10.0.0.3/8\\n'\n");
    qputenv("PATH", QFile::encodeName(bin) + ":" + m_path);

    ASSERT_TRUE(SetDebugMode(true));
    ASSERT_TRUE(WaitForReport());
    const QString report = CWndDebug::Instance()->Report();
    // The output must reach the report although the name ip-address.txt is occupied by the link.
    EXPECT_TRUE(report.contains("inet 10.0.0.3/8")) << report.toStdString();
    EXPECT_FALSE(report.contains("private text")) << report.toStdString();
    SetDebugMode(false);
    Settle();
    EXPECT_FALSE(ReadAll(DebugLogFilePath()).contains("private text"));
    EXPECT_EQ(ReadAll(target.fileName()), "private text of the user\n");
    // Still a link, so it was not replaced by a regular file either; the check before shows that
    // its target kept its content.
    EXPECT_TRUE(QFileInfo(folder + "/ip-address.txt").isSymLink());
    QFile::remove(folder + "/ip-address.txt");
}

// Debug mode turned off while the command still runs: the command goes with
// the window, at once, and the unfinished report is not logged.
TEST_F(WndDebugTest, TurningDebugModeOffDuringTheCaptureStopsIt) {
    const QString bin = TestRoot() + "/ip-bin";
    WriteIp(bin, "exec sleep 60\n");
    qputenv("PATH", QFile::encodeName(bin) + ":" + m_path);
    CloseDebugLog();
    QFile::remove(DebugLogFilePath());
    ASSERT_TRUE(SetDebugMode(true));
    QPointer<CWndDebug> window = CWndDebug::Instance();
    ASSERT_TRUE(window);
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    SetDebugMode(false);
    Settle();
    // The script sleeps 60 seconds, so a shutdown that waited for it would miss this limit by far.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(window);
    EXPECT_FALSE(ReadAll(DebugLogFilePath()).contains("\nStartup\n"));
}
