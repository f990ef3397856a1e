/*
 * Reads a skin picture in two stages: Read takes the headers and settles sizes and paths, then
 * Image and Large decode each body on first use and keep it. Both are const but fill mutable
 * members, so calls on one object must not overlap between threads. A failed decode is remembered
 * and not tried again until the next Read.
 */
#include "skin/SkinPicture.h"

#include <QImageReader>

#include "core/DebugLog.h"
#include "skin/PlainPng.h"
#include "skin/SkinElement.h"
#include "skin/SkinXml.h"

namespace {
// Gives Large a lasting empty image to refer to, as it returns a reference.
const QImage& NoImage() {
    static const QImage none;
    return none;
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
    // The size may be invalid while readable is true; Read takes that pair as the sign to decode
    // at once.
    return size;
}
} // namespace

bool CSkinPicture::Read(const QString& path, bool companions) {
    // Forgets the old picture first, so any failure below leaves IsGiven false.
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
        // Keeps Image from decoding the file a second time.
        m_decoded = true;
        if (m_image.isNull())
            return false;
        m_size = m_image.size();
    }
    if (companions) {
        const QString companion = UsableCompanionPath(path);
        if (!companion.isEmpty()) {
            // From here readable speaks of the companion alone; its failure does not change the
            // result of Read.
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
        // Set before the attempt, so a bad file is decoded and logged once, not at every drawing.
        m_decoded = true;
        if (!m_size.isEmpty()) {
            m_image = LoadSkinImage(m_path);
            // A body that does not decode to its header's size counts as no picture.
            if (m_image.size() != m_size) {
                QTRACE("skin picture %s cannot be decoded\n", qPrintable(m_path));
                m_image = QImage();
                // From now on IsGiven is false and Size is empty, though m_size keeps the header's
                // value.
                m_failed = true;
            }
        }
    }
    return m_image;
}

const QImage& CSkinPicture::Large() const {
    // Decodes the normal picture first: a companion is not used when its normal picture is bad.
    if (Image().isNull())
        return NoImage();
    if (!m_largeDecoded) {
        m_largeDecoded = true;
        if (!m_largePath.isEmpty()) {
            QImage image = LoadSkinImage(m_largePath);
            // One test covers both failures: a null image measures 0 x 0, which cannot be twice
            // the non-empty size of a decoded picture.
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
