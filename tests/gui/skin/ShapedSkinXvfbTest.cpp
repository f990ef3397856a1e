// The default skin shown shaped on a real X server (Xvfb), checked from a
// screenshot of the server: the corners outside the phone's outline are not
// part of the window, the phone and its screen are.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "skin/PhoneSkin.h"

#include "TestEnv.h"

namespace {
// Both variables carry file paths from the parent test to its child process. The child creates the
// first file once its window is up and its samples are written; the parent creates the second to
// let the child end.
const char* const kReadyVar = "QUILLO_SKIN_SHOW_READY";
const char* const kDoneVar = "QUILLO_SKIN_SHOW_DONE";
// Shared by both processes: the child moves its window here, and the parent adds it to each sample
// point to find the pixel in the screenshot.
const QPoint kWindowPos(40, 30);

QString DefaultSkinPath() { return QStringLiteral(QUILLO_BINARY_DIR "/skins/default/Default.dat"); }

// A frameless window that hosts the skin the way the phone window does.
class CShapedHost : public QWidget, public ISkinOwner {
public:
    // With no frame, the window's position is also where its content starts, so picture points
    // need only kWindowPos added.
    CShapedHost() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    QWidget* SkinWindow() override { return this; }
    void OnSkinCommand(int) override {}
    void HoverButton(CPhoneButton* button) override { skin->HoverButton(button); }
    void ShapeWindow(const CPhoneImage& image) override { ShapePhoneWindow(this, image, QMargins(), true); }
    void SetSkinIcon(const QString& path) override { setWindowIcon(QIcon(path)); }
    void ShowCounts(int left, int parts) override { skin->ShowCounts(left, parts); }
    QString ServiceParameter(int) override { return QString(); }
    // Set after construction because CPhoneSkin takes the host in its constructor. HoverButton and
    // ShowCounts use it without a check, so it has to be set before Load and Apply.
    CPhoneSkin* skin = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (skin && skin->Image())
            skin->Image()->Draw(painter);
    }
};

} // namespace

// Runs in the child process on the X server: shows the skin and reports sample points.
TEST(SkinOnX, DISABLED_ShowChild) {
    // The DISABLED_ prefix keeps this test out of ordinary runs. The parent starts it by name and
    // sets both variables; without them it fails at once.
    const QString ready = qEnvironmentVariable(kReadyVar);
    const QString done = qEnvironmentVariable(kDoneVar);
    ASSERT_FALSE(ready.isEmpty() || done.isEmpty()) << "started without the parent test";
    QStringList messages;
    SetMessageBoxFunction([&](QObject*, const QString& text, const QString&, int) {
        messages.append(text);
        return int(IDOK);
    });
    // Load is given only the name, so the name must be listed with its path first.
    SetSettingString("Skins", "Norvane - Default", DefaultSkinPath());
    CShapedHost host;
    CPhoneSkin skin(&host);
    host.skin = &skin;
    ASSERT_TRUE(skin.Load("Norvane - Default")) << qPrintable(messages.join("|"));
    host.move(kWindowPos);
    skin.Apply();
    skin.SetContext(SCREEN_LOGIN);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // An exposed window may still have painting to do, so events run a little longer before the
    // parent is told to take its picture.
    QTest::qWait(300);

    // Samples: the picture's colour where no part covers it, inside the outline.
    const CPhoneImage& image = *skin.Image();
    // Child widgets draw their own content over the picture, so a point under one need not show
    // the colour that PixelColour gives.
    QRegion covered;
    for (QWidget* child : host.findChildren<QWidget*>())
        if (child->isVisible())
            covered += child->geometry();
    QStringList lines;
    lines << QStringLiteral("size %1 %2").arg(image.Width()).arg(image.Height());
    int screenSamples = 0, bodySamples = 0;
    for (int y = 0; y < image.Height(); y += 3) {
        for (int x = 0; x < image.Width(); x += 3) {
            if (covered.contains(QPoint(x, y)))
                continue;
            const bool screen = image.Contains(CPhoneImage::DISPLAY, x, y) && screenSamples < 40;
            // x and y are multiples of 3, so this keeps points whose sum is a multiple of 21,
            // every seventh on a row. It spreads the 40 body samples over more rows than the first
            // 40 points would cover.
            const bool body = image.Contains(CPhoneImage::BODY, x, y) && bodySamples < 40 && (x + y) % 7 == 0;
            if (screen || body) {
                // One line per sample: kind, x, y and the colour as six hex digits with leading
                // zeros, such as 00a000. The parent splits it at the spaces.
                lines << QStringLiteral("%1 %2 %3 %4")
                             .arg(screen ? "screen" : "body")
                             .arg(x)
                             .arg(y)
                             .arg(image.PixelColour(x, y), 6, 16, QLatin1Char('0'));
                (screen ? screenSamples : bodySamples)++;
            }
        }
    }
    // Written under another name and then renamed, because the parent polls for the final name and
    // could otherwise read a half-written file.
    QFile out(ready + ".tmp");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(lines.join('\n').toUtf8());
    out.close();
    QFile::rename(ready + ".tmp", ready);
    // Keeps the window on show until the parent has its screenshot; a parent that never answers
    // holds the child for 60 seconds at most.
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(done); }, 60000));
}

TEST(SkinOnX, ShapedDefaultSkinOnARealServer) {
    ASSERT_TRUE(QFile::exists(DefaultSkinPath())) << "the build did not produce " << qPrintable(DefaultSkinPath());
    const QString import = QStandardPaths::findExecutable("import");
    ASSERT_FALSE(import.isEmpty()) << "import is not installed (package imagemagick)";

    QProcess server;
    QString name;
    const QString started = StartXvfb(server, QSize(400, 400), &name, {"-br"});
    ASSERT_TRUE(started.isEmpty()) << started.toStdString() << ": " << server.readAllStandardError().toStdString();
    // A failed ASSERT returns from the test, so the server is stopped in a destructor that runs on
    // each way out. It is declared before the child's guard and so runs after it: the child ends
    // while its server is still there.
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(2000);
        }
    } stopServer{server};
    // Drops the leading character of the name, so ":7" gives 7.
    const int display = name.mid(1).toInt();

    QTemporaryDir work;
    const QString ready = work.filePath("ready"), done = work.filePath("done");
    QProcess child;
    // Puts the child's error output together with its test output, for the failure message below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    // The child needs a real X window, whatever platform plugin the parent itself runs with.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kReadyVar, ready);
    env.insert(kDoneVar, done);
    child.setProcessEnvironment(env);
    // Runs this same test program again, limited to the child test; the second flag is needed
    // because that test is disabled.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SkinOnX.DISABLED_ShowChild", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Creates the file the child waits for, then gives it ten seconds before killing it. The
    // temporary folder was declared earlier, so it still exists when this runs.
    struct Finish {
        QProcess& p;
        QString done;
        ~Finish() {
            QFile f(done);
            f.open(QIODevice::WriteOnly);
            f.close();
            if (!p.waitForFinished(10000))
                p.kill();
        }
    } finishChild{child, done};
    // Also ends when the child exits, so an early failure is reported at once and not after 30
    // seconds.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(ready) || child.state() == QProcess::NotRunning; }, 30000));
    ASSERT_TRUE(QFile::exists(ready)) << "the skin window did not come up:\n" << child.readAll().toStdString();

    // The screenshot of the whole server.
    const QString shotDir = QStringLiteral(QUILLO_BINARY_DIR "/screenshots");
    QDir().mkpath(shotDir);
    const QString shot = shotDir + "/skin-xvfb-login.png";
    // A picture left by an earlier run must not stand in for a failed grab.
    QFile::remove(shot);
    QProcess grab;
    grab.start(import, {"-display", QStringLiteral(":%1").arg(display), "-window", "root", shot});
    ASSERT_TRUE(grab.waitForFinished(30000) && grab.exitCode() == 0) << grab.readAllStandardError().toStdString();
    QImage screen(shot);
    ASSERT_FALSE(screen.isNull()) << "no screenshot in " << qPrintable(shot);

    QFile samples(ready);
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(samples.readAll()).split('\n');
    const QStringList size = lines[0].split(' ');
    const int w = size[1].toInt(), h = size[2].toInt();
    ASSERT_GT(w, 100);
    // Turns a point of the window into one of the screenshot, (10, 20) into (50, 50), and masks
    // out the alpha byte so that only the colour is compared.
    auto at = [&](int x, int y) { return screen.pixel(kWindowPos.x() + x, kWindowPos.y() + y) & 0xFFFFFF; };
    // The window starts at (40, 30), so (5, 5) shows the bare root. The far corner must have the
    // same colour, which makes it a fair reference for the corners below.
    const QRgb root = screen.pixel(5, 5) & 0xFFFFFF;
    EXPECT_EQ(screen.pixel(399, 399) & 0xFFFFFF, root);

    // The four corners of the window's rectangle lie outside the outline: the server shows its root there.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_EQ(at(corner.x(), corner.y()), root) << "corner " << corner.x() << "," << corner.y();
    // The phone and its screen show the picture exactly.
    int screenChecked = 0, bodyChecked = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ');
        const int x = f[1].toInt(), y = f[2].toInt();
        const QRgb expected = f[3].toUInt(nullptr, 16);
        EXPECT_EQ(at(x, y), expected) << qPrintable(f[0]) << " pixel " << x << "," << y;
        (f[0] == "screen" ? screenChecked : bodyChecked)++;
    }
    // The loop would also pass with no samples at all, so a minimum of each kind is required.
    EXPECT_GT(screenChecked, 10);
    EXPECT_GT(bodyChecked, 10);
    // Something not root-coloured is on show at all, so the window really is there.
    EXPECT_NE(at(w / 2, h / 2), root);
}
