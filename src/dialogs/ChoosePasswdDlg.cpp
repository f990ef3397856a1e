#include "dialogs/ChoosePasswdDlg.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Announce.h"
#include <QDialogButtonBox>

#include "dialogs/FlowDialogs.h"
#include "resources/Strings.h"

CChoosePasswdDlg::CChoosePasswdDlg(QWidget* parent)
    : QDialog(parent), m_password(new QLineEdit(this)), m_confirm(new QLineEdit(this)) {
    setObjectName(QStringLiteral("dialog238"));
    setWindowTitle(LoadString(IDS_APP_TITLE));
    m_password->setObjectName(QStringLiteral("control1137"));
    m_confirm->setObjectName(QStringLiteral("control1121"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirm->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    auto* text =
        new QLabel(QStringLiteral("Registration is complete. Please choose a password to use with Quillo."), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Password:"), m_password);
    form->addRow(QStringLiteral("Confirm Password:"), m_confirm);
    layout->addLayout(form);
    layout->addWidget(AddDialogButtons(this, QString::fromLatin1(kRegistrationHelpTopic), 1070));
    m_password->setFocus();
}

QString CChoosePasswdDlg::Password() const { return m_password->text(); }

void CChoosePasswdDlg::accept() {
    if (m_password->text().isEmpty() || m_confirm->text().isEmpty()) {
        AnnounceWarning(IDS_DIALOG_PASSWORD_BOTH, this);
        (m_password->text().isEmpty() ? m_password : m_confirm)->setFocus();
        return;
    }
    if (m_password->text() != m_confirm->text()) {
        AnnounceWarning(IDS_DIALOG_PASSWORD_SAME, this);
        m_password->setFocus();
        return;
    }
    QDialog::accept();
}
