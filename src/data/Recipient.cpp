#include "data/Recipient.h"

#include "core/DebugLog.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/MobileNumber.h"
#include "resources/StringIds.h"

bool AddRecipient(CRecipientList& list, const CRecipient& recipient) {
    for (const CRecipient& r : list) {
        if (SameNumber(r.number, recipient.number)) {
            QTRACE("    (duplicate)\n");
            return false;
        }
    }
    list.push_back(recipient);
    return true;
}

void LoadRecentRecipients(const QString& mobile, CRecipientList& list) {
    list.clear();
    const QStringList texts = LoadRecentRecipientTexts(mobile);
    for (const QString& text : texts)
        list.emplace_back(RECIPIENT_RECENT, text);
}

void SaveRecentRecipients(const QString& mobile, const CRecipientList& list) {
    const int limit = MaxRecent();
    QStringList texts;
    for (const CRecipient& r : list) {
        // Tested before appending, so a limit of 0 stores an empty list.
        if (texts.size() >= limit)
            break;
        texts.append(r.number);
    }
    SaveRecentRecipientTexts(mobile, texts);
}

bool AddRecentRecipient(const QString& mobile, const CRecipient& recipient) {
    CRecipientList list;
    LoadRecentRecipients(mobile, list);
    for (const CRecipient& r : list) {
        if (SameNumber(r.number, recipient.number))
            return false;
    }
    // Only the number is carried over, as it was written and not normalised; the entry is of the
    // recent kind whatever kind was passed in.
    list.insert(list.begin(), CRecipient(RECIPIENT_RECENT, recipient.number));
    SaveRecentRecipients(mobile, list);
    return true;
}

CContactCheck ValidateContact(QString* name, QString* number, const QString* previousName, const CAddressBook& book) {
    *name = name->trimmed();
    *number = number->trimmed();
    auto fail = [](int id, int field) {
        CContactCheck check;
        check.messageId = id;
        check.field = field;
        return check;
    };
    if (name->isEmpty())
        return fail(IDS_ENTER_CONTACT_NAME, CONTACT_FIELD_NAME);
    // A contact that keeps its name keeps it as the service has it, even when
    // a download brought one longer or with other letters than a new name may have.
    const bool keepsName = previousName && *name == *previousName;
    if (!keepsName && name->size() > kMaxContactName)
        return fail(IDS_CONTACT_NAME_TOO_LONG, CONTACT_FIELD_NAME);
    for (QChar c : *name) {
        if (!keepsName && (c.unicode() < 32 || c.unicode() > 126))
            return fail(IDS_CONTACT_NAME_INVALID, CONTACT_FIELD_NAME);
    }
    if ((!previousName || *name != *previousName) && book.FindContactByName(*name, nullptr))
        return fail(IDS_CONTACT_NAME_TAKEN, CONTACT_FIELD_NAME);
    if (number->isEmpty())
        return fail(IDS_ENTER_CONTACT_NUMBER, CONTACT_FIELD_NUMBER);
    if (!IsValidNumber(*number))
        return fail(IDS_CONTACT_NUMBER_INVALID, CONTACT_FIELD_NUMBER);
    return CContactCheck();
}
