#pragma once
#include <QImage>
#include <QImageReader>
#include <QString>
#include <vector>

#include "skin/PhonePart.h"
#include "skin/SkinPicture.h"

// Largest picture a skin may use (4096 x 4096 pixels).
inline constexpr qint64 kMaxSkinPixels = qint64(4096) * 4096;
// Points the reader at a skin picture. A PNG or BMP file goes to Qt's built-in
// reader alone: a reader that guesses the format asks every image plugin first,
// which loads them all, and their libraries, at the program's first picture.
// Any other file, or one whose content is not what its name says, is guessed.
void OpenSkinPicture(QImageReader& reader, const QString& path);
// Loads a skin picture (any format Qt reads); an empty image on failure.
QImage LoadSkinImage(const QString& path);
// The twice-size companion of a skin picture: "name@2x.png" beside "name.png".
QString CompanionPath(const QString& path);
// The companion's path when it passes the skin's file check; empty when it does
// not, when it is missing, or for a picture built into the program.
QString UsableCompanionPath(const QString& path);
// Loads the companion of the picture at path, with a device pixel ratio of 2.
// Empty when there is none or when it is not exactly twice normalSize: the
// normal picture alone gives the sizes, the shape and every coordinate.
QImage LoadSkinCompanion(const QString& path, const QSize& normalSize);
// Whether a screen of the desktop has a device pixel ratio above 1: only then
// do skins load their companions.
bool ScreensWantCompanions();
// The picture to draw on a device of the given pixel ratio: the companion on
// a screen above ratio 1 when there is one, else the normal picture.
const QImage& PictureForRatio(const QImage& normal, const QImage& large, qreal ratio);
// A picture built into the program (":/images/<id>.png"); empty when it has none.
QImage BuiltInImage(int id);
// Makes the built-in pictures and clips (":/images/...") available.
void EnsureBuiltInImages();

// Placement read from the skin for buttons, the indicator and the animations.
class CSkinElement {
public:
    CSkinElement(int id, const char* name, const char* tooltip = nullptr)
        : m_id(id), m_name(name), m_tooltip(tooltip) {}
    virtual ~CSkinElement() = default;

    virtual void ReadSkin(const XmlNode& element, const QString& folder);
    virtual QSize GetSize() const { return QSize(0, 0); }
    OptRect GetDefaultRect();
    OptPoint GetPosition() const { return m_position; }
    void SetDefaultPosition(int x, int y);
    void ClearDefaultPosition();

    int Id() const { return m_id; }
    const char* Name() const { return m_name; }
    QString Tooltip() const {
        return !m_tooltipText.isEmpty() ? m_tooltipText : m_tooltip ? QString::fromUtf8(m_tooltip) : QString();
    }
    // A tooltip from the string table, for parts the catalogue leaves without one.
    void SetTooltipText(const QString& text) { m_tooltipText = text; }

protected:
    // Clears the default position and reads it from the element's pos.
    void ReadDefaultPosition(const XmlNode& element);

    int m_id;
    const char* m_name;
    OptPoint m_position;
    OptRect m_defaultRect;
    const char* m_tooltip;
    QString m_tooltipText;
};

class CButtonElement : public CSkinElement {
public:
    enum State { UP = 0, OVER, DOWN, FOCUS, DISABLED, STATE_COUNT };
    CButtonElement(int command, const char* name, const char* tooltip, int fallback)
        : CSkinElement(command, name, tooltip), m_fallback{fallback, fallback, fallback, fallback} {}

    void ReadSkin(const XmlNode& element, const QString& folder) override;
    // The up picture's size (from its header), 0 x 0 when there is none.
    QSize GetSize() const override;
    // Whether the skin gave the state a picture (its header read, its body not
    // known to be bad); decodes nothing.
    bool HasImage(int state) const { return m_pictures[state].IsGiven(); }
    // The size of the state's picture from its header; decodes nothing.
    QSize ImageSize(int state) const { return m_pictures[state].Size(); }
    // The state's picture, decoded on first use; empty when there is none.
    const QImage& Image(int state) const { return m_pictures[state].Image(); }
    // The twice-size companion of the state's image, empty when there is none.
    const QImage& Large(int state) const { return m_pictures[state].Large(); }
    int Fallback(int slot) const { return m_fallback[slot]; }

private:
    int m_fallback[4]; // normal, pressed, focus, disabled
    CSkinPicture m_pictures[STATE_COUNT];
};

class CIndicatorElement : public CSkinElement {
public:
    struct StateInfo {
        int fallback;
        const char* attribute;
    };
    CIndicatorElement(int id, const char* name, std::vector<StateInfo> states)
        : CSkinElement(id, name), m_states(std::move(states)) {}

    void ReadSkin(const XmlNode& element, const QString& folder) override;
    QSize GetSize() const override;
    int StateCount() const { return int(m_states.size()); }
    int Fallback(int state) const { return m_states[size_t(state)].fallback; }
    // The skin's image of the state, empty when the skin gave none.
    QImage Image(int state) const;
    // The twice-size companion of the state's image, empty when there is none.
    QImage Large(int state) const;

private:
    std::vector<StateInfo> m_states;
    std::vector<CSkinPicture> m_pictures; // created on the first image read
};

class CAnimationElement : public CSkinElement {
public:
    CAnimationElement(int id, const char* name) : CSkinElement(id, name), m_fallbackClip(id) {}
    void ReadSkin(const XmlNode& element, const QString& folder) override;
    const QString& ClipPath() const { return m_clipPath; }
    int FallbackClip() const { return m_fallbackClip; }

private:
    int m_fallbackClip;
    QString m_clipPath;
};
