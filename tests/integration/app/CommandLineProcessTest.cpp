// The built program's command line, run without any display: help, version,
// a bad option, and the one-line refusal to start without a display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ProcessTestSupport.h"

namespace {

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program with private folders and no display; the folders stay for inspection.
ProgramRun RunProgram(const QStringList& args, const QTemporaryDir& dir, const QString& display = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", dir.path() + "/runtime");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QuilloProgram(), args);
    ProgramRun run;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST(CommandLineProcess, AnswersWithoutADisplayAndTouchesNothing) {
    const struct {
        QStringList args;
        QString display;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, "", 0, "Usage: quillo [OPTION]... [/quiet] [/config]", ""},
        {{"-h"}, "", 0, "-v, --version", ""},
        {{"--version"}, "", 0, "quillo (Norvane Quillo) 1.0", ""},
        {{"-v"}, "", 0, "quillo (Norvane Quillo) 1.0", ""},
        {{"--frobnicate"}, "", 2, "", "quillo: Unknown option '--frobnicate'."},
        {{"/quiet"}, "", 1, "", "quillo: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set."},
        // A display that is named but not there: one line too, not Qt's abort.
        {{}, ":4711", 1, "", "quillo: cannot open the display :4711."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const std::string what = c.args.join(' ').toStdString() + " " + c.display.toStdString();
        const ProgramRun run = RunProgram(c.args, dir, c.display);
        EXPECT_EQ(run.status, c.status) << what << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.out))) << what << ": " << run.out.toStdString();
        if (*c.err) {
            EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.err))) << what << ": " << run.err.toStdString();
            if (c.status == 1) {
                EXPECT_EQ(run.err.count('\n'), 1) << what << ": " << run.err.toStdString();
            }
        } else {
            EXPECT_EQ(run.err, "") << what;
        }
        // Nothing was written: no settings, no lock, no log.
        EXPECT_FALSE(QFile::exists(dir.path() + "/config")) << what;
        EXPECT_FALSE(QFile::exists(dir.path() + "/runtime")) << what;
        EXPECT_FALSE(QFile::exists(dir.path() + "/data")) << what;
    }
}

// The manual page names every option of --help and reads without groff warnings.
TEST(CommandLineProcess, TheManualPageMatchesTheHelp) {
    const QString page = QStringLiteral(QUILLO_SOURCE_DIR "/packaging/quillo.1");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(file.readAll()).remove('\\');
    for (const char* option : {"/quiet", "--quiet", "/config", "--config", "--help", "-h", "--version", "-v"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(option))) << option;
    QProcess groff;
    groff.start("groff", {"-man", "-Tutf8", "-ww", "-z", page});
    ASSERT_TRUE(groff.waitForFinished(30000)) << "groff is missing (package groff-base)";
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(groff.readAllStandardError()), "");
}

} // namespace
