/*
 * Starts the add dialog on an existing contact: the base gets its name as the previous one, and
 * the name is selected for overtyping.
 */
#include "dialogs/ModifyContactDlg.h"

#include <QLineEdit>

CModifyContactDlg::CModifyContactDlg(QWidget* parent, const CAddressBook& book, const CContact& contact)
    : CAddContactDlg(parent, book, 244, QStringLiteral("Modify Address Book Entry"), QStringLiteral("Modify"),
                     QStringLiteral("dlg_edit_contact.htm"), 1070, contact.name),
      m_contact(contact) {
    NameEdit()->setText(contact.name);
    NumberEdit()->setText(contact.number);
    NameEdit()->selectAll();
}
