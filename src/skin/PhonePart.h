#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/HelpTopic.h"
#include "skin/SkinXml.h"

class QKeyEvent;
class CPhoneButton;
class CPhoneSkin;

// A colour as skins write it: red + green * 256 + blue * 65536.
using ColourRef = quint32;
// From the usual 0xRRGGBB notation.
constexpr ColourRef RgbColour(quint32 rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}
QColor ToQColor(ColourRef colour);

// A rectangle in phone-image coordinates; right and bottom are exclusive for
// placement (the window gets (right - left) by (bottom - top)).
struct SkinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const SkinRect&) const = default;
};
using OptRect = std::optional<SkinRect>;
using OptPoint = std::optional<QPoint>;

// A built-in layout rectangle (x, y, width, height): one pixel narrower and shorter once placed.
constexpr SkinRect BuiltInRect(int x, int y, int w, int h) { return SkinRect{x, y, x + w - 1, y + h - 1}; }

// The value of a part carried over a skin change.
struct CPartStateRecord {
    int kind = 0;
    QString name;
    QString text;
    bool checked = false;
    int number = 0;
    QList<bool> flags;
};

class IPartState {
public:
    enum { KIND_AREA = 0, KIND_INDICATOR = 1, KIND_CHECKBOX = 2, KIND_CHECKLIST = 3 };
    virtual ~IPartState() = default;
    virtual int Kind() const = 0;
    virtual QString Name() const = 0;
    virtual void Get(CPartStateRecord& record) const = 0;
    virtual void Set(const CPartStateRecord& record) = 0;
};

// The keyboard order of the parts on the current screen (the skin).
class IFocusChain {
public:
    virtual ~IFocusChain() = default;
    // Moves the focus on from the widget; false when there is nowhere to go.
    virtual bool MoveFocus(QWidget* from, bool forward) = 0;
};

// Colours, name and tooltip: the base of every part except buttons. The part
// object exists with the skin; its window only from Create on.
class CPartStyle {
public:
    CPartStyle(const char* name, ColourRef text, ColourRef background, const char* tooltip);
    virtual ~CPartStyle();
    CPartStyle(const CPartStyle&) = delete;
    CPartStyle& operator=(const CPartStyle&) = delete;

    virtual void Place(const OptRect& rect);
    virtual void Create(QWidget* parent) = 0;

    bool IsCreated() const { return m_created; }
    QWidget* Window() const { return m_window; }
    const char* Name() const { return m_name; }
    QString Tooltip() const {
        return !m_tooltipText.isEmpty() ? m_tooltipText : m_tooltip ? QString::fromUtf8(m_tooltip) : QString();
    }
    void SetTooltipText(const QString& text);
    virtual QString CurrentTooltip() const { return Tooltip(); }
    // The name screen readers give the part: its tooltip, else its catalogue name.
    QString AccessibleName() const;
    void SetFocusChain(IFocusChain* chain) { m_focusChain = chain; }

    ColourRef TextColour() const { return m_textColour; }
    ColourRef BkgColour() const { return m_bkgColour; }
    ColourRef DefaultTextColour() const { return m_defTextColour; }
    ColourRef DefaultBkgColour() const { return m_defBkgColour; }
    void SetTextColour(ColourRef colour);
    void SetBkgColour(ColourRef colour);
    // textColour and bkgColour of a skin element.
    void ReadColours(const XmlNode& element);

protected:
    // Called by the widgets of the parts: tooltips and help requests.
    virtual bool WidgetEvent(QEvent* e);
    virtual void ShowHelp() {}
    void Adopt(QWidget* window); // takes the created window
    virtual void ApplyColours();
    template <class>
    friend class CPartWidget;

    bool m_created = false;
    QPointer<QWidget> m_window;
    ColourRef m_textColour;
    ColourRef m_bkgColour;
    const ColourRef m_defTextColour;
    const ColourRef m_defBkgColour;
    const char* m_name;
    const char* m_tooltip;
    QString m_tooltipText;
    IFocusChain* m_focusChain = nullptr;
};

// The base of areas, check boxes, the check list and the indicator: font,
// keyboard links and the special-key rule.
class CPhonePart : public CPartStyle {
public:
    CPhonePart(const char* name, ColourRef text, ColourRef background, const char* tooltip, const char* helpTopic);

    virtual QString GetText() const;
    virtual void Activate();
    virtual void SetFocus();

    // Tab, Shift+Tab, Enter, Esc and Ctrl+Shift+D; true when the key was consumed.
    bool SpecialKey(int key, Qt::KeyboardModifiers modifiers);
    bool IsSpecial() const { return m_special; }

    void SetNext(CPhonePart* next) {
        m_next = next;
        if (next)
            next->m_previous = this;
    }
    CPhonePart* Next() const { return m_next; }
    CPhonePart* Previous() const { return m_previous; }
    void SetDefaultButton(CPhoneButton* button) { m_defaultButton = button; }
    void SetCancelButton(CPhoneButton* button) { m_cancelButton = button; }
    CPhoneButton* DefaultButton() const { return m_defaultButton; }
    CPhoneButton* CancelButton() const { return m_cancelButton; }

    bool IsReadOnly() const { return m_readOnly; }
    bool IsMultiLine() const { return m_multiLine; }
    const std::optional<QFont>& Font() const { return m_font; }
    void SetFont(const QFont& font);
    // typeFace and pointSize of a skin element (raises on a bad pointSize).
    void ReadFont(const XmlNode& element);
    const CHelpTopic& HelpTopic() const { return m_help; }

    // Key press in the part's window: true when the window must not see it.
    virtual bool OnKeyPress(QKeyEvent* e);
    // Ctrl+A: selects the whole text of a text part; false for other parts.
    virtual bool SelectAll() { return false; }

protected:
    bool WidgetEvent(QEvent* e) override;
    void ShowHelp() override { m_help.ShowTopic(); }
    void ApplyFont();

    std::optional<QFont> m_font;
    CPhonePart* m_next = nullptr;
    CPhonePart* m_previous = nullptr;
    CPhoneButton* m_defaultButton = nullptr;
    CPhoneButton* m_cancelButton = nullptr;
    bool m_special = false;
    bool m_readOnly = false;
    bool m_multiLine = false;
    CHelpTopic m_help;
};

// The widget of a part: hands key presses (Tab included), tooltips and help
// requests to the part before the control sees them.
template <class Base>
class CPartWidget : public Base {
public:
    template <class... Args>
    explicit CPartWidget(CPartStyle* part, Args&&... args) : Base(std::forward<Args>(args)...), m_part(part) {}
    CPartStyle* Part() const { return m_part; }
    void Detach() { m_part = nullptr; }

protected:
    bool event(QEvent* e) override {
        if (m_part && m_part->WidgetEvent(e))
            return true;
        return Base::event(e);
    }

private:
    CPartStyle* m_part;
};

// A font of a face ("Arial Bold", "Arial Italic") and a size in tenths of a point.
std::optional<QFont> MakeSkinFont(const QString& face, int tenths);
