/*
 * Presents the skin's buttons to screen readers through Qt's accessibility factory. Install
 * registers the factory, and Qt then calls it to wrap a button widget in a CButtonAccessible. What
 * that class does not answer itself goes to QAccessibleWidget.
 */
#include "skin/ButtonAccessible.h"

#include "skin/PhoneButton.h"

namespace {
QAccessibleInterface* SkinWidgetFactory(const QString& className, QObject* object) {
    // The class name is what justifies the static_cast below. Null for other names lets Qt try a
    // base class or another factory.
    if (className == QLatin1String("CPhoneButtonWidget") && object && object->isWidgetType())
        return new CButtonAccessible(static_cast<CPhoneButtonWidget*>(object));
    return nullptr;
}
} // namespace

CButtonAccessible::CButtonAccessible(CPhoneButtonWidget* button) : QAccessibleWidget(button, QAccessible::Button) {}

CPhoneButtonWidget* CButtonAccessible::Button() const { return static_cast<CPhoneButtonWidget*>(widget()); }

QString CButtonAccessible::text(QAccessible::Text t) const {
    CPhoneButton* part = Button()->Part();
    switch (t) {
    case QAccessible::Name:
        // A name set on the widget wins over the part's own; a null part gives an empty name.
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return part ? part->AccessibleName() : QString();
    case QAccessible::Description: return widget()->accessibleDescription();
    default: return QAccessibleWidget::text(t);
    }
}

QAccessible::State CButtonAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = Button()->isDown();
    return s;
}

QStringList CButtonAccessible::actionNames() const {
    QStringList names;
    if (widget()->isEnabled())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void CButtonAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // Checked again here, because a client may ask for the press without reading actionNames
        // first.
        if (widget()->isEnabled())
            Button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList CButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction())
        return {QStringLiteral("Space"), QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void CButtonAccessible::Install() {
    // The local static is initialised once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(SkinWidgetFactory);
        return true;
    }();
    (void)installed;
}
