/*
 * Starts the real program several times in one private profile and checks how the processes share
 * it through Quillo.lock and Quillo.socket. The tests see inside the program only through its
 * debug log, its standard error and its exit status, so they poll for a log line before taking the
 * next step. They cover handing a command line to the running instance, a start after a crash, a
 * start that ends by itself, a runtime folder with another owner, and a lock held by something
 * other than a window.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include "resources/Strings.h"

#include "ProcessTestSupport.h"
#include "resources/StringIds.h"
#include <memory>
#include <vector>

namespace {
// A per-user environment of its own (config, data, runtime) for the real program.
class Profile {
public:
    // Prepares folders, settings and environment only; no process runs until Start(). The settings
    // file is flushed when conf goes out of scope, before any program can read it.
    Profile() {
        for (const char* d : {"config/Norvane", "data", "runtime", "home"})
            QDir().mkpath(m_dir.path() + "/" + d);
        QFile::setPermissions(m_dir.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(ConfPath());
        if (conf.open(QIODevice::WriteOnly))
            conf.write("[Options]\nDebugMode=1\nUseSounds=0\n");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        m_env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
        m_env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/runtime");
        m_env.insert("HOME", m_dir.path() + "/home");
        m_env.insert("QUILLO_SYSTEM_CONF", m_dir.path() + "/etc-Quillo.conf");
        // The offscreen platform lets the program create its windows with no display server.
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // Also runs when an ASSERT leaves a test early, so no program outlives the temporary folder it
    // works in.
    ~Profile() {
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }
    QString ConfPath() const { return m_dir.path() + "/config/Norvane/Quillo.conf"; }
    QString LogPath() const { return m_dir.path() + "/data/Norvane/Quillo/Log/debug.log"; }
    QString Runtime() const { return m_dir.path() + "/runtime"; }

    QString Root() const { return m_dir.path(); }
    QProcessEnvironment& Env() { return m_env; }

    // The profile keeps ownership. The returned pointer stays valid when m_processes grows,
    // because the vector moves the unique_ptr and not the QProcess. The environment is copied
    // here, so changes through Env() must come before the call.
    QProcess* Start(const QStringList& args, QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(mode);
        p->start(Program(), args);
        p->waitForStarted(10000);
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    // A log that does not exist yet reads as empty, so polling can begin before the program has
    // written anything.
    QString Log() const {
        QFile f(LogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int LogCount(const QString& text) const { return int(Log().count(text)); }

    static QString Program() { return QuilloProgram(); }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

const QString kCreated = QStringLiteral("CVelmoraApp::InitInstance: main window created\n");
const QString kRestore = QStringLiteral("CVelmoraApp::OnSecondInstance: bring forward\n");

// The closing newline makes the match cover the line to its end. Received(QString()) therefore
// finds only an empty command line, not the start of every longer one.
QString Received(const QString& line) {
    return QStringLiteral("CVelmoraApp::OnSecondInstance: ") + line + QLatin1Char('\n');
}

// Builds the command line as the log shows it: the program path with links resolved, in quotes,
// then the arguments. "hello" gives "/path/quillo" hello, with the quotes around the path only.
QString Quoted(const QString& args) {
    QString line = "\"" + QFileInfo(Profile::Program()).canonicalFilePath() + "\"";
    return args.isEmpty() ? line : line + " " + args;
}

// An ASSERT in here leaves only this function; the calling test goes on to its own checks.
void RunSecond(Profile& profile, const QStringList& args) {
    QProcess* second = profile.Start(args);
    ASSERT_TRUE(second->waitForFinished(60000)) << "the second start did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
}

// Reads the program's standard error into *err until it holds expected or the program ends.
bool WaitForError(QProcess* program, const QString& expected, QString* err) {
    return WaitUntil([&] {
        // Waits up to 50 ms for output on each round. Reading drains the channel, so the pieces
        // are gathered in *err and a message that arrives in parts is still found.
        program->waitForReadyRead(50);
        *err += QString::fromLocal8Bit(program->readAllStandardError());
        // The end of the program also gives true, so callers must check the text again themselves.
        return err->contains(expected) || program->state() == QProcess::NotRunning;
    });
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(Profile::Program()).isExecutable())
            << "no program at " << Profile::Program().toStdString();
    }
};
} // namespace

TEST_F(SingleInstance, SecondStartHandsOverItsCommandLineAndEnds) {
    Profile profile;
    QProcess* first = profile.Start({});
    // The second start must not come before this line, or it could win the race and become the
    // first instance.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kCreated) == 1; })) << profile.Log().toStdString();

    RunSecond(profile, {"hello"});
    ASSERT_TRUE(WaitUntil([&] { return profile.Log().contains(Received(Quoted("hello"))); }))
        << profile.Log().toStdString();
    // "hello" is no switch, so this start brings the window forward and the count becomes 1.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kRestore) == 1; }));

    // A start with a switch (the auto-start entry) changes nothing.
    RunSecond(profile, {"/quiet"});
    ASSERT_TRUE(WaitUntil([&] { return profile.Log().contains(Received(Quoted("/quiet"))); }));

    // A command line over 255 characters arrives empty and brings the window forward.
    RunSecond(profile, {QString(300, 'x')});
    ASSERT_TRUE(WaitUntil([&] { return profile.Log().contains(Received(QString())); })) << profile.Log().toStdString();
    // The count goes 1, 1, 2 over the three starts: had "/quiet" brought the window forward too,
    // it would be 3 by now.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kRestore) == 2; }));
    EXPECT_FALSE(profile.Log().contains(QString(300, 'x')));

    // Three further starts have created no second main window.
    EXPECT_EQ(profile.LogCount(kCreated), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first start listed the bundled skin and keeps its files private.
    QFile conf(profile.ConfPath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("Norvane%20-%20Default="));
    EXPECT_EQ(QFile::permissions(profile.ConfPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(QFile::permissions(profile.LogPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(SingleInstance, CrashedFirstInstanceDoesNotBlockTheNextStart) {
    Profile profile;
    QProcess* crashed = profile.Start({});
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kCreated) == 1; })) << profile.Log().toStdString();
    crashed->kill(); // SIGKILL: nothing is cleaned up
    ASSERT_TRUE(crashed->waitForFinished(10000));
    // Both files are left behind on purpose: the next start has to cope with a stale lock file and
    // a stale socket.
    EXPECT_TRUE(QFile::exists(profile.Runtime() + "/Quillo.lock"));
    EXPECT_TRUE(QFile::exists(profile.Runtime() + "/Quillo.socket"));

    QProcess* next = profile.Start({});
    // The log is kept across runs, so the line of the crashed instance is the first and this one
    // the second.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kCreated) == 2; })) << profile.Log().toStdString();
    EXPECT_EQ(next->state(), QProcess::Running);
    RunSecond(profile, {"again"});
    ASSERT_TRUE(WaitUntil([&] { return profile.Log().contains(Received(Quoted("again"))); }))
        << profile.Log().toStdString();
    EXPECT_EQ(next->state(), QProcess::Running);
}

TEST_F(SingleInstance, ConfigurationStartEndsThroughTheShutdownPath) {
    Profile profile;
    // Upper case shows that the case of the switch does not matter.
    QProcess* config = profile.Start({"/CONFIG"});
    ASSERT_TRUE(config->waitForFinished(60000)) << "a /config start did not end";
    EXPECT_EQ(config->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(config->exitCode(), 0);
    // The lock went with it: a normal start is the first instance.
    const int before = profile.LogCount(kCreated);
    QProcess* normal = profile.Start({});
    // Counts from the value taken after the configuration start, so it does not matter whether
    // that run logged a main window.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kCreated) == before + 1; })) << profile.Log().toStdString();
    EXPECT_EQ(normal->state(), QProcess::Running);
}

TEST_F(SingleInstance, ARuntimeFolderOfAnotherUserIsReportedNotASilentExit) {
    Profile profile;
    const QString tmp = profile.Root() + "/tmp";
    // The folder name ends in the user id, for example quillo-1000 for user 1000.
    const QString squatted = tmp + QString("/quillo-%1").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(squatted));
    // Giving a folder to another user needs root, so without it the test stops here.
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0) << "the test runs as root";
    // Without XDG_RUNTIME_DIR the program has to turn to its folder under TMPDIR, which is the one
    // prepared above. Both changes must precede Start().
    profile.Env().remove("XDG_RUNTIME_DIR");
    profile.Env().insert("TMPDIR", tmp);

    // Separate channels let the test read standard error; the default mode would forward it to the
    // test's own output.
    QProcess* start = profile.Start({}, QProcess::SeparateChannels);
    const QString expected = "quillo: " + FormatString(IDS_RUNTIME_FOLDER_NOT_PRIVATE, squatted);
    QString err;
    ASSERT_TRUE(WaitForError(start, expected, &err)) << err.toStdString();
    EXPECT_TRUE(err.contains(expected)) << err.toStdString();
    // The message box holds the program until it is answered; it never ends with success.
    if (start->state() == QProcess::NotRunning) {
        EXPECT_NE(start->exitCode(), 0);
    }
    EXPECT_FALSE(profile.Log().contains(kCreated));
    // The refusal must come before a lock file is made in the foreign folder.
    EXPECT_FALSE(QFile::exists(squatted + "/Quillo.lock"));
}

// A command from a terminal holds the lock (it runs without a window and opens
// no socket): a window started meanwhile waits a few seconds, then says why it
// does not open, on the terminal and in a box; once the command has ended it starts.
TEST_F(SingleInstance, AWindowStartedWhileACommandRunsSaysSoOrStartsWhenItEnds) {
    Profile profile;
    const QByteArray lock = QFile::encodeName(profile.Runtime() + "/Quillo.lock");
    // O_CLOEXEC keeps the descriptor out of the programs started below. A flock lasts until every
    // copy of its descriptor is closed, so an inherited copy would hold the lock beyond the
    // close() further down.
    int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already taken fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    QElapsedTimer waited;
    waited.start();
    QProcess* start = profile.Start({}, QProcess::SeparateChannels);
    const QString expected = "quillo: " + LoadString(IDS_COMMAND_HOLDS_ACCOUNT);
    QString err;
    ASSERT_TRUE(WaitForError(start, expected, &err)) << err.toStdString();
    EXPECT_TRUE(err.contains(expected)) << err.toStdString();
    // The timer started before the program did, so this is a lower bound on startup and waiting
    // together: a refusal without the wait would come too early.
    EXPECT_GE(waited.elapsed(), 4000);
    EXPECT_FALSE(profile.Log().contains(kCreated));
    // The box holds the program until it is answered; it never ends with success.
    if (start->state() == QProcess::NotRunning) {
        EXPECT_NE(start->exitCode(), 0);
    }

    // The command ends while the next window waits: that window starts.
    QProcess* next = profile.Start({});
    // One second is well below the four that the first start had to wait, so the lock is released
    // while this one is still trying.
    QThread::msleep(1000);
    ::close(fd);
    // Exactly one main window: the refused start has not opened one after the lock became free.
    ASSERT_TRUE(WaitUntil([&] { return profile.LogCount(kCreated) == 1; })) << profile.Log().toStdString();
    EXPECT_EQ(next->state(), QProcess::Running);
}
