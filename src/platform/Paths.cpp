#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString GetModulePath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ResourceFolder(const QString& name) {
    const QString programDir = QFileInfo(GetModulePath()).absolutePath();
    // Beside the program (the build), in share/quillo of the installation, and
    // one folder up (programs of the build's own folders: tests, benchmarks).
    const QStringList candidates = {
        programDir + QLatin1Char('/') + name,
        QDir::cleanPath(programDir + QStringLiteral("/../share/quillo/") + name),
        QDir::cleanPath(programDir + QStringLiteral("/../") + name),
    };
    for (const QString& dir : candidates) {
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return candidates.first();
}

bool SessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
