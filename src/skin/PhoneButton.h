#pragma once
#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

#include "core/HelpTopic.h"
#include "skin/PhonePart.h"
#include "skin/SkinElement.h"

class CPhoneButton;
class ISkinOwner;

// The command a button receives to click itself.
inline constexpr int kClickSelfCommand = 111;

// The owner-drawn push button of a CPhoneButton.
class CPhoneButtonWidget : public QAbstractButton {
    Q_OBJECT
public:
    CPhoneButtonWidget(CPhoneButton* part, QWidget* parent);
    void Detach() { m_part = nullptr; }
    CPhoneButton* Part() const { return m_part; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void timerEvent(QTimerEvent* e) override;
    bool event(QEvent* e) override;

private:
    CPhoneButton* m_part;
    int m_clickTimer = 0;
};

// A skin button: five state images with fallback to a built-in picture; a click
// sends its command to the owner.
class CPhoneButton {
public:
    enum Slot { NORMAL = 0, PRESSED, FOCUSED, DISABLED, SLOT_COUNT };

    CPhoneButton(int command, const char* name, const char* tooltip, const char* helpTopic, int fallback);
    ~CPhoneButton();
    CPhoneButton(const CPhoneButton&) = delete;
    CPhoneButton& operator=(const CPhoneButton&) = delete;

    void Create(QWidget* parent, ISkinOwner* owner);
    void Place(const OptPoint& point);
    void ApplyImages(bool hovered);
    void ReadSkin(const XmlNode& element, const QString& folder);
    // Posts command 111; the button then clicks itself through its normal handling.
    void ClickSelf();

    void Enable(bool enable);
    // Tab and Shift+Tab on the button follow the skin's keyboard order.
    void SetFocusChain(IFocusChain* chain) { m_focusChain = chain; }
    IFocusChain* FocusChain() const { return m_focusChain; }
    bool IsEnabled() const { return m_enabled; }
    bool IsCreated() const { return m_window != nullptr; }
    QAbstractButton* Window() const { return m_window; }
    CButtonElement& Element() { return m_element; }
    const CButtonElement& Element() const { return m_element; }
    int Command() const { return m_element.Id(); }
    const char* Name() const { return m_element.Name(); }
    QString Tooltip() const { return m_element.Tooltip(); }
    // Screen readers name the button by its tooltip, else by its catalogue name.
    QString AccessibleName() const;
    const CHelpTopic& HelpTopic() const { return m_help; }
    // The bitmap of a slot (for drawing and tests); skin pictures are decoded
    // on their first use here.
    const QImage& SlotImage(int slot) const;
    // The slot's twice-size companion, empty when the skin has none.
    const QImage& SlotLarge(int slot) const;
    // The size of the slot's bitmap, known without decoding it.
    QSize SlotSize(int slot) const;
    // The slot the button draws now: pressed, focus, disabled or normal.
    int CurrentSlot() const;

private:
    friend class CPhoneButtonWidget;
    void OnClicked();
    void OnHover();
    // The pointer left the button's window (perhaps the phone as well).
    void OnLeave();
    // The state whose picture the slot shows when the skin gave it one.
    int SlotState(int slot) const;
    // The built-in picture of the slot, for skins without an up picture.
    const QImage& BuiltIn(int slot) const;

    CButtonElement m_element;
    CHelpTopic m_help;
    bool m_enabled = true;
    bool m_hovered = false;
    mutable QImage m_builtIn[SLOT_COUNT]; // read on first use
    mutable bool m_builtInRead[SLOT_COUNT] = {};
    QPointer<CPhoneButtonWidget> m_window;
    ISkinOwner* m_owner = nullptr;
    IFocusChain* m_focusChain = nullptr;
};
