/*
 * Checks the address book, the recipient list without duplicates, the stored recent recipients and
 * the validation of a contact's fields. One rule runs through the first three: numbers written in
 * different forms, such as 0412345678 and +61 412 345 678, count as the same number. The address
 * book tests build their own books, and one of them compares the look-up by number with a plain
 * scan after each edit. The recent recipients live in the user settings, which are shared between
 * tests, so their fixture clears the settings before and after each test.
 */
#include <QStringList>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "TestEnv.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/MobileNumber.h"
#include "data/Recipient.h"

namespace {

TEST(AddressBook, LookUps) {
    CAddressBook book;
    book.Add({"0412345678", "Zed"});
    book.Add({"+61 412 345 678", "amy"});
    book.Add({"0400000000", "Amy"});
    book.Add({"0499999999", "bob"});
    CContact found;
    // Zed and amy hold this number in two other forms. Both match, and amy is returned because her
    // name sorts lower, although Zed was added first. The number comes back as it was stored, not
    // in the form that was searched.
    ASSERT_TRUE(book.FindContactByNumber("61412345678", &found));
    EXPECT_EQ(found.name, "amy");
    EXPECT_EQ(found.number, "+61 412 345 678");
    EXPECT_FALSE(book.FindContactByNumber("0412000000", &found));

    // Equal names without regard to case: the earlier one.
    book.Add({"0400000000", "AMY"});
    ASSERT_TRUE(book.FindContactByNumber("0400 000 000", &found));
    EXPECT_EQ(found.name, "Amy");

    ASSERT_TRUE(book.FindContactByName("BOB", &found));
    EXPECT_EQ(found.number, "0499999999");
    // By now amy, Amy and AMY all match this name. A look-up by name takes the earliest contact,
    // hence amy's number. The whole name has to match, so "bo" does not find bob.
    ASSERT_TRUE(book.FindContactByName("AMY", &found));
    EXPECT_EQ(found.number, "+61 412 345 678");
    EXPECT_FALSE(book.FindContactByName("bo", &found));
}

TEST(AddressBook, ClearKeepsErrorAndEditsByName) {
    CAddressBook book;
    book.Add({"1", "a"});
    book.AddContacts({{"2", "b"}, {"3", "c"}});
    book.MarkLoaded();
    book.SetError("download failed");
    EXPECT_TRUE(book.IsLoaded());
    EXPECT_TRUE(book.Remove("b"));
    EXPECT_FALSE(book.Remove("B"));
    // Replace finds the contact by its old name and puts the new one in the same position, so d
    // follows a in the list below.
    EXPECT_TRUE(book.Replace("c", {"4", "d"}));
    EXPECT_EQ(book.Contacts(), (QList<CContact>{{"1", "a"}, {"4", "d"}}));
    // Clear empties the book and resets the loaded flag but leaves the error text, so a failed
    // download can still be reported afterwards.
    book.Clear();
    EXPECT_EQ(book.Count(), 0);
    EXPECT_FALSE(book.IsLoaded());
    EXPECT_EQ(book.ErrorText(), "download failed");
    EXPECT_EQ(&CAddressBook::Instance(), &CAddressBook::Instance());
}

// The look-up by number as a scan of every contact: the lowest name among the
// contacts with SameNumber, ASCII letters folded, the earlier one on a tie.
bool LinearFind(const QList<CContact>& contacts, const QString& text, CContact* out) {
    const CContact* best = nullptr;
    for (const CContact& c : contacts) {
        // The strict comparison keeps the earlier contact when two names are equal after folding.
        // With <= the later one would win and the tie rule would be reversed.
        if (SameNumber(c.number, text) && (!best || c.name.toLower() < best->name.toLower()))
            best = &c;
    }
    // Without a match the output is left as it was, which is why callers look at the result first.
    if (best)
        *out = *best;
    return best != nullptr;
}

// Every number form against the book, after each kind of change.
TEST(AddressBook, NumberLookUpAgreesWithTheLinearRuleThroughEdits) {
    const QStringList forms = {"0412345678",
                               "0412 345 678",
                               "+61412345678",
                               "61412345678",
                               "0011 61 412 345 678",
                               "0412345679",
                               "0061412345678",
                               "Bob",
                               "bob",
                               "0011",
                               "+",
                               "61+412",
                               "",
                               "0",
                               "61",
                               "1234567890123456789012",
                               "123456789012345678901"};
    CAddressBook book;
    QList<CContact> added;
    // Odd positions get names starting with z and even ones with A, and the suffix counts down
    // from 17. "A n17" at position 0 therefore loses to "A n15" at position 2, so returning simply
    // the first match would fail. The names are all different, which lets the edits below pick one
    // contact by name.
    for (int i = 0; i < forms.size(); ++i)
        added.append({forms[i], QStringLiteral("%1 n%2").arg(QChar(i % 2 ? 'z' : 'A')).arg(forms.size() - i)});
    book.AddContacts(added.mid(0, 8));
    book.MarkLoaded();
    book.AddContacts(added.mid(8)); // appended after the book was indexed
    // Takes a fresh copy of the contacts at each call, so the expected answer follows the edits
    // made so far. The found contact is compared only when the scan has a match.
    auto check = [&](const char* step) {
        const QList<CContact> contacts = book.Contacts();
        // The added texts cover a number that enters the book only through a later edit, another
        // case of "bob", and a number with spaces around it.
        for (const QString& text : forms + QStringList{"0499 000 000", "BOB", " 0412345678 "}) {
            CContact expected, found;
            const bool has = LinearFind(contacts, text, &expected);
            EXPECT_EQ(book.FindContactByNumber(text, &found), has) << step << ": \"" << text.toStdString() << '"';
            if (has) {
                EXPECT_EQ(found, expected) << step << ": \"" << text.toStdString() << '"';
            }
        }
    };
    check("filled");
    ASSERT_TRUE(book.Remove(added[0].name)); // the first contact: every later position moves
    check("first removed");
    ASSERT_TRUE(book.Remove(added[7].name)); // "Bob"
    check("an invalid number removed");
    ASSERT_TRUE(book.Replace(added[2].name, {"0499 000 000", "moved"}));
    check("number changed");
    ASSERT_TRUE(book.Replace(added[3].name, {"0412 345 679", "AAA"}));
    check("number changed to one already there");
    ASSERT_TRUE(book.Replace(added[5].name, {added[5].number, "aaa"}));
    check("name changed to a tie with an earlier contact");
    // AAA and aaa now share this number and are equal once folded. Replace kept their positions, 3
    // and 5 in the original list, so AAA is the earlier one and wins.
    CContact tie;
    ASSERT_TRUE(book.FindContactByNumber("+61 412 345 679", &tie));
    EXPECT_EQ(tie.name, "AAA");
    // "a moved" sorts before "moved", which holds the same number in another form, so an appended
    // contact must be able to take over as the answer.
    book.Add({"bob", "second bob"});
    book.Add({"+61 499 000 000", "a moved"});
    check("appended");
    book.Clear();
    check("cleared");
    EXPECT_FALSE(book.FindContactByNumber("0412345678", nullptr));
    book.Add({"0412345678", "again"});
    check("refilled");
}

// A download appending on another thread while this thread looks up and copies.
TEST(AddressBook, AppendWhileReading) {
    CAddressBook book;
    constexpr int kCount = 20000;
    // Set by the writer after its last Add and polled by this thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i)
            book.Add({"0" + QString::number(400000000 + i), "n" + QString::number(i)});
        done = true;
    });
    int lastCount = 0;
    while (!done) {
        const QList<CContact> snapshot = book.Contacts();
        // The writer only appends, so a later copy can't be shorter than an earlier one.
        EXPECT_GE(snapshot.size(), lastCount);
        lastCount = int(snapshot.size());
        // Samples one contact in 997 to keep the loop quick. Contact i is named "n" plus i, so a
        // lost or misplaced entry shows up as a wrong name.
        for (int i = 0; i < snapshot.size(); i += 997)
            EXPECT_EQ(snapshot[i].name, "n" + QString::number(i));
        // The results are ignored: these calls are here to run while the other thread appends.
        book.FindContactByName("n1", nullptr);
        book.FindContactByNumber("0400000001", nullptr);
    }
    // The loop may never have copied the complete book, so the final count is checked only after
    // the join.
    writer.join();
    EXPECT_EQ(book.Count(), kCount);
    CContact c;
    EXPECT_TRUE(book.FindContactByNumber("+61" + QString::number(400000000 + kCount - 1), &c));
    EXPECT_EQ(c.name, "n" + QString::number(kCount - 1));
}

// A second recipient with the same number is refused whatever its kind or form: "61 499" equals
// "0499". The entry already in the list keeps its name and kind.
TEST(Recipients, FirstOccurrenceWins) {
    CRecipientList list;
    EXPECT_TRUE(AddRecipient(list, CRecipient(RECIPIENT_TYPED, "0412345678", "amy")));
    EXPECT_FALSE(AddRecipient(list, CRecipient(RECIPIENT_RECENT, "+61412345678")));
    EXPECT_TRUE(AddRecipient(list, CRecipient(RECIPIENT_PICKED, CContact{"0499", "bob"})));
    EXPECT_FALSE(AddRecipient(list, CRecipient(RECIPIENT_TYPED, "61 499")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "amy");
    EXPECT_EQ(list[0].kind, RECIPIENT_TYPED);
    EXPECT_EQ(list[1].number, "0499");
    EXPECT_EQ(list[1].kind, RECIPIENT_PICKED);
    EXPECT_EQ(list[1].status.status, "0");
}

class RecentRecipients : public ::testing::Test {
protected:
    void SetUp() override { ClearUserSettings(); }
    void TearDown() override { ClearUserSettings(); }
    // Reads the stored list back through LoadRecentRecipients. Entries must come back as recent
    // and without a name, even if they were added with one.
    static QStringList Numbers(const QString& mobile) {
        CRecipientList list;
        LoadRecentRecipients(mobile, list);
        QStringList out;
        for (const CRecipient& r : list) {
            EXPECT_EQ(r.kind, RECIPIENT_RECENT);
            EXPECT_TRUE(r.name.isEmpty());
            out << r.number;
        }
        return out;
    }
};

TEST_F(RecentRecipients, SuccessfulRecipientsGoFirstNewestFirst) {
    SaveRecentRecipientTexts("0400", {"0411111111", "0422222222"});
    // A send to A, B and C in which B failed.
    CRecipientList sent = {CRecipient(RECIPIENT_TYPED, "0433333333", "A"), CRecipient(RECIPIENT_TYPED, "0444444444"),
                           CRecipient(RECIPIENT_TYPED, "0455555555")};
    sent[1].status.MarkFailed("rejected");
    for (const CRecipient& r : sent) {
        // B was marked failed and is skipped. Each add goes to the front, so A and then C gives C,
        // A, followed by the two numbers stored before.
        if (r.status.ReasonText() == "Success")
            AddRecentRecipient("0400", r);
    }
    EXPECT_EQ(Numbers("0400"), (QStringList{"0455555555", "0433333333", "0411111111", "0422222222"}));
    // Already present in another form: keeps its place.
    EXPECT_FALSE(AddRecentRecipient("0400", CRecipient(RECIPIENT_TYPED, "+61 411 111 111")));
    EXPECT_EQ(Numbers("0400")[2], "0411111111");
    // Other users are separate.
    EXPECT_TRUE(Numbers("0499").isEmpty());
}

TEST_F(RecentRecipients, ListIsBoundedByMaxRecent) {
    // With a limit of 3, adding the numbers ending in 0 to 4 pushes out the oldest two and leaves
    // 4, 3, 2.
    SetSettingInt(kOptions, "MaxRecent", 3);
    for (int i = 0; i < 5; ++i)
        AddRecentRecipient("m", CRecipient(RECIPIENT_TYPED, "040000000" + QString::number(i)));
    EXPECT_EQ(Numbers("m"), (QStringList{"0400000004", "0400000003", "0400000002"}));
    // An invalid stored entry stays in the store.
    SaveRecentRecipientTexts("m", {"not+valid", "0400000009"});
    // Two stored entries plus this one just reach the limit of 3, so nothing is pushed out and the
    // invalid entry must survive the rewrite.
    AddRecentRecipient("m", CRecipient(RECIPIENT_TYPED, "0400000001"));
    EXPECT_EQ(Numbers("m"), (QStringList{"0400000001", "not+valid", "0400000009"}));
    // Without the setting ten are kept, the newest first.
    DeleteSetting(kOptions, "MaxRecent");
    SaveRecentRecipientTexts("d", {});
    // Twelve adds, ending in 10 to 21, against a limit of ten: 10 and 11 drop out, leaving 21 down
    // to 12.
    for (int i = 10; i < 22; ++i)
        AddRecentRecipient("d", CRecipient(RECIPIENT_TYPED, "04000000" + QString::number(i)));
    const QStringList kept = Numbers("d");
    ASSERT_EQ(kept.size(), 10);
    EXPECT_EQ(kept.first(), "0400000021");
    EXPECT_EQ(kept.last(), "0400000012");
}

TEST(ContactValidation, RulesInOrder) {
    CAddressBook book;
    book.Add({"0412345678", "bob"});
    const QString bob = "bob";
    // Downloaded names that a new contact could not have.
    const QString zoe = QString::fromUtf8("Zo\xc3\xab");
    // 31 letters, one more than the longest name accepted for a new contact.
    const QString longName = "abcdefghijabcdefghijabcdefghijk";
    book.Add({"0412345679", zoe});
    book.Add({"0412345670", longName});
    const struct {
        const char* name;
        const char* number;
        // The name of the contact being edited, or null for a new one. An unchanged name passes
        // even if it breaks the length or character rules, but "Bob" for bob is a change and is
        // refused as taken. The table stores pointers, so the strings must outlive it.
        const QString* previous;
        int message;
        int field;
    } cases[] = {
        {"  alice ", " 0412 000 000 ", nullptr, 0, CONTACT_FIELD_NONE},
        {"   ", "0412000000", nullptr, 256, CONTACT_FIELD_NAME},
        {"", "", nullptr, 256, CONTACT_FIELD_NAME},
        {"abcdefghijabcdefghijabcdefghij", "0412000000", nullptr, 0, CONTACT_FIELD_NONE},
        {"abcdefghijabcdefghijabcdefghijk", "0412000000", nullptr, 116, CONTACT_FIELD_NAME},
        {"Zo\xc3\xab", "0412000000", nullptr, 137, CONTACT_FIELD_NAME},
        {"tab\there", "0412000000", nullptr, 137, CONTACT_FIELD_NAME},
        {"del\x7f", "0412000000", nullptr, 137, CONTACT_FIELD_NAME},
        {"BOB", "0412000000", nullptr, 153, CONTACT_FIELD_NAME},
        {"Bob", "0412000000", &bob, 153, CONTACT_FIELD_NAME},
        {"bob", "0412000000", &bob, 0, CONTACT_FIELD_NONE},
        {"Zo\xc3\xab", "0412000000", &zoe, 0, CONTACT_FIELD_NONE},
        {"abcdefghijabcdefghijabcdefghijk", "0412000000", &longName, 0, CONTACT_FIELD_NONE},
        {"Zo\xc3\xab!", "0412000000", &zoe, 137, CONTACT_FIELD_NAME},
        {"abcdefghijabcdefghijabcdefghijkl", "0412000000", &longName, 116, CONTACT_FIELD_NAME},
        {"carol", "  ", nullptr, 258, CONTACT_FIELD_NUMBER},
        {"carol", "61+4", nullptr, 257, CONTACT_FIELD_NUMBER},
        {"carol", "1234567890123456789012", nullptr, 257, CONTACT_FIELD_NUMBER},
        {"carol", "Carol's", nullptr, 0, CONTACT_FIELD_NONE},
    };
    for (const auto& c : cases) {
        QString name = QString::fromUtf8(c.name);
        QString number = QString::fromUtf8(c.number);
        // The name is judged before the number: with both empty, the name's message is returned.
        const CContactCheck check = ValidateContact(&name, &number, c.previous, book);
        EXPECT_EQ(check.messageId, c.message) << c.name << " / " << c.number;
        EXPECT_EQ(check.field, c.field) << c.name << " / " << c.number;
        EXPECT_EQ(check.Accepted(), c.message == 0);
        // Both texts are trimmed in place, and this holds for refused input too.
        EXPECT_EQ(name, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(number, QString::fromUtf8(c.number).trimmed());
    }
}

} // namespace
