#include "protocol/MessageRequests.h"

#include "core/Announce.h"
#include "data/MobileNumber.h"
#include "core/Sound.h"
#include "protocol/FakeService.h"

namespace {
using X = CXmlDocument;

QString Attr(const char* name, const QString& value) { return X::Attribute(QLatin1String(name), value); }

QString EscAttr(const char* name, const QString& value) { return Attr(name, X::Escape(value)); }

QString AddressBook(const QString& entries) {
    return X::OpenTag(QStringLiteral("addressbook")) + entries + X::CloseTag(QStringLiteral("addressbook"));
}

// The array parameter keeps the literal's length in its type, so a plain pointer does not fit. The
// type test comes first because text and comment nodes are siblings of elements too.
template <size_t N>
bool IsElement(const pugi::xml_node& node, const char (&name)[N]) {
    return node.type() == pugi::node_element && X::TextIs(node.name(), name);
}

// The text as CDATA. A "]]>" inside the text would end the section early, so
// such a text is split over several sections; any other text is one section.
QString TextAsCData(const QString& text) {
    QString safe = text;
    // Each "]]>" is cut after its two brackets: for the text a]]>b the first section holds a]] and
    // the second >b, and a parser joins them to the same text again.
    safe.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    return X::CData(safe);
}
} // namespace

// ---- SendMessage ----

CSendMessage::CSendMessage(CCredentials* credentials, CMessageRecord* record)
    : CLoggedInRequest(credentials), m_record(record) {}

// Zero or one part is sent as "text", two or more as "text/concatenated". The recipients are
// written in record order, which Check needs to assign the results.
QString CSendMessage::Body() {
    QString body = X::StartTag(QStringLiteral("message")) + EscAttr("from", NormaliseNumber(m_record->sender)) +
                   Attr("type", m_record->parts < 2 ? QStringLiteral("text") : QStringLiteral("text/concatenated")) +
                   Attr("responseDetail", QStringLiteral("3")) + Attr("action", QStringLiteral("send")) + '>';
    body +=
        X::OpenTag(QStringLiteral("content")) + TextAsCData(m_record->text) + X::CloseTag(QStringLiteral("content"));
    for (const CRecipient& recipient : m_record->recipients)
        body += X::EmptyElement(QStringLiteral("message"), EscAttr("to", NormaliseNumber(recipient.number)));
    body += X::CloseTag(QStringLiteral("message"));
    return body;
}

bool CSendMessage::Check(QString* errorText, CStatusRecord* status) {
    // This call fills *status, so it has to come before the searches below. Its verdict is
    // returned unchanged; the rest only copies details into the record.
    const bool ok = CheckStatus(errorText, status);
    CStatusRecord* message = status->FindChild(QStringLiteral("message"));
    const bool isMessage = message != nullptr;
    if (!message)
        message = status->FindChild(QStringLiteral("authentication"));
    if (isMessage) {
        for (int i = 0; i < int(m_record->recipients.size()); ++i) {
            CStatusRecord* result = message->FindChild(QStringLiteral("message"), i);
            // A recipient without a result keeps the status it had, and the later ones are still
            // looked up.
            if (!result)
                continue;
            CRecipient& recipient = m_record->recipients[size_t(i)];
            // Copied before the reason is rewritten below. For Ben Bishop a reason "Barred" stays
            // "Barred" here, while the message's tree gets "61412000202 (Ben Bishop) - Barred".
            recipient.status = *result;
            if (!result->reason.isEmpty()) {
                // The message's status names every failed recipient; the recipient's own keeps the plain reason.
                const QString name = recipient.name.isEmpty() ? QString() : " (" + recipient.name + ')';
                result->reason = recipient.number + name + " - " + result->reason;
            }
        }
    }
    // Done after the loop so that the copy includes the rewritten reasons. Without a message
    // element the authentication result stands in for it; with neither, the record's status is
    // left alone.
    if (message)
        m_record->status = *message;
    return ok;
}

void CSendMessage::SetTransportFailure(const QString& text) { m_record->status.MarkFailed(text); }

void CSendMessage::SetResponseFailure(const QString& text) {
    // An unusable answer gives no results: the log must not keep the message as sent.
    m_record->status.MarkFailed(text);
}

QString CSendMessage::FakeResponse() { return FakeService::SendMessageResponse(int(m_record->recipients.size())); }

// ---- BookQuery ----

CBookQuery::CBookQuery(CCredentials* credentials, CAddressBook* book)
    : CLoggedInRequest(credentials), m_book(book), m_batchSize(credentials->params[PARAM_ADDRESSBOOK_MAXIMUM]) {}

QString CBookQuery::Body() {
    return X::EmptyElement(QStringLiteral("status"), Attr("attributes", QStringLiteral("name uri")) +
                                                         Attr("batchSize", m_batchSize) +
                                                         Attr("query", QStringLiteral("//sms/addressbook/entry")) +
                                                         Attr("action", QStringLiteral("query")));
}

// A failed status returns before the cache is touched. The entries are read straight from the
// parsed document, not from the status tree.
bool CBookQuery::Check(QString* errorText, CStatusRecord* status) {
    if (!CheckStatus(errorText, status))
        return false;
    // The "entry" elements under the first "status" element of the root, in document order.
    pugi::xml_node list;
    // The loop ends at the first match. Without one, list stays a null node, which has no children
    // in pugixml, so the loops below do nothing.
    for (pugi::xml_node n = Root().Node().first_child(); n && !list; n = n.next_sibling()) {
        if (IsElement(n, "status"))
            list = n;
    }
    // Counts nodes of every type, so it is an upper limit for the reservation and not the number
    // of contacts.
    qsizetype nodes = 0;
    for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling())
        ++nodes;
    QList<CContact> contacts;
    contacts.reserve(nodes);
    for (pugi::xml_node entry = list.first_child(); entry; entry = entry.next_sibling()) {
        if (!IsElement(entry, "entry"))
            continue;
        // One pass over the attributes; the first of each name counts. A missing one is empty.
        const char* name = "";
        const char* uri = "";
        bool haveName = false;
        bool haveUri = false;
        // Stops as soon as both values are found, so later attributes are not visited.
        for (pugi::xml_attribute a = entry.first_attribute(); !(haveName && haveUri) && a; a = a.next_attribute()) {
            const char* attributeName = a.name();
            if (!haveName && X::TextIs(attributeName, "name")) {
                name = a.value();
                haveName = true;
            } else if (!haveUri && X::TextIs(attributeName, "uri")) {
                uri = a.value();
                haveUri = true;
            }
        }
        CContact& contact = contacts.emplace_back();
        contact.name = X::Text(name);
        contact.number = X::Text(uri);
    }
    // An empty address book is a success, and AddContacts is not called for it.
    if (contacts.isEmpty())
        return true;
    m_book->AddContacts(contacts);
    return true;
}

QString CBookQuery::FakeResponse() { return FakeService::BookQueryResponse(); }

// ---- BookAddEntry ----

CBookAddEntry::CBookAddEntry(CCredentials* credentials, const CContact& contact)
    : CLoggedInRequest(credentials), m_contact(contact) {}

// The number is normalised for sending only; m_contact keeps it as it was given.
QString CBookAddEntry::Body() {
    return AddressBook(X::EmptyElement(QStringLiteral("entry"), EscAttr("name", m_contact.name) +
                                                                    EscAttr("uri", NormaliseNumber(m_contact.number)) +
                                                                    Attr("action", QStringLiteral("add"))));
}

bool CBookAddEntry::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CBookAddEntry::FakeResponse() { return FakeService::BookAddEntryResponse(m_contact.name); }

// ---- BookModifyEntry ----

CBookModifyEntry::CBookModifyEntry(CCredentials* credentials, const CContact* existing, const QString& newName,
                                   const QString& newNumber)
    : CLoggedInRequest(credentials), m_existing(existing), m_newName(newName), m_newNumber(newNumber) {}

bool CBookModifyEntry::Renames() const { return m_newName != m_existing->name; }

bool CBookModifyEntry::ChangesNumber() const { return m_newNumber != m_existing->number; }

int CBookModifyEntry::EntryCount() const { return int(Renames()) + int(ChangesNumber()); }

// The rename has to come first because the update addresses the contact by its new name. Changing
// Ben to Benny with a new number gives a rename from Ben to Benny, then an update of Benny. If
// only the number changes, both names are equal and the update finds the old one. With no change
// the addressbook is empty.
QString CBookModifyEntry::Body() {
    QString entries;
    if (Renames()) {
        entries += X::EmptyElement(QStringLiteral("entry"), EscAttr("name", m_existing->name) +
                                                                EscAttr("name-new", m_newName) +
                                                                Attr("action", QStringLiteral("rename")));
    }
    if (ChangesNumber()) {
        entries += X::EmptyElement(QStringLiteral("entry"), EscAttr("name", m_newName) +
                                                                EscAttr("uri", NormaliseNumber(m_newNumber)) +
                                                                Attr("action", QStringLiteral("update")));
    }
    return AddressBook(entries);
}

bool CBookModifyEntry::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CBookModifyEntry::FakeResponse() { return FakeService::BookEntriesResponse(EntryCount()); }

// ---- BookDeleteEntries ----

CBookDeleteEntries::CBookDeleteEntries(CCredentials* credentials, const QStringList* names)
    : CLoggedInRequest(credentials), m_names(names) {}

// One entry for each name, in list order. ApplyDeleteResults pairs answers and names by that
// order, so the list must stay as it is until then.
QString CBookDeleteEntries::Body() {
    QString entries;
    for (const QString& name : *m_names)
        entries +=
            X::EmptyElement(QStringLiteral("entry"), EscAttr("name", name) + Attr("action", QStringLiteral("delete")));
    return AddressBook(entries);
}

bool CBookDeleteEntries::Check(QString* errorText, CStatusRecord* status) { return CheckStatus(errorText, status); }

QString CBookDeleteEntries::FakeResponse() { return FakeService::BookEntriesResponse(int(m_names->size())); }

int ApplyDeleteResults(const CStatusRecord& tree, QStringList* names, CAddressBook* book, QObject* owner,
                       std::vector<int>* removedIndexes) {
    const CStatusRecord* authentication = tree.FindChild(QStringLiteral("authentication"));
    // A refused login is announced once instead of once for each name. A missing authentication
    // element does not stop the work here.
    if (authentication && !authentication->IsOk()) {
        AnnounceWarningText(authentication->ReasonText(), owner);
        return 0;
    }
    const CStatusRecord* addressBook = tree.FindChild(QStringLiteral("addressbook"));
    // Without this element no name has a result, so the list and the cache stay unchanged.
    if (!addressBook) {
        AnnounceWarning(IDS_DELETE_STATUS_UNKNOWN, owner);
        return 0;
    }
    int removed = 0;
    // Results match the names by position; from the last, so that removing keeps the positions.
    for (int k = int(names->size()) - 1; k >= 0; --k) {
        // With names A, B, C where only B fails, k = 2 removes C, k = 1 warns about B and k = 0
        // removes A. B is left, and removedIndexes holds 2, 0. Going forwards, removing A would
        // move B to position 0 and pair it with the wrong entry.
        const QString name = names->at(k);
        const CStatusRecord* entry = addressBook->FindChild(QStringLiteral("entry"), k);
        // No result is not taken as a deletion: the name stays in the list and in the cache.
        if (!entry) {
            AnnounceWarning(IDS_DELETE_ENTRY_STATUS_UNKNOWN, owner, name);
        } else if (entry->IsOk()) {
            book->Remove(name);
            names->removeAt(k);
            if (removedIndexes)
                removedIndexes->push_back(k);
            ++removed;
        } else {
            AnnounceWarning(IDS_DELETE_ENTRY_FAILED, owner, name, entry->ReasonText());
        }
    }
    if (removed > 0) {
        CSound::Play(SOUND_UPDATEBOOK);
        // The second argument fills the plural ending: 1 gives "1 contact", 3 gives "3 contacts".
        AnnounceInfo(IDS_CONTACTS_DELETED, owner, QString::number(removed),
                     removed >= 2 ? QStringLiteral("s") : QStringLiteral(""));
    }
    return removed;
}
