#include "app/MainWindowFactory.h"

#include "app/PlainMainWnd.h"

CMainWindowBase* CreateMainWindow() {
    return new CPlainMainWnd;
}
