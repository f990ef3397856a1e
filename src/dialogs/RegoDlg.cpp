/*
 * Asks for a mobile number, starting from the one passed in, and closes with success only when
 * something other than blanks was entered.
 */
#include "dialogs/RegoDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Announce.h"
#include <QDialogButtonBox>

#include "dialogs/FlowDialogs.h"

CRegoDlg::CRegoDlg(QWidget* parent, const QString& mobile) : QDialog(parent), m_mobile(new QLineEdit(mobile, this)) {
    setObjectName(QStringLiteral("dialog268"));
    setWindowTitle(QStringLiteral("Register Mobile"));
    m_mobile->setObjectName(QStringLiteral("control1011"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Mobile number:"), m_mobile);
    layout->addLayout(form);
    layout->addWidget(AddDialogButtons(this, QString()));
    m_mobile->setFocus();
}

QString CRegoDlg::Mobile() const { return m_mobile->text().trimmed(); }

void CRegoDlg::accept() {
    // The trimmed text goes back into the edit first, so an entry of blanks only is shown empty
    // when the warning appears. The early return keeps the dialog open for another try.
    m_mobile->setText(Mobile());
    if (Mobile().isEmpty()) {
        AnnounceWarning(IDS_MOBILE_NOT_SPECIFIED, this);
        m_mobile->setFocus();
        return;
    }
    QDialog::accept();
}
