#include "data/MessageRecord.h"

#include <QDateTime>

#include <cstring>

#include "resources/Strings.h"

namespace {
using X = CXmlDocument;

// The tags of the record XML, built once.
struct Tags {
    // Indexed by the TAG_ constants.
    QString open[5], close[5];
    // A start tag is left open: Xml() adds the status attributes and then the '>' itself.
    QString messageStart = X::StartTag(QStringLiteral("message"));
    QString messageClose = X::CloseTag(QStringLiteral("message"));
    QString recipientStart = X::StartTag(QStringLiteral("recipient"));
    QString recipientClose = X::CloseTag(QStringLiteral("recipient"));
    Tags() {
        const char* names[5] = {"time", "parts", "text", "name", "number"};
        for (int i = 0; i < 5; ++i) {
            open[i] = X::OpenTag(QLatin1String(names[i]));
            close[i] = X::CloseTag(QLatin1String(names[i]));
        }
    }
};
// The order must match names in the Tags constructor: TAG_TEXT is 2 and names[2] is "text".
enum { TAG_TIME, TAG_PARTS, TAG_TEXT, TAG_NAME, TAG_NUMBER };

const Tags& RecordTags() {
    // Built at the first call; C++ makes this initialization happen once even when threads meet
    // here, as a tidy may run on a worker.
    static const Tags tags;
    return tags;
}

// The value goes in as it is, so callers escape anything but numbers.
void AppendElement(QString& xml, int tag, const QString& value) {
    xml += RecordTags().open[tag];
    xml += value;
    xml += RecordTags().close[tag];
}

CAppException RecordError(int id) { return CAppException(LoadString(id)); }

// The name a child node is known by: its tag for elements, a "#" name (which no
// tag can equal) for text, CDATA, comments and the document.
const char* ChildName(const pugi::xml_node& node) {
    switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_document: return "#";
    default: return node.name();
    }
}

// Children may come in any order and unknown ones are passed over, unlike in CMessageRecord::Read.
// A missing name stays empty, but a number is required.
CRecipient ReadRecipient(const pugi::xml_node& element) {
    CRecipient recipient;
    recipient.kind = RECIPIENT_STORED;
    recipient.status.Read(CXmlNode(element), false);
    // The first child of each name counts (a look-up by name without compiling a query per record).
    bool haveNumber = false, haveName = false;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const char* name = ChildName(child);
        if (!haveNumber && std::strcmp(name, "number") == 0) {
            recipient.number = X::NodeText(CXmlNode(child));
            haveNumber = true;
        } else if (!haveName && std::strcmp(name, "name") == 0) {
            recipient.name = X::NodeText(CXmlNode(child));
            haveName = true;
        }
    }
    // This also catches an empty first number element, even when a second one holds a number.
    if (recipient.number.isEmpty())
        throw RecordError(IDS_STORE_NO_RECIPIENT);
    return recipient;
}

// Whether a '>' is followed by white space only and then '<' somewhere in the text.
bool HasWhiteSpaceRun(const QByteArray& text) {
    // "<a> <b>" counts, while "<a><b>" and "<a> x" do not. A hit is only a hint, since "<text>
    // </text>" gives one too; the second parse decides.
    for (qsizetype i = text.indexOf('>'); i >= 0; i = text.indexOf('>', i + 1)) {
        qsizetype j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n'))
            ++j;
        if (j > i + 1 && j < text.size() && text[j] == '<')
            return true;
    }
    return false;
}

// The document parser drops text nodes of white space only; a record must not
// have them between the children of its element, so such texts are parsed
// again keeping them.
void RejectWhiteSpaceChildren(const QByteArray& text) {
    // Spares the second parse for records without such a run.
    if (!HasWhiteSpaceRun(text))
        return;
    pugi::xml_document document;
    if (!document.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return;
    // Only direct children of the document element are checked, so white space inside text or name
    // is accepted.
    for (pugi::xml_node child = document.document_element().first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata)
            throw RecordError(IDS_STORE_BAD_RECORD);
    }
}
} // namespace

// Read replaces this time with the record's own.
CMessageRecord::CMessageRecord() : time(QDateTime::currentSecsSinceEpoch()) {}

QString CMessageRecord::Xml() const {
    QString xml;
    // Only an estimate to save reallocations, with the text doubled to leave room for escapes: 100
    // characters and 2 recipients reserve 256 + 200 + 256 = 712.
    xml.reserve(256 + 2 * text.size() + 128 * qsizetype(recipients.size()));
    const Tags& tags = RecordTags();
    xml += tags.messageStart;
    xml += status.WriteAttributes();
    xml += QLatin1Char('>');
    AppendElement(xml, TAG_TIME, QString::number(time));
    AppendElement(xml, TAG_PARTS, QString::number(parts));
    AppendElement(xml, TAG_TEXT, X::Escape(text));
    for (const CRecipient& r : recipients) {
        xml += tags.recipientStart;
        xml += r.status.WriteAttributes();
        xml += QLatin1Char('>');
        AppendElement(xml, TAG_NAME, X::Escape(r.name));
        AppendElement(xml, TAG_NUMBER, X::Escape(r.number));
        xml += tags.recipientClose;
    }
    xml += tags.messageClose;
    return xml;
}

void CMessageRecord::Read(const CXmlNode& element) {
    if (X::NodeName(element) != QLatin1String("message"))
        throw RecordError(IDS_STORE_BAD_RECORD);
    status.Read(element, false);
    // Cleared first, so that a reused record keeps nothing from an earlier read; an element
    // without parts gives 0.
    parts = 0;
    text.clear();
    recipients.clear();
    // Recipients add up in document order, while a repeated parts or text overwrites the earlier
    // one. Names not listed here, "#" included, are refused. An exception midway leaves the record
    // partly filled.
    for (pugi::xml_node child = element.Node().first_child(); child; child = child.next_sibling()) {
        const char* name = ChildName(child);
        if (std::strcmp(name, "parts") == 0)
            parts = X::NodeInt(CXmlNode(child));
        else if (std::strcmp(name, "text") == 0)
            text = X::NodeText(CXmlNode(child));
        else if (std::strcmp(name, "recipient") == 0)
            recipients.push_back(ReadRecipient(child));
        else if (std::strcmp(name, "date") != 0 && std::strcmp(name, "time") != 0)
            throw RecordError(IDS_STORE_BAD_RECORD);
    }
    // ReadTime gets the whole element, which is why the loop lets date and time pass without using
    // them.
    time = X::ReadTime(element);
}

void CMessageRecord::Parse(CXmlDocument& document, const QByteArray& recordText) {
    document.Parse(recordText);
    RejectWhiteSpaceChildren(recordText);
    Read(document.Root());
}

// "a\r\nb" becomes "a&#xD;&#xA;b". A second call changes nothing, because no CR or LF is left.
QString CMessageRecord::StoredText(const QString& text) {
    QString stored = text;
    stored.replace(QLatin1Char('\r'), QLatin1String("&#xD;"));
    stored.replace(QLatin1Char('\n'), QLatin1String("&#xA;"));
    return stored;
}
