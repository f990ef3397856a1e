#pragma once
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

#include "data/Contact.h"
#include "data/NumberIndex.h"

// The local copy of the account's address book. One instance for the program
// (Instance()); the download appends on the exchange's thread while the
// user-interface thread reads, so every access takes the lock. Look-ups by
// number go through an index of the numbers, which takes in appended contacts
// when the book is marked loaded or at the next look-up, and follows every
// removal and replacement at once.
class CAddressBook {
public:
    CAddressBook() = default;
    CAddressBook(const CAddressBook&) = delete;
    CAddressBook& operator=(const CAddressBook&) = delete;

    static CAddressBook& Instance();

    // Names compared without regard to case (ASCII letters fold, other characters by code):
    // negative, zero or positive.
    static int CompareNames(const QString& a, const QString& b);
    // The positions of contacts in the order of a list that takes them one by one, each
    // before the first row whose name compares greater or equal (so among names equal
    // without regard to case the later contact comes first).
    static std::vector<int> ListOrder(const QList<CContact>& contacts);

    // Among the contacts with SameNumber, the one whose name is lowest without
    // regard to case (earlier first on a tie). Copies it into *contact.
    bool FindContactByNumber(const QString& text, CContact* contact) const;
    // The first contact whose name equals text without regard to case.
    bool FindContactByName(const QString& text, CContact* contact) const;

    // Empties the contacts and clears the loaded flag; the error text stays.
    void Clear();
    // Appends (any thread).
    void Add(const CContact& contact);
    void AddContacts(const QList<CContact>& contacts);
    // Removes the first contact with this name (exact text); false when none.
    bool Remove(const QString& name);
    // Replaces the first contact named oldName; false when none.
    bool Replace(const QString& oldName, const CContact& contact);
    void MarkLoaded();
    void SetError(const QString& text);

    // A snapshot of the contacts in order (cheap: implicitly shared).
    QList<CContact> Contacts() const;
    int Count() const;
    bool IsLoaded() const { return m_loaded.load(); }
    QString ErrorText() const;

private:
    // Indexes the contacts appended since the last call (lock held).
    void IndexAppended() const;

    mutable std::mutex m_lock;
    QList<CContact> m_contacts;
    mutable CNumberIndex m_byNumber;
    mutable qsizetype m_indexed = 0; // m_contacts[0, m_indexed) are in m_byNumber
    std::atomic<bool> m_loaded{false};
    QString m_errorText;
};
