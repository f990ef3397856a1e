#pragma once
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QRegion>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

// The phone picture of a skin with its three regions: the outline (whole), the
// screen (display) and the outline without the screen (body).
class CPhoneImage {
public:
    enum { WHOLE = 0, DISPLAY = 1, BODY = 2 };

    // Loads the picture; raises CAppException with message 5 when it cannot be loaded.
    // `display` is the skin's display rectangle (x, y, w, h), if any.
    CPhoneImage(const QString& path, const std::optional<QRect>& display);
    // From a picture in memory (tests, benchmarks); an empty image gives empty regions.
    CPhoneImage(const QImage& image, const std::optional<QRect>& display);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    // 0xRRGGBB of the pixel; alpha plays no part.
    QRgb PixelColour(int x, int y) const;
    bool Contains(int index, int x, int y) const;
    const QRegion& Region(int index) const { return m_regions[index]; }
    const QImage& Image() const { return m_image; }
    // The twice-size companion ("phone@2x.png"), empty when there is none.
    const QImage& Large() const { return m_large; }
    const QString& Path() const { return m_path; }
    bool IsEmpty() const { return m_image.isNull(); }
    // Paints the picture at the origin, the companion on a device above ratio 1.
    void Draw(QPainter& painter) const;

    // The regions of a picture, computed pixel by pixel.
    static QRegion CalcWholeRegion(const QImage& image);
    static QRegion CalcDisplayRegion(const QImage& image);

private:
    void CalcRegions(const std::optional<QRect>& display);

    QImage m_image;
    QImage m_large;
    QRegion m_regions[3];
    QString m_path;
};

// Gives a top-level window the phone's shape: the whole region moved by the
// frame's left and top widths, and the image's size plus the frame. The window
// is shown unless `show` is false.
void ShapePhoneWindow(QWidget* window, const CPhoneImage& image, const QMargins& frame, bool show);
