/*
 * Checks the guard that admits one instance per name and passes the command lines of later starts
 * to it through a socket. Both roles are played in one process: the first guard keeps the lock,
 * later ones get false from Start, and the event loop is pumped until the first guard's callback
 * has run. Each test uses its own name, so guards of different tests do not meet. The last two
 * tests change the environment variables that decide the runtime folder and put them back.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "TestEnv.h"
#include "app/SingleInstance.h"
#include "app/VelmoraApp.h"

namespace {
// Runs the event loop until the condition holds (bounded against a hang).
bool PumpUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    // processEvents returns once nothing is pending, so this polls. 20 ms limits one pass, 10 s
    // the whole wait.
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met by the very last pass still counts.
    return condition();
}
} // namespace

TEST(SingleInstanceGuard, LaterStartHandsOverAtMost255Characters) {
    CSingleInstance first;
    QStringList received;
    first.onSecondInstance = [&](const QString& line) { received.append(line); };
    ASSERT_TRUE(first.Start("GuardTest", "\"/bin/quillo\""));
    EXPECT_EQ(first.SocketPath(), CSingleInstance::RuntimeFolder() + "/GuardTest.socket");

    // 255 characters still arrive whole; 256 arrive as an empty line, not a shortened one.
    const QString longest(255, 'a');
    for (const QString& line : {QString("\"/bin/quillo\" /quiet"), longest, QString(256, 'b'), QString()}) {
        // Each sender is destroyed at the end of its pass, before the pump below, so a hand-over
        // may have to outlive the guard that sent it.
        CSingleInstance later;
        EXPECT_FALSE(later.Start("GuardTest", line));
    }
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 4; })) << received.size();
    EXPECT_EQ(received[0], "\"/bin/quillo\" /quiet");
    EXPECT_EQ(received[1], longest);
    EXPECT_EQ(received[2], "");
    EXPECT_EQ(received[3], "");
}

TEST(SingleInstanceGuard, ALaterStartsActivationTokenComesWithItsCommandLine) {
    CSingleInstance first;
    QList<QPair<QString, QString>> received;
    // The token is valid only while the callback runs, so it is copied here; the last check of
    // this test finds it empty again.
    first.onSecondInstance = [&](const QString& line) { received.append({line, first.ActivationToken()}); };
    ASSERT_TRUE(first.Start("TokenTest", "\"/bin/quillo\""));
    const QString token = "gnome-shell/quillo/4711-0-host_TIME123";
    for (const auto& [line, sent] : {QPair<QString, QString>{"\"/bin/quillo\"", token}, {QString(256, 'b'), token},
                                     {"\"/bin/quillo\"", QString()}}) {
        CSingleInstance later;
        EXPECT_FALSE(later.Start("TokenTest", line, sent));
    }
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 3; })) << received.size();
    EXPECT_EQ(received[0], qMakePair(QString("\"/bin/quillo\""), token));
    EXPECT_EQ(received[1], qMakePair(QString(), token)); // too long a line is still sent empty
    EXPECT_EQ(received[2], qMakePair(QString("\"/bin/quillo\""), QString()));
    EXPECT_TRUE(first.ActivationToken().isEmpty()) << "the token outlived its hand-over";
}

TEST(SingleInstanceGuard, AnOlderFirstInstanceReadsTheHandOverAsBefore) {
    // An older first instance takes all the bytes as the command line (empty past
    // 255 characters) and brings its window forward when no switch follows the path.
    auto olderReads = [](const QByteArray& bytes) {
        const QString text = QString::fromUtf8(bytes);
        return text.size() > CSingleInstance::kMaxCommandLine ? QString() : text;
    };
    const QString path = "\"/usr/bin/quillo\"";
    // This path has 244 characters and fits alone, but the first token adds 38 and passes 255. The
    // older reader then sees an empty line and must still bring its window forward.
    const QString longPath = "\"/opt/" + QString(230, 'q') + "/quillo\"";
    // Slashes, a quote and a space could be mistaken for a switch or the end of the path, yet each
    // token must come back unchanged.
    const QString tokens[] = {"gnome-shell/quillo/4711-0-host_TIME123", "kwin-" + QString(200, '/'), "a\"b c"};
    for (const QString& line : {path, longPath, path + " -platform wayland"}) {
        for (const QString& token : tokens) {
            SCOPED_TRACE((line + " + " + token).toStdString());
            const QByteArray bytes = CSingleInstance::HandOverBytes(line, token);
            EXPECT_TRUE(CVelmoraApp::ShouldBringForward(olderReads(bytes)));
            QString readLine, readToken;
            CSingleInstance::ParseHandOver(bytes, &readLine, &readToken);
            EXPECT_EQ(readLine, line);
            EXPECT_EQ(readToken, token);
        }
    }
    // A start with a switch hands over no token: the bytes are those of before.
    EXPECT_EQ(CSingleInstance::HandOverBytes(path + " /quiet", QString()), (path + " /quiet").toUtf8());
    // Filled beforehand to show that ParseHandOver empties the token when the bytes carry none,
    // rather than leaving the old value.
    QString readLine, readToken = "stale";
    CSingleInstance::ParseHandOver((path + " /quiet").toUtf8(), &readLine, &readToken);
    EXPECT_EQ(readLine, path + " /quiet");
    EXPECT_TRUE(readToken.isEmpty());
}

TEST(SingleInstanceGuard, LeftoverSocketFileDoesNotBlockTheFirstInstance) {
    const QString socket = CSingleInstance::RuntimeFolder() + "/Leftover.socket";
    // A plain file takes the place of a socket left by a dead process. Nobody holds the lock, so
    // Start must get past it, and the later hand-over proves that the new socket listens.
    QFile stale(socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    CSingleInstance first;
    QString received = "none";
    first.onSecondInstance = [&](const QString& line) { received = line; };
    ASSERT_TRUE(first.Start("Leftover", "x"));
    CSingleInstance later;
    EXPECT_FALSE(later.Start("Leftover", "hello"));
    ASSERT_TRUE(PumpUntil([&] { return received == "hello"; }));
}

TEST(SingleInstanceGuard, ReleasedGuardLetsTheNextStartBeFirst) {
    {
        CSingleInstance first;
        ASSERT_TRUE(first.Start("Released", "x"));
    }
    CSingleInstance next;
    EXPECT_TRUE(next.Start("Released", "y"));
}

TEST(SingleInstanceGuard, AProgramStartedFromTheFirstInstanceDoesNotKeepItsLock) {
    QProcess child;
    {
        CSingleInstance first;
        ASSERT_TRUE(first.Start("Inherited", "x"));
        // As the help viewer or a file manager would be started, outliving the guard.
        child.start("sleep", {"30"});
        ASSERT_TRUE(child.waitForStarted());
    }
    // The first guard is gone while the child still sleeps. A lock inherited by the child would
    // still be held here and make Start fail.
    CSingleInstance next;
    EXPECT_TRUE(next.Start("Inherited", "y")) << "the child kept the lock";
    child.kill();
    child.waitForFinished();
}

TEST(SingleInstanceGuard, WithoutRuntimeDirAPrivateTempFolderIsUsed) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = CSingleInstance::RuntimeFolder();
    qputenv("XDG_RUNTIME_DIR", saved);
    // The user id in the name gives users who share a temp folder one folder each.
    EXPECT_EQ(folder, QDir::tempPath() + QString("/quillo-%1").arg(::getuid()));
    // No bit for group or others may be set: even 0711 would fail, through its two execute bits.
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther |
                                            QFileDevice::WriteGroup | QFileDevice::ExeOther | QFileDevice::ExeGroup),
              0);
}

TEST(SingleInstanceGuard, ATempFolderThatIsNotPrivateIsRefusedByName) {
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
    QTemporaryDir tmp(TestRoot() + "/tmp-XXXXXX");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = tmp.path() + QString("/quillo-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    const QString real = tmp.path() + "/real";
    // The link case points here. This folder is private itself, so the link has to be refused for
    // being a link.
    ASSERT_EQ(::mkdir(QFile::encodeName(real).constData(), 0700), 0);
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"owned by another user", [&] { return ::mkdir(native, 0700) == 0 && ::chown(native, 65534, 65534) == 0; }},
        {"open to others", [&] { return ::mkdir(native, 0700) == 0 && ::chmod(native, 0777) == 0; }},
        {"a link to a private folder", [&] { return ::symlink(QFile::encodeName(real).constData(), native) == 0; }},
        {"a file", [&] {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& c : cases) {
        // The two calls below clear what the previous case left: rmdir takes a folder, unlink a
        // file or link, and the call that does not fit changes nothing.
        SCOPED_TRACE(c.what);
        ::rmdir(native);
        ::unlink(native);
        ASSERT_TRUE(c.make()) << "cannot set up the folder (the test runs as root)";
        CSingleInstance guard;
        EXPECT_FALSE(guard.Start("Squat", "x"));
        EXPECT_EQ(guard.Error(), folder);
        EXPECT_FALSE(QFile::exists(folder + "/Squat.lock"));
        // Looks behind the link too: a refused start must not leave a lock file in its target.
        EXPECT_FALSE(QFile::exists(real + "/Squat.lock"));
    }
    ::rmdir(native);
    ::unlink(native);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // A null value means TMPDIR was unset before; writing it back would leave it set but empty.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}
