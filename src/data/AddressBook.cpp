#include "data/AddressBook.h"

#include <algorithm>
#include <numeric>

#include "data/MobileNumber.h"

namespace {
int CompareNoCase(const QString& a, const QString& b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode();
        char16_t cb = b[i].unicode();
        // Only A to Z are folded, so the order does not depend on the locale, and accented letters
        // that differ in case stay different.
        if (ca >= 'A' && ca <= 'Z')
            ca = char16_t(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = char16_t(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // If one name begins with the other, the shorter sorts first: "Ann" comes before "Anna".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

int CAddressBook::CompareNames(const QString& a, const QString& b) { return CompareNoCase(a, b); }

std::vector<int> CAddressBook::ListOrder(const QList<CContact>& contacts) {
    std::vector<int> order(contacts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = CompareNoCase(contacts[a].name, contacts[b].name);
        // Equal names are ordered by falling position, so the later entry leads: "bob" at 1 and
        // "Bob" at 4 come out as 4, 1.
        return c != 0 ? c < 0 : a > b;
    });
    return order;
}

CAddressBook& CAddressBook::Instance() {
    static CAddressBook book;
    return book;
}

void CAddressBook::IndexAppended() const {
    if (m_indexed == m_contacts.size())
        return;
    m_byNumber.Reserve(m_contacts.size());
    // m_indexed is the number of leading contacts already in the index. With 3 of 5 indexed,
    // positions 3 and 4 are added.
    for (; m_indexed < m_contacts.size(); ++m_indexed)
        m_byNumber.Insert(m_contacts[m_indexed].number, int(m_indexed));
}

bool CAddressBook::FindContactByNumber(const QString& text, CContact* contact) const {
    std::lock_guard<std::mutex> guard(m_lock);
    IndexAppended();
    // The positions come in list order, so the first of equal names wins.
    const CContact* best = nullptr;
    for (int i : m_byNumber.Find(text)) {
        const CContact& c = m_contacts[i];
        if (!best || CompareNoCase(c.name, best->name) < 0)
            best = &c;
    }
    if (best && contact)
        *contact = *best;
    return best != nullptr;
}

bool CAddressBook::FindContactByName(const QString& text, CContact* contact) const {
    // Contacts takes the lock itself, so holding it here would deadlock. The search runs on a
    // snapshot, and the first match in list order wins.
    const QList<CContact> contacts = Contacts();
    for (const CContact& c : contacts) {
        if (CompareNoCase(c.name, text) == 0) {
            if (contact)
                *contact = c;
            return true;
        }
    }
    return false;
}

void CAddressBook::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_contacts.clear();
    m_byNumber.Clear();
    // Must return to 0 together with the list, or contacts added later would be taken as already
    // indexed.
    m_indexed = 0;
    m_loaded = false;
}

void CAddressBook::Add(const CContact& contact) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_contacts.append(contact);
}

void CAddressBook::AddContacts(const QList<CContact>& contacts) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_contacts.isEmpty())
        m_contacts = contacts; // shared, not copied
    else
        m_contacts.append(contacts);
}

bool CAddressBook::Remove(const QString& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (qsizetype i = 0; i < m_contacts.size(); ++i) {
        if (m_contacts[i].name == name) {
            // The index is completed first, so that it covers position i and m_indexed equals the
            // list size. The entry is erased while the contact's number can still be read, and the
            // count drops with the list: removing one of 4 contacts leaves both at 3.
            IndexAppended();
            m_byNumber.Erase(m_contacts[i].number, int(i));
            m_byNumber.CloseGap(int(i));
            m_contacts.removeAt(i);
            --m_indexed;
            return true;
        }
    }
    return false;
}

bool CAddressBook::Replace(const QString& oldName, const CContact& contact) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (qsizetype i = 0; i < m_contacts.size(); ++i) {
        CContact& c = m_contacts[i];
        if (c.name == oldName) {
            IndexAppended();
            // The old number is needed to find the entry, so this comes before the contact is
            // overwritten. The position stays the same, so there is no gap to close.
            m_byNumber.Erase(c.number, int(i));
            m_byNumber.Insert(contact.number, int(i));
            c = contact;
            return true;
        }
    }
    return false;
}

void CAddressBook::MarkLoaded() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Indexes the loaded contacts now, which spares the first number lookup that work.
    IndexAppended();
    m_loaded = true;
}

void CAddressBook::SetError(const QString& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_errorText = text;
}

QList<CContact> CAddressBook::Contacts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // QList shares its data until one side changes, so this is a cheap snapshot that later edits
    // to the book do not alter.
    return m_contacts;
}

int CAddressBook::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_contacts.size());
}

QString CAddressBook::ErrorText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errorText;
}
