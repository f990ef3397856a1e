/*
 * Tests the account requests from two sides: the exact XML text built from a set of credentials,
 * and what a response does to those credentials, to the error text and to the status tree. The
 * fixture holds one CCredentials object, c, which most requests receive by pointer, so a stored
 * answer shows up in c and carries over to the next request in the same test. Responses go through
 * Respond. The last test switches on a setting and passes empty bodies, so its answers come from
 * the simulated service.
 */
#include <QFile>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "TestEnv.h"
#include "core/Settings.h"
#include "protocol/AccountRequests.h"
#include "resources/Strings.h"

namespace {

// GoogleTest builds a new fixture object per test, so changes to c do not leak from one test to
// another. User settings live outside the object, which is why they are cleared both before and
// after a test.
class AccountRequests : public ::testing::Test {
protected:
    // The mobile number is in local form with spaces. The request texts expect it as 61412345678:
    // the spaces go and the leading 0 becomes 61.
    void SetUp() override {
        ClearUserSettings();
        c = CCredentials();
        c.mobile = "0412 345 678";
        c.password = "secret";
        c.scid = "SC1D";
        c.newPassword = "n3w";
    }
    void TearDown() override { ClearUserSettings(); }

    // Runs the whole response check of the request on body.
    static bool Respond(COrvelXml& request, const QByteArray& body, QString* error, CStatusRecord* status) {
        bool accepted = false;
        const bool ok = request.CheckResponse(body, error, status, &accepted);
        return ok;
    }

    CCredentials c;
};

const char kAuth[] = "<authentication user=\"SC1D\" password=\"secret\" client_app=\"Velmora\">";
// This element closes itself, so the status query follows it as a sibling under sms. It is the
// login of SCIDQuery and ResendPassword when the system configuration names no other account;
// PreLoginAccountComesFromInstallationSettings covers the other case.
const char kPreLogin[] =
    "<authentication user=\"05811648\" password=\"base-entryonly\" client_app=\"VelmoraQuery\"/>\n";
const char kProduct[] = "<product name=\"Velmora\"/>";

// Whole strings are compared, so a change in attribute order, quoting or line breaks fails here
// even where the XML would mean the same.
TEST_F(AccountRequests, RequestTextsByteForByte) {
    const QString auth = QString(kAuth) + kProduct + "</authentication>\n";
    const struct {
        const char* kind;
        // Returns a new object that the caller has to delete. ResendPassword ignores the
        // credentials and takes its own number: +61 412 345 678 gives the same 61412345678 as the
        // local form in SetUp, with an empty password in the query.
        std::function<COrvelXml*(CCredentials*)> make;
        QString text;
    } cases[] = {
        {"SCIDQuery", [](CCredentials* cred) { return new CSCIDQuery(cred); },
         QString("<sms>\n") + kPreLogin +
             "<status query=\"//sms/admin/account[@mobile='61412345678'@password='secret']/@user\" "
             "attributes=\"user\" action=\"query\"/></sms>"},
        {"AuthenticateSCID", [](CCredentials* cred) { return new CAuthenticateSCID(cred); },
         "<sms>\n" + auth +
             "<status query=\"//sms/admin/account[@user='SC1D']/product[@name='Velmora']\" "
             "attributes=\"parameter:message-length-maximum\" batchSize=\"1\" action=\"query\"/>"
             "<status query=\"//sms/admin/account[@user='SC1D']/product[@name='Velmora']\" "
             "attributes=\"parameter:addressbook-maximum\" batchSize=\"1\" action=\"query\"/>"
             "<status query=\"//sms/admin/account[@user='SC1D']/product[@name='Velmora']\" "
             "attributes=\"parameter:Message-Maximum-Destinations\" batchSize=\"1\" action=\"query\"/>"
             "<status query=\"//sms/admin/account[@user='SC1D']/product[@name='Velmora']\" "
             "attributes=\"parameter:Banner-Message\" batchSize=\"1\" action=\"query\"/></sms>"},
        {"ResendPassword", [](CCredentials*) { return new CResendPassword("+61 412 345 678"); },
         QString("<sms>\n") + kPreLogin +
             "<status query=\"//sms/admin/account[@mobile='61412345678'@password='']\" "
             "action=\"password resend\"/></sms>"},
        {"ChangePassword", [](CCredentials* cred) { return new CChangePassword(cred); },
         "<sms>\n<authentication user=\"SC1D\" password=\"secret\" client_app=\"Velmora\" action=\"password reset\" "
         "new_password=\"n3w\">" +
             QString(kProduct) + "</authentication>\n</sms>"},
        {"CreateAccount", [](CCredentials* cred) { return new CCreateAccount(cred); },
         "<sms>\n<authentication user=\"\" password=\"\" client_app=\"Velmora\" action=\"add\">"
         "<product name=\"Velmora\" action=\"add\"/></authentication>\n</sms>"},
        {"RegisterMSISDN", [](CCredentials* cred) { return new CRegisterMSISDN(cred); },
         QString("<sms>\n") + kAuth + kProduct +
             "<mobile number=\"61412345678\" product=\"Velmora\" action=\"register\"/></authentication>\n</sms>"},
        {"ValidatePIN", [](CCredentials* cred) { return new CValidatePIN(cred, "1234"); },
         QString("<sms>\n") + kAuth +
             "<mobile number=\"61412345678\" pin=\"1234\" action=\"complete registration\"/></authentication>\n</sms>"},
    };
    for (const auto& k : cases) {
        std::unique_ptr<COrvelXml> request(k.make(&c));
        EXPECT_EQ(request->BuildRequest(), k.text) << k.kind;
        EXPECT_EQ(request->KindName(), k.kind);
    }
}

TEST_F(AccountRequests, ValuesThatNeedEscaping) {
    c.scid = "Zoë&\"co\"";
    c.password = "p\"w&<d>'";
    c.newPassword = "ñew<&>";
    // Normalising removes the plus sign and the space but keeps the apostrophe, so +61 4'1 becomes
    // 614'1, and the apostrophe is then escaped.
    c.mobile = "+61 4'1";
    const QString escPassword = "p&quot;w&amp;&lt;d&gt;&apos;";
    const QString escScid = "Zoë&amp;&quot;co&quot;";
    // AuthenticateSCID has a null QString as its text, which means there is no fixed text to
    // compare; the parse and read-back checks below still apply to it.
    const struct {
        const char* kind;
        std::function<COrvelXml*(CCredentials*)> make;
        QString text;
    } cases[] = {
        {"SCIDQuery", [](CCredentials* cred) { return new CSCIDQuery(cred); },
         QString("<sms>\n") + kPreLogin + "<status query=\"//sms/admin/account[@mobile='614&apos;1'@password='" +
             escPassword + "']/@user\" attributes=\"user\" action=\"query\"/></sms>"},
        {"ChangePassword", [](CCredentials* cred) { return new CChangePassword(cred); },
         "<sms>\n<authentication user=\"" + escScid + "\" password=\"" + escPassword +
             "\" client_app=\"Velmora\" action=\"password reset\" new_password=\"ñew&lt;&amp;&gt;\">" + kProduct +
             "</authentication>\n</sms>"},
        {"ValidatePIN", [](CCredentials* cred) { return new CValidatePIN(cred, "1\"2"); },
         "<sms>\n<authentication user=\"" + escScid + "\" password=\"" + escPassword +
             "\" client_app=\"Velmora\"><mobile number=\"614&apos;1\" pin=\"1&quot;2\" "
             "action=\"complete registration\"/></authentication>\n</sms>"},
        {"AuthenticateSCID", [](CCredentials* cred) { return new CAuthenticateSCID(cred); }, QString()},
    };
    for (const auto& k : cases) {
        std::unique_ptr<COrvelXml> request(k.make(&c));
        const QString text = request->BuildRequest();
        if (!k.text.isEmpty()) {
            EXPECT_EQ(text, k.text) << k.kind;
        }
        // Whatever the values, the request stays a well-formed document whose values read back.
        CXmlDocument doc;
        // The checks below need a parsed document, so a parse failure ends the test here and
        // leaves the remaining kinds unchecked.
        ASSERT_NO_THROW(doc.ParseText(text)) << k.kind;
        const CXmlNode auth = CXmlDocument::SelectNode(doc.Root(), "authentication");
        // SCIDQuery logs in with the pre-login account, so its authentication element doesn't
        // carry c.password or c.scid.
        if (request->Kind() != RequestKind::SCIDQuery) {
            EXPECT_EQ(CXmlDocument::NodeText(CXmlDocument::AttributeNode(auth, "password")), c.password);
            EXPECT_EQ(CXmlDocument::NodeText(CXmlDocument::AttributeNode(auth, "user")), c.scid);
        }
    }
    // Non-ASCII values go out as UTF-8.
    EXPECT_TRUE(CChangePassword(&c).BuildRequest().toUtf8().contains("user=\"Zo\xc3\xab&amp;&quot;co&quot;\""));
    // A plain password is sent unchanged.
    c.password = "plain-pass_1";
    EXPECT_TRUE(CChangePassword(&c).BuildRequest().contains(" password=\"plain-pass_1\" "));
}

TEST_F(AccountRequests, PreLoginAccountComesFromInstallationSettings) {
    QFile conf(qEnvironmentVariable("QUILLO_SYSTEM_CONF"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("[Installation]\nAccountIdentifier=99887766\nAccountPassword=other-pass\n");
    // Closing flushes the buffered text to disk; without it the request could be built from an
    // incomplete file.
    conf.close();
    const QString text = CResendPassword("0412345678").BuildRequest();
    // The file goes before the result is checked. If it stayed, later tests that expect the user
    // in kPreLogin would see 99887766 instead.
    QFile::remove(conf.fileName());
    EXPECT_TRUE(text.startsWith("<sms>\n<authentication user=\"99887766\" password=\"other-pass\" "
                                "client_app=\"VelmoraQuery\"/>\n"))
        << text.toStdString();
}

// The SCID is replaced when a successful answer has a non-empty user attribute. An empty attribute
// and a missing account element give the same error, while a failed status leaves error empty.
TEST_F(AccountRequests, SCIDQueryCheck) {
    const struct {
        const char* body;
        bool ok;
        const char* error;
        const char* scid;
    } cases[] = {
        {"<sms><authentication/><status><account user=\"S42\"/></status></sms>", true, "", "S42"},
        {"<sms><authentication/><status><account user=\"\"/></status></sms>", false, "No SCID provided by server",
         "old"},
        {"<sms><authentication/><status/></sms>", false, "No SCID provided by server", "old"},
        {"<sms><authentication/><status status=\"4223\" reason=\"bad\"><account user=\"S\"/></status></sms>", false, "",
         "old"},
    };
    for (const auto& k : cases) {
        c.scid = "old";
        CSCIDQuery request(&c);
        QString error;
        CStatusRecord status;
        EXPECT_EQ(Respond(request, k.body, &error, &status), k.ok) << k.body;
        EXPECT_EQ(error, k.error) << k.body;
        EXPECT_EQ(c.scid, k.scid) << k.body;
    }
}

// The indexes of params follow the order in which the request asks for the values: 0 is
// message-length-maximum and 3 is Banner-Message.
TEST_F(AccountRequests, AuthenticateSCIDStoresParameters) {
    const QByteArray four = "<sms><authentication status=\"0\"><product/></authentication>"
                            "<status><product message-length-maximum=\"456\"/></status>"
                            "<status><product addressbook-maximum=\"100\"/></status>"
                            "<status><product Message-Maximum-Destinations=\"10\"/></status>"
                            "<status><product Banner-Message=\"Hi &amp; welcome\"/></status></sms>";
    CAuthenticateSCID request(&c);
    QString error;
    CStatusRecord status;
    EXPECT_TRUE(Respond(request, four, &error, &status));
    EXPECT_EQ(c.params[0], "456");
    EXPECT_EQ(c.params[3], "Hi & welcome");

    // Only three: fails at the fourth, naming it; the first three stay stored.
    const QString noBanner = FormatString(IDS_UNUSABLE_ANSWER, FormatString(IDS_MISSING_PARAMETER, "Banner-Message"));
    c.params = {};
    QByteArray three = four;
    // Cuts at the last status element, which carries the banner, and with it the closing sms tag,
    // so that tag has to be added again.
    three.truncate(three.lastIndexOf("<status>"));
    three += "</sms>";
    CAuthenticateSCID second(&c);
    EXPECT_FALSE(Respond(second, three, &error, &status));
    EXPECT_EQ(error, noBanner);
    EXPECT_EQ(c.params[2], "10");
    EXPECT_EQ(c.params[3], "");

    // A failing second parameter fails the status check; the reasons are shown indented.
    c.params = {};
    QByteArray failing = four;
    failing.replace("<status><product addressbook",
                    "<status status=\"4300\" reason=\"No such product\"><product addressbook");
    CAuthenticateSCID third(&c);
    // error still holds noBanner from the step before; clearing it shows that a failed status
    // writes no error text.
    error.clear();
    EXPECT_FALSE(Respond(third, failing, &error, &status));
    EXPECT_EQ(error, "");
    EXPECT_EQ(status.ReasonText(), " No such product");
    // The first parameter had a good status, yet it isn't stored: the status check covers the
    // whole response before a value is taken.
    EXPECT_EQ(c.params[0], "");

    // A status without the named attribute fails the same way.
    CAuthenticateSCID fourth(&c);
    QByteArray wrongName = four;
    wrongName.replace("Banner-Message=", "Banner=");
    EXPECT_FALSE(Respond(fourth, wrongName, &error, &status));
    EXPECT_EQ(error, noBanner);
}

TEST_F(AccountRequests, PasswordAndAccountChecks) {
    QString error;
    CStatusRecord status;
    {
        CChangePassword refused(&c);
        EXPECT_FALSE(Respond(refused, "<sms><authentication status=\"4202\" reason=\"Invalid password\"/></sms>",
                             &error, &status));
        EXPECT_EQ(c.password, "secret");
        EXPECT_EQ(c.newPassword, "n3w");
        CChangePassword accepted(&c);
        EXPECT_TRUE(Respond(accepted, "<sms><authentication status=\"0\"/></sms>", &error, &status));
        // Acceptance moves the new password into password and empties newPassword, so secret
        // becomes n3w.
        EXPECT_EQ(c.password, "n3w");
        EXPECT_EQ(c.newPassword, "");
    }
    {
        CCreateAccount create(&c);
        EXPECT_TRUE(Respond(create, "<sms><authentication user=\"NEW\" password=\"pw\"/></sms>", &error, &status));
        EXPECT_EQ(c.scid, "NEW");
        EXPECT_EQ(c.password, "pw");
        // An answer without user and password still counts as success and overwrites the stored
        // pair with empty strings.
        CCreateAccount bare(&c);
        EXPECT_TRUE(Respond(bare, "<sms><authentication/></sms>", &error, &status));
        EXPECT_EQ(c.scid, "");
        EXPECT_EQ(c.password, "");
        c.scid = "keep";
        // The refused answer carries user X, which must not reach the credentials.
        CCreateAccount refused(&c);
        EXPECT_FALSE(Respond(refused, "<sms><authentication status=\"1\" user=\"X\"/></sms>", &error, &status));
        EXPECT_EQ(c.scid, "keep");
    }
    {
        // The PIN result sits on the mobile element inside authentication, so its failure is
        // looked up one level deeper than a login failure.
        CValidatePIN wrongPin(&c, "1111");
        EXPECT_FALSE(Respond(wrongPin,
                             "<sms><authentication><mobile status=\"4205\" reason=\"The PIN entered was invalid\"/>"
                             "</authentication></sms>",
                             &error, &status));
        ASSERT_NE(status.FindChild("authentication"), nullptr);
        EXPECT_TRUE(status.FindChild("authentication")->ChildHasStatus("mobile", "4205"));
    }
}

// Every account kind answered by the simulated service goes through the same check.
TEST_F(AccountRequests, SimulatedService) {
    // With this setting on, the answer depends on the request's own values, such as the number,
    // password or PIN, and the bodies passed below stay empty.
    SetSettingInt(kOptions, "FakeComms", 1);
    QString error;
    CStatusRecord status;
    {
        CSCIDQuery query(&c);
        EXPECT_TRUE(Respond(query, "", &error, &status)) << error.toStdString();
        EXPECT_EQ(c.scid, "lpnkAkpo");
        // The simulated service refuses this number; it is put back afterwards because later
        // requests use c.mobile.
        c.mobile = "0419 000 000";
        CSCIDQuery invalid(&c);
        EXPECT_FALSE(Respond(invalid, "", &error, &status));
        EXPECT_EQ(status.ReasonText(), " The nominated mobile number is not valid");
        c.mobile = "0412 345 678";
    }
    {
        CAuthenticateSCID login(&c);
        EXPECT_TRUE(Respond(login, "", &error, &status));
        EXPECT_EQ(c.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS), 10);
        EXPECT_EQ(c.params[PARAM_BANNER_MESSAGE], "Fake welcome...");
        c.password = kFakeRejectPassword;
        CAuthenticateSCID refused(&c);
        EXPECT_FALSE(Respond(refused, "", &error, &status));
        EXPECT_TRUE(status.ChildHasStatus("authentication", "4202"));
        EXPECT_EQ(status.ReasonText(), " Invalid password");
        c.password = "secret";
    }
    {
        CResendPassword resend("0412345678");
        EXPECT_TRUE(Respond(resend, "", &error, &status));
        EXPECT_EQ(status.ReasonText(), " Password sent to handset");
        c.newPassword = kFakeRejectPassword;
        CChangePassword refused(&c);
        EXPECT_FALSE(Respond(refused, "", &error, &status));
        c.newPassword = "fresh";
        CChangePassword change(&c);
        EXPECT_TRUE(Respond(change, "", &error, &status));
        EXPECT_EQ(c.password, "fresh");
    }
    {
        CCreateAccount create(&c);
        EXPECT_TRUE(Respond(create, "", &error, &status));
        // Differs from the SCID found by the query above just in the case of the last three
        // letters, so the two expected values can't be swapped.
        EXPECT_EQ(c.scid, "lpnkAKPO");
        EXPECT_EQ(c.password, kFakeIssuedPassword);
        CRegisterMSISDN reg(&c);
        EXPECT_TRUE(Respond(reg, "", &error, &status));
        // Two leading spaces: the reason belongs to mobile, which is nested in authentication and
        // so indented one level more than a login reason.
        EXPECT_EQ(status.ReasonText(), "  PIN has been sent to your handset");
        CValidatePIN wrong(&c, kFakeRejectPin);
        EXPECT_FALSE(Respond(wrong, "", &error, &status));
        EXPECT_TRUE(status.FindChild("authentication")->ChildHasStatus("mobile", "4205"));
        CValidatePIN right(&c, "1234");
        EXPECT_TRUE(Respond(right, "", &error, &status));
    }
}

} // namespace
