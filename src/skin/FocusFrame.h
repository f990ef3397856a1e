#pragma once
#include <QColor>
#include <QPointer>
#include <QWidget>

// The frame drawn around the part that has the keyboard focus: a child of
// the phone window laid over the parts, blind to the mouse. It follows the
// focus among the window's children and hides when none of them has it.
class CFocusFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 2;
    explicit CFocusFrame(QWidget* parent);
    void SetColour(const QColor& colour);
    QColor Colour() const { return m_colour; }
    // The part window the frame surrounds now, none when hidden.
    QWidget* Target() const { return m_target; }
    // Places the frame around the widget (a child of the parent), or hides it.
    void Follow(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnFocusChanged(QWidget* now);

    QColor m_colour;
    QPointer<QWidget> m_target;
};
