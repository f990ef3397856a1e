#pragma once
#include <QList>

#include "support/TestMainObject.h"

// A main window that records the commands it receives.
class CTestMainWindow : public CTestMainObject {
public:
    void OnCommand(int id) override { commands.append(id); }
    void RestoreNormalCursor() override { ++cursorRestores; }
    QList<int> commands;
    int cursorRestores = 0;
};
