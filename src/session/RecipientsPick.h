#pragma once
#include <QList>
#include <QString>
#include <functional>

#include "data/Contact.h"
#include "data/Recipient.h"
#include "resources/StringIds.h"

class QObject;
struct CCredentials;

// The rules of the recipients picker, on a copy of the phone window's
// recipients: contacts are offered as recipients (valid numbers only, no
// number twice, at most the service's "Message-Maximum-Destinations"), chosen
// ones are taken out again, and a cancel gives the list back as it was given.
// Its messages are shown over owner.
class CRecipientsPick {
public:
    CRecipientsPick(const CRecipientList& recipients, const CCredentials& credentials);

    const CRecipientList& Recipients() const { return m_current; }

    // "Add >>" for the chosen contacts, in list order. False when nothing was
    // chosen or a number is not valid (nothing added); else appended is told
    // of each recipient as it joins the list (duplicates and those over the
    // maximum are skipped).
    bool Add(const QList<CContact>& chosen, QObject* owner, const std::function<void(const CRecipient&)>& appended);
    // "Remove" for the chosen rows of the recipients; false when none was chosen.
    bool Remove(const QList<int>& rows, QObject* owner);
    // Cancel: the recipients as they were given.
    void Cancel() { m_current = m_given; }

private:
    CRecipientList m_given;
    CRecipientList m_current;
    QString m_maxText;
    int m_max;
};
