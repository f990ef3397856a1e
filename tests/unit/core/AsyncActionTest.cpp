/*
 * Checks the path of an asynchronous action from Create through Complete to the owner's
 * OnActionComplete, and the shutdown that waits for outstanding actions. With a main window, an
 * action made on the UI thread is delivered there through the window's queue, whichever thread
 * completes it; one made on a worker is delivered inside Complete on that worker. BeginShutdown
 * refuses new actions and notifies the owners of outstanding ones, and ID_ACTUALLY_SHUTDOWN
 * follows when the last has ended. The registry outlives a single test, so it is reset around each
 * fixture test.
 */
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "CoreTestWindow.h"
#include "TestEnv.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "resources/Commands.h"

namespace {
struct Delivery {
    int action;
    bool ok;
    // The thread on which the callback ran, which tells a queued delivery from a direct one.
    QThread* thread;
};

// Keeps deliveries without a lock. That works because the tests join a worker before the UI thread
// reads or adds entries.
class RecordingOwner : public CAsyncActionOwner {
public:
    void OnActionComplete(int action, bool ok) override {
        deliveries.push_back({action, ok, QThread::currentThread()});
    }
    void OnPendingShutdown() override {
        ++pendingCalls;
        // Runs inside BeginShutdown, which lets a test end actions in the middle of the notices.
        if (onPending)
            onPending();
    }
    std::vector<Delivery> deliveries;
    int pendingCalls = 0;
    std::function<void()> onPending;
};

void Pump() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class AsyncActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CAsyncAction::ResetRegistryForTests();
        window = std::make_unique<CTestMainWindow>();
        SetMainWindow(window.get());
    }
    void TearDown() override {
        // Queued completions are delivered while the window exists; the registry is reset last,
        // because destroying the window can still end actions.
        Pump();
        window.reset();
        CAsyncAction::ResetRegistryForTests();
    }
    int Count(int command) const { return int(window->commands.count(command)); }
    std::unique_ptr<CTestMainWindow> window;
};
} // namespace

TEST_F(AsyncActionTest, UiThreadCompletionGoesThroughTheQueue) {
    RecordingOwner owner;
    CAsyncAction* action = CAsyncAction::Create(&owner, 7);
    ASSERT_NE(action, nullptr);
    // An action counts as outstanding from Create until its delivery, not just until Complete.
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 1);
    action->Complete(true);
    EXPECT_TRUE(owner.deliveries.empty()); // never inside Complete
    Pump();
    ASSERT_EQ(owner.deliveries.size(), 1u);
    EXPECT_EQ(owner.deliveries[0].action, 7);
    EXPECT_TRUE(owner.deliveries[0].ok);
    EXPECT_EQ(owner.deliveries[0].thread, qApp->thread());
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
}

TEST_F(AsyncActionTest, CompletionFromAWorkerReachesTheUiThreadInOrder) {
    RecordingOwner owner;
    CAsyncAction* a = CAsyncAction::Create(&owner, 1);
    CAsyncAction* b = CAsyncAction::Create(&owner, 2);
    std::thread worker([a, b] {
        // The queue keeps the order of the Complete calls, so action 1 must arrive before action
        // 2.
        a->Complete(false);
        b->Complete(true);
    });
    worker.join();
    EXPECT_TRUE(owner.deliveries.empty());
    Pump();
    ASSERT_EQ(owner.deliveries.size(), 2u);
    EXPECT_EQ(owner.deliveries[0].action, 1);
    EXPECT_FALSE(owner.deliveries[0].ok);
    EXPECT_EQ(owner.deliveries[1].action, 2);
    EXPECT_EQ(owner.deliveries[1].thread, qApp->thread());
}

TEST_F(AsyncActionTest, WorkerCreatedActionIsDeliveredInsideComplete) {
    RecordingOwner owner;
    bool deliveredBeforeReturn = false;
    QThread* workerThread = nullptr;
    std::thread worker([&] {
        CAsyncAction* action = CAsyncAction::Create(&owner, 3);
        // A failed ASSERT leaves only the lambda; deliveredBeforeReturn then stays false and the
        // check after the join fails.
        ASSERT_NE(action, nullptr);
        action->Complete(true);
        deliveredBeforeReturn = owner.deliveries.size() == 1;
        workerThread = QThread::currentThread();
    });
    worker.join();
    EXPECT_TRUE(deliveredBeforeReturn);
    ASSERT_EQ(owner.deliveries.size(), 1u);
    // The pointer is only compared, since the QThread object Qt makes for a std::thread may not
    // outlive that thread.
    EXPECT_EQ(owner.deliveries[0].thread, workerThread);
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
}

TEST_F(AsyncActionTest, WithoutAMainWindowDeliveryIsImmediate) {
    RecordingOwner owner;
    CAsyncAction* action = CAsyncAction::Create(&owner, 4);
    // The window is withdrawn after Create, so it is the state at Complete that decides between
    // queue and direct call.
    SetMainWindow(nullptr);
    action->Complete(true);
    EXPECT_EQ(owner.deliveries.size(), 1u);
    EXPECT_EQ(CAsyncAction::Create(nullptr, 5), nullptr);
}

TEST_F(AsyncActionTest, ShutdownWithNothingOutstandingPostsNothing) {
    // True means there is nothing to wait for. The caller can go on at once, so no command is
    // posted that would shut down a second time.
    EXPECT_TRUE(CAsyncAction::BeginShutdown());
    Pump();
    EXPECT_EQ(Count(ID_ACTUALLY_SHUTDOWN), 0);
    RecordingOwner owner;
    // Once shutdown has begun, Create returns null, and callers have to expect that.
    EXPECT_EQ(CAsyncAction::Create(&owner, 1), nullptr);
}

TEST_F(AsyncActionTest, ShutdownWaitsForTheLastActionAndPosts156Once) {
    RecordingOwner first, second;
    CAsyncAction* a1 = CAsyncAction::Create(&first, 1);
    CAsyncAction* a2 = CAsyncAction::Create(&first, 2);
    CAsyncAction* b = CAsyncAction::Create(&second, 3);
    // False means that actions are outstanding and the command will come later.
    EXPECT_FALSE(CAsyncAction::BeginShutdown());
    EXPECT_EQ(first.pendingCalls, 2); // told once per outstanding action
    EXPECT_EQ(second.pendingCalls, 1);
    EXPECT_EQ(CAsyncAction::Create(&first, 9), nullptr);

    // Completed from a worker (as an aborted exchange would), delivered on the UI thread.
    std::thread worker([&] {
        // Two of the three actions end here, one for each owner. Action a2 is still open, so the
        // command must not appear after the next Pump.
        a1->Complete(false);
        b->Complete(false);
    });
    worker.join();
    Pump();
    EXPECT_EQ(Count(ID_ACTUALLY_SHUTDOWN), 0);
    a2->Complete(false);
    Pump();
    EXPECT_EQ(Count(ID_ACTUALLY_SHUTDOWN), 1);
    EXPECT_EQ(first.deliveries.size(), 2u);
    EXPECT_EQ(second.deliveries.size(), 1u);
    // Another run of the queue shows that the command was not posted twice.
    Pump();
    EXPECT_EQ(Count(ID_ACTUALLY_SHUTDOWN), 1);
}

TEST_F(AsyncActionTest, OwnerMayEndActionsWhileBeingTold) {
    RecordingOwner owner;
    CAsyncAction* a = CAsyncAction::Create(&owner, 1);
    CAsyncAction* b = CAsyncAction::Create(&owner, 2);
    // The first notice ends both actions under the registry lock.
    owner.onPending = [&] {
        // Both pointers are cleared before their EndAction call, so a second notice would find a
        // null and not end an action twice.
        if (a) {
            CAsyncAction::EndAction(std::exchange(a, nullptr));
            CAsyncAction::EndAction(std::exchange(b, nullptr));
        }
    };
    // The result is false although nothing is outstanding on return: actions were open at the
    // start, so the shutdown command still arrives through the queue.
    EXPECT_FALSE(CAsyncAction::BeginShutdown());
    // Action b ended during the notice for a, so its own notice is left out.
    EXPECT_EQ(owner.pendingCalls, 1);
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    Pump();
    EXPECT_EQ(Count(ID_ACTUALLY_SHUTDOWN), 1);
}

TEST_F(AsyncActionTest, DroppedDeliveryEndsTheAction) {
    RecordingOwner owner;
    CAsyncAction* action = CAsyncAction::Create(&owner, 1);
    action->Complete(true);
    window.reset(); // pending events of the window are discarded
    // Discarding the event has to end its action. Otherwise the count would stay at 1 and a
    // shutdown would wait for a delivery that can't happen.
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    EXPECT_TRUE(owner.deliveries.empty());
}

TEST_F(AsyncActionTest, NullActionEventOnlyTraces) {
    ASSERT_TRUE(SetDebugMode(true));
    const QString path = DebugLogPath();
    // The event queue takes ownership of the event, so the test does not delete it.
    QCoreApplication::postEvent(window.get(), new CAsyncCompleteEvent(nullptr));
    Pump();
    CloseDebugLog();
    EXPECT_TRUE(window->commands.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("CPhoneWnd::OnAsyncActionComplete: asyncAction is NULL\n"));
}

TEST(Activity, BusyCounterAndTraces) {
    // This test has no fixture, so it clears the shared registry and settings itself.
    CAsyncAction::ResetRegistryForTests();
    ClearUserSettings();
    ASSERT_TRUE(SetDebugMode(true));
    EXPECT_EQ(IsBusy(), 0);
    SetActivity("Sending", true);
    // The false flag changes the activity text without raising the counter, which stays at 1.
    SetActivity("CPhoneWnd::OnSend", false);
    EXPECT_EQ(IsBusy(), 1);
    std::thread([] {
        // The worker's rise and fall cancel out, so the count is 1 again before the outer
        // EndActivity brings it to 0.
        SetActivity("in send thread", true);
        EndActivity();
    }).join();
    EndActivity();
    EXPECT_EQ(IsBusy(), 0);

    // A busy activity of its own (what a modal dialog does) counts until it ends.
    SetActivity("modal dialog", true);
    EXPECT_EQ(IsBusy(), 1);
    EndActivity();
    EXPECT_EQ(IsBusy(), 0);
    const QString path = DebugLogPath();
    CloseDebugLog();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // The name and number in the brackets are matched exactly, so changing what the trace passes
    // for them fails this test.
    EXPECT_TRUE(log.contains("[") && log.contains(":Activity:25] Sending (busy: 1)\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(":Activity:25] CPhoneWnd::OnSend\n"));
    // Ending the last activity is traced as "nothing", with the count back at 0.
    EXPECT_TRUE(log.contains(":Activity:25] nothing (busy: 0)\n"));
    EXPECT_TRUE(log.contains(":Activity.h:19] s_isBusy: 1\n"));
    EXPECT_TRUE(log.contains(":Activity:25] modal dialog (busy: 1)\n"));
}
