/*
 * Builds the button row that input dialogs share and connects it to the dialog's accept and
 * reject.
 */
#include "dialogs/FlowDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "core/HelpTopic.h"

// The box is a child of the dialog, but the caller still has to put it into a layout. reject is
// virtual, so a dialog's own override, such as the question in CEnterPINDlg, runs on Cancel.
QDialogButtonBox* AddDialogButtons(QDialog* dialog, const QString& helpTopic, int helpId) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("control1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("control2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (!helpTopic.isEmpty()) {
        QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
        help->setObjectName(QStringLiteral("control%1").arg(helpId));
        QObject::connect(help, &QPushButton::clicked, dialog,
                         [dialog, helpTopic] { CHelpTopic(dialog, helpTopic).ShowTopic(); });
    }
    return buttons;
}
