/*
 * Loads window icons from image files, adding a larger companion picture where one exists. When a
 * given path yields no icon, the program's own icon takes its place, searched for in the resources
 * and then in the skins folder.
 */
#include "window/WindowIcons.h"

#include <QFileInfo>
#include <QPixmap>

#include "platform/Paths.h"
#include "skin/SkinElement.h"

namespace {
QIcon IconFromFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QIcon();
    const QPixmap pixmap = QPixmap::fromImage(LoadSkinImage(path));
    if (pixmap.isNull())
        return QIcon();
    QIcon icon(pixmap);
    // The twice-size companion serves screens above ratio 1 and larger icon sizes.
    const QString companion = CompanionPath(path);
    if (!path.startsWith(QLatin1Char(':')) && QFileInfo(companion).isFile())
        icon.addPixmap(QPixmap::fromImage(LoadSkinImage(companion)));
    return icon;
}
} // namespace

QIcon ProgramIcon() {
    // Searched once and kept, even when the result is null. QPixmap needs the application object,
    // so the first call must come after that exists.
    static const QIcon icon = [] {
        for (const QString& path : {QStringLiteral(":/images/189.png"), QStringLiteral(":/189.png"),
                                    QStringLiteral(":/resources/images/189.png")}) {
            QIcon i = IconFromFile(path);
            if (!i.isNull())
                return i;
        }
        const QString skins = ResourceFolder("skins");
        return skins.isEmpty() ? QIcon() : IconFromFile(skins + "/default/icon.png");
    }();
    return icon;
}

QIcon LoadWindowIcon(const QString& path) {
    QIcon icon = IconFromFile(path);
    return icon.isNull() ? ProgramIcon() : icon;
}
