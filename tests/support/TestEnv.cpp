#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"

#include <cstdio>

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

void ClearUserSettings() {
    ClearAllSettings();
}

QString TestRoot() {
    return g_root;
}

void UseTestMessageBoxes() {
    SetMessageBoxFunction([](QObject*, const QString& text, const QString& title, int style) {
        std::fprintf(stderr, "[message box] %s: %s\n", qPrintable(title), qPrintable(text));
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
