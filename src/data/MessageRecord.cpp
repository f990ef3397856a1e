#include "data/MessageRecord.h"

#include <QDateTime>

#include "resources/Strings.h"

namespace {
using X = CXmlDocument;

QString TextElement(const char* name, const QString& value) {
    const QString tag = QLatin1String(name);
    return X::OpenTag(tag) + value + X::CloseTag(tag);
}

CAppException RecordError(int id) {
    return CAppException(LoadString(id));
}

CRecipient ReadRecipient(const CXmlNode& element) {
    CRecipient recipient;
    recipient.kind = RECIPIENT_STORED;
    recipient.status.Read(element, false);
    recipient.number = X::NodeText(X::SelectNode(element, QStringLiteral("number")));
    recipient.name = X::NodeText(X::SelectNode(element, QStringLiteral("name")));
    if (recipient.number.isEmpty())
        throw RecordError(IDS_STORE_NO_RECIPIENT);
    return recipient;
}
// Whether a '>' is followed by white space only and then '<' somewhere in the text.
bool HasWhiteSpaceRun(const QByteArray& text) {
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
    if (!HasWhiteSpaceRun(text))
        return;
    pugi::xml_document document;
    if (!document.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return;
    for (pugi::xml_node child = document.document_element().first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata)
            throw RecordError(IDS_STORE_BAD_RECORD);
    }
}
} // namespace

CMessageRecord::CMessageRecord() : time(QDateTime::currentSecsSinceEpoch()) {}

QString CMessageRecord::Xml() const {
    QString xml;
    xml.reserve(256 + 2 * text.size() + 128 * qsizetype(recipients.size()));
    xml += X::StartTag(QStringLiteral("message")) + status.WriteAttributes() + '>';
    xml += X::TimeElement(time);
    xml += TextElement("parts", QString::number(parts));
    xml += TextElement("text", X::Escape(text));
    for (const CRecipient& r : recipients) {
        xml += X::StartTag(QStringLiteral("recipient")) + r.status.WriteAttributes() + '>';
        xml += TextElement("name", X::Escape(r.name));
        xml += TextElement("number", X::Escape(r.number));
        xml += X::CloseTag(QStringLiteral("recipient"));
    }
    xml += X::CloseTag(QStringLiteral("message"));
    return xml;
}

void CMessageRecord::Read(const CXmlNode& element) {
    if (X::NodeName(element) != QLatin1String("message"))
        throw RecordError(IDS_STORE_BAD_RECORD);
    status.Read(element, false);
    parts = 0;
    text.clear();
    recipients.clear();
    const CXmlNodeList children = X::Children(element);
    for (int i = 0; i < children.Length(); ++i) {
        const CXmlNode child = children.Item(i);
        const QString name = X::NodeName(child);
        if (name == QLatin1String("parts"))
            parts = X::NodeInt(child);
        else if (name == QLatin1String("text"))
            text = X::NodeText(child);
        else if (name == QLatin1String("recipient"))
            recipients.push_back(ReadRecipient(child));
        else if (name != QLatin1String("date") && name != QLatin1String("time"))
            throw RecordError(IDS_STORE_BAD_RECORD);
    }
    time = X::ReadTime(element);
}

void CMessageRecord::Parse(CXmlDocument& document, const QByteArray& text) {
    document.Parse(text);
    RejectWhiteSpaceChildren(text);
    Read(document.Root());
}

QString CMessageRecord::StoredText(const QString& text) {
    QString stored = text;
    stored.replace(QLatin1Char('\r'), QLatin1String("&#xD;"));
    stored.replace(QLatin1Char('\n'), QLatin1String("&#xA;"));
    return stored;
}
