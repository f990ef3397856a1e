#include "data/StatusRecord.h"

#include <cstring>
#include <vector>

namespace {
// The names and codes of the service's responses, as static texts: copies of
// them share no counted data.
QString ProtocolText(const char* text, size_t length) {
    struct Entry {
        const char* bytes;
        size_t length;
        QString text;
    };
    static const Entry kTexts[] = {
        {"0", 1, QStringLiteral("0")},
        {"entry", 5, QStringLiteral("entry")},
        {"status", 6, QStringLiteral("status")},
        {"message", 7, QStringLiteral("message")},
        {"sms", 3, QStringLiteral("sms")},
        {"authentication", 14, QStringLiteral("authentication")},
        {"product", 7, QStringLiteral("product")},
        {"addressbook", 11, QStringLiteral("addressbook")},
        {"content", 7, QStringLiteral("content")},
        {"mobile", 6, QStringLiteral("mobile")},
    };
    for (const Entry& e : kTexts) {
        if (e.length == length && std::memcmp(e.bytes, text, length) == 0)
            return e.text;
    }
    return QString();
}

// Element names and status codes repeat all through a response: the service's
// own are static texts; any other distinct short text is converted once per
// thread and then shared. The cache is small and bounded; other texts are
// converted every time.
QString SharedText(const char* text) {
    struct Entry {
        QByteArray bytes;
        QString text;
    };
    constexpr size_t kMaxEntries = 32;
    constexpr size_t kMaxLength = 32;
    thread_local std::vector<Entry> cache;
    thread_local size_t lastHit = 0;
    const size_t length = std::strlen(text);
    if (QString known = ProtocolText(text, length); !known.isNull())
        return known;
    auto matches = [&](const Entry& e) {
        return size_t(e.bytes.size()) == length && std::memcmp(e.bytes.constData(), text, length) == 0;
    };
    if (lastHit < cache.size() && matches(cache[lastHit]))
        return cache[lastHit].text;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (matches(cache[i])) {
            lastHit = i;
            return cache[i].text;
        }
    }
    QString converted = QString::fromUtf8(text, qsizetype(length));
    if (cache.size() < kMaxEntries && length <= kMaxLength)
        cache.push_back({QByteArray(text, qsizetype(length)), converted});
    return converted;
}

// Fills a record that is as constructed (status "0", nothing else) from an element.
void ReadElement(const pugi::xml_node& element, bool recursive, CStatusRecord* record) {
    record->name = SharedText(element.name());
    // One pass over the attributes; the first of each name counts, as in a look-up by name.
    bool haveStatus = false;
    bool haveReason = false;
    for (pugi::xml_attribute a = element.first_attribute(); !(haveStatus && haveReason) && a; a = a.next_attribute()) {
        const char* attributeName = a.name();
        if (!haveStatus && CXmlDocument::TextIs(attributeName, "status")) {
            record->status = SharedText(a.value());
            haveStatus = true;
        } else if (!haveReason && CXmlDocument::TextIs(attributeName, "reason")) {
            record->reason = CXmlDocument::Text(a.value());
            haveReason = true;
        }
    }
    if (!recursive)
        return;
    // Parse bounds the nesting, so the recursion depth is bounded too.
    size_t count = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        ++count;
    if (count == 0)
        return;
    record->children.resize(count);
    CStatusRecord* child = record->children.data();
    // Only the null node has the type node_null, so the type ends the walk too.
    for (pugi::xml_node c = element.first_child();; c = c.next_sibling(), ++child) {
        const pugi::xml_node_type type = c.type();
        if (type == pugi::node_null)
            break;
        if (type == pugi::node_element)
            ReadElement(c, true, child);
        else
            child->name = CXmlDocument::NodeName(CXmlNode(c));
    }
}
} // namespace

void CStatusRecord::Read(const CXmlNode& node, bool recursive) {
    Clear();
    if (!node.IsElement()) {
        name = CXmlDocument::NodeName(node);
        return;
    }
    ReadElement(node.Node(), recursive, this);
}

bool CStatusRecord::IsOk() const {
    if (status.size() != 1 || status.front() != u'0')
        return false;
    for (const CStatusRecord& child : children) {
        if (!child.IsOk())
            return false;
    }
    return true;
}

void CStatusRecord::MarkFailed(const QString& text) {
    status = QStringLiteral("-1");
    reason = text;
}

const CStatusRecord* CStatusRecord::FindChild(const QString& childName, int n) const {
    for (const CStatusRecord& child : children) {
        if (child.name == childName && n-- == 0)
            return &child;
    }
    return nullptr;
}

CStatusRecord* CStatusRecord::FindChild(const QString& childName, int n) {
    return const_cast<CStatusRecord*>(std::as_const(*this).FindChild(childName, n));
}

bool CStatusRecord::ChildHasStatus(const QString& childName, const QString& code) const {
    const CStatusRecord* child = FindChild(childName, 0);
    return child && child->status == code;
}

namespace {
void AppendReasons(const CStatusRecord& record, int depth, QString* out) {
    if (!record.reason.isEmpty()) {
        if (!out->isEmpty())
            *out += '\n';
        *out += QString(depth, ' ') + record.reason;
    }
    for (const CStatusRecord& child : record.children)
        AppendReasons(child, depth + 1, out);
}
} // namespace

QString CStatusRecord::ReasonText() const {
    QString text;
    AppendReasons(*this, 0, &text);
    return text.isEmpty() ? QStringLiteral("Success") : text;
}

QString CStatusRecord::WriteAttributes() const {
    return CXmlDocument::Attribute(QStringLiteral("status"), CXmlDocument::Escape(status)) +
           CXmlDocument::Attribute(QStringLiteral("reason"), CXmlDocument::Escape(reason));
}

void CStatusRecord::Clear() {
    name.clear();
    status = QStringLiteral("0");
    reason.clear();
    children.clear();
}

// ---- service parameters and credentials ----
