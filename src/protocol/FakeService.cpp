#include "protocol/FakeService.h"

#include "core/XmlDocument.h"

namespace {
using X = CXmlDocument;

QString Attr(const char* name, const QString& value) { return X::Attribute(QLatin1String(name), value); }

QString EmptyElement(const char* name, const QString& attributes = QString()) {
    return X::EmptyElement(QLatin1String(name), attributes);
}

QString Element(const char* name, const QString& attributes, const QString& content) {
    return X::Element(QLatin1String(name), attributes, content);
}

const QString kOk = QStringLiteral("0");
} // namespace

namespace FakeService {

const QList<CContact>& SampleContacts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls see the same list.
    static const QList<CContact> contacts = {
        {QStringLiteral("61412000101"), QStringLiteral("Alice Archer")},
        {QStringLiteral("61412000202"), QStringLiteral("Ben Bishop")},
        {QStringLiteral("61413000303"), QStringLiteral("Chloe Chen")},
        {QStringLiteral("61413000404"), QStringLiteral("Dev Desai")},
        {QStringLiteral("61414000505"), QStringLiteral("Ella Evans")},
        {QStringLiteral("61414000606"), QStringLiteral("Finn Foster")},
        {QStringLiteral("61415000707"), QStringLiteral("Grace Green")},
        {QStringLiteral("61416000808"), QStringLiteral("Hiro Hayashi")},
        {QStringLiteral("61417000909"), QStringLiteral("Isla Ivanova")},
        {QStringLiteral("61418001010"), QStringLiteral("Jack Jones")},
        {QStringLiteral("61421001111"), QStringLiteral("Kira Kowalski")},
    };
    return contacts;
}

QString Document(const QString& content) {
    return X::OpenTag(QStringLiteral("sms")) + content + X::CloseTag(QStringLiteral("sms"));
}

QString ProductOnlyAuthentication() { return Element("authentication", QString(), EmptyElement("product")); }

// The refs count from 1 in recipient order: two recipients give refs 1 and 2, after the content
// element. With zero recipients only the content element is left.
QString SendMessageResponse(int recipients) {
    QString content = EmptyElement("content");
    for (int i = 1; i <= recipients; ++i)
        content += EmptyElement("message", Attr("ref", QString::number(i)) + Attr("status", kOk));
    return Document(ProductOnlyAuthentication() +
                    Element("message", Attr("status", kOk) + Attr("ref", QStringLiteral("1")), content));
}

QString BookQueryResponse() {
    QString entries;
    for (const CContact& contact : SampleContacts())
        entries += EmptyElement("entry", Attr("name", contact.name) + Attr("uri", contact.number));
    return Document(ProductOnlyAuthentication() + Element("status", Attr("status", kOk), entries));
}

// The comparison is exact, so "Timeout" gets the normal answer. The time-out puts status and
// reason on the root itself and has no authentication child.
QString BookAddEntryResponse(const QString& name) {
    if (name == QLatin1String(kTimeoutName))
        return EmptyElement("sms", Attr("status", QStringLiteral("0x0009")) +
                                       Attr("reason", QStringLiteral("request time out")));
    return BookEntriesResponse(1);
}

// Zero entries still give an addressbook element, only an empty one.
QString BookEntriesResponse(int entries) {
    QString content;
    for (int i = 0; i < entries; ++i)
        content += EmptyElement("entry", Attr("status", kOk));
    return Document(ProductOnlyAuthentication() + Element("addressbook", QString(), content));
}

} // namespace FakeService
