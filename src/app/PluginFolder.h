#pragma once
#include <QString>
#include <QStringList>

// Qt's plugin folders as the program uses them: the system's, except that the
// image formats are only those skins use (PNG and BMP are built in; GIF and
// JPEG are plugins). Reading a picture makes Qt load every image format
// plugin it finds; this folder of links keeps that to two.
class CPluginFolder {
public:
    // Builds (or reuses) the folder below base, an existing folder, and makes
    // it Qt's only plugin folder; false, leaving Qt's folders as they are,
    // when that fails.
    static bool Use(const QString& base);
    // The image format plugins linked.
    static QStringList ImageFormats() { return {QStringLiteral("libqgif.so"), QStringLiteral("libqjpeg.so")}; }
};
