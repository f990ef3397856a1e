#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "app/SingleInstance.h"
#include "app/VelmoraApp.h"
#include "session/JobMessages.h"
#include "session/ScriptSession.h"

namespace {
// Runs the event loop until the condition holds (bounded against a hang).
bool PumpUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    first.onSecondInstance = [&](const QString& line) { received.append({line, first.ActivationToken()}); };
    ASSERT_TRUE(first.Start("TokenTest", "\"/bin/quillo\""));
    const QString token = "gnome-shell/quillo/4711-0-host_TIME123";
    for (const auto& [line, sent] : {QPair<QString, QString>{"\"/bin/quillo\"", token},
                                     {QString(256, 'b'), token},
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
    ASSERT_EQ(::mkdir(QFile::encodeName(real).constData(), 0700), 0);
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"owned by another user", [&] { return ::mkdir(native, 0700) == 0 && ::chown(native, 65534, 65534) == 0; }},
        {"open to others", [&] { return ::mkdir(native, 0700) == 0 && ::chmod(native, 0777) == 0; }},
        {"a link to a private folder", [&] { return ::symlink(QFile::encodeName(real).constData(), native) == 0; }},
        {"a file",
         [&] {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::rmdir(native);
        ::unlink(native);
        ASSERT_TRUE(c.make()) << "cannot set up the folder (the test runs as root)";
        CSingleInstance guard;
        EXPECT_FALSE(guard.Start("Squat", "x"));
        EXPECT_EQ(guard.Error(), folder);
        EXPECT_FALSE(QFile::exists(folder + "/Squat.lock"));
        EXPECT_FALSE(QFile::exists(real + "/Squat.lock"));
    }
    ::rmdir(native);
    ::unlink(native);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}

// ---------------------------------------------------------------- jobs of quillo send

TEST(SingleInstanceGuard, AJobIsNeverTakenForAStartByAnOlderProgram) {
    CSendJobRequest job;
    job.to = "Alice Example, 0412 345 678";
    job.text = "hello /quiet\r\n/config";
    const QByteArray whole = JobMessages::SendJobBytes(job);
    // An older first instance reads everything up to the first NUL as the command
    // line, at most 4096 bytes of it; every cut of a job reads as a start with a
    // switch (no window brought forward) and brings no activation token.
    for (qsizetype cut : {qsizetype(14), qsizetype(20), whole.size(), qsizetype(4096)}) {
        QByteArray bytes = whole.left(cut);
        if (cut == 4096)
            bytes = JobMessages::SendJobBytes({job.to, QString(5000, 'x'), true}).left(4096);
        QString line, token;
        CSingleInstance::ParseHandOver(bytes, &line, &token);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith("QUILLO-JOB/1"));
        EXPECT_LE(line.size(), CSingleInstance::kMaxCommandLine);
        EXPECT_FALSE(CVelmoraApp::ShouldBringForward(line));
        EXPECT_TRUE(token.isEmpty());
    }
}

namespace {
// A client of the guard's socket on this thread: sends the bytes (in pieces of
// `piece` bytes) and reads the answer until the guard closes the connection.
QByteArray Exchange(const QString& socketPath, const QByteArray& bytes, int piece) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(2000))
        return "no connection";
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        socket.write(bytes.mid(at, piece));
        socket.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QByteArray answer;
    PumpUntil([&] {
        answer += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState;
    });
    return answer + socket.readAll();
}
} // namespace

TEST(SingleInstanceGuard, AJobIsAnsweredAndOneOfAnotherVersionRefused) {
    CSingleInstance first;
    QStringList starts;
    QList<CSendJobRequest> jobs;
    first.onSecondInstance = [&](const QString& line) { starts.append(line); };
    first.onSendJob = [&](const CSendJobRequest& job, CSingleInstance::SendJobReply reply) {
        jobs.append(job);
        // Answered later, as a send is.
        QTimer::singleShot(50, [reply] { reply({1, {"0412000001: Success", "0412000002: Barred"}, {"a note"}}); });
    };
    ASSERT_TRUE(first.Start("JobTest", "x"));
    const CSendJobRequest job{"Zed Zulu; 0412000002", "two\r\nlines", true};

    for (int piece : {1 << 20, 3}) {
        SCOPED_TRACE(piece);
        const QByteArray answer = Exchange(first.SocketPath(), JobMessages::SendJobBytes(job), piece);
        CSendJobResult result;
        bool accepted = false, unreadable = false;
        int takes = -1;
        ASSERT_TRUE(JobMessages::ParseReply(answer, &result, &accepted, &takes, &unreadable)) << answer.toStdString();
        EXPECT_TRUE(accepted);
        EXPECT_FALSE(unreadable);
        EXPECT_EQ(takes, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, QStringList({"0412000001: Success", "0412000002: Barred"}));
        EXPECT_EQ(result.messages, QStringList{"a note"});
    }
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[1].to, job.to);
    EXPECT_EQ(jobs[1].text, job.text);
    EXPECT_TRUE(jobs[1].allowLong);

    // A newer job, or one that cannot be read, is refused by version and never run.
    QByteArray damaged = JobMessages::SendJobBytes(job);
    damaged.replace("command=send", "command=wipe");
    for (const QByteArray& bytes : {JobMessages::SendJobBytes(job, 2), JobMessages::SendJobBytes(job, 10), damaged,
                                    QByteArray("QUILLO-JOB/1 99999999\0", 22)}) {
        const QByteArray answer = Exchange(first.SocketPath(), bytes, 1 << 20);
        CSendJobResult result;
        bool accepted = true, unreadable = true;
        int takes = 0;
        ASSERT_TRUE(JobMessages::ParseReply(answer, &result, &accepted, &takes, &unreadable)) << answer.toStdString();
        EXPECT_FALSE(accepted);
        EXPECT_EQ(takes, JobMessages::kJobVersion);
        EXPECT_EQ(result.status, 8);
    }
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(jobs.size(), 2);
    EXPECT_TRUE(starts.isEmpty()) << starts.join('|').toStdString();

    // The start's hand-over is read as before beside the jobs.
    CSingleInstance later;
    EXPECT_FALSE(later.Start("JobTest", "\"/bin/quillo\""));
    ASSERT_TRUE(PumpUntil([&] { return starts.size() == 1; }));
    EXPECT_EQ(starts[0], "\"/bin/quillo\"");
}

namespace {
// Connects to the socket from a child process running as `uid`, sends a start's
// command line or a job, and ends; the child's exit status: 0 sent (and a job
// answered), 11 no connection, 14 a job's connection closed without an answer.
int ConnectAs(uid_t uid, const QString& socketPath, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(socketPath);
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            ::_exit(12);
        // A job waits for its answer (or the guard closing the connection); a start hangs up.
        char answer[64];
        if (bytes.startsWith("QUILLO-JOB/") && ::read(fd, answer, sizeof answer) <= 0)
            ::_exit(14);
        ::_exit(0);
    }
    int status = -1;
    PumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// Records the starts handed to the guard and answers every job at once, counting it.
void RecordStartsAndJobs(CSingleInstance& guard, QStringList* starts, int* jobs) {
    guard.onSecondInstance = [starts](const QString& line) { starts->append(line); };
    guard.onSendJob = [jobs](const CSendJobRequest&, CSingleInstance::SendJobReply reply) {
        ++*jobs;
        reply({0, {}, {}});
    };
}
} // namespace

// Another user cannot reach the socket in the private folder; should the socket
// be opened to others, the peer's credentials still keep them out.
TEST(SingleInstanceGuard, OnlyTheSameUserHandsOverOrSendsJobs) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Outside the test's private root, which another user cannot enter.
    QTemporaryDir runtime("/tmp/quillo-peer-test-XXXXXX");
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    {
        CSingleInstance first;
        QStringList starts;
        int jobs = 0;
        RecordStartsAndJobs(first, &starts, &jobs);
        ASSERT_TRUE(first.Start("PeerTest", "x"));
        const QByteArray native = QFile::encodeName(first.SocketPath());
        const QByteArray start = "\"/bin/quillo\"";
        const QByteArray job = JobMessages::SendJobBytes({"0412000001", "hi", false});
        // As the socket is made: no way in for another user.
        EXPECT_EQ(ConnectAs(65534, first.SocketPath(), start), 11);
        ASSERT_EQ(::chmod(native.constData(), 0777), 0) << "the test runs as root";
        EXPECT_EQ(ConnectAs(65534, first.SocketPath(), start), 0);
        EXPECT_EQ(ConnectAs(65534, first.SocketPath(), job), 14);
        PumpUntil([] { return false; }, 500);
        EXPECT_TRUE(starts.isEmpty()) << starts.join('|').toStdString();
        EXPECT_EQ(jobs, 0);
        // The same user's start and job are taken.
        EXPECT_EQ(ConnectAs(::getuid(), first.SocketPath(), job), 0);
        EXPECT_EQ(ConnectAs(::getuid(), first.SocketPath(), start), 0);
        ASSERT_TRUE(PumpUntil([&] { return starts.size() == 1 && jobs == 1; }));
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

// ---------------------------------------------------------------- the socket itself

namespace {
// A connected local socket of this process's, or -1.
int RawConnect(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
// True when the other end has closed the connection (without waiting).
bool HungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

// A killed instance leaves its socket bound with nobody listening: the next
// first instance puts a socket of its own in its place, for the user alone,
// binds it leaving nothing behind in the folder, and removes it when it ends.
TEST(SingleInstanceGuard, ASocketLeftByAKilledInstanceIsReplacedByAPrivateOneRemovedAtTheEnd) {
    const QString folder = CSingleInstance::RuntimeFolder();
    const QString socketPath = folder + "/Killed.socket";
    const QByteArray native = QFile::encodeName(socketPath);
    QFile::remove(socketPath);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    struct stat before {};
    ASSERT_EQ(::lstat(native.constData(), &before), 0);
    ASSERT_EQ(RawConnect(socketPath), -1) << "the stale socket takes connections";
    const QStringList entries = FolderEntries(folder);
    {
        CSingleInstance first;
        QStringList starts;
        first.onSecondInstance = [&](const QString& line) { starts.append(line); };
        ASSERT_TRUE(first.Start("Killed", "x"));
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_TRUE(S_ISSOCK(after.st_mode));
        // The dead socket is gone (its inode number may well be given to the new one):
        // the later start below reaches the new one, where the dead one took nothing.
        EXPECT_EQ(after.st_uid, ::getuid());
        EXPECT_EQ(after.st_mode & 077, 0u) << std::oct << after.st_mode;
        EXPECT_EQ(after.st_mode & S_IRWXU, unsigned(S_IRWXU)) << std::oct << after.st_mode;
        QStringList added = FolderEntries(folder);
        for (const QString& e : entries)
            added.removeOne(e);
        EXPECT_TRUE(added.isEmpty() || added == QStringList{"Killed.lock"}) << added.join(' ').toStdString();
        CSingleInstance later;
        EXPECT_FALSE(later.Start("Killed", "hello"));
        ASSERT_TRUE(PumpUntil([&] { return starts == QStringList{"hello"}; })) << starts.join('|').toStdString();
    }
    EXPECT_FALSE(QFile::exists(socketPath)) << "the socket outlived its instance";
}

// A peer that connects and sends nothing, or a part of what it would send,
// holds up neither the window nor the next start; it is dropped after a few
// seconds, and a job cut short is never taken for a start.
TEST(SingleInstanceGuard, APeerThatSendsNothingOrHalfAMessageHoldsNothingUp) {
    CSingleInstance first;
    QStringList starts;
    int jobs = 0;
    RecordStartsAndJobs(first, &starts, &jobs);
    ASSERT_TRUE(first.Start("Silent", "x"));
    const int silent = RawConnect(first.SocketPath());
    const int halfJob = RawConnect(first.SocketPath());
    const int halfStart = RawConnect(first.SocketPath());
    ASSERT_GE(silent, 0);
    ASSERT_GE(halfJob, 0);
    ASSERT_GE(halfStart, 0);
    const QByteArray job = JobMessages::SendJobBytes({"0412000001", "hi", false});
    ASSERT_EQ(::write(halfJob, job.constData(), 30), 30);
    ASSERT_EQ(::write(halfStart, "\"/bin/quillo\" /qu", 17), 17);
    QElapsedTimer waited;
    waited.start();
    {
        CSingleInstance later;
        EXPECT_FALSE(later.Start("Silent", "\"/bin/quillo\""));
    }
    ASSERT_TRUE(PumpUntil([&] { return starts.contains("\"/bin/quillo\""); }, 2000)) << starts.join('|').toStdString();
    EXPECT_LT(waited.elapsed(), 2500);
    EXPECT_FALSE(HungUp(silent) || HungUp(halfJob) || HungUp(halfStart)) << "dropped at once";
    ASSERT_TRUE(PumpUntil([&] { return HungUp(silent) && HungUp(halfJob) && HungUp(halfStart); }, 6000));
    EXPECT_GE(waited.elapsed(), 2500);
    PumpUntil([] { return false; }, 200);
    // Dropped, the silent peer and the cut start are read as starts with what they sent.
    EXPECT_EQ(starts, QStringList({"\"/bin/quillo\"", "", "\"/bin/quillo\" /qu"})) << starts.join('|').toStdString();
    EXPECT_EQ(jobs, 0);
    for (int fd : {silent, halfJob, halfStart})
        ::close(fd);
}

// A job's connection stays open until its answer is written, however long the
// send takes; a job and an answer larger than the system's socket buffers
// arrive whole.
TEST(SingleInstanceGuard, AJobWaitsForItsAnswerAndLargeMessagesArriveWhole) {
    CSingleInstance first;
    QList<CSendJobRequest> jobs;
    CSendJobResult answer{1, {}, {"a note"}};
    for (int i = 0; i < 20000; ++i)
        answer.out.append(QString("04120%1: Success %2").arg(i, 5, 10, QChar('0')).arg(QString(40, 'x')));
    first.onSendJob = [&](const CSendJobRequest& job, CSingleInstance::SendJobReply reply) {
        jobs.append(job);
        QTimer::singleShot(3500, [reply, answer] { reply(answer); });
    };
    ASSERT_TRUE(first.Start("LongJob", "x"));
    CSendJobRequest job{"0412000001", QString(JobMessages::kMaxJobBody / 2 - 100, QChar(0x0416)), true};
    ASSERT_LE(JobMessages::SendJobBytes(job).size(), JobMessages::kMaxJobBody);
    ASSERT_GT(JobMessages::SendJobBytes(job).size(), JobMessages::kMaxJobBody - 400);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::atomic<int> status{-1};
    std::thread command([&] { status = HandOverSendJob(first.SocketPath(), job, {"quillo", "send"}); });
    const bool ended = PumpUntil([&] { return status != -1; }, 20000);
    if (!ended)
        ::shutdown(RawConnect(first.SocketPath()), SHUT_RDWR);
    command.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 1) << err;
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].text, job.text);
    EXPECT_EQ(QString::fromStdString(out), answer.out.join('\n') + '\n');
    EXPECT_NE(err.find("a note"), std::string::npos) << err;
}

// With no descriptor left the guard neither spins on the waiting connection nor loses
// it: once descriptors are free again the start is taken.
TEST(SingleInstanceGuard, NoDescriptorLeftIsWaitedOutNotSpunOn) {
    CSingleInstance first;
    QStringList starts;
    int jobs = 0;
    RecordStartsAndJobs(first, &starts, &jobs);
    ASSERT_TRUE(first.Start("NoFiles", "x"));
    const int client = RawConnect(first.SocketPath());
    ASSERT_GE(client, 0);
    const QByteArray start = "\"/bin/quillo\"";
    ASSERT_EQ(::write(client, start.constData(), size_t(start.size())), start.size());
    ::shutdown(client, SHUT_WR);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor as the limit: accept has none to give.
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    {
        // An event loop that sleeps when nothing happens: only the guard could keep it busy.
        QEventLoop idle;
        QTimer::singleShot(400, &idle, &QEventLoop::quit);
        idle.exec();
    }
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto micros = [](const rusage& u) {
        return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_LT(micros(after) - micros(before), 200000) << "the guard spun while no descriptor was left";
    EXPECT_TRUE(PumpUntil([&] { return starts == QStringList{start}; })) << starts.join('|').toStdString();
    ::close(client);
}
