/*
 * Tests sending a message and the address book requests: the XML text they build, what an answer
 * does to the message record or the address book, and how delete results are applied and shown.
 * Small helpers supply credentials and a message whose values need escaping. The fixture swaps the
 * message box and the sound player for recorders, so effects meant for the user can be checked in
 * code. Deleting takes two steps: CheckResponse fills the status tree, then ApplyDeleteResults
 * reads that tree and changes the names and the book.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/QtPrinters.h"
#include "TestEnv.h"
#include "core/Announce.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "protocol/MessageRequests.h"
#include "resources/Strings.h"

namespace {

// Escaped form of the values in Credentials. The sms tag stays open, so an expected request is
// this text, the body and a closing sms tag.
const QString kAuth =
    QStringLiteral("<sms>\n<authentication user=\"S&amp;1\" password=\"p&quot;w&lt;\" client_app=\"Velmora\">"
                   "<product name=\"Velmora\"/></authentication>\n");

CCredentials Credentials() {
    CCredentials c;
    c.scid = QStringLiteral("S&1");
    c.password = QStringLiteral("p\"w<");
    c.mobile = QStringLiteral("0412 345 678");
    // The second value, 100, is the address book maximum and shows up as batchSize in the
    // BookQuery request.
    c.params = {QStringLiteral("456"), QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("hi")};
    return c;
}

// Gives three recipients in different forms: a local number with a name, an international number
// without one, and a text that isn't a number and needs escaping. parts selects the expected type:
// 1 gives text, 2 gives text/concatenated.
CMessageRecord Message(const QString& text, int parts) {
    CMessageRecord r;
    r.sender = QStringLiteral("0412 345 678");
    r.text = text;
    r.parts = parts;
    r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 001"), QStringLiteral("Ann"));
    r.recipients.emplace_back(RECIPIENT_PICKED, QStringLiteral("+61 400 000 002"));
    r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("x\"y"));
    return r;
}

// Contacts as "number|name" rows, readable in failure messages.
QStringList Rows(const QList<CContact>& contacts) {
    QStringList rows;
    for (const CContact& c : contacts)
        rows.append(c.number + '|' + c.name);
    return rows;
}

// One captured message box. style keeps the complete flags passed by the caller, so a comparison
// has to mask out the icon part.
struct Shown {
    QString text;
    int style;
};

class SoundRecorder : public ISoundPlayer {
public:
    void Play(const QString& path, bool) override { played.append(path); }
    QStringList played;
};

class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        // Returning IDOK answers the box at once, as if the user had pressed OK, so the calling
        // code doesn't wait.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
            m_shown.push_back({text, style});
            return int(IDOK);
        });
        CSound::SetPlayer(&m_sounds);
    }
    void TearDown() override {
        // Both replacements refer to members of the fixture, which GoogleTest destroys after the
        // test; left in place, they would point to a dead object.
        SetMessageBoxFunction({});
        CSound::SetPlayer(nullptr);
    }

    std::vector<Shown> m_shown;
    SoundRecorder m_sounds;
};

TEST_F(RequestsTest, RequestTexts) {
    CCredentials c = Credentials();
    // The message text goes into a CDATA section and so stays unescaped, while attribute values
    // have their reserved characters replaced.
    CMessageRecord single = Message(QStringLiteral("A & <b> \"q\" \u00e9"), 1);
    CMessageRecord multi = Message(QStringLiteral("long"), 2);
    const CContact ann{QStringLiteral("0412 111 222"), QStringLiteral("Ann")};
    const QStringList names = {QStringLiteral("A&B"), QStringLiteral("C\u00f6")};
    // Numbers are normalised, as in 0412 000 001 to 61412000001 and +61 400 000 002 to
    // 61400000002; the third recipient has nothing to normalise and is just escaped.
    const QString recipients = QStringLiteral("<message to=\"61412000001\"/><message to=\"61400000002\"/>"
                                              "<message to=\"x&quot;y\"/></message>");
    const struct {
        const char* name;
        std::function<std::unique_ptr<COrvelXml>()> make;
        QString body;
    } cases[] = {
        {"SendMessage", [&] { return std::make_unique<CSendMessage>(&c, &single); },
         "<message from=\"61412345678\" type=\"text\" responseDetail=\"3\" action=\"send\">"
         "<content><![CDATA[A & <b> \"q\" \u00e9]]></content>" +
             recipients},
        {"SendMessage, two parts", [&] { return std::make_unique<CSendMessage>(&c, &multi); },
         "<message from=\"61412345678\" type=\"text/concatenated\" responseDetail=\"3\" action=\"send\">"
         "<content><![CDATA[long]]></content>" +
             recipients},
        {"BookQuery", [&] { return std::make_unique<CBookQuery>(&c); },
         "<status attributes=\"name uri\" batchSize=\"100\" query=\"//sms/addressbook/entry\" action=\"query\"/>"},
        {"BookAddEntry",
         [&] {
             return std::make_unique<CBookAddEntry>(
                 &c, CContact{QStringLiteral("0412 345 679"), QStringLiteral("Zo\u00eb & \"Co\" <x>")});
         },
         "<addressbook><entry name=\"Zo\u00eb &amp; &quot;Co&quot; &lt;x&gt;\" uri=\"61412345679\" action=\"add\"/>"
         "</addressbook>"},
        {"BookModifyEntry, name and number",
         [&] {
             // A change of both name and number takes two entries in a fixed order: the rename
             // comes first, and the update then addresses the contact by its new name. The fields
             // are compared as typed, so 0412111222 against 0412 111 222 still sends an update,
             // although both give 61412111222.
             return std::make_unique<CBookModifyEntry>(&c, &ann, QStringLiteral("Ann's"),
                                                       QStringLiteral("0412 111 333"));
         },
         "<addressbook><entry name=\"Ann\" name-new=\"Ann&apos;s\" action=\"rename\"/>"
         "<entry name=\"Ann&apos;s\" uri=\"61412111333\" action=\"update\"/></addressbook>"},
        {"BookModifyEntry, name",
         [&] { return std::make_unique<CBookModifyEntry>(&c, &ann, QStringLiteral("Anne"), ann.number); },
         "<addressbook><entry name=\"Ann\" name-new=\"Anne\" action=\"rename\"/></addressbook>"},
        {"BookModifyEntry, number typed differently",
         [&] { return std::make_unique<CBookModifyEntry>(&c, &ann, ann.name, QStringLiteral("0412111222")); },
         "<addressbook><entry name=\"Ann\" uri=\"61412111222\" action=\"update\"/></addressbook>"},
        {"BookModifyEntry, no change",
         [&] { return std::make_unique<CBookModifyEntry>(&c, &ann, ann.name, ann.number); },
         "<addressbook></addressbook>"},
        {"BookDeleteEntries", [&] { return std::make_unique<CBookDeleteEntries>(&c, &names); },
         "<addressbook><entry name=\"A&amp;B\" action=\"delete\"/><entry name=\"C\u00f6\" action=\"delete\"/>"
         "</addressbook>"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.make()->BuildRequest(), kAuth + k.body + "</sms>");
    }
}

TEST_F(RequestsTest, RequestsAreWellFormedAndCarryTheTextUnchanged) {
    CCredentials c = Credentials();
    // A CDATA section ends at the first pair of closing brackets followed by a greater-than sign,
    // so these texts can't go into one section as they stand. They hold that sequence in the
    // middle, alone, and with extra brackets around it.
    for (const QString& text : {QStringLiteral("a]]>b<c>&d"), QStringLiteral("]]>"), QStringLiteral("x]]]>y]]>>")}) {
        CMessageRecord r = Message(text, 1);
        CSendMessage request(&c, &r);
        CXmlDocument document;
        ASSERT_NO_THROW(document.ParseText(request.BuildRequest())) << text.toStdString();
        const CXmlNode message = CXmlDocument::SelectNode(document.Root(), "message");
        EXPECT_EQ(CXmlDocument::NodeText(CXmlDocument::SelectNode(message, "content")), text);
        // The search looks for children of the outer message element, one per recipient; the outer
        // element has the same name but isn't counted.
        EXPECT_EQ(CXmlDocument::SelectNodes(message, "message").Length(), 3);
    }
}

TEST_F(RequestsTest, SendMessageCopiesResultsAndNamesFailedRecipients) {
    CCredentials c = Credentials();
    CMessageRecord r = Message("hi", 1);
    // This marker would be lost if a recipient without a result were overwritten.
    r.recipients[2].status.status = QStringLiteral("untouched");
    CSendMessage request(&c, &r);
    QString error;
    CStatusRecord tree;
    EXPECT_FALSE(request.CheckResponse("<sms><authentication/><message status=\"4100\" reason=\"partly\"><content/>"
                                       "<message status=\"4223\" reason=\"Invalid number\"/>"
                                       "<message status=\"4300\" reason=\"Barred\"/></message></sms>",
                                       &error, &tree));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(r.recipients[0].status.status, QStringLiteral("4223"));
    EXPECT_EQ(r.recipients[0].status.reason, QStringLiteral("Invalid number"));
    EXPECT_EQ(r.recipients[1].status.reason, QStringLiteral("Barred"));
    EXPECT_EQ(r.recipients[2].status.status, QStringLiteral("untouched")); // two results for three recipients
    EXPECT_EQ(r.status.name, QStringLiteral("message"));
    EXPECT_EQ(r.status.status, QStringLiteral("4100"));
    // Results are matched to recipients by position. The reason text names each failed recipient
    // as typed, with the name in brackets if there is one, and indents it one space below the
    // message.
    const QString listed = QStringLiteral("partly\n 0412 000 001 (Ann) - Invalid number\n +61 400 000 002 - Barred");
    EXPECT_EQ(r.status.ReasonText(), listed);
    // The same text seen from the root: message is now a child, so each line moves in by one more
    // space.
    EXPECT_EQ(tree.ReasonText(),
              QStringLiteral(" partly\n  0412 000 001 (Ann) - Invalid number\n  +61 400 000 002 - Barred"));

    // Without a message element the authentication result stands for the message.
    CMessageRecord refused = Message("hi", 1);
    CSendMessage second(&c, &refused);
    EXPECT_FALSE(second.CheckResponse("<sms><authentication status=\"4202\" reason=\"Invalid password\"/></sms>",
                                      &error, &tree));
    EXPECT_EQ(refused.status.name, QStringLiteral("authentication"));
    EXPECT_EQ(refused.status.status, QStringLiteral("4202"));
    EXPECT_EQ(refused.status.reason, QStringLiteral("Invalid password"));

    CMessageRecord sent = Message("hi", 1);
    CSendMessage third(&c, &sent);
    // Elements without a status attribute count as success, and a message without a reason reads
    // Success.
    EXPECT_TRUE(third.CheckResponse("<sms><authentication/><message><message/><message/><message/></message></sms>",
                                    &error, &tree));
    EXPECT_EQ(sent.status.ReasonText(), QStringLiteral("Success"));
    for (const CRecipient& recipient : sent.recipients)
        EXPECT_TRUE(recipient.status.IsOk());

    CMessageRecord lost = Message("hi", 1);
    CSendMessage fourth(&c, &lost);
    // No answer exists in this case, so the failure is written straight into the message record,
    // with status -1.
    fourth.SetTransportFailure(QStringLiteral("No connection made with server."));
    EXPECT_EQ(lost.status.status, QStringLiteral("-1"));
    EXPECT_EQ(lost.status.reason, QStringLiteral("No connection made with server."));
}

TEST_F(RequestsTest, BookQueryAppendsTheEntriesOnlyOnSuccess) {
    CCredentials c = Credentials();
    CAddressBook book;
    CBookQuery query(&c, &book);
    c.params[PARAM_ADDRESSBOOK_MAXIMUM] = QStringLiteral("5");
    EXPECT_EQ(query.BatchSize(), QStringLiteral("100")); // taken at construction

    QString error;
    CStatusRecord tree;
    EXPECT_TRUE(
        query.CheckResponse("<sms><authentication/><status status=\"0\"><entry name=\"Ann\" uri=\"61400000001\"/>"
                            "<other/><entry name=\"No number\"/></status></sms>",
                            &error, &tree));
    ASSERT_EQ(book.Count(), 2);
    EXPECT_EQ(book.Contacts()[0], (CContact{"61400000001", "Ann"}));
    EXPECT_EQ(book.Contacts()[1], (CContact{"", "No number"}));

    CBookQuery empty(&c, &book);
    EXPECT_TRUE(empty.CheckResponse("<sms><authentication/><status status=\"0\"/></sms>", &error, &tree));
    EXPECT_EQ(book.Count(), 2);

    CBookQuery failed(&c, &book);
    // Bob is in the body, but the failed status keeps him out of the book; the count stays at 2.
    EXPECT_FALSE(failed.CheckResponse("<sms><authentication/><status status=\"0x0009\" reason=\"request time out\">"
                                      "<entry name=\"Bob\" uri=\"61400000002\"/></status></sms>",
                                      &error, &tree));
    EXPECT_EQ(book.Count(), 2);
    EXPECT_EQ(tree.ReasonText(), QStringLiteral(" request time out"));
}

// What counts are direct entry children of the first status under the root, with exact,
// case-sensitive names. Of a repeated attribute the first value is taken, and text comes back
// unescaped with its spaces kept.
TEST_F(RequestsTest, BookQueryTakesTheEntryElementsOfTheFirstStatusElement) {
    const struct {
        const char* label;
        const char* body;
        QList<CContact> contacts;
    } cases[] = {
        {"text and other nodes around and among the entries",
         "<sms>note<authentication/>more<status>x<entry name=\"A\" uri=\"1\"/><other name=\"B\" uri=\"2\"/>y"
         "<entry uri=\"3\" name=\"C\"/>z</status></sms>",
         {{"1", "A"}, {"3", "C"}}},
        {"only the first status element",
         "<sms><authentication/><status><entry name=\"A\" uri=\"1\"/></status>"
         "<status><entry name=\"B\" uri=\"2\"/></status></sms>",
         {{"1", "A"}}},
        {"nested entries and look-alike names are not entries",
         "<sms><authentication/><status><group><entry name=\"N\" uri=\"9\"/></group><entryx name=\"X\" uri=\"8\"/>"
         "<entr name=\"Y\" uri=\"7\"/><Entry name=\"Z\" uri=\"6\"/><entry name=\"A\" uri=\"1\"/></status></sms>",
         {{"1", "A"}}},
        {"a status element below the root is not the list",
         "<sms><authentication/><x><status><entry name=\"A\" uri=\"1\"/></status></x></sms>",
         {}},
        {"look-alike attribute names are ignored",
         "<sms><authentication/><status><entry nam=\"x\" names=\"y\" ur=\"z\" uris=\"w\" Name=\"v\" name=\"A\" "
         "uri=\"1\"/></status></sms>",
         {{"1", "A"}}},
        {"the first of repeated attributes",
         "<sms><authentication/><status><entry uri=\"1\" name=\"A\" uri=\"2\" name=\"B\"/></status></sms>",
         {{"1", "A"}}},
        {"missing attributes are empty",
         "<sms><authentication/><status><entry/><entry uri=\"5\"/><entry name=\"N\"/></status></sms>",
         {{"", ""}, {"5", ""}, {"", "N"}}},
        {"escaped and non-ASCII text",
         "<sms><authentication/><status><entry name=\"Zo\xc3\xab &amp; &lt;Co&gt; &#x4e2d;\" uri=\" +61 400 \"/>"
         "</status></sms>",
         {{" +61 400 ", QString::fromUtf8("Zo\xc3\xab & <Co> \xe4\xb8\xad")}}},
    };
    for (const auto& k : cases) {
        CCredentials c = Credentials();
        CAddressBook book;
        // A contact already in the book shows that the query appends behind existing entries and
        // doesn't replace them.
        book.Add({"0", "Kept"});
        CBookQuery query(&c, &book);
        QString error;
        CStatusRecord tree;
        EXPECT_TRUE(query.CheckResponse(k.body, &error, &tree)) << k.label << ": " << error.toStdString();
        EXPECT_EQ(Rows(book.Contacts()), Rows(QList<CContact>{{"0", "Kept"}} + k.contacts)) << k.label;
    }
}

TEST_F(RequestsTest, DeleteResultsPerEntry) {
    const struct {
        const char* name;
        const char* response;
        // Names expected both in the list passed to ApplyDeleteResults and in the book, since a
        // removed contact leaves both.
        QStringList namesAfter;
        // Order counts. In the mixed case Ann has status 0 and is removed, Bob is refused and Cy
        // has no result; the box for Cy is expected before the one for Bob, and the summary comes
        // last.
        std::vector<Shown> shown;
        int removed;
    } cases[] = {
        {"authentication refused",
         "<sms><authentication status=\"4202\" reason=\"Invalid password\"/></sms>",
         {"Ann", "Bob", "Cy"},
         {{"Invalid password", MB_ICONWARNING}},
         0},
        {"no addressbook",
         "<sms><authentication/></sms>",
         {"Ann", "Bob", "Cy"},
         {{LoadString(IDS_DELETE_STATUS_UNKNOWN), MB_ICONWARNING}},
         0},
        {"one removed, one refused, one missing",
         "<sms><authentication/><addressbook><entry status=\"0\"/><entry status=\"4300\" reason=\"locked\"/>"
         "</addressbook></sms>",
         {"Bob", "Cy"},
         {{"Can't determine status of delete operation for Cy", MB_ICONWARNING},
          {"Can't delete Bob: locked", MB_ICONWARNING},
          {"1 contact successfully deleted.", MB_ICONINFORMATION}},
         1},
        {"all removed",
         "<sms><authentication/><addressbook><entry/><entry status=\"0\"/><entry/></addressbook></sms>",
         {},
         {{"3 contacts successfully deleted.", MB_ICONINFORMATION}},
         3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        m_shown.clear();
        m_sounds.played.clear();
        CCredentials c = Credentials();
        CAddressBook book;
        book.AddContacts(QList<CContact>{{"1", "Ann"}, {"2", "Bob"}, {"3", "Cy"}});
        QStringList names = {"Ann", "Bob", "Cy"};
        CBookDeleteEntries request(&c, &names);
        QString error;
        CStatusRecord tree;
        // The result is ignored, as some rows are refusals; what matters is the tree, which the
        // next call reads.
        request.CheckResponse(k.response, &error, &tree);
        EXPECT_EQ(ApplyDeleteResults(tree, &names, &book), k.removed);
        EXPECT_EQ(names, k.namesAfter);
        QStringList left;
        for (const CContact& contact : book.Contacts())
            left.append(contact.name);
        EXPECT_EQ(left, k.namesAfter);
        // ASSERT, because the loop indexes both lists with the same counter and a shorter expected
        // list would be read past its end.
        ASSERT_EQ(m_shown.size(), k.shown.size());
        for (size_t i = 0; i < m_shown.size(); ++i) {
            EXPECT_EQ(m_shown[i].text, k.shown[i].text);
            // The mask keeps bits 4 to 7, which hold the icon in message box styles, and drops the
            // button flags in the low bits.
            EXPECT_EQ(m_shown[i].style & 0xF0, k.shown[i].style);
        }
        // The address book sound plays once when anything was removed.
        ASSERT_EQ(m_sounds.played.size(), k.removed ? 1 : 0);
        if (k.removed) {
            // Just the end is compared, since the path passed to Play may have a folder in front
            // of the file name.
            EXPECT_TRUE(m_sounds.played[0].endsWith(CSound::FileName(SOUND_UPDATEBOOK)));
        }
    }
}

} // namespace
