#include "app/PluginFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A link at path to target, made or mended; plain system calls, as this runs on
// every start before the window: one readlink when the link is right.
bool Link(const QString& target, const QString& path) {
    const QByteArray to = QFile::encodeName(target), at = QFile::encodeName(path);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(at.constData(), buffer, sizeof buffer);
    if (n >= 0 && QByteArray::fromRawData(buffer, qsizetype(n)) == to)
        return true;
    if (n >= 0 || errno != ENOENT)
        ::unlink(at.constData());
    return ::symlink(to.constData(), at.constData()) == 0;
}

bool IsFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the folders (or links to folders) in the folder at path, hidden ones left out.
QStringList Folders(const QString& path) {
    QStringList names;
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        if (entry->d_type == DT_DIR ||
            ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) && IsFolder(encoded + '/' + name)))
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}
} // namespace

bool CPluginFolder::Use(const QString& base) {
    const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // The base (the runtime folder) is used only when it is there already.
    if (base.isEmpty() || !IsFolder(QFile::encodeName(base)) || !IsFolder(QFile::encodeName(system)))
        return false;
    const QString folder = base + QStringLiteral("/quillo-qt-plugins");
    if (!QDir().mkpath(folder + QStringLiteral("/imageformats")))
        return false;
    const QStringList kinds = Folders(system);
    for (const QString& kind : kinds) {
        if (kind == QLatin1String("imageformats"))
            continue;
        if (!Link(system + QLatin1Char('/') + kind, folder + QLatin1Char('/') + kind))
            return false;
    }
    for (const QString& file : ImageFormats()) {
        const QString target = system + QStringLiteral("/imageformats/") + file;
        if (QFileInfo::exists(target) && !Link(target, folder + QStringLiteral("/imageformats/") + file))
            return false;
    }
    QCoreApplication::setLibraryPaths({folder});
    return true;
}
