// The recipients picker's rules without the picker: which contacts become
// recipients, the messages (and over which window) for nothing chosen, invalid
// numbers, duplicates and the maximum, Remove, and Cancel.
#include "SessionFixture.h"
#include "session/RecipientsPick.h"

namespace {

using Contacts = QList<CContact>;

// Takes the name first, although CContact is filled number first.
CContact C(const char* name, const char* number) {
    return CContact{QString::fromUtf8(number), QString::fromUtf8(name)};
}
// Number first, unlike C, and marked as typed, so that recipients given beforehand can be told
// from those Add creates as picked.
CRecipient R(const char* number, const char* name = "") {
    return CRecipient(RECIPIENT_TYPED, QString::fromUtf8(number), QString::fromUtf8(name));
}

class RecipientsPickTest : public SessionTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so the message box function and credentials set below are
        // the ones in force during the test.
        SessionTest::SetUp();
        // Each box with the window it belongs to: the picker's, or the main window's for a box without one.
        SetMessageBoxFunction([this](QObject* box, const QString& text, const QString&, int) {
            // The owner is recognised by address and put before the text, so one string checks
            // both the message and its window.
            shown << QString(box == &picker ? "picker: " : box == &main ? "main: " : "other: ") + text;
            // Answers at once, so no test waits for a user.
            return IDOK;
        });
        // The values are positional and read through the PARAM_ constants, so their order matters.
        credentials.params = {"456", "50", "10", QString()};
    }
    static QStringList Numbers(const CRecipientList& list) {
        QStringList numbers;
        for (const CRecipient& r : list)
            numbers << r.number;
        return numbers;
    }

    QObject picker; // the picker's window
    CCredentials credentials;
    QStringList shown;
};

// The cases fill this by position, so a new field must be added to each of them in the same place.
// Note that done can be true with nothing appended: a duplicate or a full list still uses up the
// selection, while an invalid number or an empty choice leaves it for the user to correct.
struct PickCase {
    const char* what;
    CRecipientList given;
    Contacts chosen;
    QString maximum;
    bool done; // the selection is used up (and cleared)
    QStringList shown;
    // Each as "name/number", in the order the callback was told.
    QStringList appended; // told as each joined
    QStringList sounds;
};

// Amy's number is in international form, so that cases can set it against the same number written
// as 0412 000 001 or 61412000001.
const CContact kAmy = C("Amy", "+61412000001"), kBob = C("Bob", "0412000002"), kCat = C("Cat", "0412000003"),
               kDan = C("Dan", "0412000004");

// Adds the case parameter to the common fixture; the plain TEST_F below uses the fixture without
// it.
class RecipientsPickAdd : public RecipientsPickTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(RecipientsPickAdd, FollowsTheInvalidDuplicateAndMaximumRules) {
    const PickCase& c = GetParam();
    // Names the case in any failure message, since all cases share this body.
    SCOPED_TRACE(c.what);
    credentials.params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS] = c.maximum;
    CRecipientsPick pick(c.given, credentials);
    QStringList appended;
    EXPECT_EQ(pick.Add(c.chosen, &picker,
                       [&](const CRecipient& r) {
                           // Whatever the source of the contact, one that joins through Add is
                           // marked as picked.
                           EXPECT_EQ(r.kind, RECIPIENT_PICKED);
                           appended << r.name + "/" + r.number;
                       }),
              c.done);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(appended, c.appended);
    EXPECT_EQ(sounds.played, c.sounds);
    // The list is the given one with what was appended, in order.
    QStringList expected = Numbers(c.given);
    // Takes all that follows the first slash: "Bob/0412000002" gives "0412000002". Building the
    // expected list this way also shows that new recipients go to the end and the given ones stay
    // untouched.
    for (const QString& a : appended)
        expected << a.section('/', 1);
    EXPECT_EQ(Numbers(pick.Recipients()), expected);
}

// One short of the maximum of ten used with it, so exactly one more recipient fits: Bob joins, Cat
// and Dan do not, and a single message covers both.
const CRecipientList kNine = {R("0412100001"), R("0412100002"), R("0412100003"), R("0412100004"), R("0412100005"),
                              R("0412100006"), R("0412100007"), R("0412100008"), R("0412100009")};

// Numbers are checked for the whole choice before anything joins: with "12+34" chosen, the valid
// Amy is not added either. Duplicates are merely skipped, so Bob still joins between Amy and Cat,
// and the text gains "Error:" when several were chosen. Only invalid numbers play a sound. An
// empty maximum leaves room for nobody and shows as "()".
INSTANTIATE_TEST_SUITE_P(
    Cases, RecipientsPickAdd,
    ::testing::Values(
        PickCase{"one new contact", {R("0412999999")}, {kBob}, "10", true, {}, {"Bob/0412000002"}, {}},
        PickCase{"one already there in another form",
                 {R("0412 000 001")},
                 {kAmy},
                 "10",
                 true,
                 {"picker: A recipient with the specified mobile number is already present in the recipient list."},
                 {},
                 {}},
        PickCase{"three, two there: the third added, one message",
                 {R("61412000001"), R("0412000003", "Cat")},
                 {kAmy, kBob, kCat},
                 "10",
                 true,
                 {"picker: Error: A recipient with the specified mobile number is already present in the recipient "
                  "list."},
                 {"Bob/0412000002"},
                 {}},
        PickCase{"nine of ten: the first of three fits, one message over the main window",
                 kNine,
                 {kBob, kCat, kDan},
                 "10",
                 true,
                 {"main: The maximum number of recipients (10) has already been reached."},
                 {"Bob/0412000002"},
                 {}},
        PickCase{"one invalid number: nothing added",
                 {},
                 {C("Amy", "0412000001"), C("Odd", "12+34")},
                 "10",
                 false,
                 {"picker: The mobile number that you have entered 12+34 is invalid. Please check the number and try "
                  "again."},
                 {},
                 {"InvalidPhone.wav"}},
        PickCase{"two invalid numbers listed",
                 {},
                 {C("Odd", "12+34"), C("Plus", "99+1")},
                 "10",
                 false,
                 {"picker: The following mobile numbers that you have entered are invalid. Please check the numbers "
                  "and try again: 12+34, 99+1"},
                 {},
                 {"InvalidPhone.wav"}},
        PickCase{"nothing chosen",
                 {R("0412999999")},
                 {},
                 "10",
                 false,
                 {"picker: Please select one or more contacts to add to your recipient list."},
                 {},
                 {}},
        PickCase{"no maximum given",
                 {},
                 {kAmy},
                 "",
                 true,
                 {"main: The maximum number of recipients () has already been reached."},
                 {},
                 {}}));

TEST_F(RecipientsPickTest, RemoveTakesTheChosenRowsAndCancelGivesTheListBack) {
    const CRecipientList given = {R("0412999999"), R("0412000002", "Bob"), R("0412888888")};
    CRecipientsPick pick(given, credentials);
    // With no rows chosen, Remove changes nothing, returns false and asks for a choice over the
    // picker.
    EXPECT_FALSE(pick.Remove({}, &picker));
    EXPECT_EQ(shown, QStringList{"picker: Please select one or more message recipients."});
    // The callback is optional; null is accepted. Cat becomes the fourth row, index 3.
    ASSERT_TRUE(pick.Add({kCat}, &picker, nullptr));
    // Both indexes refer to the rows as they stood before the call. Had row 0 gone first and index
    // 2 been applied to the shortened list, Cat would be lost in place of 0412888888.
    EXPECT_TRUE(pick.Remove({0, 2}, &picker));
    EXPECT_EQ(Numbers(pick.Recipients()), (QStringList{"0412000002", "0412000003"}));
    EXPECT_EQ(pick.Recipients()[0].name, "Bob");
    // Undoes the Add and the Remove together, returning to the list the pick was built with.
    pick.Cancel();
    EXPECT_EQ(Numbers(pick.Recipients()), Numbers(given));
    // Bob comes back as the typed recipient he was, so more than the numbers is restored.
    EXPECT_EQ(pick.Recipients()[1].kind, RECIPIENT_TYPED);
}

} // namespace
