#include "skin/PhoneImage.h"

#include <QPainter>
#include <QWidget>
#include <vector>

#include "core/AppException.h"
#include "core/DebugLog.h"
#include "resources/Strings.h"
#include "skin/SkinElement.h"
#include "resources/StringIds.h"

namespace {
// Reads RGB colours of any image format through one 32-bit copy.
class CColourReader {
public:
    // The two 32-bit formats hold one QRgb per pixel and are used as they are; other formats,
    // premultiplied ones included, are converted once here so that At can read a scan line
    // directly.
    explicit CColourReader(const QImage& image)
        : m_image(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
                      ? image
                      : image.convertToFormat(QImage::Format_ARGB32)) {}
    // Pixels that differ only in alpha compare equal. There is no bounds check: x and y must lie
    // inside the picture.
    QRgb At(int x, int y) const { return reinterpret_cast<const QRgb*>(m_image.constScanLine(y))[x] & 0xFFFFFF; }

private:
    QImage m_image;
};

// Row-banded rectangles from a mask of width * height flags.
QRegion RegionFromMask(const std::vector<unsigned char>& mask, int width, int height) {
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> runs, previous;
    size_t bandStart = 0;
    int bandTop = 0;
    auto flush = [&](int bottom) {
        for (size_t i = bandStart; i < rects.size(); ++i)
            rects[i].setBottom(bottom);
    };
    for (int y = 0; y < height; ++y) {
        runs.clear();
        const unsigned char* row = mask.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x])
                ++x;
            runs.emplace_back(start, x - 1);
        }
        // A row with the same runs as the one above adds no rectangles; the open band just grows.
        // Rows 0110, 0110 and 1111 give two rectangles: columns 1 to 2 over rows 0 to 1, and
        // columns 0 to 3 on row 2.
        if (y > 0 && runs == previous)
            continue;
        flush(y - 1);
        bandStart = rects.size();
        bandTop = y;
        for (const auto& [l, r] : runs)
            rects.emplace_back(QPoint(l, bandTop), QPoint(r, bandTop));
        previous = runs;
    }
    flush(height - 1);
    // QRegion::setRects needs its rectangles sorted by band and then left to right, without
    // overlap, which is the order the loop produces.
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}
} // namespace

CPhoneImage::CPhoneImage(const QString& path, const std::optional<QRect>& display) : m_path(path) {
    m_image = LoadSkinImage(path);
    if (m_image.isNull())
        throw CAppException(FormatString(IDS_SKIN_IMAGE_LOAD, path));
    // The shape and the display come from the normal picture only.
    CalcRegions(display);
    if (ScreensWantCompanions())
        m_large = LoadSkinCompanion(path, m_image.size());
}

CPhoneImage::CPhoneImage(const QImage& image, const std::optional<QRect>& display) : m_image(image) {
    CalcRegions(display);
}

void CPhoneImage::CalcRegions(const std::optional<QRect>& display) {
    if (m_image.isNull())
        return;
    m_regions[WHOLE] = CalcWholeRegion(m_image);
    // A rectangle from the skin replaces the search completely. The body is taken last because it
    // is the difference of the other two.
    m_regions[DISPLAY] = display ? QRegion(*display) : CalcDisplayRegion(m_image);
    m_regions[BODY] = m_regions[WHOLE].subtracted(m_regions[DISPLAY]);
}

// A point outside the picture gives 0, the same value as a black pixel.
QRgb CPhoneImage::PixelColour(int x, int y) const {
    if (!m_image.valid(x, y))
        return 0;
    return m_image.pixel(x, y) & 0xFFFFFF;
}

bool CPhoneImage::Contains(int index, int x, int y) const {
    if (index < 0 || index > BODY)
        return false;
    return m_regions[index].contains(QPoint(x, y));
}

void CPhoneImage::Draw(QPainter& painter) const {
    if (m_image.isNull())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawImage(QRect(QPoint(0, 0), m_image.size()), PictureForRatio(m_image, m_large, ratio));
}

// Clears the key colour only where it can be reached in a straight line from an edge. A patch of
// that colour shut in by other colours on all four sides stays part of the phone.
QRegion CPhoneImage::CalcWholeRegion(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    QTRACE("CPhoneImage::CalcWholeRegion width: %d, height: %d\n", width, height);
    if (width <= 0 || height <= 0)
        return QRegion();
    const CColourReader pixels(image);
    const QRgb key = pixels.At(0, 0);
    std::vector<unsigned char> mask(size_t(width) * size_t(height), 1);
    auto at = [&](int x, int y) -> unsigned char& { return mask[size_t(y) * size_t(width) + size_t(x)]; };

    // Runs of the key colour reaching in from the left and right of each row...
    for (int y = 0; y < height; ++y) {
        int j = 0;
        while (j < width && pixels.At(j, y) == key)
            at(j++, y) = 0;
        // The row is cleared from end to end already, so a scan from the right would find nothing
        // new.
        if (j == width)
            continue;
        for (int c = width - 1; c >= 0 && pixels.At(c, y) == key; --c)
            at(c, y) = 0;
    }
    // ...and from the top and bottom of each column.
    for (int x = 0; x < width; ++x) {
        int j = 0;
        while (j < height && pixels.At(x, j) == key)
            at(x, j++) = 0;
        if (j == height)
            continue;
        for (int c = height - 1; c >= 0 && pixels.At(x, c) == key; --c)
            at(x, c) = 0;
    }
    return RegionFromMask(mask, width, height);
}

// Walks up and then down the centre column for as long as it keeps the centre pixel's colour,
// collecting one horizontal run per row. Neighbouring rows with equal runs share a rectangle.
QRegion CPhoneImage::CalcDisplayRegion(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0)
        return QRegion();
    const CColourReader pixels(image);
    const int cx = width / 2;
    const int cy = height / 2;
    const QRgb screen = pixels.At(cx, cy);

    // R is (left, top, right, bottom) with right and bottom exclusive.
    struct Rect {
        int left, top, right, bottom;
    } r{0, 0, 0, 0};
    bool started = false;
    bool added = false;
    QRegion display;
    auto add = [&] {
        const QRegion piece(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
        display = added ? display.united(piece) : piece;
        added = true;
    };
    // Widens from the centre column to both sides, so a patch of the screen colour that is cut off
    // from that column by another colour is not counted.
    auto run = [&](int y, int& l, int& rr) {
        l = cx;
        rr = cx;
        while (l > 0 && pixels.At(l - 1, y) == screen)
            --l;
        while (rr < width - 1 && pixels.At(rr + 1, y) == screen)
            ++rr;
    };

    for (int y = cy; y >= 0 && pixels.At(cx, y) == screen; --y) {
        int l, rr;
        run(y, l, rr);
        if (!started) {
            r = {l, y, rr, y};
            started = true;
        } else if (l == r.left && rr == r.right) {
            --r.top;
        } else {
            --r.top;
            add();
            r = {l, y, rr, y};
        }
    }
    if (started) {
        --r.top;
        add();
    }
    for (int y = cy + 1; y < height && pixels.At(cx, y) == screen; ++y) {
        int l, rr;
        run(y, l, rr);
        if (l == r.left && rr == r.right) {
            ++r.bottom;
        } else {
            ++r.bottom;
            add();
            r = {l, y, rr, y};
        }
    }
    if (started) {
        ++r.bottom;
        add();
    }
    return display;
}

void ShapePhoneWindow(QWidget* window, const CPhoneImage& image, const QMargins& frame, bool show) {
    if (!window)
        return;
    // A mask is in window coordinates, hence the shift. With a 160 by 320 picture and a frame of 4
    // left, 4 right, 30 top and 4 bottom, the mask moves by (4, 30) and the window becomes 168 by
    // 354.
    window->setMask(image.Region(CPhoneImage::WHOLE).translated(frame.left(), frame.top()));
    window->resize(image.Width() + frame.left() + frame.right(), image.Height() + frame.top() + frame.bottom());
    if (show)
        window->show();
    window->update();
}
