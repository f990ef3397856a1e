/*
 * Checks the simulated service: the XML it gives each request kind in place of a server's answer,
 * and that the ordinary response check reads it with the expected verdict and effects. The fixture
 * turns the simulator on by a setting and replaces the message box with a function that records
 * the text, so nothing waits for a user. A table covers the triggers, building a request,
 * comparing its simulated answer, running the check and then inspecting what was stored. Further
 * tests cover the sample address book and deletion from it, and the last one turns the simulator
 * off to show that the passed body then decides.
 */
#include <QSet>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/QtPrinters.h"
#include "TestEnv.h"
#include "core/Announce.h"
#include "core/Settings.h"
#include "data/MobileNumber.h"
#include "protocol/AccountRequests.h"
#include "protocol/FakeService.h"
#include "protocol/MessageRequests.h"

namespace {

class FakeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        SetSettingInt(kOptions, QStringLiteral("FakeComms"), 1);
        // The function captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed; a later message would otherwise write to a dead object. It answers as if the
        // user had pressed OK.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_shown.append(text);
            return int(IDOK);
        });
    }
    void TearDown() override {
        SetMessageBoxFunction({});
        ClearUserSettings();
    }

    // Message box texts in the order shown; a test that expects no message checks that the list is
    // empty.
    QStringList m_shown;
};

// The SCID equals the one the simulated query returns, so a case that is to prove it was stored
// has to clear it first.
CCredentials LoggedIn(const QString& mobile = QStringLiteral("0412 345 678")) {
    CCredentials c;
    c.mobile = mobile;
    c.scid = QStringLiteral("lpnkAkpo");
    c.password = QStringLiteral("secret");
    return c;
}

// Every request kind: its simulated answer for each trigger, then the verdict of
// the ordinary response check on it and what the check stored.
TEST_F(FakeServiceTest, EveryRequestKindAnswersAsTheServiceWould) {
    // Each outcome gets credentials of its own, since the triggers are values in them and would
    // otherwise affect the other cases.
    CCredentials c = LoggedIn();
    CCredentials invalid = LoggedIn(QStringLiteral("0419 000 111"));
    CCredentials refused = LoggedIn();
    // Both fields hold the trigger because a log-on is refused for the current password and a
    // password change for the new one.
    refused.password = QString::fromLatin1(kFakeRejectPassword);
    refused.newPassword = QString::fromLatin1(kFakeRejectPassword);
    CCredentials changing = LoggedIn();
    changing.newPassword = QStringLiteral("new-one");
    // Starts empty, so the account creation case shows that both SCID and password come from the
    // response.
    CCredentials fresh;
    CMessageRecord message;
    message.sender = c.mobile;
    message.text = QStringLiteral("hello");
    // Three recipients make the simulator answer with refs 1 to 3, each with a status of its own.
    for (const char* number : {"0412000001", "0412000002", "0412000003"})
        message.recipients.emplace_back(RECIPIENT_TYPED, QString::fromLatin1(number));
    // The two modify cases start from this contact. Changing name and number gives two entry
    // statuses in the answer, changing the number alone gives one.
    const CContact ann{QStringLiteral("0412 111 222"), QStringLiteral("Ann")};
    const QStringList three = {"Ann", "Bob", "Cy"};
    CAddressBook book;

    const QString product = QStringLiteral("<authentication><product/></authentication>");
    const struct {
        const char* name;
        // A function rather than a finished request, so that a case can prepare its data right
        // before the request is built.
        std::function<std::unique_ptr<COrvelXml>()> make;
        // Null where the table leaves the answer unchecked. This differs from an empty string,
        // which would be compared.
        QString response;
        bool ok;
        QString reasons;
        // Runs after the response check and looks at what it stored, or at what it had to leave
        // alone.
        std::function<void()> effects;
    } cases[] = {
        {"SCIDQuery, 61419 number", [&] { return std::make_unique<CSCIDQuery>(&invalid); },
         "<sms><authentication/><status status=\"4223\" reason=\"The nominated mobile number is not valid\"/></sms>",
         false, " The nominated mobile number is not valid", [&] { EXPECT_EQ(invalid.scid, "lpnkAkpo"); }},
        {"SCIDQuery",
         [&] {
             // Without this the SCID set by LoggedIn would satisfy the check below even if nothing
             // had been stored.
             c.scid.clear();
             return std::make_unique<CSCIDQuery>(&c);
         },
         "<sms><authentication/><status status=\"0\"><account user=\"lpnkAkpo\"/></status></sms>", true, "Success",
         [&] { EXPECT_EQ(c.scid, "lpnkAkpo"); }},
        {"AuthenticateSCID, rejection password", [&] { return std::make_unique<CAuthenticateSCID>(&refused); },
         "<sms><authentication status=\"4202\" reason=\"Invalid password\"><product/></authentication></sms>", false,
         " Invalid password", [] {}},
        {"AuthenticateSCID", [&] { return std::make_unique<CAuthenticateSCID>(&c); },
         "<sms><authentication status=\"0\" reason=\"\"><product/></authentication>"
         "<status status=\"0\"><product message-length-maximum=\"456\"/></status>"
         "<status status=\"0\"><product addressbook-maximum=\"100\"/></status>"
         "<status status=\"0\"><product Message-Maximum-Destinations=\"10\"/></status>"
         "<status status=\"0\"><product Banner-Message=\"Fake welcome...\"/></status></sms>",
         true, "Success",
         [&] {
             EXPECT_EQ(c.params[0], "456");
             EXPECT_EQ(c.params[1], "100");
             // Reads the same kind of stored text as the lines around it, but converted to a
             // number: "10" gives 10.
             EXPECT_EQ(c.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS), 10);
             EXPECT_EQ(c.params[3], "Fake welcome...");
         }},
        {"ResendPassword", [&] { return std::make_unique<CResendPassword>(c.mobile); },
         "<sms><authentication/><status status=\"0\" reason=\"Password sent to handset\"/></sms>", true,
         " Password sent to handset", [] {}},
        {"ChangePassword, rejection password", [&] { return std::make_unique<CChangePassword>(&refused); },
         "<sms><authentication status=\"4202\" reason=\"Invalid password\"><product/></authentication></sms>", false,
         " Invalid password", [] {}},
        {"ChangePassword", [&] { return std::make_unique<CChangePassword>(&changing); },
         "<sms><authentication status=\"0\" reason=\"\"><product/></authentication></sms>", true, "Success",
         [&] { EXPECT_EQ(changing.password, "new-one"); }},
        {"CreateAccount", [&] { return std::make_unique<CCreateAccount>(&fresh); },
         "<sms><authentication user=\"lpnkAKPO\" password=\"" + QString::fromLatin1(kFakeIssuedPassword) +
             "\" status=\"0\"><product status=\"0\"/></authentication></sms>",
         true, "Success",
         [&] {
             EXPECT_EQ(fresh.scid, "lpnkAKPO");
             EXPECT_EQ(fresh.password, QString::fromLatin1(kFakeIssuedPassword));
         }},
        {"RegisterMSISDN", [&] { return std::make_unique<CRegisterMSISDN>(&c); },
         "<sms><authentication><product/><mobile status=\"0\" number=\"61412345678\" "
         "reason=\"PIN has been sent to your handset\"/></authentication></sms>",
         true, "  PIN has been sent to your handset", [] {}},
        {"ValidatePIN, rejection PIN",
         [&] { return std::make_unique<CValidatePIN>(&c, QString::fromLatin1(kFakeRejectPin)); },
         "<sms><authentication><mobile status=\"4205\" "
         "reason=\"The PIN entered was invalid, please check the PIN and try again.\"/></authentication></sms>",
         false, "  The PIN entered was invalid, please check the PIN and try again.", [] {}},
        {"ValidatePIN", [&] { return std::make_unique<CValidatePIN>(&c, QStringLiteral("1234")); },
         "<sms><authentication><mobile number=\"61412345678\" status=\"0\"/></authentication></sms>", true, "Success",
         [] {}},
        {"SendMessage", [&] { return std::make_unique<CSendMessage>(&c, &message); },
         "<sms>" + product +
             "<message status=\"0\" ref=\"1\"><content/><message ref=\"1\" status=\"0\"/>"
             "<message ref=\"2\" status=\"0\"/><message ref=\"3\" status=\"0\"/></message></sms>",
         true, "Success",
         [&] {
             EXPECT_EQ(message.status.name, "message");
             // The message as a whole has a status, and so does each recipient, so both levels
             // have to be filled from the answer.
             for (const CRecipient& r : message.recipients)
                 EXPECT_EQ(r.status.ReasonText(), "Success");
         }},
        {"BookAddEntry, timeout",
         [&] {
             // The contact's name is the trigger here. The answer is a root element with a failing
             // status and no children.
             return std::make_unique<CBookAddEntry>(&c, CContact{"0412000009", FakeService::kTimeoutName});
         },
         "<sms status=\"0x0009\" reason=\"request time out\"/>", false, "request time out", [] {}},
        {"BookAddEntry", [&] { return std::make_unique<CBookAddEntry>(&c, ann); },
         "<sms>" + product + "<addressbook><entry status=\"0\"/></addressbook></sms>", true, "Success", [] {}},
        {"BookModifyEntry, name and number",
         [&] { return std::make_unique<CBookModifyEntry>(&c, &ann, "Anne", "0412 111 333"); },
         "<sms>" + product + "<addressbook><entry status=\"0\"/><entry status=\"0\"/></addressbook></sms>", true,
         "Success", [] {}},
        {"BookModifyEntry, number", [&] { return std::make_unique<CBookModifyEntry>(&c, &ann, "Ann", "0412 111 333"); },
         "<sms>" + product + "<addressbook><entry status=\"0\"/></addressbook></sms>", true, "Success", [] {}},
        {"BookDeleteEntries", [&] { return std::make_unique<CBookDeleteEntries>(&c, &three); },
         "<sms>" + product +
             "<addressbook><entry status=\"0\"/><entry status=\"0\"/><entry status=\"0\"/></addressbook></sms>",
         true, "Success", [] {}},
        {"BookQuery", [&] { return std::make_unique<CBookQuery>(&c, &book); }, QString(), true, "Success",
         [&] { EXPECT_EQ(book.Count(), 11); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Cases run in table order on shared credentials, so a case sees what the earlier ones
        // stored. The query that restores the SCID, for example, comes before the log-on.
        std::unique_ptr<COrvelXml> request = k.make();
        // Skipped for the address book query, whose long answer is compared in the sample address
        // book test.
        if (!k.response.isNull()) {
            EXPECT_EQ(request->FakeResponse(), k.response);
        }
        QString error;
        CStatusRecord tree;
        // The body is ignored: the simulated service answers.
        EXPECT_EQ(request->CheckResponse(QByteArray(), &error, &tree), k.ok);
        // Empty for the refused cases too: a failure reported as a status goes into the tree and
        // not into this text.
        EXPECT_EQ(error, QString());
        // Each level below the root adds one space of indent: none for the timeout on the root,
        // one for a refused log-on, two for the mobile element inside the authentication. When
        // there is no reason to show, the text is "Success".
        EXPECT_EQ(tree.ReasonText(), k.reasons);
        k.effects();
    }
    // Checking a response reports only through its results; in none of the cases may it open a
    // message box.
    EXPECT_TRUE(m_shown.isEmpty());
}

TEST_F(FakeServiceTest, SampleAddressBookHasElevenInternationalContacts) {
    const QList<CContact>& contacts = FakeService::SampleContacts();
    // Stops here on a wrong count.
    ASSERT_EQ(contacts.size(), 11);
    QSet<QString> names, numbers;
    QString entries;
    for (const CContact& contact : contacts) {
        EXPECT_TRUE(contact.number.startsWith("614")) << contact.number.toStdString();
        EXPECT_TRUE(IsValidNumber(contact.number));
        // Normalising must change nothing, which shows that the samples are already in the
        // international form the requests send.
        EXPECT_EQ(NormaliseNumber(contact.number), contact.number);
        EXPECT_FALSE(contact.name.isEmpty());
        // Lower case makes two names that differ only in case count as one, which would bring the
        // set below 11.
        names.insert(contact.name.toLower());
        numbers.insert(contact.number);
        // Put together in list order and compared as one string, so the order of the contacts and
        // the layout of the attributes matter as well.
        entries += "<entry name=\"" + contact.name + "\" uri=\"" + contact.number + "\"/>";
    }
    EXPECT_EQ(names.size(), 11);
    EXPECT_EQ(numbers.size(), 11);
    EXPECT_EQ(FakeService::BookQueryResponse(),
              "<sms><authentication><product/></authentication><status status=\"0\">" + entries + "</status></sms>");

    CCredentials c = LoggedIn();
    CAddressBook book;
    CBookQuery query(&c, &book);
    QString error;
    CStatusRecord tree;
    ASSERT_TRUE(query.CheckResponse(QByteArray(), &error, &tree));
    // Compares the whole lists, so the query must keep the order and copy names and numbers
    // unchanged.
    EXPECT_EQ(book.Contacts(), contacts);
}

TEST_F(FakeServiceTest, DeletingThreeContactsReportsThree) {
    CCredentials c = LoggedIn();
    CAddressBook book;
    book.AddContacts(FakeService::SampleContacts());
    // Takes the first, the fifth and the last of the eleven contacts, so both ends of the list are
    // covered.
    QStringList names = {FakeService::SampleContacts()[0].name, FakeService::SampleContacts()[4].name,
                         FakeService::SampleContacts()[10].name};
    // The request is given the address of the list, which must stay unchanged until the response
    // has been checked.
    CBookDeleteEntries request(&c, &names);
    QString error;
    CStatusRecord tree;
    ASSERT_TRUE(request.CheckResponse(QByteArray(), &error, &tree));
    // Matches the three entry statuses with the three names. Each deleted contact leaves both the
    // book and the list of names, so the list ends empty and the book has 11 - 3 = 8 contacts.
    EXPECT_EQ(ApplyDeleteResults(tree, &names, &book), 3);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(book.Count(), 8);
    // One message for the whole deletion, not one for each contact.
    EXPECT_EQ(m_shown, QStringList{"3 contacts successfully deleted."});
}

TEST_F(FakeServiceTest, RealResponsesAreUsedWhenTheSimulatorIsOff) {
    // Overrides the value from SetUp for this test alone.
    SetSettingInt(kOptions, QStringLiteral("FakeComms"), 0);
    CCredentials c = LoggedIn();
    // With the simulator on, this name would give a timeout. The check succeeds here only if it
    // reads the body passed to it.
    CBookAddEntry request(&c, CContact{"0412000009", FakeService::kTimeoutName});
    QString error;
    CStatusRecord tree;
    EXPECT_TRUE(request.CheckResponse("<sms><authentication/><addressbook><entry status=\"0\"/></addressbook></sms>",
                                      &error, &tree));
}

} // namespace
