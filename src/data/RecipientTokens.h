#pragma once
#include <QList>
#include <QString>

#include "data/Recipient.h"

class CAddressBook;

// The name tokens of a recipients text: numbers and names separated by ","
// or ";". A name token is edited only as a whole and remembers the number and
// kind behind it. The rules here know nothing of the widget that shows the text.
class CRecipientTokens {
public:
    struct Token {
        int start = 0;
        int length = 0;
        QString number;
        int kind = RECIPIENT_TYPED;
        QString name; // the text the token covers, to notice edits that went around the rules
        int End() const { return start + length; }
    };
    enum OverlapTest { TEST_RANGE, TEST_FORWARD, TEST_BACKWARD };

    // Whether the token [s, e) is touched by the selection [a, b) under the test.
    static bool Touches(int s, int e, int a, int b, OverlapTest test);

    const QList<Token>& Tokens() const { return m_tokens; }
    void Clear() { m_tokens.clear(); }

    // Empties list and fills it from text and the tokens: a token is its own
    // recipient, the text between tokens is looked up in the book by number,
    // then by name, else taken as typed. Returns the number of recipients.
    int Parse(const QString& text, const CAddressBook& book, CRecipientList& list) const;
    // Rebuilds the tokens from the list and returns the text that shows it
    // (recipients joined by "; ", names as tokens).
    QString Show(const CRecipientList& list);

    // The run of tokens that [start, end) touches under the test (a non-empty
    // selection always uses TEST_RANGE): first index and count, count 0 for none.
    int FindTouched(int start, int end, OverlapTest test, int* first) const;
    // Widens [*start, *end) over the tokens it touches and removes them;
    // returns how many were removed.
    int Absorb(int* start, int* end, OverlapTest test);
    // Widens [*start, *end) over the tokens it touches, keeping them.
    void Widen(int* start, int* end) const;
    // Moves every token at or after selectionEnd by delta.
    void Shift(int selectionEnd, int delta);
    // Drops the tokens that no longer match text (edits that went around the rules).
    void DropStale(const QString& text);
    // Whether [start, end) may be replaced: it touches no token and, when
    // empty, does not stand inside one.
    bool CanReplace(int start, int end) const;
    // Adds a token in its place by position (the caller has made room with Shift).
    void Insert(const Token& token);

private:
    static void ParseSegment(const QString& segment, const CAddressBook& book, CRecipientList& list);

    QList<Token> m_tokens;
};
