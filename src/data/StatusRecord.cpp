#include "data/StatusRecord.h"

#include <cstring>
#include <vector>

namespace {
// Element names and status codes repeat all through a response: each distinct
// short text is converted once per thread and then shared. The cache is small
// and bounded; other texts are converted every time.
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
} // namespace

void CStatusRecord::Read(const CXmlNode& node, bool recursive) {
    Clear();
    if (!node.IsElement()) {
        name = CXmlDocument::NodeName(node);
        return;
    }
    const pugi::xml_node element = node.Node();
    name = SharedText(element.name());
    if (const pugi::xml_attribute a = element.attribute("status"))
        status = SharedText(a.value());
    if (const pugi::xml_attribute a = element.attribute("reason"))
        reason = QString::fromUtf8(a.value());
    if (!recursive)
        return;
    // Parse bounds the nesting, so the recursion depth is bounded too.
    size_t count = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        ++count;
    children.resize(count);
    size_t i = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        children[i++].Read(CXmlNode(c), true);
}

bool CStatusRecord::IsOk() const {
    if (status != QLatin1String("0"))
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
