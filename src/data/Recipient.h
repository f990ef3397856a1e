#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "data/Contact.h"
#include "data/StatusRecord.h"

class CAddressBook;

// Where a recipient came from.
enum RecipientKind : int {
    RECIPIENT_STORED = 0, // read back from the message store
    RECIPIENT_TYPED = 1, // typed into the recipients entry (validated before sending)
    RECIPIENT_RECENT = 2, // ticked on the Recipient screen or read from the recent list
    RECIPIENT_PICKED = 3, // added in the address book recipients dialog
};

// One recipient of a message.
class CRecipient {
public:
    CRecipient() = default;
    CRecipient(int kindOf, const QString& numberOf, const QString& nameOf = QString())
        : number(numberOf), name(nameOf), kind(kindOf) {}
    CRecipient(int kindOf, const CContact& contact) : number(contact.number), name(contact.name), kind(kindOf) {}

    QString number; // sent after normalisation
    QString name; // may be empty
    int kind = RECIPIENT_STORED;
    CStatusRecord status; // the service's result; empty until a send
};

// An ordered list of recipients, owned by value.
using CRecipientList = std::vector<CRecipient>;

// Appends the recipient unless one with the SameNumber is there already (the
// first wins; a duplicate is traced and dropped). Returns whether it was added.
bool AddRecipient(CRecipientList& list, const CRecipient& recipient);

// Recent recipients of user m, newest first, at most MaxRecent() (core/Settings).
// Fills list with kind-2 entries with empty names.
void LoadRecentRecipients(const QString& mobile, CRecipientList& list);
// Stores the numbers of list, dropping entries past MaxRecent.
void SaveRecentRecipients(const QString& mobile, const CRecipientList& list);
// Puts the recipient at the front of m's stored list unless a SameNumber entry
// is there (which keeps its place). Returns whether it was inserted.
bool AddRecentRecipient(const QString& mobile, const CRecipient& recipient);

// Contact validation of the add and modify dialogs.
enum ContactField : int { CONTACT_FIELD_NONE = 0, CONTACT_FIELD_NAME = 1, CONTACT_FIELD_NUMBER = 2 };
struct CContactCheck {
    int messageId = 0; // 0 when accepted, else the rule's IDS_ENTER_CONTACT_NAME ... IDS_CONTACT_NUMBER_INVALID
    int field = CONTACT_FIELD_NONE;
    bool Accepted() const { return messageId == 0; }
};
// Trims *name and *number in place, then applies the rules in order; the first
// failure is returned. previousName is the contact's name when modifying, else null;
// a name left as it was passes the length and character rules.
CContactCheck ValidateContact(QString* name, QString* number, const QString* previousName, const CAddressBook& book);
// The largest contact name length.
inline constexpr int kMaxContactName = 30;
