#pragma once
#include <QObject>

#include "core/AppEvents.h"

// A main window without widgets for the base layer's tests: it receives
// commands, completed actions and queued announcements like the phone window.
class CTestMainObject : public QObject, public IMainWindow {
public:
    QObject* MainObject() override { return this; }
    bool event(QEvent* e) override { return DispatchMainWindowEvent(this, e) || QObject::event(e); }
};
