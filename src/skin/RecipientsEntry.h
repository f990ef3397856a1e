#pragma once
#include <QList>
#include <QString>
#include <memory>

#include "data/Recipient.h"
#include "data/RecipientTokens.h"
#include "skin/PhoneArea.h"

class CAddressBook;
class CRecipientsCompleter;
struct CContact;

// The "Recipients" text area: numbers and names separated by "," or ";".
// Names placed by ShowRecipients stand as name tokens that are edited only
// as a whole and remember the number and kind behind them.
class CRecipientsEntry : public CPhoneArea {
public:
    using Token = CRecipientTokens::Token;
    using OverlapTest = CRecipientTokens::OverlapTest;
    static constexpr OverlapTest TEST_RANGE = CRecipientTokens::TEST_RANGE;
    static constexpr OverlapTest TEST_FORWARD = CRecipientTokens::TEST_FORWARD;
    static constexpr OverlapTest TEST_BACKWARD = CRecipientTokens::TEST_BACKWARD;

    explicit CRecipientsEntry(const CAreaDefinition& definition, CAddressBook* book = nullptr);
    ~CRecipientsEntry() override;

    void Create(QWidget* parent) override;
    // The completion from the address book (none before the window exists).
    CRecipientsCompleter* Completer() const { return m_completer.get(); }
    // Replaces the characters [start, end) with the contact as a name token,
    // as a pick from the address book does, followed by "; " unless a
    // separator follows already.
    void InsertNameToken(int start, int end, const CContact& contact);

    // The phone window's recipients list, which ShowRecipients displays (not owned).
    void SetList(CRecipientList* list) { m_list = list; }
    CRecipientList* List() const { return m_list; }

    // Empties list and fills it from the text and the tokens; the number of recipients.
    int ParseRecipients(CRecipientList& list);
    // Rebuilds the text and the tokens from the list.
    void ShowRecipients();

    const QList<Token>& Tokens() const { return m_tokens.Tokens(); }

    // The clipboard commands with the token rules.
    void Cut();
    void Copy();
    void Paste();
    void Clear();

    bool OnKeyPress(QKeyEvent* e) override;
    void OnTextChanged() override;
    void Set(const CPartStateRecord& record) override;

    // Whether the token [s, e) is touched by the selection [a, b) under the test.
    static bool Touches(int s, int e, int a, int b, OverlapTest test) {
        return CRecipientTokens::Touches(s, e, a, b, test);
    }

private:
    // Reads the selection; absorbs the tokens the edit touches. Returns how many were touched.
    int AbsorbTouched(OverlapTest test, bool absorb = true);
    void Shift(int delta);
    // Replaces the selection [m_selectionStart, m_selectionEnd) by text, caret after it.
    void ReplaceSelection(const QString& text);
    void SelectRange(int start, int end);

    CAddressBook* m_book;
    CRecipientList* m_list = nullptr;
    CRecipientTokens m_tokens;
    std::unique_ptr<CRecipientsCompleter> m_completer;
};
