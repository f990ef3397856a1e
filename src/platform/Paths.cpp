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
    const QStringList candidates = {
        programDir + QLatin1Char('/') + name,
        QDir::cleanPath(programDir + QStringLiteral("/../share/quillo/") + name),
        QStringLiteral(QUILLO_BINARY_DIR "/") + name,
        QStringLiteral(QUILLO_SOURCE_DIR "/") + name,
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
