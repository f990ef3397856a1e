#pragma once
#include <QEvent>
#include <QWidget>

class CAsyncAction;
struct PopMessageRecord;
struct PopQueryRecord;

// Custom event types that stand for the registered window messages.
QEvent::Type CommandEventType();        // a command id posted to a window
QEvent::Type AsyncCompleteEventType();  // "APP_ASYNC_COMPLETE-{40257076-A8EF-4323-99B4-B983D837F663}"
QEvent::Type PopMessageEventType();     // "APP_POP_MESSAGE-{40257076-A8EF-4323-99B4-B983D837F663}"
QEvent::Type PopQueryEventType();       // "APP_POP_QUERY-{40257076-A8EF-4323-99B4-B983D837F663}"

class CCommandEvent : public QEvent {
public:
    explicit CCommandEvent(int id) : QEvent(CommandEventType()), m_id(id) {}
    int id() const { return m_id; }

private:
    int m_id;
};

// Posts a command id to any object (delivered as CCommandEvent).
void PostCommand(QObject* target, int id);

// The interface of the program's main window: the plain window of the
// foundation and the phone window both implement it. It receives command
// ids, completed actions and queued announcements on the user-interface thread.
class CMainWindowBase : public QWidget {
    Q_OBJECT
public:
    explicit CMainWindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CMainWindowBase() override;

    virtual void OnCommand(int id) = 0;
    void PostCommand(int id) { ::PostCommand(this, id); }

    // Set from the start of closing (command 101) on.
    bool IsShuttingDown() const { return m_shuttingDown; }
    void SetShuttingDown(bool on) { m_shuttingDown = on; }

    // Turns a wait cursor back to the arrow before a message box shows.
    virtual void RestoreNormalCursor() {}
    // Brings the window forward (second start, tray restore).
    virtual void BringToFront();

protected:
    bool event(QEvent* e) override;

private:
    bool m_shuttingDown = false;
};

// The application's main window, or none.
CMainWindowBase* MainWindow();
void SetMainWindow(CMainWindowBase* window);
// True on the user-interface thread while a main window exists.
bool IsUiThread();
