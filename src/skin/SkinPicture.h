#pragma once
#include <QImage>
#include <QSize>
#include <QString>

// A picture of a skin whose header is read at once (size, readability, the
// size limit) and whose body is decoded on its first use, then kept. Its
// twice-size companion follows the same rule.
class CSkinPicture {
public:
    // Reads the header of the picture at path (an empty path gives none) and,
    // with companions, the header of its companion. False when the picture
    // cannot be read or is too large.
    bool Read(const QString& path, bool companions);
    void Clear() { *this = CSkinPicture(); }

    // Whether there is a picture: its header was read and its body has not
    // failed to decode.
    bool IsGiven() const { return !m_failed && !m_size.isEmpty(); }
    // The picture's size from its header; empty when there is none.
    QSize Size() const { return IsGiven() ? m_size : QSize(); }
    // The picture, decoded on the first call; empty when there is none or
    // its body cannot be decoded.
    const QImage& Image() const;
    // The companion (device pixel ratio 2), decoded on the first call; empty
    // when there is none or its body cannot be decoded.
    const QImage& Large() const;

private:
    QString m_path;
    QSize m_size;
    QString m_largePath; // empty when there is no usable companion
    mutable QImage m_image;
    mutable QImage m_large;
    mutable bool m_decoded = false;
    mutable bool m_largeDecoded = false;
    mutable bool m_failed = false;
};
