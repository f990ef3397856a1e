#pragma once

class CMainWindowBase;

// Creates the program's main window. This one place decides which window the
// application runs: the plain window now, the phone window when it exists.
CMainWindowBase* CreateMainWindow();
