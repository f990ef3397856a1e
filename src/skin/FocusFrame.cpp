/*
 * Keeps a coloured frame around the part with the keyboard focus. The application's focusChanged
 * signal leads to OnFocusChanged, which finds the part, and Follow places the frame and watches
 * that part through an event filter. The filter calls Follow again when the part moves, resizes or
 * hides.
 */
#include "skin/FocusFrame.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>

CFocusFrame::CFocusFrame(QWidget* parent) : QWidget(parent), m_colour(255, 176, 0) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

void CFocusFrame::SetColour(const QColor& colour) {
    m_colour = colour;
    update();
}

void CFocusFrame::OnFocusChanged(QWidget* now) {
    // The part window is the parent's direct child that holds the focus widget.
    // Dialogs owned by the window are windows of their own: no frame for them.
    QWidget* part = now;
    // Climbs from an inner widget to the direct child of the phone window, and ends at null or at
    // another window.
    while (part && !part->isWindow() && part->parentWidget() != parentWidget())
        part = part->parentWidget();
    Follow(part && !part->isWindow() && part != this ? part : nullptr);
}

void CFocusFrame::Follow(QWidget* widget) {
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = widget && widget->isVisible() ? widget : nullptr;
    if (!m_target) {
        hide();
        return;
    }
    m_target->installEventFilter(this);
    // A part at (10, 20) sized 50 by 30 gets a frame at (8, 18) sized 54 by 34.
    setGeometry(m_target->geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin));
    raise();
    show();
    update();
}

bool CFocusFrame::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_target) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show: Follow(m_target); break;
        // Hiding drops the target and its filter, so the frame returns only with a later Follow.
        case QEvent::Hide: Follow(nullptr); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CFocusFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPen pen(m_colour);
    pen.setWidth(kMargin);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its line, so an inset of half its width keeps the whole stroke inside
    // the widget.
    painter.drawRect(QRectF(rect()).adjusted(kMargin / 2.0, kMargin / 2.0, -kMargin / 2.0, -kMargin / 2.0));
}
