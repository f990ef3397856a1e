#include "session/ContactImport.h"

#include "core/DebugLog.h"
#include "data/AddressBook.h"
#include "data/MobileNumber.h"
#include "data/Recipient.h"
#include "protocol/MessageRequests.h"
#include "resources/Strings.h"
#include "session/SessionIds.h"
#include "transport/Server.h"
#include "resources/StringIds.h"

namespace {
enum : int { ACTION_IMPORT_ADD = 0 };
} // namespace

CContactImport::CContactImport(CCredentials* credentials, CServer* server, CAddressBook& book)
    : m_credentials(credentials), m_server(server), m_book(book) {}

CContactImport::~CContactImport() {
    // An add still under way must not complete into a destroyed owner.
    if (m_server && m_server->IsExchanging())
        m_server->CloseConnections();
}

void CContactImport::Plan(const QList<CContactEntry>& entries) {
    // The book as it will be once the planned entries are in: the rules see them too.
    CAddressBook planned;
    planned.AddContacts(m_book.Contacts());
    for (CContactEntry e : entries) {
        e.name = e.name.trimmed();
        e.number = e.number.trimmed();
        CContact existing;
        // The same name with another number is no duplicate; it goes on to ValidateContact, which
        // decides.
        if (!e.name.isEmpty() && planned.FindContactByName(e.name, &existing) &&
            SameNumber(existing.number, e.number)) {
            ++m_duplicates;
            continue;
        }
        const CContactCheck check = ValidateContact(&e.name, &e.number, nullptr, planned);
        if (!check.Accepted()) {
            m_invalid.append(Item{e, LoadString(check.messageId)});
            continue;
        }
        planned.Add(CContact{e.number, e.name});
        m_queue.append(e);
    }
}

void CContactImport::Start() {
    m_started = true;
    SendNext();
}

void CContactImport::Cancel() {
    m_cancelled = true;
    if (!m_server->IsExchanging() && m_outcome == IMPORT_RUNNING && m_started)
        Finish(IMPORT_CANCELLED, LoadString(IDS_IMPORT_CANCELLED));
}

void CContactImport::SendNext() {
    if (m_outcome != IMPORT_RUNNING)
        return;
    if (m_cancelled) {
        Finish(IMPORT_CANCELLED, LoadString(IDS_IMPORT_CANCELLED));
        return;
    }
    if (m_next >= m_queue.size()) {
        Finish(IMPORT_DONE, QString());
        return;
    }
    const int maximum = m_credentials->ParamInt(PARAM_ADDRESSBOOK_MAXIMUM);
    if (m_book.Count() >= maximum) {
        Finish(IMPORT_BOOK_FULL, FormatString(IDS_BOOK_AT_MAXIMUM, m_credentials->params[PARAM_ADDRESSBOOK_MAXIMUM]));
        return;
    }
    const CContactEntry& e = m_queue[m_next];
    if (onProgress)
        onProgress(m_next, int(m_queue.size()), e);
    if (m_outcome != IMPORT_RUNNING)
        return; // cancelled from the progress report
    m_pending = CContact{e.number, e.name};
    LogMessage(LOG_INFO, __FILE__, __LINE__, "Import contact %s/%s\n", qUtf8Printable(e.name),
               qUtf8Printable(e.number));
    COrvelXml* request = BuildRequest(
        "BookAddEntry", [this] { return new CBookAddEntry(m_credentials, m_pending); }, nullptr, false);
    CAsyncAction* action = request ? CAsyncAction::Create(this, ACTION_IMPORT_ADD) : nullptr;
    if (!action) {
        delete request;
        m_refused.append(Item{e, LoadString(IDS_REQUEST_NOT_BUILT)});
        ++m_next;
        if (onResult)
            onResult(e, m_refused.last().reason);
        SendNext();
        return;
    }
    m_server->Send(request, action);
}

void CContactImport::OnActionComplete(int, bool ok) {
    const CContactEntry e = m_queue.value(m_next);
    // Moved on before any Finish, which lists the entries from m_next; otherwise the current entry
    // would be listed twice.
    ++m_next;
    if (ok) {
        m_book.Add(m_pending);
        ++m_added;
        if (onResult)
            onResult(e, QString());
        SendNext();
        return;
    }
    const QString error = m_server->GetErrorText().trimmed();
    if (!m_server->ResponseReceived() || !m_server->AuthenticationAccepted()) {
        // Nothing more can get through: this entry and the rest are not added.
        m_notSent.append(Item{e, error});
        if (onResult)
            onResult(e, error);
        Finish(IMPORT_STOPPED, error);
        return;
    }
    m_refused.append(Item{e, error});
    if (onResult)
        onResult(e, error);
    SendNext();
}

// The flag is set before the connections close, so a completion caused by the closing cannot send
// another entry.
void CContactImport::OnPendingShutdown() {
    m_cancelled = true;
    m_server->CloseConnections();
}

void CContactImport::Finish(Outcome outcome, const QString& reason) {
    m_outcome = outcome;
    // With five entries queued and m_next at 3, entries 3 and 4 are listed. After IMPORT_DONE
    // m_next equals the size and nothing is added.
    for (int i = m_next; i < m_queue.size(); ++i)
        m_notSent.append(Item{m_queue[i], reason});
    if (onFinished)
        onFinished();
}
