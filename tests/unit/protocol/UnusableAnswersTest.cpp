/*
 * Hands unusable or refusing answers to a range of request kinds and checks the error text each
 * one leaves. The fixture owns the credentials, message, address book and contact that the
 * requests point to, and a table of factories builds a new request for every answer. CheckResponse
 * then fills an error text and a status tree, which are compared with what the answer lacked. The
 * tests cover answers that are not the service's, refusals that bring their own reason, and logins
 * with one service parameter left out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/QtPrinters.h"
#include "TestEnv.h"
#include "core/Settings.h"
#include "protocol/AccountRequests.h"
#include "protocol/MessageRequests.h"
#include "resources/Strings.h"

namespace {

// Answers that are not the service's: every kind fails with a text saying what was wrong,
// never with the empty reasons' "Success".
class UnusableAnswers : public ::testing::Test {
protected:
    // The user settings are cleared before and after each test, so that an option stored by one
    // test does not change how the next one gets its answers.
    void SetUp() override {
        ClearUserSettings();
        c.mobile = QStringLiteral("0412 345 678");
        c.scid = QStringLiteral("SC1D");
        c.password = QStringLiteral("secret");
        c.newPassword = QStringLiteral("n3w");
        // In the order of the PARAM_ indexes: message length, address book size, number of
        // destinations and banner.
        c.params = {QStringLiteral("456"), QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("hi")};
        record.sender = c.mobile;
        record.text = QStringLiteral("hi");
        record.parts = 1;
        record.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 001"));
        existing = CContact{QStringLiteral("0412000001"), QStringLiteral("Ann")};
        names = {QStringLiteral("Ann")};
    }
    void TearDown() override { ClearUserSettings(); }

    // Returns factories instead of requests, so a caller can start each answer with an unused
    // request. The lambdas hold this and pass on addresses of fixture members, so neither they nor
    // the requests may outlive the test.
    std::vector<std::pair<const char*, std::function<std::unique_ptr<COrvelXml>()>>> Kinds() {
        return {
            {"SCIDQuery", [this] { return std::make_unique<CSCIDQuery>(&c); }},
            {"AuthenticateSCID", [this] { return std::make_unique<CAuthenticateSCID>(&c); }},
            {"ResendPassword", [this] { return std::make_unique<CResendPassword>(c.mobile); }},
            {"ChangePassword", [this] { return std::make_unique<CChangePassword>(&c); }},
            {"CreateAccount", [this] { return std::make_unique<CCreateAccount>(&c); }},
            {"RegisterMSISDN", [this] { return std::make_unique<CRegisterMSISDN>(&c); }},
            {"ValidatePIN", [this] { return std::make_unique<CValidatePIN>(&c, QStringLiteral("1234")); }},
            {"SendMessage", [this] { return std::make_unique<CSendMessage>(&c, &record); }},
            {"BookQuery", [this] { return std::make_unique<CBookQuery>(&c, &book); }},
            {"BookAddEntry",
             [this] {
                 return std::make_unique<CBookAddEntry>(&c, CContact{"0412000002", "Bob"});
             }},
            {"BookModifyEntry (rename)",
             [this] { return std::make_unique<CBookModifyEntry>(&c, &existing, "Anna", existing.number); }},
            {"BookDeleteEntries", [this] { return std::make_unique<CBookDeleteEntries>(&c, &names); }},
        };
    }

    CCredentials c;
    // Shared by all the SendMessage requests of a test, which write their outcome into it.
    CMessageRecord record;
    CAddressBook book;
    CContact existing;
    QStringList names;
};

// Wraps the description of what was wrong in the same outer sentence that CheckResponse uses.
QString Unusable(const QString& what) { return FormatString(IDS_UNUSABLE_ANSWER, what); }

TEST_F(UnusableAnswers, EveryKindNamesWhatWasWrong) {
    const QString parseFailed = LoadString(IDS_XML_PARSE_FAILED).section("%1", 0, 0);
    const struct {
        const char* label;
        QByteArray body;
        QString error; // empty: the XML parser's failure (message 25)
    } answers[] = {
        {"empty body", "", QString()},
        {"junk", "garbage \x01\x02 <<", QString()},
        {"HTML error page", "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>", QString()},
        {"well-formed HTML page", "<html><head><title>Log in</title></head><body><p>Wi-Fi</p></body></html>",
         Unusable(FormatString(IDS_NOT_A_SERVICE_DOCUMENT, "html"))},
        {"other XML", "<error/>", Unusable(FormatString(IDS_NOT_A_SERVICE_DOCUMENT, "error"))},
        {"no authentication element", "<sms><status status=\"0\"/></sms>", Unusable(LoadString(IDS_NO_AUTHENTICATION))},
        {"empty service document", "<sms/>", Unusable(LoadString(IDS_NO_AUTHENTICATION))},
        {"a success note without authentication", "<sms><status status=\"0\" reason=\"Password sent\"/></sms>",
         Unusable(LoadString(IDS_NO_AUTHENTICATION))},
        {"refused without a reason", "<sms><authentication status=\"4102\"/></sms>",
         Unusable(FormatString(IDS_STATUS_WITHOUT_REASON, "4102", "authentication"))},
        {"a failing element without a reason",
         "<sms><authentication/><addressbook><entry status=\"4300\"/>"
         "</addressbook></sms>",
         Unusable(FormatString(IDS_STATUS_WITHOUT_REASON, "4300", "entry"))},
    };
    for (const auto& kind : Kinds()) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(kind.first) + ", " + a.label);
            // The record still holds the failure of the answer before. Without this reset, that
            // old -1 could satisfy the check on the message log below.
            record.status = CStatusRecord();
            std::unique_ptr<COrvelXml> request = kind.second();
            QString error;
            CStatusRecord tree;
            bool accepted = true;
            EXPECT_FALSE(request->CheckResponse(a.body, &error, &tree, &accepted));
            EXPECT_NE(error, "Success");
            // The order of the branches matters. A parse failure is tested by its opening words
            // only. The two login kinds have checks of their own, which are reached only when the
            // tree is OK and the root is sms: an empty sms element makes SCIDQuery report the
            // missing SCID, while a status of 4102 or an html root gets the general text.
            if (a.error.isEmpty())
                EXPECT_TRUE(error.startsWith(parseFailed)) << error.toStdString();
            else if (tree.IsOk() && tree.name == "sms" && request->Kind() == RequestKind::SCIDQuery)
                EXPECT_EQ(error, "No SCID provided by server"); // the kind's own check says it first
            else if (tree.IsOk() && tree.name == "sms" && request->Kind() == RequestKind::AuthenticateSCID)
                EXPECT_EQ(error, Unusable(FormatString(IDS_MISSING_PARAMETER, "message-length-maximum")));
            else
                EXPECT_EQ(error, a.error);
            if (request->Kind() == RequestKind::SendMessage) {
                // The message log keeps the message as failed, with the reason.
                EXPECT_EQ(record.status.status, "-1");
                EXPECT_EQ(record.status.reason, error);
            }
        }
    }
    // The book was handed to each BookQuery above, so this shows that a failed answer adds no
    // contacts.
    EXPECT_TRUE(book.Contacts().isEmpty());
}

TEST_F(UnusableAnswers, AReasonInTheAnswerStillExplainsItsFailure) {
    for (const auto& kind : Kinds()) {
        SCOPED_TRACE(kind.first);
        std::unique_ptr<COrvelXml> request = kind.second();
        QString error;
        CStatusRecord tree;
        EXPECT_FALSE(request->CheckResponse("<sms><authentication status=\"4202\" reason=\"Invalid password\"/></sms>",
                                            &error, &tree));
        // The error stays empty when the answer explains itself; a caller finds the explanation in
        // the tree's ReasonText. The leading space there comes from the authentication element
        // being one level below the root.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(tree.ReasonText(), " Invalid password");
    }
}

TEST_F(UnusableAnswers, ALoginAnswerLackingAServiceParameterNamesIt) {
    // Indexed like the parameters, so values[i] belongs to ServiceParameterName(i).
    const char* const values[PARAM_COUNT] = {"456", "100", "10", "Welcome"};
    for (int missing = 0; missing < PARAM_COUNT; ++missing) {
        // A parameter can be lacking in two ways: its status element is there without the
        // attribute, or the whole element is gone and the later ones move up a place. Both must
        // give the same text.
        for (bool elementToo : {false, true}) {
            SCOPED_TRACE(std::string(ServiceParameterName(missing)) + (elementToo ? ", no status element" : ""));
            QByteArray body = "<sms><authentication status=\"0\"><product/></authentication>";
            for (int i = 0; i < PARAM_COUNT; ++i) {
                if (i == missing && elementToo)
                    continue;
                body += "<status status=\"0\"><product";
                if (i != missing)
                    body += QByteArray(" ") + ServiceParameterName(i) + "=\"" + values[i] + "\"";
                body += "/></status>";
            }
            body += "</sms>";
            // New credentials for each body, so any parameter found in them afterwards came from
            // this answer.
            CCredentials fresh;
            fresh.scid = QStringLiteral("SC1D");
            CAuthenticateSCID request(&fresh);
            QString error;
            CStatusRecord tree;
            bool accepted = false;
            EXPECT_FALSE(request.CheckResponse(body, &error, &tree, &accepted));
            // The authentication element has status 0, so the login counts as accepted although
            // the answer as a whole fails.
            EXPECT_TRUE(accepted);
            EXPECT_EQ(error, Unusable(FormatString(IDS_MISSING_PARAMETER, ServiceParameterName(missing))));
            // The parameters before the missing one stay stored.
            for (int i = 0; i < missing; ++i)
                EXPECT_EQ(fresh.params[size_t(i)], values[i]);
        }
    }
}

} // namespace
