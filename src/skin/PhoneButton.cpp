#include "skin/PhoneButton.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "core/AppEvents.h"
#include "core/Settings.h"
#include "skin/SkinOwner.h"

// ---------------------------------------------------------------- widget

CPhoneButtonWidget::CPhoneButtonWidget(CPhoneButton* part, QWidget* parent) : QAbstractButton(parent), m_part(part) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The test runs at each click, because Detach may have cleared the part since the
        // connection was made.
        if (m_part)
            m_part->OnClicked();
    });
}

QSize CPhoneButtonWidget::sizeHint() const { return m_part ? m_part->SlotSize(CPhoneButton::NORMAL) : QSize(); }

void CPhoneButtonWidget::paintEvent(QPaintEvent*) {
    if (!m_part)
        return;
    // The slot is worked out at each paint and stored nowhere, so a state change needs only a
    // repaint.
    const int slot = m_part->CurrentSlot();
    const QImage& normal = m_part->SlotImage(slot);
    const QImage& image = PictureForRatio(normal, m_part->SlotLarge(slot), devicePixelRatioF());
    if (image.isNull())
        return;
    // A companion (ratio 2) covers the same logical rectangle as the normal picture.
    QPainter painter(this);
    painter.drawImage(QRect(QPoint(0, 0), normal.size()), image);
}

void CPhoneButtonWidget::mouseMoveEvent(QMouseEvent* e) {
    QAbstractButton::mouseMoveEvent(e);
    if (m_part)
        m_part->OnHover();
    // Ignored without a pressed button, the move would go on to the phone,
    // which takes a move over itself as the pointer leaving every button.
    e->accept();
}

void CPhoneButtonWidget::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    if (m_part)
        m_part->OnLeave();
}

void CPhoneButtonWidget::keyPressEvent(QKeyEvent* e) {
    // Enter presses a focused button as Space does.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    // The keypad flag is masked out so that the keypad's Enter counts as unmodified. Auto-repeat
    // is excluded, so holding the key down sends the command once.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

bool CPhoneButtonWidget::focusNextPrevChild(bool next) {
    // The skin's order goes first; Qt's own order serves when there is no chain or the chain does
    // not move the focus.
    if (m_part && m_part->FocusChain() && m_part->FocusChain()->MoveFocus(this, next))
        return true;
    return QAbstractButton::focusNextPrevChild(next);
}

void CPhoneButtonWidget::timerEvent(QTimerEvent* e) {
    // The base class runs timers of its own, so other ids must be passed on.
    if (e->timerId() != m_clickTimer) {
        QAbstractButton::timerEvent(e);
        return;
    }
    // Killing the timer on its first tick makes it one-shot, and the zero id lets event() accept
    // the next request.
    killTimer(m_clickTimer);
    m_clickTimer = 0;
    // The click goes through the button's normal mouse handling.
    const QPointF origin(0, 0);
    const QPointF global = mapToGlobal(origin);
    // The queue owns both events once they are posted. Press and release fall on the same point
    // inside the button, so together they make a click; a disabled button discards them.
    QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseButtonPress, origin, global, Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseButtonRelease, origin, global, Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
}

bool CPhoneButtonWidget::event(QEvent* e) {
    if (e->type() == CommandEventType()) {
        if (static_cast<CCommandEvent*>(e)->id() == kClickSelfCommand && !m_clickTimer)
            m_clickTimer = startTimer(1);
        return true;
    }
    if (m_part) {
        switch (e->type()) {
        case QEvent::ToolTip: {
            const QString tip = m_part->Tooltip();
            if (GetSettingInt(kOptions, QStringLiteral("ShowToolTips"), 1) == 0 || tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
            return true;
        }
        case QEvent::QueryWhatsThis: return true;
        case QEvent::WhatsThis: m_part->HelpTopic().ShowTopic(); return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
                m_part->HelpTopic().ShowTopic();
                return true;
            }
            break;
        default: break;
        }
    }
    return QAbstractButton::event(e);
}

// ---------------------------------------------------------------- CPhoneButton

CPhoneButton::CPhoneButton(int command, const char* name, const char* tooltip, const char* helpTopic, int fallback)
    : m_element(command, name, tooltip, fallback),
      m_help(nullptr, helpTopic ? QString::fromUtf8(helpTopic) : QString()) {}

CPhoneButton::~CPhoneButton() {
    if (m_window) {
        // Detaching first keeps events raised during deletion from reaching a half-destroyed part.
        // The guarded pointer is already null if the parent deleted the widget.
        m_window->Detach();
        delete m_window.data();
    }
}

void CPhoneButton::Create(QWidget* parent, ISkinOwner* owner) {
    if (m_window)
        return;
    m_owner = owner;
    m_window = new CPhoneButtonWidget(this, parent);
    m_window->hide();
    m_window->resize(0, 0);
    m_help.SetOwner(m_window);
    // Applies an Enable call made before the window existed.
    m_window->setEnabled(m_enabled);
    ApplyImages(false);
}

void CPhoneButton::Place(const OptPoint& point) {
    if (!m_window)
        return;
    // An empty point hides the button; its size comes from ApplyImages, not from here.
    if (point) {
        m_window->move(*point);
        m_window->show();
    } else {
        m_window->hide();
    }
}

void CPhoneButton::ApplyImages(bool hovered) {
    // Must be set before SlotSize, which reads it through SlotState: with an over picture of
    // another size, hovering resizes the window.
    m_hovered = hovered;
    if (m_window) {
        m_window->resize(SlotSize(NORMAL));
        m_window->update();
    }
}

int CPhoneButton::SlotState(int slot) const {
    using E = CButtonElement;
    switch (slot) {
    case NORMAL: return m_hovered && m_element.HasImage(E::OVER) ? E::OVER : E::UP;
    case PRESSED: return E::DOWN;
    case FOCUSED: return E::FOCUS;
    default: return E::DISABLED;
    }
}

const QImage& CPhoneButton::BuiltIn(int slot) const {
    // A separate flag records the read, so a picture that came back empty is not read again.
    if (!m_builtInRead[slot]) {
        m_builtIn[slot] = BuiltInImage(m_element.Fallback(slot));
        m_builtInRead[slot] = true;
    }
    return m_builtIn[slot];
}

// Each slot takes its state's picture with that picture's own companion; a
// state without one takes the up picture and its companion; without an up
// picture every slot is built in.
const QImage& CPhoneButton::SlotImage(int slot) const {
    using E = CButtonElement;
    const QImage& up = m_element.Image(E::UP);
    if (up.isNull())
        return BuiltIn(slot);
    const QImage& image = m_element.Image(SlotState(slot));
    return image.isNull() ? up : image;
}

const QImage& CPhoneButton::SlotLarge(int slot) const {
    using E = CButtonElement;
    // Gives the returned reference something that outlives the call.
    static const QImage none;
    if (m_element.Image(E::UP).isNull())
        return none;
    const int state = SlotState(slot);
    return m_element.Image(state).isNull() ? m_element.Large(E::UP) : m_element.Large(state);
}

QSize CPhoneButton::SlotSize(int slot) const {
    using E = CButtonElement;
    if (!m_element.HasImage(E::UP))
        return BuiltIn(slot).size();
    const int state = SlotState(slot);
    return m_element.HasImage(state) ? m_element.ImageSize(state) : m_element.ImageSize(E::UP);
}

void CPhoneButton::ReadSkin(const XmlNode& element, const QString& folder) { m_element.ReadSkin(element, folder); }

int CPhoneButton::CurrentSlot() const {
    // The order sets the priority: pressed, then focus, then disabled. A focused button under the
    // pointer therefore shows its focus picture, not the over one.
    if (m_window && m_window->isDown())
        return PRESSED;
    if (m_window && m_window->hasFocus())
        return FOCUSED;
    if (!m_enabled)
        return DISABLED;
    return NORMAL;
}

void CPhoneButton::ClickSelf() {
    if (m_window)
        PostCommand(m_window, kClickSelfCommand);
}

void CPhoneButton::Enable(bool enable) {
    m_enabled = enable;
    if (m_window) {
        m_window->setEnabled(enable);
        m_window->update();
    }
}

QString CPhoneButton::AccessibleName() const {
    const QString tip = Tooltip();
    return tip.isEmpty() ? QString::fromUtf8(Name()) : tip;
}

void CPhoneButton::OnClicked() {
    if (m_owner)
        m_owner->OnSkinCommand(Command());
}

void CPhoneButton::OnHover() {
    if (m_owner)
        m_owner->HoverButton(this);
}

void CPhoneButton::OnLeave() {
    // Null tells the owner that no button is hovered; a button not shown as hovered stays silent.
    if (m_hovered && m_owner)
        m_owner->HoverButton(nullptr);
}
