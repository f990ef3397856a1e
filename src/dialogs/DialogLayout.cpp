/*
 * Recomputes the rectangles of a dialog's controls from the geometry recorded at its starting
 * size. Add collects the items, Capture stores the client size and rectangles and hooks the
 * dialog's resize events, and Apply derives the new places from those stored values. Since Apply
 * starts from the captured geometry and not from the last result, rounding does not build up over
 * many resizes. The order of the items matters: anchors and the overlap test use what the same
 * pass has already worked out for earlier items.
 */
#include "dialogs/DialogLayout.h"

#include <QEvent>
#include <cmath>

CDialogLayout::CDialogLayout(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

void CDialogLayout::Add(QWidget* control, CEdgeRule left, CEdgeRule top, CEdgeRule right, CEdgeRule bottom,
                        bool blocks) {
    CItem item;
    item.control = control;
    item.rules[SIDE_LEFT] = left;
    item.rules[SIDE_TOP] = top;
    item.rules[SIDE_RIGHT] = right;
    item.rules[SIDE_BOTTOM] = bottom;
    item.blocks = blocks;
    m_items.push_back(item);
}

// geometry() is relative to the direct parent, so a nested control is mapped to dialog
// coordinates, where edges of controls with different parents can be compared. Place maps back.
QRect CDialogLayout::RectInDialog(const QWidget* control) const {
    QWidget* parent = control->parentWidget();
    if (!parent || parent == m_dialog)
        return control->geometry();
    return QRect(parent->mapTo(m_dialog, control->pos()), control->size());
}

void CDialogLayout::Place(QWidget* control, const QRect& inDialog) {
    QWidget* parent = control->parentWidget();
    QRect r = inDialog;
    if (parent && parent != m_dialog)
        r.moveTopLeft(parent->mapFrom(m_dialog, inDialog.topLeft()));
    if (control->geometry() != r)
        control->setGeometry(r);
}

void CDialogLayout::Capture() {
    m_initialClient = m_dialog->size();
    for (CItem& item : m_items) {
        if (!item.control)
            continue;
        item.initial = RectInDialog(item.control);
        item.ruled = item.placed = item.initial;
    }
    // A second Capture takes new reference values without installing the filter again.
    if (!m_captured)
        m_dialog->installEventFilter(this);
    m_captured = true;
}

// Right and bottom are one past the last pixel, unlike QRect::right(): x 10 and width 80 give 90,
// not 89, so right minus left is the width.
int CDialogLayout::EdgeOf(const QRect& r, Side side) {
    switch (side) {
    case SIDE_LEFT: return r.x();
    case SIDE_TOP: return r.y();
    case SIDE_RIGHT: return r.x() + r.width();
    case SIDE_BOTTOM: return r.y() + r.height();
    }
    return 0;
}

int CDialogLayout::TargetEdge(const CEdgeRule& rule, const QSize& client, bool initial) const {
    if (!rule.control) {
        const QRect area(QPoint(0, 0), initial ? m_initialClient : client);
        return EdgeOf(area, rule.side);
    }
    const CItem* target = Find(rule.control);
    // A control that was not added gives 0 for both the old and the new position, so the edge
    // stays at its initial coordinate.
    if (!target)
        return 0;
    // Uses ruled, not placed: a collapsed control still anchors others as if it had its room.
    return EdgeOf(initial ? target->initial : target->ruled, rule.side);
}

const CDialogLayout::CItem* CDialogLayout::Find(const QWidget* control) const {
    for (const CItem& item : m_items) {
        if (item.control == control)
            return &item;
    }
    return nullptr;
}

QRect CDialogLayout::Placement(QWidget* control) const {
    const CItem* item = Find(control);
    return item ? item->placed : QRect();
}

void CDialogLayout::Apply() {
    if (!m_captured)
        return;
    const QSize client = m_dialog->size();
    for (CItem& item : m_items) {
        if (!item.control)
            continue;
        int edge[4];
        const int initialEdge[4] = {EdgeOf(item.initial, SIDE_LEFT), EdgeOf(item.initial, SIDE_TOP),
                                    EdgeOf(item.initial, SIDE_RIGHT), EdgeOf(item.initial, SIDE_BOTTOM)};
        // Anchored and proportional edges first; a kept size then follows the opposite edge.
        for (int side = 0; side < 4; ++side) {
            const CEdgeRule& rule = item.rules[side];
            const bool horizontal = side == SIDE_LEFT || side == SIDE_RIGHT;
            if (rule.kind == CEdgeRule::KEEP_DISTANCE) {
                // The target's edge now plus the initial offset from it: right edge 489 in a
                // client 500 wide becomes 600 + 489 - 500 = 589 at width 600.
                edge[side] = TargetEdge(rule, client, false) + initialEdge[side] - TargetEdge(rule, client, true);
            } else if (rule.kind == CEdgeRule::PROPORTIONAL) {
                const int was = horizontal ? m_initialClient.width() : m_initialClient.height();
                const int now = horizontal ? client.width() : client.height();
                // An edge at 100 of 400 goes to 150 of 600; an initial size of 0 would divide by
                // zero.
                edge[side] = was > 0 ? int(std::lround(double(initialEdge[side]) * now / was)) : initialEdge[side];
            }
        }
        for (int side = 0; side < 4; ++side) {
            if (item.rules[side].kind != CEdgeRule::SIZE_KEPT)
                continue;
            // Pairs left (0) with right (2) and top (1) with bottom (3).
            const int opposite = (side + 2) % 4;
            const bool horizontal = side == SIDE_LEFT || side == SIDE_RIGHT;
            const int size = horizontal ? item.initial.width() : item.initial.height();
            if (item.rules[opposite].kind == CEdgeRule::SIZE_KEPT)
                edge[side] = initialEdge[side]; // both kept: the edge stays where it was
            else
                edge[side] = side < 2 ? edge[opposite] - size : edge[opposite] + size;
        }
        const int width = edge[SIDE_RIGHT] - edge[SIDE_LEFT];
        const int height = edge[SIDE_BOTTOM] - edge[SIDE_TOP];
        item.ruled = QRect(edge[SIDE_LEFT], edge[SIDE_TOP], std::max(width, 0), std::max(height, 0));

        bool blocked = item.ruled.isEmpty();
        if (!blocked && !item.control->isHidden()) {
            for (const CItem& earlier : m_items) {
                if (&earlier == &item)
                    break;
                // Tests placed, so an earlier control that was itself collapsed blocks nothing.
                if (earlier.blocks && earlier.control && !earlier.control->isHidden() &&
                    earlier.placed.intersects(item.ruled)) {
                    blocked = true;
                    break;
                }
            }
        }
        item.placed = blocked ? QRect(item.ruled.topLeft(), QSize(0, 0)) : item.ruled;
        Place(item.control, item.placed);
    }
}

// The resize event comes after size() has changed, and the base call lets the dialog handle it as
// well.
bool CDialogLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dialog && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}
