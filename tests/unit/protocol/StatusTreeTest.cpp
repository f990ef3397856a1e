/*
 * Turns XML answers of the service into verdicts and checks each part of that result. A stub
 * request parses a body, its status tree is read into a record, and CheckResponse reports success,
 * an accepted login and an error text separately. Tests about the verdict go through
 * CheckResponse, while tests about the tree parse a text and read the record directly. The rest
 * covers the request envelope, the setting that swaps in a fake answer, and login parameters read
 * as numbers.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "core/Settings.h"
#include "protocol/OrvelXml.h"
#include "resources/Strings.h"

namespace {

// A request kind whose own check is the status check, as most kinds have.
class CPlainRequest : public COrvelXml {
public:
    CPlainRequest() : COrvelXml("u", "p") {}
    bool Check(QString* errorText, CStatusRecord* status) override { return CheckStatus(errorText, status); }
    QString FakeResponse() override { return fake; }
    RequestKind Kind() const override { return RequestKind::ResendPassword; }
    // The answer that FakeResponse hands back. It takes the place of the received body only while
    // the FakeComms setting is on.
    QString fake;
};

// The outcome of one check. The two flags are separate because a login can be accepted while
// something else in the answer fails: a mobile element with status 4205 inside an accepted
// authentication gives ok false and accepted true.
struct Verdict {
    bool ok;
    bool accepted;
    QString error;
    CStatusRecord status;
};

// Each body gets a new request, so no parsed document or status carries over from one case to the
// next.
Verdict CheckText(const QByteArray& body) {
    CPlainRequest request;
    Verdict v;
    v.ok = request.CheckResponse(body, &v.error, &v.status, &v.accepted);
    return v;
}

TEST(StatusTree, SuccessRule) {
    // A failure that no reason in the answer explains says what was wrong instead.
    const QString noAuthentication = FormatString(IDS_UNUSABLE_ANSWER, LoadString(IDS_NO_AUTHENTICATION));
    // Builds the expected text from the inside out: the inner template names the status and the
    // element, such as 4205 and mobile, and the outer one wraps that as an unusable answer.
    const auto noReason = [](const char* status, const char* name) {
        return FormatString(IDS_UNUSABLE_ANSWER, FormatString(IDS_STATUS_WITHOUT_REASON, status, name));
    };
    const struct {
        const char* label;
        const char* body;
        bool ok;
        bool accepted;
        // Empty both for a success and for a failure whose reason stands in the answer itself,
        // since that reason is read from the status tree instead.
        QString error;
    } cases[] = {
        {"no status attributes at all", "<sms><authentication/></sms>", true, true, ""},
        {"authentication with status 0", "<sms><authentication status=\"0\"><product/></authentication></sms>", true,
         true, ""},
        {"authentication missing", "<sms status=\"0\"><status status=\"0\"/></sms>", false, false, noAuthentication},
        {"authentication refused", "<sms><authentication status=\"4202\" reason=\"Invalid password\"/></sms>", false,
         false, ""},
        {"authentication nested one level down", "<sms><x><authentication/></x></sms>", false, false, noAuthentication},
        {"failing child under an OK root",
         "<sms status=\"0\"><authentication><mobile status=\"4205\"/></authentication></sms>", false, true,
         noReason("4205", "mobile")},
        {"failing sibling, accepted login", "<sms><authentication/><status status=\"4223\"/></sms>", false, true,
         noReason("4223", "status")},
        {"root status 0x0009", "<sms status=\"0x0009\" reason=\"request time out\"/>", false, false, ""},
        {"root 0x0009 with accepted login", "<sms status=\"0x0009\"><authentication/></sms>", false, true,
         noReason("0x0009", "sms")},
        {"second authentication ignored", "<sms><authentication/><authentication status=\"1\"/></sms>", false, true,
         noReason("1", "authentication")},
        {"unexpected elements and text", "<sms><authentication/>text<?pi x?><!--c--><odd a=\"1\"><deep/></odd></sms>",
         true, true, ""},
    };
    for (const auto& c : cases) {
        const Verdict v = CheckText(c.body);
        EXPECT_EQ(v.ok, c.ok) << c.label;
        EXPECT_EQ(v.accepted, c.accepted) << c.label;
        EXPECT_EQ(v.error, c.error) << c.label;
    }
}

TEST(StatusTree, BadBodiesFailWithATextNeverACrash) {
    // Keeps only the text before the placeholder, because what fills %1 depends on how the parser
    // failed.
    const QString parseFailed = LoadString(IDS_XML_PARSE_FAILED).section("%1", 0, 0);
    const QByteArray huge(4 * 1024 * 1024, 'x');
    // Every tag is closed here, so the 100000 nested levels are the only reason for this body to
    // be turned down.
    const QByteArray deep =
        "<sms><authentication/>" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</sms>";
    // The last body is given its length because a plain literal would end at the zero byte inside
    // it: 5 characters of opening tag, 1 zero byte and 6 of closing tag make 12.
    const QByteArray bodies[] = {
        deep,
        "",
        "not xml",
        "<sms><authentication></sms>",
        "<sms><authentication reason=\"" + huge + "\"/>",
        "\xff\xfe<\x00s\x00",
        QByteArray("<sms>\0</sms>", 12),
    };
    for (const QByteArray& body : bodies) {
        const Verdict v = CheckText(body);
        EXPECT_FALSE(v.ok);
        EXPECT_FALSE(v.accepted);
        EXPECT_TRUE(v.error.startsWith(parseFailed)) << v.error.left(200).toStdString();
    }
    // A huge but well-formed value is fine.
    const Verdict big = CheckText("<sms><authentication reason=\"" + huge + "\"/></sms>");
    EXPECT_TRUE(big.ok);
    // The root has no reason and adds no line. The authentication element is one level down, so
    // its reason gets one leading space: 4194304 characters plus 1.
    EXPECT_EQ(big.status.ReasonText().size(), huge.size() + 1);
}

TEST(StatusTree, ReadsNamesStatusesAndReasons) {
    CPlainRequest request;
    request.ParseText(QStringLiteral("<sms><authentication status=\"0\" reason=\"ok &amp; in\">"
                                     "<product/>text<mobile status=\"4205\" reason=\"bad PIN\"/></authentication>"
                                     "<entry status=\"1\"/><entry status=\"2\"/></sms>"));
    CStatusRecord root;
    // With false, only the element's own name, status and reason are read, and the children stay
    // empty.
    root.Read(request.Root(), false);
    EXPECT_EQ(root.name, "sms");
    EXPECT_EQ(root.status, "0");
    EXPECT_TRUE(root.children.empty());

    root.Read(request.Root(), true);
    ASSERT_EQ(root.children.size(), 3u);
    const CStatusRecord& auth = root.children[0];
    EXPECT_EQ(auth.reason, "ok & in");
    // The text between product and mobile counts as a child too. It is named #text and has status
    // 0, so stray text cannot make a tree fail.
    ASSERT_EQ(auth.children.size(), 3u);
    EXPECT_EQ(auth.children[1].name, "#text");
    EXPECT_EQ(auth.children[1].status, "0");
    // The element's own status is 0, but the mobile below it has 4205: IsOk takes the children
    // into account.
    EXPECT_FALSE(auth.IsOk());
    // The second argument counts from zero among children of the same name, so 1 is the second
    // entry and 2 is past the end, which gives null.
    EXPECT_EQ(root.FindChild("entry", 1)->status, "2");
    EXPECT_EQ(root.FindChild("entry", 2), nullptr);
    EXPECT_EQ(root.FindChild("nothing"), nullptr);
    EXPECT_TRUE(root.ChildHasStatus("entry", "1"));
    // Only the first child of that name is looked at. The second entry does have status 2, yet the
    // answer is false.
    EXPECT_FALSE(root.ChildHasStatus("entry", "2"));
    EXPECT_FALSE(root.ChildHasStatus("nothing", "0"));
}

TEST(StatusTree, StatusAndReasonAttributesByName) {
    const struct {
        const char* label;
        const char* element;
        const char* status;
        const char* reason;
    } cases[] = {
        {"neither", "<e a=\"1\"/>", "0", ""},
        {"reason before status, among others", "<e x=\"1\" reason=\"r &amp; s\" y=\"2\" status=\"4205\" z=\"3\"/>",
         "4205", "r & s"},
        {"look-alike names", "<e statu=\"1\" statuses=\"2\" Status=\"3\" reaso=\"a\" reasons=\"b\" Reason=\"c\"/>", "0",
         ""},
        {"the first of repeated attributes", "<e status=\"4202\" reason=\"a\" status=\"0\" reason=\"b\"/>", "4202",
         "a"},
        {"empty status is not OK text", "<e status=\"\" reason=\"\"/>", "", ""},
        {"a code other than the service's own", "<e status=\"0x0009\"/>", "0x0009", ""},
    };
    for (const auto& k : cases) {
        CPlainRequest request;
        // The entry after the tested element shows that its attributes do not spill over into its
        // neighbour.
        request.ParseText(QString::fromUtf8("<sms>") + k.element + "<entry status=\"0\"/></sms>");
        CStatusRecord root;
        root.Read(request.Root(), true);
        ASSERT_EQ(root.children.size(), 2u) << k.label;
        const CStatusRecord& e = root.children[0];
        EXPECT_EQ(e.name, "e") << k.label;
        EXPECT_EQ(e.status, k.status) << k.label;
        EXPECT_EQ(e.reason, k.reason) << k.label;
        EXPECT_EQ(e.IsOk(), QString(k.status) == "0") << k.label;
        // The root has no status attribute and counts as 0, so its result follows the tested
        // child.
        EXPECT_EQ(root.IsOk(), QString(k.status) == "0") << k.label;
        EXPECT_EQ(root.children[1].name, "entry") << k.label;
        EXPECT_EQ(root.children[1].status, "0") << k.label;
    }
    // Reading again replaces everything, children included.
    CPlainRequest request;
    request.ParseText("<sms status=\"1\" reason=\"r\"><a/><b/></sms>");
    CStatusRecord record;
    record.Read(request.Root(), true);
    // Parsing again replaces the document in the request, so Root must be fetched anew for the
    // second Read.
    request.ParseText("<top/>");
    record.Read(request.Root(), true);
    EXPECT_EQ(record.name, "top");
    EXPECT_EQ(record.status, "0");
    EXPECT_TRUE(record.reason.isEmpty());
    EXPECT_TRUE(record.children.empty());
}

TEST(StatusTree, ReasonTextIndentsByDepth) {
    CStatusRecord root;
    EXPECT_EQ(root.ReasonText(), "Success");
    root.reason = "root reason";
    // Both children start without a reason, and a record without one adds no line, not even an
    // empty one.
    root.children.resize(2);
    root.children[1].reason = "child reason";
    EXPECT_EQ(root.ReasonText(), "root reason\n child reason");
    root.children[1].children.resize(1);
    root.children[1].children[0].reason = "grandchild";
    root.children[0].children.resize(1);
    root.children[0].children[0].reason = "first";
    // Indentation follows depth, not the lines printed above: "first" gets two spaces although its
    // parent has no reason and prints nothing.
    EXPECT_EQ(root.ReasonText(), "root reason\n  first\n child reason\n  grandchild");
    root.reason.clear();
    EXPECT_EQ(root.ReasonText(), "  first\n child reason\n  grandchild");
}

TEST(StatusTree, MarkFailedAndWriteAttributes) {
    CStatusRecord record;
    EXPECT_EQ(record.WriteAttributes(), " status=\"0\" reason=\"\"");
    EXPECT_TRUE(record.IsOk());
    record.MarkFailed("No connection made with server.");
    EXPECT_EQ(record.status, "-1");
    EXPECT_FALSE(record.IsOk());
    record.reason = "a \"b\" <c> & 'd'";
    EXPECT_EQ(record.WriteAttributes(), " status=\"-1\" reason=\"a &quot;b&quot; &lt;c&gt; &amp; &apos;d&apos;\"");
}

TEST(Envelope, DefaultRequestLayout) {
    CPlainRequest request;
    EXPECT_EQ(request.BuildRequest(), "<sms>\n<authentication user=\"u\" password=\"p\" client_app=\"Velmora\">"
                                      "<product name=\"Velmora\"/></authentication>\n</sms>");
    // An action adds one more attribute, escaped like the others; BuildRequest leaves it out.
    EXPECT_EQ(request.Build("go & see"),
              "<sms>\n<authentication user=\"u\" password=\"p\" client_app=\"Velmora\" action=\"go &amp; see\">"
              "<product name=\"Velmora\"/></authentication>\n</sms>");
    EXPECT_EQ(request.KindName(), "ResendPassword");
}

TEST(Envelope, NoRootAndFakeComms) {
    // A document that parsed but has no element cannot come from pugixml's parse,
    // so message 252 is reached through a kind whose parse leaves no root.
    class CNoRoot : public CPlainRequest {
    public:
        void Parse(const QByteArray&) override {}
    } noRoot;
    QString error;
    CStatusRecord status;
    EXPECT_FALSE(noRoot.CheckResponse("<sms/>", &error, &status));
    EXPECT_EQ(error, "Invalid server response - no root element.");

    // The setting outlives this request, so it has to be switched back below. The checks in
    // between are EXPECTs, which let the test run on to that line after a failure.
    SetSettingInt(kOptions, "FakeComms", 1);
    CPlainRequest fake;
    fake.fake = "<sms><authentication/></sms>";
    error.clear();
    bool accepted = false;
    EXPECT_TRUE(fake.CheckResponse("", &error, &status, &accepted));
    EXPECT_TRUE(accepted);
    SetSettingInt(kOptions, "FakeComms", 0);
    // The same request with the same empty body now fails, because the body passed in is parsed
    // again instead of the fake one.
    EXPECT_FALSE(fake.CheckResponse("", &error, &status, &accepted));
}

TEST(Credentials, ParametersAsNumbers) {
    CCredentials c;
    // A leading number counts and the text after it is dropped, so "10 destinations" gives 10. An
    // empty text, a text without a number and an index past the end, such as 7, give 0.
    c.params = {"456", "", "10 destinations", "Fake welcome..."};
    EXPECT_EQ(c.ParamInt(PARAM_MESSAGE_LENGTH_MAXIMUM), 456);
    EXPECT_EQ(c.ParamInt(PARAM_ADDRESSBOOK_MAXIMUM), 0);
    EXPECT_EQ(c.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS), 10);
    EXPECT_EQ(c.ParamInt(PARAM_BANNER_MESSAGE), 0);
    EXPECT_EQ(c.ParamInt(7), 0);
    EXPECT_STREQ(ServiceParameterName(2), "Message-Maximum-Destinations");
}

} // namespace
