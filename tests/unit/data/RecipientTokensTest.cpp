// The recipients text's token rules, without any widget.
#include <gtest/gtest.h>

#include "data/AddressBook.h"
#include "data/RecipientTokens.h"
#include "support/QtPrinters.h"

namespace {
CRecipientList List(std::initializer_list<CRecipient> items) { return CRecipientList(items); }
} // namespace

TEST(RecipientTokens, TouchesByTest) {
    using T = CRecipientTokens;
    struct Case {
        int s, e, a, b;
        T::OverlapTest test;
        bool touches;
    } cases[] = {
        {5, 9, 5, 5, T::TEST_FORWARD, true}, // caret before the token, Delete
        {5, 9, 9, 9, T::TEST_FORWARD, false}, // caret after it
        {5, 9, 9, 9, T::TEST_BACKWARD, true}, // caret after it, Backspace
        {5, 9, 5, 5, T::TEST_BACKWARD, false}, // caret before it
        {5, 9, 0, 6, T::TEST_RANGE, true}, // selection over its start
        {5, 9, 8, 12, T::TEST_RANGE, true}, // selection over its end
        {5, 9, 9, 12, T::TEST_RANGE, false}, // selection right after it
        {5, 9, 0, 5, T::TEST_RANGE, false}, // selection right before it
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::Touches(c.s, c.e, c.a, c.b, c.test), c.touches) << c.s << "," << c.e << " / " << c.a << "," << c.b;
}

TEST(RecipientTokens, ShowThenParseKeepsNamesAndLooksUpTypedText) {
    CAddressBook book;
    book.Add(CContact{"0412000111", "Ann"});
    CRecipientTokens tokens;
    const QString text = tokens.Show(
        List({CRecipient(RECIPIENT_PICKED, "0412000222", "Bob"), CRecipient(RECIPIENT_RECENT, "0412000333")}));
    EXPECT_EQ(text, "Bob; 0412000333");
    ASSERT_EQ(tokens.Tokens().size(), 1);
    EXPECT_EQ(tokens.Tokens()[0].start, 0);
    EXPECT_EQ(tokens.Tokens()[0].length, 3);

    // Typed after the shown text: a contact's name, a number and a duplicate of the token.
    CRecipientList list;
    EXPECT_EQ(tokens.Parse(text + "; ann, 0412 000 444; 0412000222", book, list), 4);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "Bob");
    EXPECT_EQ(list[0].kind, RECIPIENT_PICKED);
    EXPECT_EQ(list[1].number, "0412000333");
    EXPECT_EQ(list[2].name, "Ann");
    EXPECT_EQ(list[2].number, "0412000111");
    EXPECT_EQ(list[3].number, "0412 000 444");
}

TEST(RecipientTokens, AbsorbShiftAndStaleTokens) {
    CRecipientTokens tokens;
    const QString text =
        tokens.Show(List({CRecipient(RECIPIENT_PICKED, "1", "Ann"), CRecipient(RECIPIENT_PICKED, "2", "Bob"),
                          CRecipient(RECIPIENT_PICKED, "3", "Cy")}));
    ASSERT_EQ(text, "Ann; Bob; Cy");
    // A selection from inside "Ann" to inside "Bob" takes both whole names.
    int start = 1, end = 6;
    EXPECT_EQ(tokens.Absorb(&start, &end, CRecipientTokens::TEST_RANGE), 2);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
    ASSERT_EQ(tokens.Tokens().size(), 1);
    // Deleting [0, 8) moves the remaining token back by 8.
    tokens.Shift(end, -8);
    EXPECT_EQ(tokens.Tokens()[0].start, 2);
    tokens.DropStale("; Cy");
    EXPECT_EQ(tokens.Tokens().size(), 1);
    // An edit around the rules that changed the name makes it plain text.
    tokens.DropStale("; Cz");
    EXPECT_TRUE(tokens.Tokens().isEmpty());
}
