#pragma once
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <functional>

#include "data/ContactMatcher.h"

class CAddressBook;
class QLineEdit;

// Completion of the recipients entry from the downloaded address book: the
// fragment typed since the last "," or ";" is matched against the contacts
// and the matches are offered in a list under the entry. Up and Down choose,
// Enter, Tab or a click take the contact, Escape closes the list.
class CRecipientsCompleter : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the characters [start, end) of the text may be replaced (no name inside).
        std::function<bool(int start, int end)> canReplace;
        // Replaces [start, end) with the contact.
        std::function<void(int start, int end, const CContact& contact)> insert;
    };
    static constexpr int kMaxRows = 6;

    CRecipientsCompleter(QLineEdit* edit, CAddressBook* book, Hooks hooks);
    ~CRecipientsCompleter() override;

    // Matches the fragment before the caret again; opens, fills or closes the list.
    void Refresh();
    bool IsOpen() const;
    QListWidget* Popup() const { return m_popup.data(); }
    // The contacts offered now, best first.
    QList<CContact> Offered() const;
    int CurrentRow() const;
    // Takes the contact of a row; false when there is none.
    bool Accept(int row);
    void Close();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Place();

    QLineEdit* m_edit;
    CAddressBook* m_book;
    Hooks m_hooks;
    CContactMatcher m_matcher;
    QPointer<QListWidget> m_popup;
    QList<int> m_offered;
    int m_start = 0;
    int m_end = 0;
};
