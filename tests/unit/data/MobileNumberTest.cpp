#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/MobileNumber.h"

namespace {

TEST(MobileNumber, NormaliseTable) {
    const struct {
        const char* typed;
        const char* normalised; // "" = invalid
    } cases[] = {
        {"0412 345 678", "61412345678"},
        {"+61 412 345 678", "61412345678"},
        {"+61412345678", "61412345678"},
        {"61412345678", "61412345678"},
        {"0011 44 20 7946 0000", "442079460000"},
        {"0061412345678", "0061412345678"},
        {"0", "61"},
        {"00", "00"},
        {"0011", ""},
        {"+", ""},
        {"++61", ""},
        {"61+412", ""},
        {"", ""},
        {"   ", ""},
        {"123456789012345678901", "123456789012345678901"}, // 21 digits
        {"1234567890123456789012", ""}, // 22 digits
        {"0 1234567890 1234567890", ""}, // 0 -> 61 makes 22
        {"Bob", "Bob"},
        {"04-12\t(345)", "614-12\t(345)"},
        {" + 0412", "61412"},
        {"+0011 44 20", "4420"},
        {"0011 0412", "61412"},
        {"0 4 1 2 3 4 5 6 7 8                                                  ", "61412345678"}, // > 64 characters
        {"0 4 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormaliseNumber(c.typed), QString(c.normalised)) << '"' << c.typed << '"';
        EXPECT_EQ(IsValidNumber(c.typed), *c.normalised != '\0') << '"' << c.typed << '"';
    }
}

TEST(MobileNumber, SameNumberTable) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"0412345678", "+61412345678", true},
        {"0412 345 678", "61412345678", true},
        {"0011 61 412 345 678", "0412345678", true},
        {"0412345678", "0412345679", false},
        {"Bob", "Bob", true},
        {"Bob", "bob", false},
        {"0011", "0011", true}, // both invalid, identical
        {"0011", "+", false}, // both invalid, different texts
        {"+", "+", true},
        {"", "", true},
        {"0011", "", false},
        {"0412345678", "", false}, // one invalid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameNumber(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameNumber(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

} // namespace
