/*
 * Keeps a one-line recipients field in which picked names act as single units inside otherwise
 * plain text. m_tokens holds each name's place and number, sorted by start, and Shift and
 * AbsorbTouched rely on that order. An edit saves the selection, widens it over the names it
 * touches, moves the later tokens and only then changes the text, so DropStaleTokens finds the
 * names where the tokens say. Parsing walks the same tokens and looks up just the text between
 * them.
 */
#include "data/RecipientsEntry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "core/DebugLog.h"
#include "data/AddressBook.h"
#include "skin/RecipientsCompleter.h"

// A null book falls back to the shared one, so ParseSegment can use m_book without a check.
CRecipientsEntry::CRecipientsEntry(const CAreaDefinition& definition, CAddressBook* book)
    : CPhoneArea(definition), m_book(book ? book : &CAddressBook::Instance()) {}

CRecipientsEntry::~CRecipientsEntry() = default;

void CRecipientsEntry::Create(QWidget* parent) {
    CPhoneArea::Create(parent);
    QLineEdit* edit = LineEdit();
    // A second call keeps the completer already made.
    if (!edit || m_completer)
        return;
    CRecipientsCompleter::Hooks hooks;
    // A completion may not overwrite any part of a name: with a name at 5 to 10, a caret at 7 is
    // refused, while one at 5 or 10 is allowed.
    hooks.canReplace = [this](int start, int end) {
        for (const Token& t : m_tokens) {
            if (Touches(t.start, t.End(), start, end, TEST_RANGE) || (start == end && t.start < start && start < t.End()))
                return false;
        }
        return true;
    };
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
    // The separator is added unless one already follows: completing "Al" with Alice gives "Alice;
    // ", 7 characters for 2, so later tokens move by 5.
    const QString inserted = contact.name + (after.startsWith(u',') || after.startsWith(u';') ? QString() : QStringLiteral("; "));
    m_selectionStart = start;
    m_selectionEnd = end;
    Shift(int(inserted.size()) - (end - start));
    // The new token goes in after Shift, which would otherwise move it too when start equals end,
    // and at the place that keeps m_tokens sorted.
    qsizetype at = 0;
    while (at < m_tokens.size() && m_tokens[at].start < start)
        ++at;
    m_tokens.insert(at, Token{start, int(contact.name.size()), contact.number, RECIPIENT_PICKED, contact.name});
    m_placeholderCleared = true;
    ReplaceSelection(inserted);
}

// ---------------------------------------------------------------- parsing

int CRecipientsEntry::ParseRecipients(CRecipientList& list) {
    list.clear();
    if (!m_initialText.isEmpty() && !m_placeholderCleared)
        return 0;
    const QString text = GetText();
    int pos = 0;
    for (const Token& token : m_tokens) {
        if (pos < token.start)
            ParseSegment(text.mid(pos, token.start - pos), list);
        // A token's text never reaches ParseSegment, so a picked name holding a comma stays whole
        // and goes with the number stored for it, without a new look-up.
        AddRecipient(list, CRecipient(token.kind, token.number, text.mid(token.start, token.length)));
        pos = token.End();
    }
    if (pos < text.size())
        ParseSegment(text.mid(pos), list);
    return int(list.size());
}

void CRecipientsEntry::ParseSegment(const QString& segment, CRecipientList& list) {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& raw : segment.split(separators, Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        CContact contact;
        // The number is tried before the name; a piece found by neither is kept as typed.
        if (m_book->FindContactByNumber(piece, &contact) || m_book->FindContactByName(piece, &contact))
            AddRecipient(list, CRecipient(RECIPIENT_TYPED, contact));
        else
            AddRecipient(list, CRecipient(RECIPIENT_TYPED, piece));
    }
}

void CRecipientsEntry::ShowRecipients() {
    m_tokens.clear();
    QString text;
    if (m_list) {
        for (const CRecipient& r : *m_list) {
            if (!text.isEmpty())
                text += QStringLiteral("; ");
            if (r.name.isEmpty()) {
                text += r.number;
                continue;
            }
            // The text's size before the name is added is the token's start: after the number 123
            // and the separator, Bob starts at 5.
            m_tokens.append(Token{int(text.size()), int(r.name.size()), r.number, r.kind, r.name});
            text += r.name;
        }
    }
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

bool CRecipientsEntry::Touches(int s, int e, int a, int b, OverlapTest test) {
    // The name runs from s up to but not including e, the selection from a up to b. For a name at
    // 5 to 10, a caret touches it at 6 to 9 in the range test, at 5 to 9 before a Delete and at 6
    // to 10 before a Backspace.
    switch (test) {
    case TEST_RANGE:
        return (a <= s && s < b) || (s < a && a < e);
    case TEST_FORWARD:
        return s <= a && a < e;
    case TEST_BACKWARD:
        return s < a && a <= e;
    }
    return false;
}

// Returns the number of names touched. Without absorb the tokens and the visible selection stay as
// they are, and callers use the saved selection.
int CRecipientsEntry::AbsorbTouched(OverlapTest test, bool absorb) {
    SaveSelection();
    // With a selection, Delete and Backspace both remove just that, so the direction no longer
    // matters.
    if (m_selectionStart < m_selectionEnd)
        test = TEST_RANGE;
    int first = -1, last = -1;
    for (int i = 0; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens[i];
        if (Touches(t.start, t.End(), m_selectionStart, m_selectionEnd, test)) {
            if (first < 0)
                first = i;
            last = i;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0 || !absorb)
        return first < 0 ? 0 : last - first + 1;
    // A selection from 3 to 8 over a name at 0 to 5 becomes 0 to 8; the name's token then goes, as
    // its text is about to be replaced.
    m_selectionStart = qMin(m_selectionStart, m_tokens[first].start);
    m_selectionEnd = qMax(m_selectionEnd, m_tokens[last].End());
    SelectRange(m_selectionStart, m_selectionEnd);
    m_tokens.erase(m_tokens.begin() + first, m_tokens.begin() + last + 1);
    return last - first + 1;
}

// Must run while m_selectionEnd is still an offset in the old text. Replacing 3 to 5 by one
// character gives a delta of -1: a token at 5 moves to 4, one at 0 stays, and the sorted order
// lets the walk stop there.
void CRecipientsEntry::Shift(int delta) {
    for (int i = int(m_tokens.size()) - 1; i >= 0; --i) {
        if (m_tokens[i].start < m_selectionEnd)
            break;
        m_tokens[i].start += delta;
    }
}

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
    e->setCursorPosition(m_selectionStart + int(text.size()));
}

void CRecipientsEntry::DropStaleTokens() {
    const QString text = GetText();
    // Walks backwards so that a removal doesn't shift the indexes still to be visited.
    for (int i = int(m_tokens.size()) - 1; i >= 0; --i) {
        const Token& t = m_tokens[i];
        if (t.start < 0 || t.End() > text.size() || text.mid(t.start, t.length) != t.name)
            m_tokens.removeAt(i);
    }
}

void CRecipientsEntry::OnTextChanged() {
    // Edits that went around the rules (undo, word deletion) leave names that
    // no longer match their text; those become plain text.
    DropStaleTokens();
}

void CRecipientsEntry::Set(const CPartStateRecord& record) {
    CPhoneArea::Set(record);
    DropStaleTokens();
}

// ---------------------------------------------------------------- clipboard

void CRecipientsEntry::Cut() {
    QLineEdit* e = LineEdit();
    if (!e)
        return;
    // A caret strictly inside a name widens to the whole name, so Cut takes the name even without
    // a selection.
    AbsorbTouched(TEST_RANGE);
    const int length = m_selectionEnd - m_selectionStart;
    if (length <= 0)
        return;
    Shift(-length);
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
    for (const Token& t : m_tokens) {
        if (!Touches(t.start, t.End(), m_selectionStart, m_selectionEnd, TEST_RANGE))
            continue;
        m_selectionStart = qMin(m_selectionStart, t.start);
        m_selectionEnd = qMax(m_selectionEnd, t.End());
    }
    SelectRange(m_selectionStart, m_selectionEnd);
    if (m_selectionEnd > m_selectionStart)
        QGuiApplication::clipboard()->setText(e->text().mid(m_selectionStart, m_selectionEnd - m_selectionStart));
}

void CRecipientsEntry::Paste() {
    if (!LineEdit())
        return;
    QString text = QGuiApplication::clipboard()->text();
    // One refused character cancels the whole paste, before the placeholder or any name is
    // touched.
    for (QChar ch : text) {
        if (Reject(ch))
            return;
    }
    // A one-line entry holds no line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    // Comes before the selection is read, since removing the placeholder would change the offsets.
    ClearInitialText();
    // The first call only counts: a caret inside a name refuses the paste and must leave the
    // tokens alone, while a selection touching names replaces them whole.
    const int touched = AbsorbTouched(TEST_RANGE, false);
    if (touched && m_selectionStart == m_selectionEnd)
        return;
    if (touched)
        AbsorbTouched(TEST_RANGE);
    Shift(int(text.size()) - (m_selectionEnd - m_selectionStart));
    ReplaceSelection(text);
}

// ---------------------------------------------------------------- keyboard

bool CRecipientsEntry::OnKeyPress(QKeyEvent* e) {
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
        // Ctrl+Delete is swallowed, since it would remove a word without regard to names.
        if (mods & Qt::ControlModifier)
            return true;
        if (mods & Qt::ShiftModifier)
            return false;
        AbsorbTouched(TEST_FORWARD);
        // The edit deletes the text itself after false is returned, so the tokens move ahead of
        // it: by the selection's length, or by 1 for a bare caret.
        Shift(-qMax(m_selectionEnd - m_selectionStart, 1));
        return false;
    }
    if (key == Qt::Key_Backspace) {
        const int touched = AbsorbTouched(TEST_BACKWARD);
        // At the very start with nothing selected Backspace removes nothing, so the tokens must
        // stay.
        if (touched || m_selectionStart > 0 || m_selectionStart < m_selectionEnd)
            Shift(-qMax(m_selectionEnd - m_selectionStart, 1));
        return false;
    }
    const QString text = e->text();
    if (text.isEmpty() || text[0].unicode() < 32 || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const int touched = AbsorbTouched(TEST_RANGE, false);
    if (touched && m_selectionStart == m_selectionEnd) {
        QTRACE(" (ignore)\n");
        return true;
    }
    if (touched)
        AbsorbTouched(TEST_RANGE);
    Shift(int(text.size()) - (m_selectionEnd - m_selectionStart));
    return false;
}
