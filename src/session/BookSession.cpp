/*
 * Adds, changes and deletes address book contacts through the service, and alters the local book
 * only once the service has confirmed. A user action checks its input, keeps the data in members,
 * builds a request and passes it to StartRequest; the result returns through OnActionComplete to
 * ApplyCompletion, which reads those members again. m_running admits one piece of work at a time
 * and so protects them in between. Deleting takes two calls: Delete stores the selection and asks,
 * DeleteConfirmed sends.
 */
#include "session/BookSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Sound.h"
#include "data/AddressBook.h"
#include "protocol/MessageRequests.h"
#include "session/SessionIds.h"

namespace {
// How long a request that is ended may take to complete.
constexpr int kEndWaitMs = 10000;
} // namespace

// Both the credentials and the book are borrowed and must outlive this object, whose destructor
// may still apply a last completion to the book.
CBookSession::CBookSession(CCredentials* credentials, CAddressBook& book) : m_credentials(credentials), m_book(book) {}

CBookSession::~CBookSession() {
    // Never leave a running exchange behind: its completion must find this object whole.
    m_owner = nullptr;
    // With the owner already cleared, a completion that arrives during the wait updates the book
    // without calling into the window.
    if (m_running)
        EndRunningRequest();
}

// Passing null detaches the window and ends a running request; the new value is stored first, so
// the completion already finds no owner.
void CBookSession::SetOwner(IBookSessionOwner* owner) {
    m_owner = owner;
    if (!owner && m_running)
        EndRunningRequest();
}

void CBookSession::EndRunningRequest() {
    m_server.CloseConnections();
    QElapsedTimer timer;
    timer.start();
    // OnActionComplete clears m_running and so ends the loop, which otherwise gives up after 10
    // seconds. Other events are handled meanwhile, but without an owner Add, Modify and Delete
    // return at once.
    while (m_running && timer.elapsed() < kEndWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QObject* CBookSession::Object() const { return m_owner ? m_owner->BookObject() : nullptr; }

// Takes over the request: it is deleted here when no action can be created, and handed to the
// server otherwise, so callers must not touch it afterwards. The failure path enables the controls
// again because the callers have disabled them.
bool CBookSession::StartRequest(COrvelXml* request, int action) {
    QTRACE("CAsyncAction::Create: %s\n", qUtf8Printable(request->KindName()));
    CAsyncAction* a = CAsyncAction::Create(this, action);
    if (!a) {
        delete request;
        if (m_owner)
            m_owner->EnableControls(true);
        return false;
    }
    // Set before Send, so that a completion arriving during the call is not overwritten by a late
    // true.
    m_running = true;
    m_server.Send(request, a);
    return true;
}

void CBookSession::Add() {
    if (m_running || !m_owner)
        return;
    const QString maxText = m_credentials->params[PARAM_ADDRESSBOOK_MAXIMUM];
    // With a limit of "100" the 100th contact can still be added and the 101st is refused. An
    // empty or non-numeric limit reads as 0, which makes the book count as full.
    if (m_book.Count() >= m_credentials->ParamInt(PARAM_ADDRESSBOOK_MAXIMUM)) {
        AnnounceWarning(IDS_BOOK_AT_MAXIMUM, Object(), maxText);
        return;
    }
    CContact entered;
    if (!m_owner->AskNewContact(&entered))
        return;
    SetActivity(QStringLiteral("Adding contact"), false);
    m_owner->EnableControls(false);
    // Kept until the completion, which adds this same contact to the book.
    m_pending = entered;
    QLOG(LOG_INFO, "Add contact %s/%s\n", qUtf8Printable(m_pending.name), qUtf8Printable(m_pending.number));
    COrvelXml* request = BuildRequest(
        "BookAddEntry", [this] { return new CBookAddEntry(m_credentials, m_pending); }, Object());
    // m_running is not set yet, so enabling the controls is all there is to undo.
    if (!request) {
        m_owner->EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_ADD);
}

void CBookSession::Modify(const QStringList& selectedNames) {
    if (m_running || !m_owner)
        return;
    if (selectedNames.size() >= 2) {
        AnnounceWarning(IDS_SELECT_JUST_ONE_CONTACT, Object());
        return;
    }
    if (selectedNames.isEmpty()) {
        AnnounceWarning(IDS_SELECT_A_CONTACT, Object());
        return;
    }
    // This fills m_pending with the contact as stored, which the dialog starts from and whose name
    // later finds the entry to replace.
    if (!m_book.FindContactByName(selectedNames.first(), &m_pending)) {
        // The row has no contact behind it any more; nothing to change.
        AnnounceWarning(IDS_SELECT_A_CONTACT, Object());
        return;
    }
    CContact changed;
    if (!m_owner->AskChangedContact(m_pending, &changed))
        return;
    m_changed = changed;
    SetActivity(QStringLiteral("Modifying contact"), false);
    m_owner->EnableControls(false);
    QLOG(LOG_INFO, "Modify contact %s -> %s/%s\n", qUtf8Printable(m_pending.name), qUtf8Printable(m_changed.name),
         qUtf8Printable(m_changed.number));
    COrvelXml* request = BuildRequest(
        "BookModifyEntry",
        [this] { return new CBookModifyEntry(m_credentials, &m_pending, m_changed.name, m_changed.number); }, Object());
    if (!request) {
        m_owner->EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_MODIFY);
}

void CBookSession::Delete(const QList<int>& rows, const QStringList& names) {
    if (m_running || !m_owner)
        return;
    if (rows.isEmpty()) {
        AnnounceWarning(IDS_SELECT_A_CONTACT, Object());
        return;
    }
    m_deleteItems.clear();
    m_deleteNames.clear();
    // Rows and names stay parallel: index i means the same contact in both lists. value(i) gives
    // an empty name if names is shorter, so the lengths still match.
    for (int i = 0; i < rows.size(); ++i) {
        m_deleteItems.push_back(rows[i]);
        m_deleteNames.append(names.value(i));
    }
    PopQueryId(IDS_BOOK_DELETE_QUESTION, ID_DELETE_YES, ID_DELETE_NO, Object());
}

void CBookSession::DeleteConfirmed() {
    // Checked again because the state may have changed while the question was open; an empty list
    // means no deletion is waiting.
    if (m_running || !m_owner || m_deleteNames.isEmpty())
        return;
    SetActivity(QStringLiteral("Deleting contacts"), false);
    m_owner->EnableControls(false);
    QLOG(LOG_INFO, "Delete contacts\n");
    COrvelXml* request = BuildRequest(
        "BookDeleteEntries", [this] { return new CBookDeleteEntries(m_credentials, &m_deleteNames); }, Object());
    if (!request) {
        m_owner->EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_DELETE);
}

// The work runs within this call, and while it does the other actions are refused. If something is
// already running, the work is skipped without notice.
void CBookSession::RunExclusive(const std::function<void()>& work) {
    if (m_running)
        return;
    m_running = true;
    if (m_owner)
        m_owner->EnableControls(false);
    work();
    m_running = false;
    if (m_owner)
        m_owner->EnableControls(true);
}

void CBookSession::OnActionComplete(int action, bool ok) {
    // The trace names the editor, whose completion this is.
    QTRACE("CEditContactsDlg::OnActionComplete: %d (%s)\n", action, ok ? "OK" : "failed");
    // Cleared before the results are applied, so the owner may start the next request from its
    // callbacks and EndRunningRequest can stop waiting.
    m_running = false;
    if (!m_owner) {
        // The service may have carried out the change although the window is gone, so the book is
        // still brought up to date, silently.
        ApplyCompletion(action, ok, false);
        return;
    }
    m_owner->EnableControls(true);
    ApplyCompletion(action, ok, true);
}

void CBookSession::ApplyCompletion(int action, bool ok, bool showResults) {
    QObject* owner = showResults ? Object() : nullptr;
    switch (action) {
    case ACTION_ADD:
        if (ok) {
            m_book.Add(m_pending);
            if (showResults) {
                CSound::Play(SOUND_UPDATEBOOK);
                m_owner->ShowAdded(m_pending);
            }
        } else if (showResults) {
            AnnounceWarningText(m_server.GetErrorText(), owner);
        }
        break;
    case ACTION_MODIFY:
        if (ok) {
            const QString previous = m_pending.name;
            // Looked up by the old name, since the change may have renamed the contact.
            m_book.Replace(previous, m_changed);
            if (showResults) {
                CSound::Play(SOUND_UPDATEBOOK);
                m_owner->ShowChanged(previous, m_changed);
            }
        } else if (showResults) {
            AnnounceWarningText(m_server.GetErrorText(), owner);
        }
        break;
    case ACTION_DELETE: {
        // The per-entry results; only confirmed names leave the cache and the list.
        // Without any response there are no results to read: the server's text says why.
        if (!ok && !m_server.ResponseReceived()) {
            if (showResults)
                AnnounceWarningText(m_server.GetErrorText(), owner);
            break;
        }
        if (!showResults) {
            const CStatusRecord* entries = m_server.StatusRecord().FindChild(QStringLiteral("addressbook"));
            const CStatusRecord* authentication = m_server.StatusRecord().FindChild(QStringLiteral("authentication"));
            // Without the entry list, or with a refused authentication, nothing counts as deleted.
            // A missing authentication record alone does not stop the removal.
            if (!entries || (authentication && !authentication->IsOk()))
                break;
            for (int k = int(m_deleteNames.size()) - 1; k >= 0; --k) {
                // Results are matched by position: entry k answers for name k. With OK, failed, OK
                // for three names, the first and third leave the book; a missing entry counts as
                // not confirmed.
                const CStatusRecord* entry = entries->FindChild(QStringLiteral("entry"), k);
                if (entry && entry->IsOk())
                    m_book.Remove(m_deleteNames[k]);
            }
            break;
        }
        std::vector<int> removed;
        ApplyDeleteResults(m_server.StatusRecord(), &m_deleteNames, &m_book, owner, &removed);
        // The numbers in removed index the delete lists, and m_deleteItems turns them into rows of
        // the window's list.
        for (int k : removed) // last first, so the earlier rows keep their places
            m_owner->ShowRemoved(m_deleteItems[size_t(k)]);
        // Emptied together to stay parallel, and so that a repeated DeleteConfirmed finds nothing
        // to send.
        m_deleteNames.clear();
        m_deleteItems.clear();
        break;
    }
    default: break;
    }
}
