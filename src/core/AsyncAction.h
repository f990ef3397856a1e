#pragma once
#include <QString>

// Owner of asynchronous actions.
class CAsyncActionOwner {
public:
    virtual ~CAsyncActionOwner() = default;
    virtual void OnActionComplete(int action, bool ok) = 0;
    // The application shuts down while this owner has an outstanding action.
    virtual void OnPendingShutdown() = 0;
};

// One outstanding piece of background work, owned by the process-wide registry
// from Create until EndAction.
class CAsyncAction {
public:
    virtual ~CAsyncAction() = default;

    // None when the owner is none or shutdown has begun.
    static CAsyncAction* Create(CAsyncActionOwner* owner, int action);
    // Once per action, from any thread. The caller must not touch it afterwards.
    void Complete(bool ok);
    // Delivers to the owner and ends the action.
    void OnComplete();
    static void EndAction(CAsyncAction* action);
    // True when nothing is outstanding; otherwise tells the owners and the
    // last EndAction posts command 156 to the main window.
    static bool BeginShutdown();

    int action() const { return m_action; }
    CAsyncActionOwner* owner() const { return m_owner; }
    bool ok() const { return m_ok; }

    // Number of outstanding actions, and a reset for tests.
    static int OutstandingCount();
    static bool IsShuttingDownRegistry();
    static void ResetRegistryForTests();

private:
    CAsyncAction(CAsyncActionOwner* owner, int action, bool onUiThread)
        : m_owner(owner), m_action(action), m_createdOnUiThread(onUiThread) {}

    CAsyncActionOwner* m_owner;
    int m_action;
    bool m_createdOnUiThread;
    bool m_ok = false;
};

// Activity trace and busy counter.
void SetActivity(const QString& what, bool busy);
void EndActivity();
int IsBusy();
