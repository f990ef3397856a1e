#pragma once
#include <QList>
#include <QObject>

#include "core/AppEvents.h"

// Records the command ids posted to an object (a window or its stand-in).
class CCommandRecorder : public QObject {
public:
    explicit CCommandRecorder(QObject* target) { target->installEventFilter(this); }
    QList<int> ids;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == CommandEventType())
            ids << static_cast<CCommandEvent*>(e)->id();
        return false;
    }
};
