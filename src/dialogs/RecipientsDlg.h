#pragma once
#include <QDialog>
#include <QList>

#include "data/Contact.h"
#include "data/Recipient.h"
#include "session/RecipientsPick.h"

class CAddressBook;
class CContactListView;
class CDialogLayout;
struct CCredentials;
class QGroupBox;
class QPushButton;

// "Address Book Recipients": the contacts of the address book cache beside the
// message's recipients. "Add >>" (or a double click) offers the selected
// contacts as recipients, "Remove" takes recipients out, by the rules of
// CRecipientsPick, which works on a copy of the recipients list: after OK the
// caller takes GetRecipients(), after Cancel its own list is untouched.
class CRecipientsDlg : public QDialog {
    Q_OBJECT
public:
    CRecipientsDlg(QWidget* parent, const CRecipientList& recipients, const CCredentials& credentials,
                   const CAddressBook& book);

    const CRecipientList& GetRecipients() const { return m_pick.Recipients(); }

    void OnAdd();
    void OnRemove();
    void OnHelp();

    CContactListView* ContactsList() const { return m_contactsList; }
    CContactListView* RecipientsList() const { return m_recipientsList; }
    QPushButton* Button(int id) const;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRecipientsPick m_pick;
    QList<CContact> m_contacts; // the cache as the contacts list shows it; rows name their positions

    QGroupBox* m_contactsGroup;
    CContactListView* m_contactsList;
    QPushButton* m_add;
    QGroupBox* m_recipientsGroup;
    CContactListView* m_recipientsList;
    QPushButton* m_remove;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_help;
    CDialogLayout* m_layout;
};
