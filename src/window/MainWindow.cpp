/*
 * Offers every widget event to DispatchMainWindowEvent first; QWidget sees only those it leaves
 * unhandled.
 */
#include "window/MainWindow.h"

CMainWindowBase::CMainWindowBase(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

CMainWindowBase::~CMainWindowBase() { ClearMainWindow(this); }

void CMainWindowBase::BringToFront() {
    // Clearing just this bit keeps a maximised window maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool CMainWindowBase::event(QEvent* e) {
    if (DispatchMainWindowEvent(this, e))
        return true;
    return QWidget::event(e);
}
