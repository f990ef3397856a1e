/*
 * Builds a folder of symbolic links that mirrors Qt's plugin folder, with a reduced set of image
 * formats, and points Qt at it. Qt's library path is changed last, after the links have succeeded,
 * so an earlier failure has no effect on plugin loading.
 */
#include "app/PluginFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {
// A link at path to target, made or mended.
bool Link(const QString& target, const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() && info.symLinkTarget() == target)
        return true;
    // exists() follows links and is false for a dangling one, hence the second test. An old entry
    // must go first, since QFile::link does not overwrite.
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
    return QFile::link(target, path);
}
} // namespace

bool CPluginFolder::Use(const QString& base) {
    const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // The base (the runtime folder) is used only when it is there already.
    if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(system).isDir())
        return false;
    const QString folder = base + QStringLiteral("/quillo-qt-plugins");
    if (!QDir().mkpath(folder + QStringLiteral("/imageformats")))
        return false;
    const QStringList kinds = QDir(system).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& kind : kinds) {
        // This one is a real folder, filled below; a link would bring back the system's full set.
        if (kind == QLatin1String("imageformats"))
            continue;
        if (!Link(system + QLatin1Char('/') + kind, folder + QLatin1Char('/') + kind))
            return false;
    }
    for (const QString& file : ImageFormats()) {
        const QString target = system + QStringLiteral("/imageformats/") + file;
        // A format plugin that is not installed is skipped and does not count as a failure.
        if (QFileInfo::exists(target) && !Link(target, folder + QStringLiteral("/imageformats/") + file))
            return false;
    }
    QCoreApplication::setLibraryPaths({folder});
    return true;
}
