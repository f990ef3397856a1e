/*
 * Asks for the PIN of a registration, naming the mobile number in the instruction, and offers the
 * typed text through Pin() after the dialog was accepted.
 */
#include "dialogs/EnterPINDlg.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Announce.h"
#include <QDialogButtonBox>

#include "dialogs/FlowDialogs.h"
#include "resources/Strings.h"

CEnterPINDlg::CEnterPINDlg(QWidget* parent, const QString& mobile)
    : QDialog(parent), m_instruction(new QLabel(FormatString(IDS_DIALOG_PIN_SENT, mobile), this)),
      m_pin(new QLineEdit(this)) {
    setObjectName(QStringLiteral("dialog242"));
    setWindowTitle(LoadString(IDS_APP_TITLE));
    m_instruction->setObjectName(QStringLiteral("control1134"));
    m_instruction->setWordWrap(true);
    m_pin->setObjectName(QStringLiteral("control1135"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_instruction);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("PIN:"), m_pin);
    layout->addLayout(form);
    // The help topic is not empty, so a Help button named "control1136" is added too.
    layout->addWidget(AddDialogButtons(this, QString::fromLatin1(kRegistrationHelpTopic), 1136));
    m_pin->setFocus();
}

QString CEnterPINDlg::Pin() const { return m_pin->text(); }

// Cancel, Escape and the close box all arrive here; after a No the dialog stays open with the PIN
// typed so far.
void CEnterPINDlg::reject() {
    if (AskYesNo(this, IDS_DIALOG_CANCEL_REGISTRATION))
        QDialog::reject();
}
