// The built program without a sound server: Qt's PulseAudio backend fails to
// connect at the first sound; the terminal stays quiet and the debug log says so once.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProcessTestSupport.h"

namespace {

QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(SoundServerProcess, WithoutOneTheTerminalStaysQuietAndTheDebugLogSaysItOnce) {
    QTemporaryDir dir;
    const QString conf = dir.path() + "/config/Norvane/Quillo.conf";
    QProcess tool;
    tool.start(QStringLiteral(QUILLO_BINARY_DIR "/quillo-demo-profile"), {conf, QStringLiteral(QUILLO_BINARY_DIR)});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);
    {
        QSettings s(conf, QSettings::IniFormat);
        s.setValue("Options/DebugMode", 1);
    }
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/runtime"));
    QFile::setPermissions(dir.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A sound server that is not there, whatever runs on this machine.
    env.insert("PULSE_SERVER", "unix:" + dir.path() + "/no-sound-server");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", dir.path() + "/runtime");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QuilloProgram(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString log = dir.path() + "/data/Norvane/Quillo/Log/debug.log";
    const QString noted = "CLazySoundPlayer: no sound server: PulseAudioService: pa_context_connect() failed";
    // The start-up sound is asked for at once; the backend answers within a moment.
    const bool seen = WaitUntil([&] { return ReadFile(log).contains(noted); }, 20000);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(ReadFile(log).contains("CSound::Play: Startup.wav")) << "no sound was asked for";
    EXPECT_TRUE(seen) << ReadFile(log).right(2000).toStdString();
    EXPECT_EQ(ReadFile(log).count(noted), 1);
    EXPECT_FALSE(err.contains("PulseAudioService")) << err.toStdString();
}

} // namespace
