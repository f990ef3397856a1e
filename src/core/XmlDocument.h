#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <pugixml.hpp>

#include <memory>
#include <vector>

#include "core/AppException.h"
#include "resources/StringIds.h"

class QFile;

// Builds the CAppException of a string-table message with its inserts.
CAppException XmlError(int id, const QString& insert1 = QString(), const QString& insert2 = QString());

// A node of a parsed document: an element, a text node or an attribute; may be null.
// Cheap to copy; valid while its document lives and is not parsed again.
class CXmlNode {
public:
    CXmlNode() = default;
    CXmlNode(pugi::xml_node node) : m_node(node) {}
    CXmlNode(pugi::xml_attribute attribute) : m_attribute(attribute) {}
    CXmlNode(const pugi::xpath_node& node) : m_node(node.node()), m_attribute(node.attribute()) {}

    bool IsNull() const { return !m_node && !m_attribute; }
    explicit operator bool() const { return !IsNull(); }
    bool IsAttribute() const { return bool(m_attribute); }
    bool IsElement() const { return m_node && m_node.type() == pugi::node_element; }
    pugi::xml_node Node() const { return m_node; }
    pugi::xml_attribute Attribute() const { return m_attribute; }
    bool operator==(const CXmlNode& other) const { return m_node == other.m_node && m_attribute == other.m_attribute; }

private:
    pugi::xml_node m_node;
    pugi::xml_attribute m_attribute;
};

// The result of a selection or a node's children. A null list (IsNull) comes
// only from a null node; an empty list is not null.
class CXmlNodeList {
public:
    CXmlNodeList() = default;
    explicit CXmlNodeList(std::vector<CXmlNode> items) : m_valid(true), m_items(std::move(items)) {}
    bool IsNull() const { return !m_valid; }
    int Length() const { return int(m_items.size()); }
    // Null past the end.
    CXmlNode Item(int i) const { return i >= 0 && i < Length() ? m_items[size_t(i)] : CXmlNode(); }
    const std::vector<CXmlNode>& Items() const { return m_items; }

private:
    bool m_valid = false;
    std::vector<CXmlNode> m_items;
};

// One parsed document with its own parser state. Text goes in and out as UTF-8
// (QString on our side). Documents with a DOCTYPE are refused; pugixml never
// loads external entities.
class CXmlDocument {
public:
    CXmlDocument();
    virtual ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Loads the document from text (not a file name). Raises message 25 with the
    // parser's reason on failure; the document then has no root and may be parsed again.
    virtual void Parse(const QByteArray& text);
    void ParseText(const QString& text) { Parse(text.toUtf8()); }

    // The document element; null before a successful parse.
    CXmlNode Root() const;

    // Deepest element nesting that Parse accepts (deeper documents raise message 25).
    static constexpr int kMaxDepth = 256;

    // Navigation. A null node gives an empty or null result, never an error.
    static QString NodeName(const CXmlNode& node);
    // Text content (all descendant text for an element); an attribute's value.
    static QString NodeText(const CXmlNode& node);
    static int ChildCount(const CXmlNode& node);
    static CXmlNode Child(const CXmlNode& node, int i);
    static CXmlNodeList Children(const CXmlNode& node);
    static int ListLength(const CXmlNodeList& list) { return list.Length(); }
    static CXmlNode ListItem(const CXmlNodeList& list, int i) { return list.Item(i); }
    // XPath 1.0 relative to the node; a bad expression raises message 24.
    static CXmlNode SelectNode(const CXmlNode& node, const QString& expression);
    static CXmlNodeList SelectNodes(const CXmlNode& node, const QString& expression);
    // The attribute `name` of an element; null for a missing attribute or a non-element.
    static CXmlNode AttributeNode(const CXmlNode& node, const QString& name);
    static CXmlNode AttributeNode(const CXmlNode& node, const char* name);
    // Signed decimal with leading white space; raises message 26 when no number starts the text.
    static int NodeInt(const CXmlNode& node);
    // "(r,g,b)" as r + g*256 + b*65536, otherwise NodeInt.
    static int NodeColour(const CXmlNode& node);
    // The child `time` as seconds since 1970 UTC; 0 when missing or not a number.
    static qint64 ReadTime(const CXmlNode& node);

    // A NUL-terminated name or value from the parser (UTF-8) as text, the same as
    // QString::fromUtf8; ASCII, the common case, is widened without decoding.
    static QString Text(const char* utf8);
    // Whether a NUL-terminated name or value from the parser equals a literal,
    // compared in line; reads no byte past the text's end.
    template <size_t N>
    static bool TextIs(const char* text, const char (&literal)[N]) {
        for (size_t i = 0; i < N; ++i) {
            if (text[i] != literal[i])
                return false;
        }
        return true;
    }

    // Text builders (no escaping unless named so).
    static QString OpenTag(const QString& name) { return '<' + name + '>'; }
    static QString CloseTag(const QString& name) { return "</" + name + '>'; }
    static QString StartTag(const QString& name) { return '<' + name; }
    static QString Attribute(const QString& name, const QString& value) { return ' ' + name + "=\"" + value + '"'; }
    static QString XPathStep(const QString& name) { return '/' + name; }
    static QString XPathPredicate(const QString& name, const QString& value) {
        return '@' + name + "='" + value + '\'';
    }
    static QString Escape(const QString& value);
    static QString CData(const QString& value) { return "<![CDATA[" + value + "]]>"; }
    // "<name" attributes "/>" and "<name" attributes ">" content "</name>".
    static QString EmptyElement(const QString& name, const QString& attributes = QString()) {
        return StartTag(name) + attributes + "/>";
    }
    static QString Element(const QString& name, const QString& attributes, const QString& content) {
        return StartTag(name) + attributes + '>' + content + CloseTag(name);
    }
    // "<time>%lld</time>".
    static QString TimeElement(qint64 seconds);
    // Local time in a strftime format, at most 128 characters; empty on failure.
    static QString FormatTime(qint64 seconds, const QString& format);

private:
    std::unique_ptr<pugi::xml_document> m_document;
    pugi::xml_node m_root;
};

// The envelope of an XML record file kept on disk: a fixed header and footer
// that Verify checks.
class CXmlStoredFile {
public:
    // `what` describes the file in messages.
    explicit CXmlStoredFile(const QString& what);
    virtual ~CXmlStoredFile() = default;

    // The header with attribute text (leading blank included) in the root tag.
    void SetHeaderAttributes(const QString& attributes);
    // folder + "/" + name; an empty folder gives an empty path. Returns whether the
    // path changed; a change marks the file not loaded.
    bool SetPath(const QString& folder, const QString& name);
    const QString& Path() const { return m_path; }
    const QString& What() const { return m_what; }
    const QByteArray& Header() const { return m_header; }
    const QByteArray& Footer() const { return m_footer; }
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }

    // Seeks to the start and writes the header.
    bool WriteHeader(QFile& file) const;
    // Writes the footer and truncates the file there.
    bool WriteFooter(QFile& file) const;
    // Checks header and (when the file is long enough) footer; on a mismatch
    // announces message 119 and returns false.
    bool Verify(QFile& file) const;
    // The same check without the announcement.
    bool Matches(QFile& file) const;

private:
    QString m_what;
    QString m_path;
    QByteArray m_header;
    QByteArray m_footer;
    bool m_loaded = false;
};
