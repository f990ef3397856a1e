#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Plain PNG files read without an image reader, which costs more than the rest
// of a small picture's set-up. Whatever these decline (an empty answer) is left
// to the reader; whatever they answer, the reader would have answered the same.

// The size from the header of a PNG file: its signature, a valid IHDR and,
// before the first IDAT, only ancillary chunks of the common kinds, every CRC right.
std::optional<QSize> PlainPngSize(const QString& path);

// The picture of an 8-bit RGB or RGBA PNG file that is not interlaced and holds
// no chunk that would change the picture the reader gives (no gamma, colour
// space, transparency key or texts; a resolution is taken as the reader takes
// it): RGB32 or ARGB32, as the reader makes them. A null image when the file is anything else, is damaged in any
// way the reader would notice, or has more than maxPixels pixels.
QImage PlainPngImage(const QString& path, qint64 maxPixels);
