/*
 * Keeps the name tokens of the recipients entry in step with its text while the user types,
 * deletes, pastes or picks a contact. An edit first reads the selection into m_selectionStart and
 * m_selectionEnd, then absorbs the names it touches, shifts the tokens behind it, and only then
 * changes the text. The clipboard commands and InsertNameToken write the text themselves, while
 * OnKeyPress prepares the tokens and leaves the change to the line edit. Parsing and showing
 * convert between this state and a recipient list.
 */
#include "skin/RecipientsEntry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/DebugLog.h"
#include "data/AddressBook.h"
#include "skin/RecipientsCompleter.h"

CRecipientsEntry::CRecipientsEntry(const CAreaDefinition& definition, CAddressBook* book)
    : CPhoneArea(definition), m_book(book ? book : &CAddressBook::Instance()) {}

// Defined here, where CRecipientsCompleter is a complete type, as the unique_ptr needs to delete
// it.
CRecipientsEntry::~CRecipientsEntry() = default;

void CRecipientsEntry::Create(QWidget* parent) {
    CPhoneArea::Create(parent);
    QLineEdit* edit = LineEdit();
    // A repeated call keeps the completer that exists already.
    if (!edit || m_completer)
        return;
    CRecipientsCompleter::Hooks hooks;
    hooks.canReplace = [this](int start, int end) { return m_tokens.CanReplace(start, end); };
    hooks.insert = [this](int start, int end, const CContact& contact) { InsertNameToken(start, end, contact); };
    m_completer = std::make_unique<CRecipientsCompleter>(edit, m_book, std::move(hooks));
}

void CRecipientsEntry::InsertNameToken(int start, int end, const CContact& contact) {
    QLineEdit* e = LineEdit();
    if (!e || contact.name.isEmpty())
        return;
    const QString text = e->text();
    start = qBound(0, start, int(text.size()));
    end = qBound(start, end, int(text.size()));
    const QString after = text.mid(end).trimmed();
    const QString inserted =
        contact.name + (after.startsWith(u',') || after.startsWith(u';') ? QString() : QStringLiteral("; "));
    m_selectionStart = start;
    m_selectionEnd = end;
    // Picking "Anna" for "An" at [0, 2) inserts "Anna; ", so later tokens move by 6 - 2 = 4. The
    // token itself covers only the 4 characters of the name, not the separator.
    Shift(int(inserted.size()) - (end - start));
    m_tokens.Insert(Token{start, int(contact.name.size()), contact.number, RECIPIENT_PICKED, contact.name});
    // Without this, ParseRecipients would take the text for the initial one and return no
    // recipients.
    m_placeholderCleared = true;
    ReplaceSelection(inserted);
}

// ---------------------------------------------------------------- parsing

int CRecipientsEntry::ParseRecipients(CRecipientList& list) {
    list.clear();
    // The initial text still standing in the entry is a prompt, not a recipient.
    if (!m_initialText.isEmpty() && !m_placeholderCleared)
        return 0;
    return m_tokens.Parse(GetText(), *m_book, list);
}

void CRecipientsEntry::ShowRecipients() {
    // Done before the window check, so the tokens follow the list even when there is no window to
    // show the text.
    const QString text = m_tokens.Show(m_list ? *m_list : CRecipientList());
    if (!m_window)
        return;
    if (text.isEmpty()) {
        SetText(m_initialText);
        return;
    }
    m_placeholderCleared = true;
    SetText(text);
}

// ---------------------------------------------------------------- token rules

int CRecipientsEntry::AbsorbTouched(OverlapTest test, bool absorb) {
    SaveSelection();
    // A mere test: the tokens and the selection in the entry stay as they are, so the caller can
    // still refuse the edit.
    if (!absorb)
        return m_tokens.FindTouched(m_selectionStart, m_selectionEnd, test, nullptr);
    const int count = m_tokens.Absorb(&m_selectionStart, &m_selectionEnd, test);
    // The range may now take in whole names; selecting it in the entry makes an edit done by the
    // line edit itself remove them whole.
    if (count)
        SelectRange(m_selectionStart, m_selectionEnd);
    return count;
}

// Must run while m_selectionEnd still refers to the old text, thus before the replacement; delta
// is the new length minus the old.
void CRecipientsEntry::Shift(int delta) { m_tokens.Shift(m_selectionEnd, delta); }

void CRecipientsEntry::SelectRange(int start, int end) {
    if (QLineEdit* e = LineEdit()) {
        // The caret goes to the end of the range, which scrolls it into view.
        e->setSelection(start, end - start);
    }
}

void CRecipientsEntry::ReplaceSelection(const QString& text) {
    QLineEdit* e = LineEdit();
    if (!e)
        return;
    QString t = e->text();
    t = t.left(m_selectionStart) + text + t.mid(m_selectionEnd);
    e->setText(t);
    // setText leaves the caret at the end of the whole text, so it is put back behind the inserted
    // part.
    e->setCursorPosition(m_selectionStart + int(text.size()));
}

void CRecipientsEntry::OnTextChanged() {
    // Edits that went around the rules (undo, word deletion) leave names that
    // no longer match their text; those become plain text.
    m_tokens.DropStale(GetText());
}

void CRecipientsEntry::Set(const CPartStateRecord& record) {
    CPhoneArea::Set(record);
    m_tokens.DropStale(GetText());
}

// ---------------------------------------------------------------- clipboard

void CRecipientsEntry::Cut() {
    QLineEdit* e = LineEdit();
    if (!e)
        return;
    AbsorbTouched(TEST_RANGE);
    const int length = m_selectionEnd - m_selectionStart;
    if (length <= 0)
        return;
    Shift(-length);
    // Read before ReplaceSelection takes the characters out of the entry.
    QGuiApplication::clipboard()->setText(e->text().mid(m_selectionStart, length));
    ReplaceSelection(QString());
}

void CRecipientsEntry::Clear() {
    if (!LineEdit())
        return;
    AbsorbTouched(TEST_RANGE);
    const int length = m_selectionEnd - m_selectionStart;
    if (length <= 0)
        return;
    Shift(-length);
    ReplaceSelection(QString());
}

void CRecipientsEntry::Copy() {
    QLineEdit* e = LineEdit();
    if (!e)
        return;
    // Copying part of a name copies the whole name; the name stays a name,
    // since the text does not change.
    AbsorbTouched(TEST_RANGE, false);
    // Only the selection grows to whole names here; absorbing them would turn them into plain text
    // although nothing is edited.
    m_tokens.Widen(&m_selectionStart, &m_selectionEnd);
    SelectRange(m_selectionStart, m_selectionEnd);
    if (m_selectionEnd > m_selectionStart)
        QGuiApplication::clipboard()->setText(e->text().mid(m_selectionStart, m_selectionEnd - m_selectionStart));
}

void CRecipientsEntry::Paste() {
    if (!LineEdit())
        return;
    QString text = QGuiApplication::clipboard()->text();
    // One rejected character cancels the whole paste before the text or the tokens are touched.
    for (QChar ch : text) {
        if (Reject(ch))
            return;
    }
    // A one-line entry holds no line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    ClearInitialText();
    const int touched = AbsorbTouched(TEST_RANGE, false);
    // An empty selection that touches a name means the caret is inside it, and nothing may be
    // inserted there.
    if (touched && m_selectionStart == m_selectionEnd)
        return;
    if (touched)
        AbsorbTouched(TEST_RANGE);
    // Computed after absorbing, which may have widened the selection: 3 characters pasted over 5
    // shift the later tokens by -2.
    Shift(int(text.size()) - (m_selectionEnd - m_selectionStart));
    ReplaceSelection(text);
}

// ---------------------------------------------------------------- keyboard

bool CRecipientsEntry::OnKeyPress(QKeyEvent* e) {
    // True means the key is used up; false lets the line edit carry out the edit, for which the
    // tokens are adjusted here beforehand.
    if (CPhoneArea::OnKeyPress(e))
        return true;
    if (e->matches(QKeySequence::Cut)) {
        Cut();
        return true;
    }
    if (e->matches(QKeySequence::Copy)) {
        Copy();
        return true;
    }
    if (e->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (key == Qt::Key_Delete) {
        if (mods & Qt::ControlModifier)
            return true;
        if (mods & Qt::ShiftModifier)
            return false;
        AbsorbTouched(TEST_FORWARD);
        // Without a selection Delete takes one character, hence at least 1; with an absorbed name
        // it is the name's full length.
        Shift(-qMax(m_selectionEnd - m_selectionStart, 1));
        return false;
    }
    if (key == Qt::Key_Backspace) {
        const int touched = AbsorbTouched(TEST_BACKWARD);
        // Backspace at the very start with nothing selected removes nothing, so the tokens must
        // not move.
        if (touched || m_selectionStart > 0 || m_selectionStart < m_selectionEnd)
            Shift(-qMax(m_selectionEnd - m_selectionStart, 1));
        return false;
    }
    const QString text = e->text();
    // Keys that enter no printable text leave the tokens alone.
    if (text.isEmpty() || text[0].unicode() < 32 || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const int touched = AbsorbTouched(TEST_RANGE, false);
    // Typing inside a name is swallowed, since names are edited only as a whole.
    if (touched && m_selectionStart == m_selectionEnd) {
        QTRACE(" (ignore)\n");
        return true;
    }
    if (touched)
        AbsorbTouched(TEST_RANGE);
    Shift(int(text.size()) - (m_selectionEnd - m_selectionStart));
    return false;
}
