#pragma once
#include <QWidget>

#include "core/AppEvents.h"

// The widget side of the program's main window: the plain window of the
// foundation and the phone window both derive from it.
class CMainWindowBase : public QWidget, public IMainWindow {
    Q_OBJECT
public:
    explicit CMainWindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CMainWindowBase() override;

    // The start-up part of the window's creation (debug mode, "/config",
    // start-up sound); false ends the program.
    virtual bool Create() { return true; }
    using IMainWindow::PostCommand;

    // IMainWindow
    QObject* MainObject() override { return this; }
    void BringToFront() override;

protected:
    bool event(QEvent* e) override;
};
