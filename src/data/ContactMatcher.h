#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "data/Contact.h"

// Finds the contacts a typed fragment may stand for: those with a word of
// the name or of the number that starts with the fragment, without regard to
// case. A number also matches by its digits alone ("0412345" finds
// "0412 345 678"). Best first: the name's first word, then its other words,
// then the number; within each, address book order.
class CContactMatcher {
public:
    // Indexes the contacts; nothing is done when the list is the one indexed already.
    void SetContacts(const QList<CContact>& contacts);
    const QList<CContact>& Contacts() const { return m_contacts; }
    // Indexes into Contacts(), at most limit of them.
    QList<int> Match(const QString& fragment, int limit) const;

private:
    struct Entry {
        QStringList nameWords; // folded
        QStringList numberWords;
    };
    QList<CContact> m_contacts;
    QList<Entry> m_entries;
    bool m_indexed = false;
};
