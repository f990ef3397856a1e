/*
 * Turns paths into link-free ones with realpath and keeps folder results in the scope t_scope
 * points to; being thread_local, that cache needs no lock.
 */
#include "skin/SkinFolderScope.h"

#include <QFile>

#include <climits>
#include <cstdlib>

namespace {
thread_local CSkinFolderScope* t_scope = nullptr;
} // namespace

QString SkinRealPath(const QString& path) {
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return QString();
    return QFile::decodeName(buffer);
}

CSkinFolderScope::CSkinFolderScope() : m_outermost(t_scope == nullptr) {
    if (m_outermost)
        t_scope = this;
}

CSkinFolderScope::~CSkinFolderScope() {
    if (m_outermost)
        t_scope = nullptr;
}

QString CSkinFolderScope::RealFolder(const QString& folder) {
    if (!t_scope)
        return SkinRealPath(folder);
    auto it = t_scope->m_folders.constFind(folder);
    // A failed resolution is stored too, as an empty string, so it is not tried again within the
    // scope.
    if (it == t_scope->m_folders.constEnd())
        it = t_scope->m_folders.insert(folder, SkinRealPath(folder));
    return it.value();
}
