#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/ContactMatcher.h"

namespace {

QStringList Names(const CContactMatcher& m, const QString& fragment, int limit = 10) {
    QStringList names;
    for (int i : m.Match(fragment, limit))
        names << m.Contacts()[i].name;
    return names;
}

TEST(ContactMatcher, WordStartsOfNamesAndNumbersWithoutRegardToCase) {
    CContactMatcher m;
    m.SetContacts({{"0412 000 101", "Alice Archer"},
                   {"+61 499 000 111", "Bob"},
                   {"0412000333", "Mary-Ann Smith"},
                   {"0400 123 456", "Sasha Alexandrov"},
                   {"0455 555 555", QString::fromUtf8("Ölaf Ærø")}});
    const struct {
        const char* fragment;
        QStringList names;
    } cases[] = {
        {"al", {"Alice Archer", "Sasha Alexandrov"}}, // the first word before another word
        {"AR", {"Alice Archer"}},
        {"ann", {"Mary-Ann Smith"}},
        {"lice", {}}, // inside a word is no match
        {"  bo", {"Bob"}},
        {"0412", {"Alice Archer", "Mary-Ann Smith"}},
        {"0412000", {"Alice Archer", "Mary-Ann Smith"}}, // digits across the blanks
        {"61 4", {}}, // a fragment is one word
        {"+61", {"Bob"}}, // as written
        {"61", {"Bob"}},
        {"123", {"Sasha Alexandrov"}},
        {"ö", {QString::fromUtf8("Ölaf Ærø")}},
        {"", {}},
        {" ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(m, c.fragment), c.names) << '"' << c.fragment << '"';
    // The limit keeps the best.
    EXPECT_EQ(Names(m, "a", 1), QStringList{"Alice Archer"});
}

TEST(ContactMatcher, ANewSnapshotOfTheBookIsIndexedAgain) {
    QList<CContact> book{{"0412000101", "Alice"}};
    CContactMatcher m;
    m.SetContacts(book);
    EXPECT_EQ(Names(m, "b"), QStringList());
    book.append(CContact{"0412000102", "Bea"});
    m.SetContacts(book);
    EXPECT_EQ(Names(m, "b"), QStringList{"Bea"});
    book[0].name = "Bert";
    m.SetContacts(book);
    EXPECT_EQ(Names(m, "b"), (QStringList{"Bert", "Bea"}));
}

// The rank comes before the book's order: a first word, then another word of
// the name, then the number; the limit keeps the best of all the book.
TEST(ContactMatcher, RanksComeBeforeBookOrderAndTheLimitKeepsTheBest) {
    CContactMatcher m;
    m.SetContacts({{"0412 000 101", "Sasha Alexandrov"},
                   {"0412 000 102", "Bob Office"},
                   {"0499 000 103", "0412 Office"},
                   {"0499 000 104", "Alex Stone"},
                   {"0499 000 105", "Al"}});
    EXPECT_EQ(Names(m, "al"), (QStringList{"Alex Stone", "Al", "Sasha Alexandrov"}));
    EXPECT_EQ(Names(m, "al", 1), QStringList{"Alex Stone"});
    EXPECT_EQ(Names(m, "al", 2), (QStringList{"Alex Stone", "Al"}));
    EXPECT_EQ(Names(m, "0412"), (QStringList{"0412 Office", "Sasha Alexandrov", "Bob Office"}));
    EXPECT_EQ(Names(m, "0412", 1), QStringList{"0412 Office"});
    EXPECT_EQ(Names(m, "off"), (QStringList{"Bob Office", "0412 Office"}));
}

} // namespace
