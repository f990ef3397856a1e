#pragma once

class CMainWindowBase;

// Creates the program's main window, the phone window. This one place decides
// which window the application runs.
CMainWindowBase* CreateMainWindow();
