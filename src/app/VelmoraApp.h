#pragma once
#include <QString>

class QWidget;
class CMainWindowBase;

// The application object: start-up order, single instance, main window, shutdown.
class CVelmoraApp {
public:
    static int Run(int argc, char** argv);

    // The About box (dialog 100), run through DoModalBusy.
    static void ShowAbout(QWidget* owner);
    // Mobile number shown in the About box; empty while nobody is logged in.
    static void SetLoggedInMobile(const QString& mobile);
    static QString LoggedInMobile();
};
