/*
 * Keeps the registry of outstanding actions and the count of busy activities. Create lists an
 * action, Complete brings its result to the owner, by way of the main window's queue if the action
 * was created on the user-interface thread, and EndAction unlists and deletes it. After
 * BeginShutdown no new action is accepted, and the EndAction call that empties the list posts the
 * command that finishes the shutdown.
 */
#include "core/AsyncAction.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/DebugLog.h"
#include "core/AppEvents.h"
#include "resources/Commands.h"

namespace {
// The registry of outstanding actions. Re-entrant: an owner may end an
// action from inside OnPendingShutdown.
std::recursive_mutex s_registryMutex;
std::vector<CAsyncAction*> s_actions;
bool s_shuttingDown = false;

std::atomic<int> s_isBusy{0};

bool Listed(CAsyncAction* action) { return std::find(s_actions.begin(), s_actions.end(), action) != s_actions.end(); }
} // namespace

// Returns null without an owner or once shutdown has begun, so callers must check the result.
CAsyncAction* CAsyncAction::Create(CAsyncActionOwner* owner, int action) {
    if (!owner)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    if (s_shuttingDown)
        return nullptr;
    QTRACE("new CAsyncAction: %d\n", action);
    auto* created = new CAsyncAction(owner, action, IsUiThread());
    s_actions.push_back(created);
    return created;
}

// The action may already be deleted when this returns, so the caller must not touch it afterwards.
void CAsyncAction::Complete(bool ok) {
    m_ok = ok;
    if (m_createdOnUiThread && MainWindow()) {
        auto* event = new CAsyncCompleteEvent(this);
        if (PostToMainWindow(event))
            return;
        // Empties the event first, since its destructor would otherwise end the action before
        // OnComplete below can tell the owner.
        event->Take();
        delete event;
    }
    OnComplete();
}

void CAsyncAction::OnComplete() {
    QTRACE("CAsyncAction::OnComplete: action: %d, ok: %d\n", m_action, int(m_ok));
    if (m_owner)
        m_owner->OnActionComplete(m_action, m_ok);
    EndAction(this);
}

void CAsyncAction::EndAction(CAsyncAction* action) {
    if (!action)
        return;
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    const bool wasListed = Listed(action);
    s_actions.erase(std::remove(s_actions.begin(), s_actions.end(), action), s_actions.end());
    QTRACE("delete: %d\n", action->m_action);
    delete action;
    // With two actions pending at shutdown, ending the first posts nothing; ending the second
    // empties the list and posts the command.
    if (s_shuttingDown && wasListed && s_actions.empty()) {
        auto* command = new CCommandEvent(ID_ACTUALLY_SHUTDOWN);
        if (!PostToMainWindow(command))
            delete command;
    }
}

// True means nothing was pending and no command will follow. False means ID_ACTUALLY_SHUTDOWN
// comes with the last EndAction, even if the owners end everything during the loop.
bool CAsyncAction::BeginShutdown() {
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    s_shuttingDown = true;
    if (s_actions.empty())
        return true;
    // Walk a copy: an owner may end actions of the list while it is told.
    const std::vector<CAsyncAction*> pending = s_actions;
    for (CAsyncAction* action : pending) {
        // Listed must be tested first: an earlier owner may have ended this action, leaving a
        // dangling pointer in the copy.
        if (Listed(action) && action->m_owner)
            action->m_owner->OnPendingShutdown();
    }
    return false;
}

int CAsyncAction::OutstandingCount() {
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    return int(s_actions.size());
}

bool CAsyncAction::IsShuttingDownRegistry() {
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    return s_shuttingDown;
}

void CAsyncAction::ResetRegistryForTests() {
    std::lock_guard<std::recursive_mutex> lock(s_registryMutex);
    for (CAsyncAction* action : s_actions)
        delete action;
    s_actions.clear();
    s_shuttingDown = false;
    s_isBusy = 0;
}

void SetActivity(const QString& what, bool busy) {
    QString suffix;
    if (busy) {
        const int now = ++s_isBusy;
        suffix = QStringLiteral(" (busy: %1)").arg(now);
    }
    LogMessage(LOG_TRACE, "Activity", 25, "%s%s\n", what.toUtf8().constData(), suffix.toUtf8().constData());
}

void EndActivity() {
    const int now = --s_isBusy;
    // Passing false makes SetActivity only log: going from 2 to 1 writes "nothing (busy: 1)" and
    // leaves the count at 1.
    SetActivity(QStringLiteral("nothing (busy: %1)").arg(now), false);
}

int IsBusy() {
    const int busy = s_isBusy.load();
    LogMessage(LOG_TRACE, "Activity.h", 19, "s_isBusy: %d\n", busy);
    return busy;
}
