#pragma once
#include <QHash>
#include <QString>

// While one lives, the real path of each skin folder is resolved once instead
// of for every file the skin names. Scopes nest; the outermost one of a thread
// keeps the paths, which are forgotten when it ends.
class CSkinFolderScope {
public:
    CSkinFolderScope();
    ~CSkinFolderScope();
    CSkinFolderScope(const CSkinFolderScope&) = delete;
    CSkinFolderScope& operator=(const CSkinFolderScope&) = delete;

    // The real path of the folder (links resolved), empty when it cannot be
    // resolved; remembered while a scope lives.
    static QString RealFolder(const QString& folder);

private:
    bool m_outermost;
    QHash<QString, QString> m_folders;
};

// The real path (links resolved), empty when it cannot be resolved.
QString SkinRealPath(const QString& path);
