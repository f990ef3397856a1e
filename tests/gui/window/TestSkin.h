#pragma once
#include <QColor>
#include <QString>

// A small phone skin written for the tests: a rounded body on a magenta
// background with a display rectangle at (20, 128, 122 x 134), 12 x 12
// pictures for "Close" (114, 72) and "Minimise" (100, 63), enciphered
// into <dir>/<file>.dat and listed in the "Skins" section under `name`.
// Returns the path of the .dat file.
QString MakeTestSkin(const QString& dir, const QString& name, const QColor& body = QColor(90, 90, 100), int width = 165,
                     int height = 320);
