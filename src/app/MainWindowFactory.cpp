/*
 * Makes the phone window the one main window the program runs.
 */
#include "app/MainWindowFactory.h"

#include "window/PhoneWnd.h"

CMainWindowBase* CreateMainWindow() { return CreatePhoneWindow(); }
