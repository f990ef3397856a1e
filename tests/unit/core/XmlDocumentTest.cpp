/*
 * Tests the XML layer from building text to guarding whole files. The builders are static and
 * return fragments as strings, while a document object parses text and hands out nodes that the
 * static accessors read. Missing nodes give empty results, whereas text that can't be parsed,
 * converted or used as XPath raises CAppException, which RaisedText turns into a string to
 * compare. The parser tests also cover refused document types and the depth limit. The stored-file
 * tests replace the message box, so that an announced failure is recorded instead of shown.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "core/Announce.h"
#include "core/XmlDocument.h"
#include "resources/Strings.h"

namespace {

using X = CXmlDocument;

// The text of the CAppException that f raises, or "(nothing raised)".
template <typename F>
QString RaisedText(F f) {
    // Only CAppException is caught. Any other exception passes through and fails the test, so a
    // wrong exception type can't pass for the expected message.
    try {
        f();
    } catch (const CAppException& e) {
        return e.Text();
    }
    return QStringLiteral("(nothing raised)");
}

TEST(XmlBuilders, FragmentsAndEscaping) {
    EXPECT_EQ(X::OpenTag("sms"), "<sms>");
    EXPECT_EQ(X::CloseTag("sms"), "</sms>");
    EXPECT_EQ(X::StartTag("status"), "<status");
    EXPECT_EQ(X::Attribute("user", "a b"), " user=\"a b\"");
    EXPECT_EQ(X::XPathStep("sms"), "/sms");
    // The predicate comes without its square brackets, which the caller has to add around it.
    EXPECT_EQ(X::XPathPredicate("mobile", "614"), "@mobile='614'");
    EXPECT_EQ(X::CData("a & <b>"), "<![CDATA[a & <b>]]>");
    EXPECT_EQ(X::EmptyElement("entry", X::Attribute("a", "1")), "<entry a=\"1\"/>");
    EXPECT_EQ(X::Element("m", "", X::CData("x")), "<m><![CDATA[x]]></m>");
    // Builders never escape on their own.
    EXPECT_EQ(X::Attribute("n", "<&>"), " n=\"<&>\"");

    // Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so a text must be escaped exactly
    // once. The ampersands that escaping itself brings in must not be escaped again, or "<" would
    // end as "&amp;lt;".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a<b & 'c' d", "a&lt;b &amp; &apos;c&apos; d"},
        {"&amp;", "&amp;amp;"},
        {"\"q\" >", "&quot;q&quot; &gt;"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X::Escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(X::Escape(QStringLiteral("Zoë & Ørn")), QStringLiteral("Zoë &amp; Ørn"));
}

TEST(XmlDocument, ParsesAndNavigatesRelativePaths) {
    X doc;
    EXPECT_TRUE(doc.Root().IsNull());
    doc.ParseText(QStringLiteral("<sms><status status=\"0\">lead<account user=\"Zoë\"/>tail</status>"
                                 "<status status=\"4\"/><entry name=\"a\"/><entry name=\"b\"/></sms>"));
    const CXmlNode root = doc.Root();
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(X::NodeName(root), "sms");
    EXPECT_EQ(X::ChildCount(root), 4);
    EXPECT_EQ(X::NodeName(X::Child(root, 2)), "entry");
    // Indexes start at 0, so 4 is the first one past the end of four children. It gives a null
    // node, not an error.
    EXPECT_TRUE(X::Child(root, 4).IsNull());

    // Two status elements match, and the first in document order is returned, the one that has
    // text.
    const CXmlNode status = X::SelectNode(root, "status");
    EXPECT_EQ(X::NodeText(status), "leadtail");
    EXPECT_EQ(X::ChildCount(status), 3); // text nodes count as children
    EXPECT_EQ(X::NodeName(X::Child(status, 0)), "#text");
    EXPECT_EQ(X::NodeText(X::AttributeNode(X::SelectNode(status, "account"), "user")), QStringLiteral("Zoë"));
    EXPECT_EQ(X::NodeText(X::SelectNode(root, "status/account/@user")), QStringLiteral("Zoë"));
    // A path that starts with // searches the whole document, so it finds the account although
    // that is no direct child of the root.
    EXPECT_EQ(X::NodeName(X::SelectNode(root, "//account")), "account");
    EXPECT_EQ(X::NodeText(X::AttributeNode(X::SelectNode(root, "entry[@name='b']"), "name")), "b");

    const CXmlNodeList entries = X::SelectNodes(root, "entry");
    EXPECT_FALSE(entries.IsNull());
    EXPECT_EQ(X::ListLength(entries), 2);
    EXPECT_TRUE(X::ListItem(entries, 2).IsNull());
    const CXmlNodeList none = X::SelectNodes(root, "nothing");
    // No match gives a list that exists and is empty. A null list is kept for a null start node,
    // as the next test shows, so callers can tell the two apart.
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Length(), 0);
}

TEST(XmlDocument, NullAndNonElementNodesGiveEmptyResults) {
    X doc;
    doc.ParseText(QStringLiteral("<a x=\"1\">text</a>"));
    const CXmlNode null;
    const CXmlNode text = X::Child(doc.Root(), 0);
    EXPECT_EQ(X::NodeName(null), "");
    EXPECT_EQ(X::NodeText(null), "");
    EXPECT_EQ(X::ChildCount(null), 0);
    EXPECT_TRUE(X::SelectNode(null, "a").IsNull());
    EXPECT_TRUE(X::SelectNodes(null, "a").IsNull());
    EXPECT_TRUE(X::AttributeNode(null, "x").IsNull());
    // A text node has no attributes. Asking for one must be as harmless as asking a null node.
    EXPECT_TRUE(X::AttributeNode(text, "x").IsNull());
    EXPECT_TRUE(X::AttributeNode(doc.Root(), "y").IsNull());
    EXPECT_EQ(X::ReadTime(null), 0);
}

TEST(XmlDocument, ParserTextDecodesAsUtf8) {
    // Whatever the bytes, the text is the UTF-8 decoding, ASCII or not, valid or not.
    const char* const texts[] = {
        "",
        "Contact & 12",
        "\x01\x7f",
        "Zo\xc3\xab",
        "\xe4\xb8\xad\xe6\x96\x87",
        "\xf0\x9f\x98\x80 smile",
        "bad \x80 byte",
        "cut \xe4\xb8",
        "\xff\xfe",
        "latin1 caf\xe9",
    };
    for (const char* text : texts) {
        const QString decoded = X::Text(text);
        EXPECT_EQ(decoded, QString::fromUtf8(text)) << text;
        // Needs a check of its own, because QString treats a null and an empty string as equal,
        // and the comparison above would let a null one pass for "".
        EXPECT_FALSE(decoded.isNull()) << text;
    }
}

TEST(XmlDocument, NodeIntAndColour) {
    X doc;
    doc.ParseText(
        QStringLiteral("<v><a>42abc</a><b>  -7</b><c>abc</c><d/><e>(1,2,3)</e><f>(1,2)</f><g>( 255, 0,1)</g></v>"));
    auto node = [&](const char* n) { return X::SelectNode(doc.Root(), n); };
    // Looks the element up by name at each call, so the tests below read as one line per value.
    EXPECT_EQ(X::NodeInt(node("a")), 42);
    EXPECT_EQ(X::NodeInt(node("b")), -7);
    // The message carries the text found and the name of the element. Digits at the start are
    // enough for a number, as with 42abc, but having none at all raises, and so does an empty
    // element.
    EXPECT_EQ(RaisedText([&] { X::NodeInt(node("c")); }), FormatString(IDS_XML_NOT_INTEGER, "abc", "c"));
    EXPECT_EQ(RaisedText([&] { X::NodeInt(node("d")); }), FormatString(IDS_XML_NOT_INTEGER, "", "d"));
    // The first component is the lowest byte: (1,2,3) gives 1 + 512 + 196608 = 197121. All three
    // are required, so (1,2) raises below, while a plain number is taken as the finished value.
    EXPECT_EQ(X::NodeColour(node("e")), 1 + 2 * 256 + 3 * 65536);
    EXPECT_EQ(X::NodeColour(node("g")), 255 + 65536);
    EXPECT_EQ(RaisedText([&] { X::NodeColour(node("f")); }), FormatString(IDS_XML_NOT_INTEGER, "(1,2)", "f"));
    EXPECT_EQ(X::NodeColour(node("a")), 42);
}

TEST(XmlDocument, BadTextRaisesMessage25AndLeavesNoRoot) {
    X doc;
    doc.ParseText(QStringLiteral("<ok/>"));
    const char* bad[] = {"<a><b></a>", "", "   ", "<a", "text only", "<a/><b/>", "<?xml version=\"1.0\"?>"};
    // The message is formatted with a literal "%1" in place of the reason, and the part before it
    // is kept. The check thus follows the resource text and does not depend on the parser's
    // wording.
    const QString prefix = FormatString(IDS_XML_PARSE_FAILED, "%1").section("%1", 0, 0);
    for (const char* text : bad) {
        const QString raised = RaisedText([&] { doc.Parse(QByteArray(text)); });
        EXPECT_TRUE(raised.startsWith(prefix)) << text << " -> " << raised.toStdString();
        EXPECT_GT(raised.size(), FormatString(IDS_XML_PARSE_FAILED, "").size()) << "no reason given for " << text;
        // The document held <ok/> before the first bad text, so a failed parse must also drop the
        // earlier tree and not leave it to be read as the new one.
        EXPECT_TRUE(doc.Root().IsNull()) << text;
    }
    // The object may be used again.
    doc.ParseText(QStringLiteral("<again/>"));
    EXPECT_EQ(X::NodeName(doc.Root()), "again");
}

TEST(XmlDocument, RefusesDoctypeAndNeverLoadsEntities) {
    QTemporaryDir dir;
    QFile secret(dir.filePath("secret.txt"));
    // Were the external entity loaded, the content of this file would end up in the node text.
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();
    const QByteArray external =
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + QFile::encodeName(secret.fileName()) + "\">]><a>&e;</a>";
    const QByteArray internal = "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;&e;</a>";
    // Without any entity the declaration alone must be refused, which shows that the rule does not
    // depend on what the declaration contains.
    const QByteArray plain = "<!DOCTYPE a><a/>";
    for (const QByteArray& text : {external, internal, plain}) {
        X doc;
        const QString raised = RaisedText([&] { doc.Parse(text); });
        // The whole message is compared, so the refusal has to come from the declaration and not
        // from some other parse error.
        EXPECT_EQ(raised, FormatString(IDS_XML_PARSE_FAILED, "A document type declaration is not allowed"))
            << text.constData();
        EXPECT_TRUE(doc.Root().IsNull());
    }
    // An entity reference without a declaration stays literal text, it is never resolved.
    X doc;
    doc.ParseText(QStringLiteral("<a>&e;</a>"));
    EXPECT_EQ(X::NodeText(doc.Root()), "&e;");
}

TEST(XmlDocument, NestingIsBounded) {
    auto nested = [](int depth) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    X doc;
    // The limit itself is still accepted and one level more is refused, which pins the bound on
    // both sides.
    doc.Parse(nested(X::kMaxDepth));
    EXPECT_FALSE(doc.Root().IsNull());
    EXPECT_EQ(
        RaisedText([&] { doc.Parse(nested(X::kMaxDepth + 1)); }),
        FormatString(IDS_XML_PARSE_FAILED, QStringLiteral("Elements nested more than %1 deep").arg(X::kMaxDepth)));
    // Far deeper than any stack would take recursively.
    EXPECT_NE(RaisedText([&] { doc.Parse(nested(200000)); }), "(nothing raised)");
    EXPECT_TRUE(doc.Root().IsNull());
}

TEST(XmlDocument, BadXPathRaisesMessage24) {
    X doc;
    doc.ParseText(QStringLiteral("<a/>"));
    // A malformed expression raises, unlike a valid one without a match, and the message quotes
    // the expression so that the faulty path can be found.
    const QString raised = RaisedText([&] { X::SelectNode(doc.Root(), "status[@"); });
    EXPECT_TRUE(raised.startsWith("Error: Unable to parse XML: selectNodes(status[@) failed: "))
        << raised.toStdString();
}

TEST(XmlDocument, TimeValues) {
    EXPECT_EQ(X::TimeElement(1700000000), "<time>1700000000</time>");
    EXPECT_EQ(X::TimeElement(-5), "<time>-5</time>");
    X doc;
    // 9000000000 does not fit in 32 bits, so both writing and reading have to keep the full 64-bit
    // value.
    doc.ParseText("<m>" + X::TimeElement(9000000000LL) + "</m>");
    EXPECT_EQ(X::ReadTime(doc.Root()), 9000000000LL);
    doc.ParseText(QStringLiteral("<m><time>soon</time></m>"));
    // Text that is no number reads as 0, the same as a missing time element, so 0 has to be taken
    // as "no time known".
    EXPECT_EQ(X::ReadTime(doc.Root()), 0);
    doc.ParseText(QStringLiteral("<m/>"));
    EXPECT_EQ(X::ReadTime(doc.Root()), 0);

    // The formatted time depends on the time zone of the process, and tzset makes the C library
    // take up the changed TZ. Without this the expected hour would vary between machines.
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(X::FormatTime(0, "%Y-%m-%d %H:%M"), "1970-01-01 00:00");
    EXPECT_EQ(X::FormatTime(0, ""), "");
    // Text over the limit gives an empty result, not a shortened one.
    EXPECT_EQ(X::FormatTime(0, QString(200, 'x')), ""); // longer than 128 characters
}

class StoredFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers each message with IDOK at once, as a real box would wait for a user. The
        // function holds a pointer to the fixture, so TearDown has to take it out before the
        // fixture is destroyed.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            shown.append(text);
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxFunction(nullptr); }
    QStringList shown;
    QTemporaryDir dir;
};

TEST_F(StoredFileTest, PathAndEnvelope) {
    CXmlStoredFile file("message store");
    EXPECT_EQ(file.Header(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Velmora>");
    EXPECT_EQ(file.Footer(), "</Velmora>");
    // The attribute text goes in as it is, right after the element name, so the caller supplies
    // the leading blank.
    file.SetHeaderAttributes(" sender=\"614\"");
    EXPECT_EQ(file.Header(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Velmora sender=\"614\">");

    EXPECT_FALSE(file.SetPath("", "x.dat"));
    EXPECT_EQ(file.Path(), "");
    file.SetLoaded(true);
    EXPECT_TRUE(file.SetPath(dir.path(), "Msgs.dat"));
    EXPECT_EQ(file.Path(), dir.path() + "/Msgs.dat");
    // A new path clears the loaded mark, since what was loaded belongs to the old file. Setting
    // the same path again returns false and keeps the mark, which saves a second load.
    EXPECT_FALSE(file.IsLoaded());
    file.SetLoaded(true);
    EXPECT_FALSE(file.SetPath(dir.path(), "Msgs.dat"));
    EXPECT_TRUE(file.IsLoaded());

    QFile f(file.Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write("old content that is longer than the new one......");
    ASSERT_TRUE(file.WriteHeader(f));
    f.write("<record/>");
    ASSERT_TRUE(file.WriteFooter(f));
    // The 9 is the length of <record/>. The sum matches only if WriteHeader starts at the front
    // and nothing of the old content is left.
    EXPECT_EQ(f.size(), file.Header().size() + 9 + file.Footer().size());
    // The position is at the end of the file after writing, so Verify has to find the header and
    // footer by itself.
    EXPECT_TRUE(file.Verify(f));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(StoredFileTest, VerifyFailuresAnnounce119) {
    CXmlStoredFile file("message store");
    file.SetPath(dir.path(), "v.dat");
    // The good cases are built from the header the object itself expects, so they stay valid if
    // the envelope changes.
    const QByteArray header = file.Header();
    const struct {
        const char* label;
        QByteArray content;
        bool ok;
    } cases[] = {
        {"complete", header + "</Velmora>", true},
        {"header only, shorter than the footer check", header.left(5), false},
        {"wrong footer", header + "<x/></Velmorb>", false},
        {"wrong header", "<?xml version=\"1.0\"?><Other></Velmora>", false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, because the check at the end expects exactly one message, naming
        // the label and the path, for a bad file and none for a good one.
        shown.clear();
        QFile f(file.Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.Verify(f), c.ok) << c.label;
        if (c.ok)
            EXPECT_TRUE(shown.isEmpty()) << c.label;
        else
            EXPECT_EQ(shown, QStringList{FormatString(IDS_XML_VERIFY_FILE, "message store", file.Path())}) << c.label;
    }
}

} // namespace
