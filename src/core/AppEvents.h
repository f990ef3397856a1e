#pragma once
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>

class CAsyncAction;
struct PopMessageRecord;
struct PopQueryRecord;

// Custom event types that stand for the registered window messages.
QEvent::Type CommandEventType(); // a command id posted to a window
QEvent::Type AsyncCompleteEventType(); // "APP_ASYNC_COMPLETE-{40257076-A8EF-4323-99B4-B983D837F663}"
QEvent::Type PopMessageEventType(); // "APP_POP_MESSAGE-{40257076-A8EF-4323-99B4-B983D837F663}"
QEvent::Type PopQueryEventType(); // "APP_POP_QUERY-{40257076-A8EF-4323-99B4-B983D837F663}"

class CCommandEvent : public QEvent {
public:
    explicit CCommandEvent(int id) : QEvent(CommandEventType()), m_id(id) {}
    int id() const { return m_id; }

private:
    int m_id;
};

// Posts a command id to any object (delivered as CCommandEvent). The main
// window dispatches it to OnCommand; any other object that takes commands
// (a question's owner, for example) handles CommandEventType() in its event().
void PostCommand(QObject* target, int id);

// The program's main window as the base code sees it: it receives command
// ids, completed actions and queued announcements on the user-interface thread.
class IMainWindow {
public:
    virtual ~IMainWindow();

    // The object the events are posted to (the window itself).
    virtual QObject* MainObject() = 0;
    virtual void OnCommand(int id) = 0;
    // Turns a wait cursor back to the arrow before a message box shows.
    virtual void RestoreNormalCursor() {}
    // Brings the window forward (second start, tray restore).
    virtual void BringToFront() {}
    void PostCommand(int id) { ::PostCommand(MainObject(), id); }

    // Set from the start of closing (command 101) on.
    bool IsShuttingDown() const { return m_shuttingDown; }
    void SetShuttingDown(bool on) { m_shuttingDown = on; }

private:
    std::atomic<bool> m_shuttingDown{false};
};

// Handles the program's own event types for the window: commands, completed
// actions and queued announcements. False for any other event.
bool DispatchMainWindowEvent(IMainWindow* window, QEvent* e);

// A completed action travelling to the main window. An event dropped
// undelivered ends its action without calling the owner.
class CAsyncCompleteEvent : public QEvent {
public:
    explicit CAsyncCompleteEvent(CAsyncAction* action);
    ~CAsyncCompleteEvent() override;
    // Hands the action over (once); none afterwards.
    CAsyncAction* Take();

private:
    CAsyncAction* m_action;
};

// Queued announcements; the event owns its record until it is shown.
class CPopMessageEvent : public QEvent {
public:
    explicit CPopMessageEvent(PopMessageRecord* record);
    ~CPopMessageEvent() override;
    PopMessageRecord* Take();

private:
    PopMessageRecord* m_record;
    QPointer<QObject> m_owner;
};

class CPopQueryEvent : public QEvent {
public:
    explicit CPopQueryEvent(PopQueryRecord* record);
    ~CPopQueryEvent() override;
    PopQueryRecord* Take();

private:
    PopQueryRecord* m_record;
    QPointer<QObject> m_owner;
};

// Posts the event to the main window; false when there is none (the event then stays the caller's).
// Safe from any thread: the main window is not destroyed while the post is in progress.
bool PostToMainWindow(QEvent* event);
// True on the application's own (GUI) thread, with or without a main window.
bool IsGuiThread();

// The application's main window, or none.
IMainWindow* MainWindow();
void SetMainWindow(IMainWindow* window);
// Forgets the window if it is the main window (its destructor calls this first).
void ClearMainWindow(IMainWindow* window);
// True on the user-interface thread while a main window exists.
bool IsUiThread();
