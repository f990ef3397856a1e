#include "data/RecipientTokens.h"

#include <QRegularExpression>

#include "data/AddressBook.h"

bool CRecipientTokens::Touches(int s, int e, int a, int b, OverlapTest test) {
    switch (test) {
    case TEST_RANGE: return (a <= s && s < b) || (s < a && a < e);
    case TEST_FORWARD: return s <= a && a < e;
    case TEST_BACKWARD: return s < a && a <= e;
    }
    return false;
}

int CRecipientTokens::Parse(const QString& text, const CAddressBook& book, CRecipientList& list) const {
    list.clear();
    int pos = 0;
    for (const Token& token : m_tokens) {
        if (pos < token.start)
            ParseSegment(text.mid(pos, token.start - pos), book, list);
        // The number comes from the token and not from the book, so the name is not looked up
        // again. AddRecipient may drop it as a duplicate, which is why the result counts the list
        // and not the pieces.
        AddRecipient(list, CRecipient(token.kind, token.number, text.mid(token.start, token.length)));
        pos = token.End();
    }
    if (pos < text.size())
        ParseSegment(text.mid(pos), book, list);
    return int(list.size());
}

void CRecipientTokens::ParseSegment(const QString& segment, const CAddressBook& book, CRecipientList& list) {
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& raw : segment.split(separators, Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        // The "; " between two tokens arrives here as a segment of its own and leaves a single
        // blank, which is no recipient.
        if (piece.isEmpty())
            continue;
        CContact contact;
        if (book.FindContactByNumber(piece, &contact) || book.FindContactByName(piece, &contact))
            AddRecipient(list, CRecipient(RECIPIENT_TYPED, contact));
        else
            AddRecipient(list, CRecipient(RECIPIENT_TYPED, piece));
    }
}

QString CRecipientTokens::Show(const CRecipientList& list) {
    m_tokens.clear();
    QString text;
    for (const CRecipient& r : list) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        if (r.name.isEmpty()) {
            text += r.number;
            continue;
        }
        // The start is taken before the name is appended: after "123; " a name begins at 5.
        // Recipients without a name get no token, so a later Parse looks them up again and marks
        // them as typed.
        m_tokens.append(Token{int(text.size()), int(r.name.size()), r.number, r.kind, r.name});
        text += r.name;
    }
    return text;
}

int CRecipientTokens::FindTouched(int start, int end, OverlapTest test, int* first) const {
    if (start < end)
        test = TEST_RANGE;
    int from = -1, last = -1;
    for (int i = 0; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens[i];
        if (Touches(t.start, t.End(), start, end, test)) {
            if (from < 0)
                from = i;
            last = i;
        } else if (from >= 0) {
            // Tokens are in order, so the touched ones are neighbours and the first miss after
            // them ends the run.
            break;
        }
    }
    if (first)
        *first = from;
    return from < 0 ? 0 : last - from + 1;
}

// With tokens [0, 4) and [6, 9), the selection [2, 7) grows to [0, 9) and both go. Later tokens
// keep their positions until Shift is called.
int CRecipientTokens::Absorb(int* start, int* end, OverlapTest test) {
    int first = -1;
    const int count = FindTouched(*start, *end, test, &first);
    if (!count)
        return 0;
    *start = qMin(*start, m_tokens[first].start);
    *end = qMax(*end, m_tokens[first + count - 1].End());
    m_tokens.erase(m_tokens.begin() + first, m_tokens.begin() + first + count);
    return count;
}

void CRecipientTokens::Widen(int* start, int* end) const {
    for (const Token& t : m_tokens) {
        if (!Touches(t.start, t.End(), *start, *end, TEST_RANGE))
            continue;
        *start = qMin(*start, t.start);
        *end = qMax(*end, t.End());
    }
}

// With selectionEnd 8 and delta -2, a token at 8 moves to 6 and one at 4 stays. Going from the
// back, the first token before selectionEnd ends the work.
void CRecipientTokens::Shift(int selectionEnd, int delta) {
    for (int i = int(m_tokens.size()) - 1; i >= 0; --i) {
        if (m_tokens[i].start < selectionEnd)
            break;
        m_tokens[i].start += delta;
    }
}

void CRecipientTokens::DropStale(const QString& text) {
    // Backwards, so that a removal does not move the tokens still to be checked.
    for (int i = int(m_tokens.size()) - 1; i >= 0; --i) {
        const Token& t = m_tokens[i];
        if (t.start < 0 || t.End() > text.size() || text.mid(t.start, t.length) != t.name)
            m_tokens.removeAt(i);
    }
}

// Beside a token [5, 9), a caret at 5 or 9 is allowed, one at 6 is not.
bool CRecipientTokens::CanReplace(int start, int end) const {
    for (const Token& t : m_tokens) {
        if (Touches(t.start, t.End(), start, end, TEST_RANGE) || (start == end && t.start < start && start < t.End()))
            return false;
    }
    return true;
}

void CRecipientTokens::Insert(const Token& token) {
    qsizetype at = 0;
    // Keeps the ascending order that Parse, FindTouched and Shift depend on.
    while (at < m_tokens.size() && m_tokens[at].start < token.start)
        ++at;
    m_tokens.insert(at, token);
}
