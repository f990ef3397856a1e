#pragma once
#include <QString>

#include <functional>

struct CSendJobRequest;
struct CSendJobResult;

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

    // Set by the main window when it has played the start-up sound; the
    // shut-down sound plays only then.
    static void SetPlayedStartupSound(bool played);
    static bool PlayedStartupSound();

    // A later start handed over its command line: true when the main window
    // should come forward (no switch after the program path, and this instance
    // was not started with "/config").
    static bool ShouldBringForward(const QString& commandLine);
    // Handles a later start (on the GUI thread).
    // activationToken: the later start's xdg-activation token (Wayland), if any.
    static void OnSecondInstance(const QString& commandLine, const QString& activationToken = QString());
    // A `quillo send` handed over: sent by the phone window's session.
    static void OnSendJob(const CSendJobRequest& job, const std::function<void(const CSendJobResult&)>& reply);

    // The first-run configuration of a "/config" start: Run sets the options
    // sheet unless one is set already (tests set their own).
    static void SetConfigurationRunner(std::function<void()> runner);
    // The "/config" part of the main window's creation: runs the configuration
    // when DoConfig is set and DoneConfig is not, then marks it done.
    static void RunConfigurationStart();

    // Tells the user when the settings file could not be read and was kept aside.
    static void ReportDamagedSettings();
    // Adds the bundled default skin to the "Skins" section when it is missing.
    static void RegisterDefaultSkin();
    // The command line as handed to a running instance: the quoted program path, then the arguments.
    static QString HandOverLine(int argc, char** argv);
};
