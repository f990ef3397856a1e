/*
 * Holds the registered keyring and moves the slow work on it away from the caller. Changes pass
 * through one queue, served in order by a single thread; each read gets a thread of its own and
 * sends its result to the application object's thread. Asynchronous actions stand for both while
 * they are under way. A read's completion and its Drop compete for the action under the state's
 * lock, and whichever takes it out first is the one that ends it.
 */
#include "core/SecretStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
std::atomic<ISecretStore*> s_store{nullptr};
} // namespace

int SecretReadLimitMs() {
    // Zero, negative and unreadable values all give the 30 seconds.
    const int ms = GetSettingInt(kOptions, QStringLiteral("KeyringTimeout"), 0);
    return ms > 0 ? ms : 30000;
}

QString KeyringFailureText(const CSecretRead& read) {
    switch (read.result) {
    case CSecretRead::LOCKED: return LoadString(IDS_KEYRING_LOCKED);
    case CSecretRead::NO_ANSWER: return LoadString(IDS_KEYRING_NO_ANSWER);
    // Meant for reads whose Known() is false; FOUND and NOT_STORED would get the general failure
    // text too.
    default: return LoadString(IDS_KEYRING_FAILED);
    }
}

void SetSecretStore(ISecretStore* store) { s_store = store; }

ISecretStore* SecretStore() { return s_store.load(); }

ISecretStore* AvailableSecretStore() {
    // Loaded once, so that the store tested is also the store returned when another thread
    // registers a different one meanwhile.
    ISecretStore* store = s_store.load();
    return store && store->IsAvailable() ? store : nullptr;
}

// ---------------------------------------------------------------- changes

namespace {
// The queue and its thread; never destroyed, so that a change still under way at
// exit does not meet a destroyed queue.
struct CChangeQueue : CAsyncActionOwner {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::pair<std::function<void()>, CAsyncAction*>> changes;
    bool running = false; // a change is being made
    bool started = false;

    void OnActionComplete(int, bool) override {}
    void OnPendingShutdown() override {}
    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return !changes.empty(); });
            auto [change, action] = std::move(changes.front());
            changes.pop_front();
            running = true;
            // Others can queue changes while this one waits for the keyring. The running flag
            // stays set, so an empty deque is not mistaken for finished work.
            guard.unlock();
            change();
            // The action may be null; the change is made all the same.
            if (action)
                action->Complete(true);
            guard.lock();
            running = false;
            idle.notify_all();
        }
    }
};

CChangeQueue& Changes() {
    static CChangeQueue* queue = new CChangeQueue;
    return *queue;
}
} // namespace

void QueueSecretChange(std::function<void()> change) {
    CChangeQueue& queue = Changes();
    CAsyncAction* action = CAsyncAction::Create(&queue, 0);
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.changes.emplace_back(std::move(change), action);
    if (!queue.started) {
        queue.started = true;
        // Started by the first change and runs until the process ends.
        std::thread([&queue] { queue.Run(); }).detach();
    }
    queue.wake.notify_all();
}

bool WaitForSecretChanges(int timeoutMs) {
    CChangeQueue& queue = Changes();
    std::unique_lock<std::mutex> guard(queue.lock);
    // True at once when nothing is queued. Changes added during the wait prolong it, and a call
    // from within a change would run into the timeout, since running is then set.
    return queue.idle.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&queue] { return queue.changes.empty() && !queue.running; });
}

// ---------------------------------------------------------------- CSecretReading

// The action's owner. The thread and the posted completion hold it; from the
// completion until its delivery it holds itself.
struct CSecretReading::State : CAsyncActionOwner {
    std::mutex lock;
    Done done;
    CSecretRead result;
    CAsyncAction* action = nullptr;
    bool dropped = false;
    bool finished = false;
    std::shared_ptr<State> keepAlive;

    void OnActionComplete(int, bool) override {
        Done call;
        CSecretRead r;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Moved out under the lock but called after its release, so that the callback may
            // itself drop or destroy the reading.
            if (!dropped)
                call = std::move(done);
            done = nullptr;
            r = result;
        }
        // Takes over the self-reference, so the state outlives the callback and is let go on
        // return.
        const std::shared_ptr<State> hold = std::move(keepAlive);
        if (call)
            call(r);
    }
    void OnPendingShutdown() override {
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped = true;
        }
        // Ends the calls under way in the store, so the reading thread need not sit out its limit.
        if (ISecretStore* store = SecretStore())
            store->CancelCalls();
    }
};

std::unique_ptr<CSecretReading> CSecretReading::Start(Read read, Done done) {
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->action = CAsyncAction::Create(state.get(), 0);
    if (!state->action)
        return nullptr;
    std::thread([state, read = std::move(read)] {
        const CSecretRead r = read();
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->result = r;
            state->finished = true;
        }
        // Completed on the thread that started the read.
        auto complete = [state] {
            CAsyncAction* action;
            {
                std::lock_guard<std::mutex> guard(state->lock);
                // Null when Drop was faster; the result then goes nowhere.
                action = std::exchange(state->action, nullptr);
            }
            if (action) {
                // Set before Complete: the action knows its owner by a plain pointer, and this
                // lambda's own reference may be gone before the delivery.
                state->keepAlive = state;
                action->Complete(true);
            }
        };
        // Without an application object there is no event loop to post to, so the action completes
        // on the reading thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, complete, Qt::QueuedConnection);
        else
            complete();
    }).detach();
    return std::unique_ptr<CSecretReading>(new CSecretReading(state));
}

CSecretReading::~CSecretReading() { Drop(); }

void CSecretReading::Drop() {
    CAsyncAction* action;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->dropped = true;
        m_state->done = nullptr;
        // A second Drop, such as the destructor's, finds null here and ends nothing twice.
        action = std::exchange(m_state->action, nullptr);
    }
    // The read may go on until its limit; nobody waits for it any more.
    if (action)
        CAsyncAction::EndAction(action);
}

bool CSecretReading::Finished() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->finished;
}
