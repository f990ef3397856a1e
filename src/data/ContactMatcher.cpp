/*
 * Finds the contacts with a word of the name, or a number, that begins with a typed fragment.
 * SetContacts prepares the folded words of each contact, and Match searches only those, so it has
 * to be called again when the contacts change. The results are positions in the list last set.
 */
#include "data/ContactMatcher.h"

#include <QRegularExpression>

namespace {
QStringList Words(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\\s,;()\\-./]+"));
    return text.toCaseFolded().split(breaks, Qt::SkipEmptyParts);
}

QString Digits(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}
} // namespace

void CContactMatcher::SetContacts(const QList<CContact>& contacts) {
    // A snapshot shares its data with the list it was taken from until either changes.
    if (m_indexed && contacts.size() == m_contacts.size() && contacts.constData() == m_contacts.constData())
        return;
    // Holding this copy keeps the shared data alive, so an equal address above means the same
    // contacts.
    m_contacts = contacts;
    m_entries.clear();
    m_entries.reserve(contacts.size());
    for (const CContact& c : contacts) {
        Entry e;
        e.nameWords = Words(c.name);
        e.numberWords = Words(c.number);
        // "030 555-01" is found by "555" and, through the joined digits, by "030555".
        const QString digits = Digits(c.number);
        if (!digits.isEmpty() && !e.numberWords.contains(digits))
            e.numberWords.append(digits);
        m_entries.append(std::move(e));
    }
    m_indexed = true;
}

QList<int> CContactMatcher::Match(const QString& fragment, int limit) const {
    const QString wanted = fragment.trimmed().toCaseFolded();
    QList<int> ranked[3];
    if (wanted.isEmpty() || limit <= 0)
        return {};
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // Rank 0 is the first word of the name, 1 a later word, 2 the number.
        int rank = -1;
        for (qsizetype w = 0; w < e.nameWords.size() && rank < 0; ++w) {
            if (e.nameWords[w].startsWith(wanted))
                rank = w == 0 ? 0 : 1;
        }
        if (rank < 0) {
            for (const QString& word : e.numberWords) {
                if (word.startsWith(wanted)) {
                    rank = 2;
                    break;
                }
            }
        }
        // Later ranks only fill what the better ones leave.
        if (rank >= 0 && ranked[rank].size() < limit)
            ranked[rank].append(int(i));
        // With the best rank full, later contacts could not appear in the result.
        if (ranked[0].size() >= limit)
            break;
    }
    QList<int> out = ranked[0] + ranked[1] + ranked[2];
    if (out.size() > limit)
        out.resize(limit);
    return out;
}
