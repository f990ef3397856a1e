#pragma once
#include "data/Contact.h"
#include "dialogs/AddContactDlg.h"

// "Modify Address Book Entry": the add dialog started from an existing
// contact, which keeps its name for the rules.
class CModifyContactDlg : public CAddContactDlg {
    Q_OBJECT
public:
    CModifyContactDlg(QWidget* parent, const CAddressBook& book, const CContact& contact);
    QString PreviousName() const { return m_contact.name; }

private:
    CContact m_contact;
};
