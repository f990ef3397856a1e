#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/AddressBook.h"
#include "data/NumberIndex.h"

namespace {

// Each number form finds every position of the same number, in ascending
// order, however the positions came in and left.
TEST(NumberIndex, FindGivesEveryPositionOfTheSameNumberAscending) {
    CNumberIndex index;
    index.Insert("0412 345 678", 7);
    index.Insert("+61412345678", 2);
    index.Insert("Bob", 5);
    index.Insert("61412345678", 4);
    index.Insert("0412345678", 9);
    EXPECT_EQ(index.Find("0011 61 412 345 678"), (QList<int>{2, 4, 7, 9}));
    EXPECT_EQ(index.Find("Bob"), QList<int>{5});
    EXPECT_TRUE(index.Find("bob").isEmpty()); // invalid numbers by their exact text
    EXPECT_FALSE(index.Contains("0412345679"));

    index.Erase("0412345678", 4);
    index.CloseGap(4);
    EXPECT_EQ(index.Find("0412345678"), (QList<int>{2, 6, 8}));
    EXPECT_EQ(index.Find("Bob"), QList<int>{4});
    index.Insert("0412 345 678", 3);
    EXPECT_EQ(index.Find("0412345678"), (QList<int>{2, 3, 6, 8}));
    index.Erase("Bob", 4);
    EXPECT_FALSE(index.Contains("Bob"));
}

// Among names equal without regard to case the earlier contact wins, also
// when the earlier one was the last to change.
TEST(AddressBook, ATieGoesToTheEarlierContactAfterItsReplacement) {
    CAddressBook book;
    book.AddContacts({{"0412000001", "Ann"}, {"0412000002", "Other"}, {"0412 000 001", "ann"}});
    book.MarkLoaded();
    CContact found;
    ASSERT_TRUE(book.FindContactByNumber("+61412000001", &found));
    EXPECT_EQ(found.name, "Ann");
    ASSERT_TRUE(book.Replace("Ann", {"0412000001", "ANN"}));
    ASSERT_TRUE(book.FindContactByNumber("+61412000001", &found));
    EXPECT_EQ(found.name, "ANN");
    // The other way round: the earlier contact takes a number the later one has.
    ASSERT_TRUE(book.Replace("Other", {"0412 000 003", "zed"}));
    ASSERT_TRUE(book.Replace("ANN", {"0412000003", "ZED"}));
    ASSERT_TRUE(book.FindContactByNumber("0412000003", &found));
    EXPECT_EQ(found.name, "ZED");
}

} // namespace
