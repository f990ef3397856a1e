/*
 * Carries commands, finished actions and announcements to the main window through Qt's event
 * queue. PostToMainWindow queues an event from any thread, and DispatchMainWindowEvent recognises
 * the type on arrival and runs the matching handler. The events for actions and announcements own
 * what they carry: Take hands it over once, and a destructor that still finds it releases it, so
 * an undelivered event leaves nothing behind. The pointer to the main window is shared between
 * threads and changes only under s_mainMutex.
 */
#include "core/AppEvents.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"

namespace {
// Guards the pointer against a post racing the window's destruction.
std::recursive_mutex s_mainMutex;
// Atomic so that MainWindow() can read it without the mutex.
std::atomic<IMainWindow*> s_mainWindow{nullptr};

// Every call reserves a new id, so each function below keeps its own in a static; otherwise the
// comparisons in DispatchMainWindowEvent would never match.
QEvent::Type Register() { return static_cast<QEvent::Type>(QEvent::registerEventType()); }
} // namespace

QEvent::Type CommandEventType() {
    static const QEvent::Type type = Register();
    return type;
}

QEvent::Type AsyncCompleteEventType() {
    static const QEvent::Type type = Register();
    return type;
}

QEvent::Type PopMessageEventType() {
    static const QEvent::Type type = Register();
    return type;
}

QEvent::Type PopQueryEventType() {
    static const QEvent::Type type = Register();
    return type;
}

void PostCommand(QObject* target, int id) {
    // Qt's queue owns the event once it is posted and deletes it after delivery.
    if (target)
        QCoreApplication::postEvent(target, new CCommandEvent(id));
}

CAsyncCompleteEvent::CAsyncCompleteEvent(CAsyncAction* action) : QEvent(AsyncCompleteEventType()), m_action(action) {}

CAsyncCompleteEvent::~CAsyncCompleteEvent() {
    if (m_action)
        CAsyncAction::EndAction(m_action);
}

// Clearing m_action keeps the destructor from ending an action that the caller now holds.
CAsyncAction* CAsyncCompleteEvent::Take() { return std::exchange(m_action, nullptr); }

CPopMessageEvent::CPopMessageEvent(PopMessageRecord* record)
    : QEvent(PopMessageEventType()), m_record(record), m_owner(record ? record->owner : nullptr) {}

CPopMessageEvent::~CPopMessageEvent() {
    if (m_record) {
        delete m_record;
        EndActivity();
    }
}

PopMessageRecord* CPopMessageEvent::Take() {
    PopMessageRecord* record = std::exchange(m_record, nullptr);
    // The record holds a plain pointer, so m_owner tells whether the owner was destroyed while the
    // event waited. The main window then takes its place; an owner that was null from the start
    // stays null.
    if (record && record->owner && m_owner.isNull())
        record->owner = MainWindow() ? MainWindow()->MainObject() : nullptr;
    return record;
}

CPopQueryEvent::CPopQueryEvent(PopQueryRecord* record)
    : QEvent(PopQueryEventType()), m_record(record), m_owner(record ? record->owner : nullptr) {}

CPopQueryEvent::~CPopQueryEvent() {
    if (m_record) {
        delete m_record;
        EndActivity();
    }
}

PopQueryRecord* CPopQueryEvent::Take() {
    PopQueryRecord* record = std::exchange(m_record, nullptr);
    // With the owner gone, the main window also receives the answer's command.
    if (record && record->owner && m_owner.isNull())
        record->owner = MainWindow() ? MainWindow()->MainObject() : nullptr;
    return record;
}

IMainWindow* MainWindow() { return s_mainWindow.load(); }

void SetMainWindow(IMainWindow* window) {
    std::lock_guard<std::recursive_mutex> lock(s_mainMutex);
    s_mainWindow.store(window);
}

bool IsGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool IsUiThread() { return MainWindow() && IsGuiThread(); }

bool PostToMainWindow(QEvent* event) {
    // Held until postEvent returns, so ClearMainWindow on another thread has to wait for the post
    // to finish.
    std::lock_guard<std::recursive_mutex> lock(s_mainMutex);
    IMainWindow* window = s_mainWindow.load();
    if (!window)
        return false;
    QCoreApplication::postEvent(window->MainObject(), event);
    return true;
}

void ClearMainWindow(IMainWindow* window) {
    std::lock_guard<std::recursive_mutex> lock(s_mainMutex);
    // A window destroyed after another one was set must not clear the newer pointer.
    if (s_mainWindow.load() == window)
        s_mainWindow.store(nullptr);
}

IMainWindow::~IMainWindow() { ClearMainWindow(this); }

bool DispatchMainWindowEvent(IMainWindow* window, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type == CommandEventType()) {
        window->OnCommand(static_cast<CCommandEvent*>(e)->id());
        return true;
    }
    if (type == AsyncCompleteEventType()) {
        CAsyncAction* action = static_cast<CAsyncCompleteEvent*>(e)->Take();
        if (!action) {
            QTRACE("CPhoneWnd::OnAsyncActionComplete: asyncAction is NULL\n");
            return true;
        }
        // OnComplete deletes the action, so it must not be used after this call.
        action->OnComplete();
        return true;
    }
    if (type == PopMessageEventType()) {
        if (PopMessageRecord* record = static_cast<CPopMessageEvent*>(e)->Take())
            ShowPopMessageRecord(record);
        return true;
    }
    if (type == PopQueryEventType()) {
        if (PopQueryRecord* record = static_cast<CPopQueryEvent*>(e)->Take())
            ShowPopQueryRecord(record);
        return true;
    }
    return false;
}
