/*
 * Shows a form for a contact's name and phone number and lets it close with OK only once
 * ValidateContact accepts both. The public constructor delegates to the protected one, which can
 * build the same form under another title, button and help topic. The OK button leads to accept(),
 * which checks the edits against the address book and copies the texts to the members that Name()
 * and Number() return. Until then those two stay empty.
 */
#include "dialogs/AddContactDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "data/Recipient.h"
#include "core/HelpTopic.h"

CAddContactDlg::CAddContactDlg(QWidget* parent, const CAddressBook& book)
    : CAddContactDlg(parent, book, 245, QStringLiteral("Add Address Book Entry"), QStringLiteral("Add"),
                     QStringLiteral("dlg_add_contact.htm"), 1148, std::nullopt) {}

// The book is kept by reference, so it must outlive the dialog.
CAddContactDlg::CAddContactDlg(QWidget* parent, const CAddressBook& book, int dialogId, const QString& title,
                               const QString& okText, const QString& helpTopic, int helpId,
                               std::optional<QString> previousName)
    : QDialog(parent), m_book(book), m_previousName(std::move(previousName)), m_nameEdit(new QLineEdit(this)),
      m_numberEdit(new QLineEdit(this)) {
    setObjectName(QStringLiteral("dialog%1").arg(dialogId));
    setWindowTitle(title);
    m_nameEdit->setObjectName(QStringLiteral("control1146"));
    m_numberEdit->setObjectName(QStringLiteral("control1147"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Contact Name:"), this);
    auto* numberLabel = new QLabel(QStringLiteral("Phone Number:"), this);
    nameLabel->setBuddy(m_nameEdit);
    numberLabel->setBuddy(m_numberEdit);
    m_nameEdit->setAccessibleName(QStringLiteral("Contact Name"));
    m_numberEdit->setAccessibleName(QStringLiteral("Phone Number"));
    m_nameEdit->setMinimumWidth(220);
    form->addRow(nameLabel, m_nameEdit);
    form->addRow(numberLabel, m_numberEdit);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("control1"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("control2"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("control%1").arg(helpId));
    // QDialog::accept is virtual, so this connection reaches the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // helpTopic is captured by value because the reference parameter is gone by the time Help is
    // clicked.
    connect(help, &QPushButton::clicked, this, [this, helpTopic] { CHelpTopic(this, helpTopic).ShowTopic(); });
    layout->addWidget(buttons);
    setTabOrder(m_nameEdit, m_numberEdit);
    m_nameEdit->setFocus();
}

void CAddContactDlg::accept() {
    QString name = m_nameEdit->text();
    QString number = m_numberEdit->text();
    // Both texts are passed by pointer and may come back changed; a null previous name means that
    // a new contact is being added.
    const CContactCheck check = ValidateContact(&name, &number, m_previousName ? &*m_previousName : nullptr, m_book);
    // The texts go back before the result is looked at, so the user sees them as they were judged,
    // even when refused.
    m_nameEdit->setText(name);
    m_numberEdit->setText(number);
    if (!check.Accepted()) {
        AnnounceWarning(check.messageId, this);
        // Any field other than the number leads to the name edit. Returning without
        // QDialog::accept keeps the dialog open.
        QLineEdit* field = check.field == CONTACT_FIELD_NUMBER ? m_numberEdit : m_nameEdit;
        field->setFocus();
        field->selectAll();
        return;
    }
    m_name = name;
    m_number = number;
    QDialog::accept();
}
