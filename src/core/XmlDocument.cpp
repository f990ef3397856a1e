#include "core/XmlDocument.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>

#include "core/Announce.h"
#include "resources/Strings.h"

namespace {

QString FromPugi(const char* text) { return CXmlDocument::Text(text); }

// Whether the document nests elements deeper than the limit (iterative walk).
bool TooDeep(const pugi::xml_node& top, int limit) {
    pugi::xml_node node = top.first_child();
    // The children of top are at depth 1. With a limit of 2, three elements nested as a, b, c
    // count 1, 2, 3, and the walk returns true on reaching c.
    int depth = 1;
    while (node) {
        if (depth > limit)
            return true;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, lowering the depth at each step
        // so that it matches the node again. Reaching top means the whole tree was visited.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == top)
                return false;
        }
        if (node)
            node = node.next_sibling();
    }
    return false;
}

void AppendText(const pugi::xml_node& top, QByteArray* out) {
    // All descendant text in document order, without recursion.
    pugi::xml_node node = top.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            out->append(node.value());
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // The climb must stop at top, because top can have siblings whose text does not belong to
        // it. When ReadTime starts at a time element followed by another element, the walk ends at
        // the time element and does not run on into its neighbour.
        while (node && node != top && !node.next_sibling())
            node = node.parent();
        if (!node || node == top)
            break;
        node = node.next_sibling();
    }
}

pugi::xpath_query CompileQuery(const QString& expression) {
    try {
        // pugixml reports a malformed expression by an exception from this constructor; it is
        // translated here so that callers deal with CAppException alone.
        return pugi::xpath_query(expression.toUtf8().constData());
    } catch (const pugi::xpath_exception& e) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectNodes(" + expression + ")", FromPugi(e.what()));
    } catch (const std::bad_alloc&) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectNodes", QStringLiteral("0x%1").arg(0x8007000e, 8, 16, QChar('0')));
    }
}

pugi::xpath_node ContextOf(const CXmlNode& node) {
    if (node.IsAttribute())
        return pugi::xpath_node(node.Attribute(), node.Node());
    return pugi::xpath_node(node.Node());
}

// Parses a signed decimal at the start of text (after white space); false when none.
bool ParseLeadingInt(const QByteArray& text, int pos, int* value, int* end) {
    // A pos equal to the size is allowed: the array's data ends in a NUL, where strtoll finds no
    // digits and the function returns false.
    const char* begin = text.constData() + pos;
    char* stop = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &stop, 10);
    if (stop == begin)
        return false;
    // Numbers out of range are clamped, not refused: 3000000000 gives INT_MAX, 2147483647. Where
    // long long is too small as well, strtoll returns its own limit, which is clamped in the same
    // way.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *value = int(v);
    if (end)
        *end = pos + int(stop - begin);
    return true;
}

} // namespace

CAppException XmlError(int id, const QString& insert1, const QString& insert2) {
    // An empty value still replaces its marker.
    const QString empty = QStringLiteral("");
    return CAppException(FormatString(id, insert1.isNull() ? empty : insert1, insert2.isNull() ? empty : insert2));
}

CXmlDocument::CXmlDocument() {
    try {
        // Allocated inside the try block, so running out of memory surfaces as an application
        // message instead of bad_alloc.
        m_document = std::make_unique<pugi::xml_document>();
    } catch (const std::bad_alloc&) {
        throw XmlError(IDS_XML_LOAD_PARSER, QStringLiteral("Out of memory"));
    }
}

CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::Parse(const QByteArray& text) {
    // The handle is cleared before reset frees the tree it points into. It is set again only after
    // the last check, so Root() is null after any failure below.
    m_root = pugi::xml_node();
    m_document->reset();
    // By default pugixml skips a document type declaration without a trace. With parse_doctype it
    // becomes a top-level node, which the loop below needs in order to refuse it.
    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    pugi::xml_parse_result result = m_document->load_buffer(text.constData(), size_t(text.size()), options);
    if (!result) {
        m_document->reset();
        QString reason = FromPugi(result.description());
        // A missing document element is not tied to a place in the text, so only the other reasons
        // carry the byte offset.
        if (result.status != pugi::status_no_document_element)
            reason += QStringLiteral(" (at offset %1)").arg(qlonglong(result.offset));
        throw XmlError(IDS_XML_PARSE_FAILED, reason);
    }
    for (pugi::xml_node child = m_document->first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_doctype) {
            m_document->reset();
            throw XmlError(IDS_XML_PARSE_FAILED, QStringLiteral("A document type declaration is not allowed"));
        }
    }
    // pugixml itself accepts several elements side by side at the top level, so the single root
    // that XML demands is enforced here. Other top-level nodes are not counted.
    int elements = 0;
    for (pugi::xml_node child = m_document->first_child(); child; child = child.next_sibling())
        elements += child.type() == pugi::node_element;
    if (elements != 1) {
        m_document->reset();
        throw XmlError(IDS_XML_PARSE_FAILED, elements == 0 ? QStringLiteral("No document element found")
                                                           : QStringLiteral("Only one top level element is allowed"));
    }
    if (TooDeep(*m_document, kMaxDepth)) {
        m_document->reset();
        throw XmlError(IDS_XML_PARSE_FAILED, QStringLiteral("Elements nested more than %1 deep").arg(kMaxDepth));
    }
    m_root = m_document->document_element();
}

QString CXmlDocument::Text(const char* utf8) {
    // One pass finds the length and whether any byte is outside ASCII.
    unsigned char high = 0;
    const char* end = utf8;
    for (; *end; ++end)
        high |= static_cast<unsigned char>(*end);
    const qsizetype length = end - utf8;
    // Combining all bytes with OR keeps the top bit if any byte has it, so a value below 0x80
    // proves plain ASCII, for which Latin-1 and UTF-8 agree. The bytes C3 A9 combine to EB and
    // take the UTF-8 path. The pointer must not be null, since the loop reads it at once.
    return high < 0x80 ? QString::fromLatin1(utf8, length) : QString::fromUtf8(utf8, length);
}

CXmlNode CXmlDocument::Root() const { return m_root ? CXmlNode(m_root) : CXmlNode(); }

QString CXmlDocument::NodeName(const CXmlNode& node) {
    if (node.IsAttribute())
        return FromPugi(node.Attribute().name());
    if (node.IsNull())
        return QString();
    switch (node.Node().type()) {
    case pugi::node_pcdata: return QStringLiteral("#text");
    case pugi::node_cdata: return QStringLiteral("#cdata-section");
    case pugi::node_comment: return QStringLiteral("#comment");
    case pugi::node_document: return QStringLiteral("#document");
    default: return FromPugi(node.Node().name());
    }
}

QString CXmlDocument::NodeText(const CXmlNode& node) {
    if (node.IsAttribute())
        return FromPugi(node.Attribute().value());
    if (node.IsNull())
        return QString();
    const pugi::xml_node n = node.Node();
    switch (n.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return FromPugi(n.value());
    default: {
        // The common case, one text child, without gathering.
        const pugi::xml_node only = n.first_child();
        if (only && !only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
            return FromPugi(only.value());
        QByteArray text;
        AppendText(n, &text);
        return QString::fromUtf8(text);
    }
    }
}

// Counts children of every type, text nodes included, so the result can exceed the number of child
// elements.
int CXmlDocument::ChildCount(const CXmlNode& node) {
    if (node.IsNull() || node.IsAttribute())
        return 0;
    int count = 0;
    for (pugi::xml_node c = node.Node().first_child(); c; c = c.next_sibling())
        ++count;
    return count;
}

// Walks from the first child on each call, so a loop over Child(node, i) takes time that grows
// with the square of the child count; Children walks the siblings once. An index past the end
// gives a null node.
CXmlNode CXmlDocument::Child(const CXmlNode& node, int i) {
    if (node.IsNull() || node.IsAttribute() || i < 0)
        return CXmlNode();
    pugi::xml_node c = node.Node().first_child();
    for (; c && i > 0; --i)
        c = c.next_sibling();
    return c ? CXmlNode(c) : CXmlNode();
}

CXmlNodeList CXmlDocument::Children(const CXmlNode& node) {
    if (node.IsNull())
        return CXmlNodeList();
    std::vector<CXmlNode> items;
    // An attribute has no children but is not null, so it yields an empty list that still counts
    // as valid.
    if (!node.IsAttribute()) {
        for (pugi::xml_node c = node.Node().first_child(); c; c = c.next_sibling())
            items.emplace_back(c);
    }
    return CXmlNodeList(std::move(items));
}

CXmlNode CXmlDocument::SelectNode(const CXmlNode& node, const QString& expression) {
    if (node.IsNull())
        return CXmlNode();
    pugi::xpath_query query = CompileQuery(expression);
    // An expression that compiles can still fail here: count(item) is correct XPath but gives a
    // number instead of nodes, and pugixml throws. Finding no match is not an error and gives a
    // null node.
    try {
        return CXmlNode(query.evaluate_node(ContextOf(node)));
    } catch (const pugi::xpath_exception& e) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectSingleNode(" + expression + ")", FromPugi(e.what()));
    } catch (const std::bad_alloc&) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectSingleNode", QStringLiteral("0x8007000e"));
    }
}

CXmlNodeList CXmlDocument::SelectNodes(const CXmlNode& node, const QString& expression) {
    if (node.IsNull())
        return CXmlNodeList();
    pugi::xpath_query query = CompileQuery(expression);
    try {
        pugi::xpath_node_set set = query.evaluate_node_set(ContextOf(node));
        std::vector<CXmlNode> items;
        items.reserve(set.size());
        // The handles refer to the document, not to the set, so they stay usable after the set and
        // the query are gone. They keep the order of the set, which pugixml does not promise to be
        // document order.
        for (const pugi::xpath_node& n : set)
            items.emplace_back(n);
        return CXmlNodeList(std::move(items));
    } catch (const pugi::xpath_exception& e) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectNodes(" + expression + ")", FromPugi(e.what()));
    } catch (const std::bad_alloc&) {
        throw XmlError(IDS_XML_PARSER_CALL, "selectNodes", QStringLiteral("0x8007000e"));
    }
}

CXmlNode CXmlDocument::AttributeNode(const CXmlNode& node, const QString& name) {
    if (!node.IsElement())
        return CXmlNode();
    return AttributeNode(node, name.toUtf8().constData());
}

CXmlNode CXmlDocument::AttributeNode(const CXmlNode& node, const char* name) {
    if (!node.IsElement())
        return CXmlNode();
    pugi::xml_attribute a = node.Node().attribute(name);
    // An attribute that is present but empty gives a non-null node with empty text, so callers can
    // tell it from a missing one.
    return a ? CXmlNode(a) : CXmlNode();
}

int CXmlDocument::NodeInt(const CXmlNode& node) {
    const QString text = NodeText(node);
    int value = 0;
    // Only the start of the text has to be a number: "12px" gives 12, while "px" and empty text
    // raise the error.
    if (!ParseLeadingInt(text.toUtf8(), 0, &value, nullptr))
        throw XmlError(IDS_XML_NOT_INTEGER, text, NodeName(node));
    return value;
}

int CXmlDocument::NodeColour(const CXmlNode& node) {
    const QByteArray text = NodeText(node).toUtf8();
    // "(%d,%d,%d)": three numbers, each may have white space before it.
    if (text.startsWith('(')) {
        int values[3];
        int pos = 1;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            int end = 0;
            ok = ParseLeadingInt(text, pos, &values[i], &end);
            pos = end;
            if (ok && i < 2) {
                // The comma must follow the digits directly. White space is accepted only before a
                // number, where strtoll skips it.
                ok = pos < text.size() && text[pos] == ',';
                ++pos;
            }
        }
        if (ok && pos < text.size() && text[pos] == ')') {
            // "(255,128,0)" gives 255 + 128 * 256 + 0 = 33023. The components are not limited to
            // 255; unsigned arithmetic makes large or negative ones wrap instead of overflowing a
            // signed int.
            const quint32 rgb = quint32(values[0]) + quint32(values[1]) * 256u + quint32(values[2]) * 65536u;
            return int(rgb);
        }
    }
    // Plain numbers come here directly. A malformed triple ends here too and raises the error,
    // because "(" cannot start a number.
    return NodeInt(node);
}

qint64 CXmlDocument::ReadTime(const CXmlNode& node) {
    if (!node.IsElement())
        return 0;
    pugi::xml_node t = node.Node().child("time");
    if (!t)
        return 0;
    QByteArray text;
    AppendText(t, &text);
    const char* begin = text.constData();
    char* stop = nullptr;
    // strtoll sets errno only on failure, so an old value must be cleared for the range test to
    // mean anything. Unlike NodeInt, a value that does not fit gives 0 and is not clamped.
    errno = 0;
    long long v = std::strtoll(begin, &stop, 10);
    if (stop == begin || errno == ERANGE)
        return 0;
    return qint64(v);
}

QString CXmlDocument::Escape(const QString& value) {
    QString out;
    out.reserve(value.size() + 16);
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString CXmlDocument::TimeElement(qint64 seconds) {
    return OpenTag(QStringLiteral("time")) + QString::number(seconds) + CloseTag(QStringLiteral("time"));
}

QString CXmlDocument::FormatTime(qint64 seconds, const QString& format) {
    const time_t t = time_t(seconds);
    struct tm local {};
    // Fills a local structure, so concurrent calls do not share the static buffer that localtime
    // would use.
    if (!localtime_r(&t, &local))
        return QString();
    char buffer[129];
    const size_t n = strftime(buffer, sizeof buffer - 1, format.toUtf8().constData(), &local);
    // strftime returns 0 both when the text does not fit and when the format produces nothing. The
    // buffer's contents are unspecified in the first case, so it is not read.
    if (n == 0)
        return QString();
    return QString::fromUtf8(buffer, qsizetype(n));
}

// ---- stored-file envelope ----

CXmlStoredFile::CXmlStoredFile(const QString& what) : m_what(what) {
    // Gives the header its plain form, so writing and checking work even if no attributes are ever
    // set.
    SetHeaderAttributes(QString());
    m_footer = QByteArrayLiteral("</Velmora>");
}

void CXmlStoredFile::SetHeaderAttributes(const QString& attributes) {
    // Matches compares these bytes exactly, so a file is recognised only with the same attribute
    // text it was written with.
    m_header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Velmora" + attributes.toUtf8() + ">";
}

bool CXmlStoredFile::SetPath(const QString& folder, const QString& name) {
    const QString path = folder.isEmpty() ? QString() : folder + '/' + name;
    // Setting the same path again keeps the loaded flag, so callers can repeat the call without
    // forcing a reload.
    if (path == m_path)
        return false;
    m_path = path;
    m_loaded = false;
    return true;
}

bool CXmlStoredFile::WriteHeader(QFile& file) const { return file.seek(0) && file.write(m_header) == m_header.size(); }

bool CXmlStoredFile::WriteFooter(QFile& file) const {
    if (file.write(m_footer) != m_footer.size())
        return false;
    // Cuts off whatever a longer earlier content left behind the footer. The footer must therefore
    // be written last, directly after the final record.
    return file.resize(file.pos());
}

// Moves the file position, which is at the end after a match, so a caller has to seek before it
// reads the records.
bool CXmlStoredFile::Matches(QFile& file) const {
    if (!file.seek(0) || file.read(m_header.size()) != m_header)
        return false;
    const qint64 size = file.size();
    if (size >= m_footer.size()) {
        // The footer is expected in the very last bytes, so a file whose writing stopped before
        // the footer fails, and so does one with anything appended.
        if (!file.seek(size - m_footer.size()) || file.read(m_footer.size()) != m_footer)
            return false;
    }
    return true;
}

bool CXmlStoredFile::Verify(QFile& file) const {
    if (Matches(file))
        return true;
    AnnounceError(IDS_XML_VERIFY_FILE, nullptr, m_what, m_path);
    return false;
}
