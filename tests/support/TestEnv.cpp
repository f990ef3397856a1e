/*
 * Isolates tests from the user's settings and desktop session, and resets or restricts that
 * environment for single tests. SetUpPrivateXdg points the process at folders below one root and
 * has to run before anything reads those variables; ResetProgramState clears settings, registered
 * actions and busy state. CUnwritableSettings makes the settings folder refuse writes for its
 * lifetime. WaitUntil polls a condition while events are handled, and StartXvfb uses it to wait
 * for the display number.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QString g_root;
}

void SetUpPrivateXdg(const QString& root) {
    g_root = root;
    const QStringList dirs = {"config", "data", "runtime", "home", "etc"};
    for (const QString& d : dirs)
        QDir().mkpath(root + "/" + d);
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(root + "/etc/Quillo.conf"));
    // No keyring or notification of the real desktop session: tests that need
    // a session bus start a private one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void ClearUserSettings() { ClearAllSettings(); }

QString TestRoot() { return g_root; }

void UseTestMessageBoxes() {
    SetMessageBoxFunction([](QObject*, const QString& text, const QString& title, int style) {
        std::fprintf(stderr, "[message box] %s: %s\n", qPrintable(title), qPrintable(text));
        // The low four bits select the buttons, so flags in higher bits do not matter. Yes/no
        // questions are answered No, others OK, without blocking the test.
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    });
}

void ResetProgramState() {
    ClearUserSettings();
    CAsyncAction::ResetRegistryForTests();
    SetQuiet(false);
    while (IsBusy())
        EndActivity();
}

// Without root, taking write permission from the folder stops new files and renames in it. Root
// ignores permissions, so there a small tmpfs is mounted over the folder and filled up, and writes
// fail for lack of space. The settings are read before the mount hides them and copied in before
// the filler takes the room.
CUnwritableSettings::CUnwritableSettings(const QString& settingsFile) {
    if (settingsFile.isEmpty())
        FlushSettings();
    const QString path = settingsFile.isEmpty() ? SettingsFilePath() : settingsFile;
    m_folder = QFileInfo(path).absolutePath();
    QDir().mkpath(m_folder);
    if (::geteuid() != 0) {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return;
    }
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=1m,mode=0700") == 0;
    if (!m_mounted) {
        ADD_FAILURE() << "cannot mount a small tmpfs for the settings (" << std::strerror(errno)
                      << "); root ignores a read-only folder, so the settings stay writable";
        return;
    }
    QFile copy(path);
    if (copy.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        copy.write(bytes);
    copy.close();
    QFile filler(m_folder + "/filler");
    if (filler.open(QIODevice::WriteOnly)) {
        const QByteArray block(4096, 'f');
        // flush is part of the condition because write may only reach QFile's buffer. One MiB
        // holds 256 blocks of 4096 bytes, so the loop ends soon.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
}

// Detaching works even while a file there is still open, and brings the original folder back; what
// was written to the tmpfs is lost.
CUnwritableSettings::~CUnwritableSettings() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    else if (::geteuid() != 0)
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        // With 120 ms left it waits about 50, 50 and 20 ms. The check after expiry still counts a
        // condition that came true in the last slice.
        QTest::qWait(int(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
    }
    return true;
}

// Returns an empty string on success, with the server left running in xvfb, else the reason. With
// -displayfd 1 Xvfb picks a free display and writes its number and a newline to standard output;
// the newline shows that the number is complete, since it may arrive in parts.
QString StartXvfb(QProcess& xvfb, const QSize& size, QString* display, const QStringList& extra) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return QStringLiteral("Xvfb is not installed (package xvfb)");
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    xvfb.start(program, QStringList{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"} + extra);
    if (!xvfb.waitForStarted(10000))
        return QStringLiteral("Xvfb did not start");
    QString number;
    WaitUntil(
        [&] {
            xvfb.waitForReadyRead(100);
            number += QString::fromLatin1(xvfb.readAllStandardOutput());
            return number.contains(u'\n') || xvfb.state() != QProcess::Running;
        },
        15000);
    if (!number.contains(u'\n') || xvfb.state() != QProcess::Running) {
        xvfb.kill();
        xvfb.waitForFinished(3000);
        return QStringLiteral("Xvfb did not report a display");
    }
    *display = u':' + number.trimmed();
    return QString();
}
