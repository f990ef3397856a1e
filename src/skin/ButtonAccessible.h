#pragma once
#include <QAccessibleWidget>

class CPhoneButtonWidget;

// What screen readers see of a skin button: a push button named by its
// tooltip (else its catalogue name), with its focus, disabled and pressed
// states and the press action.
class CButtonAccessible : public QAccessibleWidget {
public:
    explicit CButtonAccessible(CPhoneButtonWidget* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // Registers the interface factory of the skin's own widgets (once per process).
    static void Install();

private:
    CPhoneButtonWidget* Button() const;
};
