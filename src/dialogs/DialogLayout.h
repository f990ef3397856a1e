#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QPointer>
#include <vector>

// Keeps the controls of a resizable dialog placed by anchor rules. Each edge
// of a control follows the dialog's client area or another control, keeps the
// control's width or height, or stays at the same fraction of the client size.
// Controls are placed in the order they were added; a control whose new
// rectangle meets the new rectangle of an earlier blocking control gets an
// empty rectangle until a later resize gives it room. Only controls that are
// not hidden take part in that test.
//
// Use: Add every control, Capture() once the dialog has its initial size and
// the controls their initial places; from then on every resize of the dialog
// re-runs Apply() (the layout watches the dialog's resize events).
class CDialogLayout : public QObject {
    Q_OBJECT
public:
    enum Side { SIDE_LEFT, SIDE_TOP, SIDE_RIGHT, SIDE_BOTTOM };

    // The rule of one edge.
    struct CEdgeRule {
        enum Kind {
            KEEP_DISTANCE, // keep the distance to `side` of the dialog (control null) or of `control`
            PROPORTIONAL, // same fraction of the client width (left, right) or height (top, bottom)
            SIZE_KEPT, // the initial width or height from the opposite edge
        };
        Kind kind = KEEP_DISTANCE;
        QWidget* control = nullptr;
        Side side = SIDE_LEFT;
    };
    // "dialog's <side>".
    static CEdgeRule Dialog(Side side) { return {CEdgeRule::KEEP_DISTANCE, nullptr, side}; }
    // "<side> edge of <control>"; the control must have been added earlier.
    static CEdgeRule Control(QWidget* control, Side side) { return {CEdgeRule::KEEP_DISTANCE, control, side}; }
    static CEdgeRule Proportional() { return {CEdgeRule::PROPORTIONAL, nullptr, SIDE_LEFT}; }
    // "width kept" on a left or right edge, "height kept" on a top or bottom edge.
    static CEdgeRule SizeKept() { return {CEdgeRule::SIZE_KEPT, nullptr, SIDE_LEFT}; }

    explicit CDialogLayout(QWidget* dialog);

    void Add(QWidget* control, CEdgeRule left, CEdgeRule top, CEdgeRule right, CEdgeRule bottom, bool blocks);
    // Records the client size and every control's rectangle as the ones the
    // rules keep, and starts following resizes.
    void Capture();
    bool IsCaptured() const { return m_captured; }
    // Places the controls for the dialog's current client size.
    void Apply();
    // Where the last Apply put a control (dialog coordinates; empty when
    // collapsed or not added).
    QRect Placement(QWidget* control) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CItem {
        QPointer<QWidget> control;
        CEdgeRule rules[4];
        bool blocks = false;
        QRect initial; // dialog coordinates at Capture
        QRect ruled; // what the rules gave in the last Apply; later anchors use it
        QRect placed; // ruled, or empty when blocked
    };
    static int EdgeOf(const QRect& r, Side side);
    int TargetEdge(const CEdgeRule& rule, const QSize& client, bool initial) const;
    const CItem* Find(const QWidget* control) const;
    QRect RectInDialog(const QWidget* control) const;
    void Place(QWidget* control, const QRect& inDialog);

    QWidget* m_dialog;
    std::vector<CItem> m_items;
    QSize m_initialClient;
    bool m_captured = false;
};
