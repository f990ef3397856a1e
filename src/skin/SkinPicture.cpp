#include "skin/SkinPicture.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>

#include "core/DebugLog.h"
#include "skin/SkinElement.h"
#include "skin/SkinXml.h"

namespace {
const QImage& NoImage() {
    static const QImage none;
    return none;
}

quint32 Crc32(const uchar* bytes, qsizetype length) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The size of a plain PNG file from its first chunks, without an image reader (which costs
// more than the rest of a button's set-up). Only a file that the PNG reader would take with
// the same size is answered: its signature, a valid IHDR, and before the first IDAT only
// ancillary chunks of the common kinds, every CRC right. Anything else is left to the reader.
std::optional<QSize> PlainPngSize(const QString& path) {
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || path.startsWith(QLatin1Char(':')))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(4096);
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 33 || !head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(b + 16), height = qFromBigEndian<quint32>(b + 20);
    const int depth = b[24], colour = b[25];
    const bool depthOk = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                         ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
    // The reader's own limit is a million pixels a side.
    if (qFromBigEndian<quint32>(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0 || width == 0 || height == 0 ||
        width > 1000000 || height > 1000000 || !depthOk || b[26] != 0 || b[27] != 0 || b[28] > 1 ||
        Crc32(b + 12, 17) != qFromBigEndian<quint32>(b + 29))
        return std::nullopt;
    static const char* const kAncillary[] = {"gAMA", "cHRM", "sRGB", "bKGD", "pHYs", "tIME", "tEXt"};
    for (qsizetype pos = 33; pos + 8 <= head.size();) {
        const quint32 length = qFromBigEndian<quint32>(b + pos);
        const char* kind = head.constData() + pos + 4;
        if (std::memcmp(kind, "IDAT", 4) == 0)
            return QSize(int(width), int(height));
        if (std::none_of(std::begin(kAncillary), std::end(kAncillary),
                         [kind](const char* k) { return std::memcmp(kind, k, 4) == 0; }) ||
            length > quint32(head.size()) || pos + 12 + qsizetype(length) > head.size() ||
            Crc32(b + pos + 4, 4 + length) != qFromBigEndian<quint32>(b + pos + 8 + length))
            return std::nullopt;
        pos += 12 + qsizetype(length);
    }
    return std::nullopt;
}

// The size in the picture's header; invalid when it cannot be read, when the
// format gives none before decoding, or when it is beyond kMaxSkinPixels.
QSize HeaderSize(const QString& path, bool* readable) {
    if (const std::optional<QSize> size = PlainPngSize(path)) {
        *readable = qint64(size->width()) * size->height() <= kMaxSkinPixels;
        return *readable ? *size : QSize();
    }
    QImageReader reader;
    OpenSkinPicture(reader, path);
    *readable = reader.canRead();
    if (!*readable)
        return QSize();
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxSkinPixels) {
        *readable = false;
        return QSize();
    }
    return size;
}
} // namespace

bool CSkinPicture::Read(const QString& path, bool companions) {
    Clear();
    if (path.isEmpty())
        return false;
    m_path = path;
    bool readable = false;
    const QSize size = HeaderSize(path, &readable);
    if (!readable)
        return false;
    if (size.isValid() && !size.isEmpty()) {
        m_size = size;
    } else {
        // A format that tells its size only by decoding is decoded now.
        m_image = LoadSkinImage(path);
        m_decoded = true;
        if (m_image.isNull())
            return false;
        m_size = m_image.size();
    }
    if (companions) {
        const QString companion = UsableCompanionPath(path);
        if (!companion.isEmpty()) {
            const QSize largeSize = HeaderSize(companion, &readable);
            if (!readable) {
                // Unreadable: the normal picture alone.
            } else if (!largeSize.isValid()) {
                m_large = LoadSkinCompanion(path, m_size);
                m_largeDecoded = true;
            } else if (largeSize != m_size * 2) {
                QTRACE("companion %s is not twice the size of its picture\n", qPrintable(companion));
            } else {
                m_largePath = companion;
            }
        }
    }
    return true;
}

const QImage& CSkinPicture::Image() const {
    if (!m_decoded) {
        m_decoded = true;
        if (!m_size.isEmpty()) {
            m_image = LoadSkinImage(m_path);
            // A body that does not decode to its header's size counts as no picture.
            if (m_image.size() != m_size) {
                QTRACE("skin picture %s cannot be decoded\n", qPrintable(m_path));
                m_image = QImage();
                m_failed = true;
            }
        }
    }
    return m_image;
}

const QImage& CSkinPicture::Large() const {
    if (Image().isNull())
        return NoImage();
    if (!m_largeDecoded) {
        m_largeDecoded = true;
        if (!m_largePath.isEmpty()) {
            QImage image = LoadSkinImage(m_largePath);
            if (image.size() != m_size * 2) {
                QTRACE("companion %s cannot be decoded\n", qPrintable(m_largePath));
            } else {
                image.setDevicePixelRatio(2.0);
                m_large = image;
            }
        }
    }
    return m_large;
}
