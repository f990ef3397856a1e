/*
 * Gives tests a private, repeatable environment. SetUpPrivateXdg redirects the folders through
 * environment variables, ResetProgramState clears what an earlier test left behind, and a replaced
 * message box function answers without a window. CUnwritableSettings blocks writes to a settings
 * file for its lifetime, and WaitUntil polls a condition while events keep running.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    // The XDG rules ask for a runtime folder that its owner alone can access, mode 0700.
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

void ClearUserSettings() {
    ClearAllSettings();
}

QString TestRoot() {
    return g_root;
}

void UseTestMessageBoxes() {
    SetMessageBoxFunction([](QObject*, const QString& text, const QString& title, int style) {
        std::fprintf(stderr, "[message box] %s: %s\n", qPrintable(title), qPrintable(text));
        // The mask keeps the button bits and drops the icon bits, so a question with an icon still
        // matches MB_YESNO.
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    });
}

void ResetProgramState() {
    ClearUserSettings();
    CAsyncAction::ResetRegistryForTests();
    SetQuiet(false);
    // Activities are counted, so each one left open needs its own EndActivity.
    while (IsBusy())
        EndActivity();
}

CUnwritableSettings::CUnwritableSettings(const QString& settingsFile) {
    // Only this process's own settings can be flushed from here; that must happen before the file
    // is copied or its folder locked.
    if (settingsFile.isEmpty())
        FlushSettings();
    const QString path = settingsFile.isEmpty() ? SettingsFilePath() : settingsFile;
    m_folder = QFileInfo(path).absolutePath();
    QDir().mkpath(m_folder);
    if (::geteuid() != 0) {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return;
    }
    // Root is not held back by permission bits, hence the mount. The file is read first, because
    // the mount hides the folder's contents.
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
        // QFile buffers writes, so the flush is what reveals that the tmpfs is full; the loop ends
        // at the first failure.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
}

CUnwritableSettings::~CUnwritableSettings() {
    // Undoes whichever way the constructor took. MNT_DETACH lets the unmount succeed even if a
    // file there is still open, and the original folder shows again.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    else if (::geteuid() != 0)
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so even a timeout of 0 checks it at least once.
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    return true;
}
