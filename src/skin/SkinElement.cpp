/*
 * Loads skin pictures and their twice-size companions, and reads the placement and pictures of
 * buttons, indicators and animations from the skin's XML. LoadSkinImage tries PlainPngImage first,
 * then a QImageReader prepared by OpenSkinPicture. The button and indicator ReadSkin methods reset
 * the position first, then pass each named file through SkinFilePath to a CSkinPicture, which puts
 * off decoding where it can. GetDefaultRect combines that position with the virtual GetSize, so it
 * belongs after the pictures are read.
 */
#include "skin/SkinElement.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <algorithm>

#include "core/DebugLog.h"

#include "core/Announce.h"
#include "resources/StringIds.h"
#include "skin/PlainPng.h"
#include "skin/SkinXml.h"

void OpenSkinPicture(QImageReader& reader, const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QByteArray suffix = dot < 0 ? QByteArray() : path.mid(dot + 1).toLower().toLatin1();
    if (suffix == "png" || suffix == "bmp") {
        reader.setFileName(path);
        reader.setFormat(suffix);
        reader.setAutoDetectImageFormat(false);
        // The content is tested against the named format alone, so a JPEG called up.png fails here
        // and goes on to the guessing reader.
        if (reader.canRead())
            return;
    }
    // Setting the file again drops what the failed test left in the reader, so detection starts
    // anew.
    reader.setFileName(path);
    reader.setFormat(QByteArray());
    reader.setAutoDetectImageFormat(true);
}

QImage LoadSkinImage(const QString& path) {
    QImage plain = PlainPngImage(path, kMaxSkinPixels);
    if (!plain.isNull())
        return plain;
    QImageReader reader;
    OpenSkinPicture(reader, path);
    // Pictures beyond kMaxSkinPixels are refused before they are decoded.
    const QSize size = reader.size();
    // The product needs 64 bits: 65536 x 65536 does not fit in an int. A format that gives no size
    // yet passes here and is measured after decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxSkinPixels)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.isNull() || qint64(image.width()) * image.height() > kMaxSkinPixels)
        return QImage();
    // Indexed pictures keep their palette; alpha pictures become 32-bit with alpha.
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return image;
    default: return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
}

QString CompanionPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no suffix, or a hidden file's leading dot
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString UsableCompanionPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return QString();
    // Like every file of a skin, a regular file inside its picture's folder (links resolved).
    const QString companion = CompanionPath(path);
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    return CheckSkinFile(folder, companion) == SkinFileState::Usable ? companion : QString();
}

QImage LoadSkinCompanion(const QString& path, const QSize& normalSize) {
    if (normalSize.isEmpty())
        return QImage();
    const QString companion = UsableCompanionPath(path);
    if (companion.isEmpty())
        return QImage();
    QImage image = LoadSkinImage(companion);
    if (image.isNull())
        return QImage();
    // A 24 x 24 picture takes a companion of exactly 48 x 48; one of 48 x 47 is dropped.
    if (image.size() != normalSize * 2) {
        QTRACE("companion %s is not twice the size of its picture\n", qPrintable(companion));
        return QImage();
    }
    // With this ratio Qt paints the 48 x 48 pixels over a 24 x 24 area, so callers keep using the
    // normal picture's coordinates.
    image.setDevicePixelRatio(2.0);
    return image;
}

bool ScreensWantCompanions() {
    // Screens exist only under a QGuiApplication; with a plain core application, or none yet, the
    // answer is false.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [](const QScreen* s) { return s->devicePixelRatio() > 1.0; });
}

// Returns a reference to one of its arguments, so both images must outlive the use of the result.
const QImage& PictureForRatio(const QImage& normal, const QImage& large, qreal ratio) {
    return ratio > 1.0 && !large.isNull() && !normal.isNull() ? large : normal;
}

static void InitImageResources() { Q_INIT_RESOURCE(images); }

void EnsureBuiltInImages() {
    // The static's initialiser registers the resources on the first call only, even when several
    // threads arrive at once.
    static const bool done = (InitImageResources(), true);
    Q_UNUSED(done);
}

QImage BuiltInImage(int id) {
    EnsureBuiltInImages();
    return LoadSkinImage(QStringLiteral(":/images/%1.png").arg(id));
}

// ---------------------------------------------------------------- CSkinElement

void CSkinElement::ReadSkin(const XmlNode& element, const QString&) { ReadDefaultPosition(element); }

void CSkinElement::ReadDefaultPosition(const XmlNode& element) {
    // Clearing first means an element without a readable pos ends with no position, not the
    // previous skin's.
    ClearDefaultPosition();
    if (auto p = ReadPos(element))
        SetDefaultPosition(p->x(), p->y());
}

// The rectangle is worked out on demand because the position is read before the pictures that
// decide the size. It is then kept until the position is set or cleared; a change of size alone
// does not renew it.
OptRect CSkinElement::GetDefaultRect() {
    if (!m_defaultRect && m_position) {
        const QSize size = GetSize();
        // Position (10, 20) with size 30 x 40 gives 10, 20, 40, 60: the last two values are
        // position plus size.
        m_defaultRect =
            SkinRect{m_position->x(), m_position->y(), m_position->x() + size.width(), m_position->y() + size.height()};
    }
    return m_defaultRect;
}

void CSkinElement::SetDefaultPosition(int x, int y) {
    m_position = QPoint(x, y);
    m_defaultRect.reset();
}

void CSkinElement::ClearDefaultPosition() {
    m_position.reset();
    m_defaultRect.reset();
}

// ---------------------------------------------------------------- CButtonElement

void CButtonElement::ReadSkin(const XmlNode& element, const QString& folder) {
    ReadDefaultPosition(element);
    // The order must follow the State enum, since the same index picks the attribute and the
    // picture.
    static const char* const kAttributes[STATE_COUNT] = {"upImage", "overImage", "downImage", "focusImage",
                                                         "disabledImage"};
    const bool companions = ScreensWantCompanions();
    for (int state = 0; state < STATE_COUNT; ++state) {
        const QString text = AttributeText(element, kAttributes[state]);
        if (text.isEmpty())
            continue;
        // Only the header is read now; the picture is decoded when first drawn.
        const QString path = SkinFilePath(folder, text);
        // Read runs even for an empty path, which clears the state's old picture. The path test
        // then avoids a second warning, because SkinFilePath has already announced a refused file.
        if (!m_pictures[state].Read(path, companions) && !path.isEmpty())
            AnnounceWarning(IDS_SKIN_MISSING_IMAGE, nullptr, path);
    }
}

// HasImage turns false once the up picture's body fails to decode, so the size can fall to 0 x 0
// after the first drawing.
QSize CButtonElement::GetSize() const { return HasImage(UP) ? ImageSize(UP) : QSize(0, 0); }

// ---------------------------------------------------------------- CIndicatorElement

void CIndicatorElement::ReadSkin(const XmlNode& element, const QString& folder) {
    ReadDefaultPosition(element);
    const bool companions = ScreensWantCompanions();
    for (int state = 0; state < StateCount(); ++state) {
        const QString text = AttributeText(element, m_states[size_t(state)].attribute);
        if (text.isEmpty())
            continue;
        // Sized for all states at once, so the index below is valid whichever state comes first;
        // without images the vector stays empty.
        if (m_pictures.empty())
            m_pictures.resize(m_states.size());
        m_pictures[size_t(state)].Read(SkinFilePath(folder, text), companions);
    }
}

QImage CIndicatorElement::Image(int state) const {
    // The bound is m_pictures, not StateCount(), because the vector is empty when the skin named
    // no image.
    if (state < 0 || size_t(state) >= m_pictures.size())
        return QImage();
    return m_pictures[size_t(state)].Image();
}

QImage CIndicatorElement::Large(int state) const {
    if (state < 0 || size_t(state) >= m_pictures.size())
        return QImage();
    return m_pictures[size_t(state)].Large();
}

QSize CIndicatorElement::GetSize() const {
    // State 0 alone gives the size, even when other states have pictures.
    if (m_pictures.empty() || !m_pictures[0].IsGiven())
        return QSize(0, 0);
    return m_pictures[0].Size();
}

// ---------------------------------------------------------------- CAnimationElement

void CAnimationElement::ReadSkin(const XmlNode& element, const QString& folder) {
    ReadDefaultPosition(element);
    // Only the path is kept; the clip is not opened here.
    XmlNode image = Xml::AttributeNode(element, QStringLiteral("image"));
    // A refused clip leaves the built-in one.
    m_clipPath = image.IsNull() ? QString() : SkinFilePath(folder, Xml::NodeText(image));
}
