#include "core/SecretStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "resources/Strings.h"

namespace {
std::atomic<ISecretStore*> s_store{nullptr};
} // namespace

int SecretReadLimitMs() {
    const int ms = GetSettingInt(kOptions, QStringLiteral("KeyringTimeout"), 0);
    return ms > 0 ? ms : 30000;
}

QString KeyringFailureText(const CSecretRead& read) {
    switch (read.result) {
    case CSecretRead::LOCKED: return LoadString(IDS_KEYRING_LOCKED);
    case CSecretRead::NO_ANSWER: return LoadString(IDS_KEYRING_NO_ANSWER);
    default: return LoadString(IDS_KEYRING_FAILED);
    }
}

void SetSecretStore(ISecretStore* store) {
    s_store = store;
}

ISecretStore* SecretStore() {
    return s_store.load();
}

ISecretStore* AvailableSecretStore() {
    ISecretStore* store = s_store.load();
    return store && store->IsAvailable() ? store : nullptr;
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
            if (!dropped)
                call = std::move(done);
            done = nullptr;
            r = result;
        }
        const std::shared_ptr<State> hold = std::move(keepAlive);
        if (call)
            call(r);
    }
    void OnPendingShutdown() override {
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped = true;
        }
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
                action = std::exchange(state->action, nullptr);
            }
            if (action) {
                state->keepAlive = state;
                action->Complete(true);
            }
        };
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
