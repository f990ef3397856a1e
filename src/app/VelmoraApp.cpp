#include "app/VelmoraApp.h"

#include "app/PluginFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <mutex>

#include "app/CommandLine.h"
#include "app/MainWindowFactory.h"
#include "app/SingleInstance.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "dialogs/GuiSeams.h"
#include "core/DebugLog.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "window/PositionKeeper.h"
#include "core/StartSwitches.h"
#include "data/MessageStore.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/OptionsSheet.h" // configuration form
#include "core/Sound.h"
#include "platform/Paths.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "session/ScriptCommands.h"
#include "session/SendJob.h"
#include "window/PhoneWnd.h"
#include "window/WindowIcons.h"
#include "resources/StringIds.h"

namespace {

const char* const kDefaultSkin = "Norvane - Default";

QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The arguments after the program path, with --quiet and --config given as the switches.
QString ArgumentsText(int argc, char** argv) { return CCommandLine::SwitchText(ArgumentList(argc, argv)); }

QString NoDisplayText(const QStringList& arguments) {
    const QString program = arguments.isEmpty() ? QStringLiteral("quillo") : QFileInfo(arguments.first()).fileName();
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return FormatString(IDS_NO_DISPLAY_SET, program);
    return FormatString(IDS_NO_DISPLAY, program, display.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : display);
}

// True when neither the environment nor the command line names a platform
// and no X11 or Wayland display is set: the window system cannot start.
bool NoDisplayNamed(const QStringList& arguments) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    for (const QString& a : arguments)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform") ||
            a.startsWith(QLatin1String("-platform=")) || a.startsWith(QLatin1String("--platform=")))
            return false;
    return true;
}

// While the window system starts, its messages are held back; a fatal one
// (no display could be reached) becomes one line and a plain exit.
QStringList s_startupMessages;
QString s_noDisplayText;
QtMessageHandler s_previousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(s_noDisplayText));
        std::fflush(stderr);
        std::_Exit(1);
    }
    Q_UNUSED(context);
    s_startupMessages.append(message);
}
} // namespace

void CVelmoraApp::SetLoggedInMobile(const QString& mobile) { ::SetLoggedInMobile(mobile); }

QString CVelmoraApp::LoggedInMobile() { return ::LoggedInMobile(); }

void CVelmoraApp::SetPlayedStartupSound(bool played) { ::SetPlayedStartupSound(played); }

bool CVelmoraApp::PlayedStartupSound() { return ::PlayedStartupSound(); }

QString CVelmoraApp::HandOverLine(int argc, char** argv) {
    QString line = QLatin1Char('"') + GetModulePath() + QLatin1Char('"');
    const QString args = ArgumentsText(argc, argv);
    if (!args.isEmpty())
        line += QLatin1Char(' ') + args;
    return line;
}

bool CVelmoraApp::ShouldBringForward(const QString& commandLine) {
    if (GetStartSwitch(SWITCH_CONFIG))
        return false;
    // The program path is quoted; a "/" after it is a switch.
    QString rest = commandLine;
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
        rest = close < 0 ? QString() : rest.mid(close + 1);
    }
    return !rest.contains(QLatin1Char('/'));
}

void CVelmoraApp::OnSecondInstance(const QString& commandLine, const QString& activationToken) {
    LogText(LOG_TRACE, __FILE__, __LINE__, QStringLiteral("CVelmoraApp::OnSecondInstance: %1\n").arg(commandLine));
    if (!ShouldBringForward(commandLine))
        return;
    if (IMainWindow* window = MainWindow()) {
        QTRACE("CVelmoraApp::OnSecondInstance: bring forward%s\n",
               activationToken.isEmpty() ? "" : " (activation token)");
        if (auto* phone = dynamic_cast<CPhoneWnd*>(window))
            phone->SetActivationToken(activationToken);
        window->BringToFront();
        window->PostCommand(ID_TRAY_RESTORE);
    }
}

void CVelmoraApp::OnSendJob(const CSendJobRequest& job, const std::function<void(const CSendJobResult&)>& reply) {
    auto* phone = dynamic_cast<CPhoneWnd*>(MainWindow());
    if (!phone || phone->IsShuttingDown() || GetStartSwitch(SWITCH_CONFIG)) {
        reply(NotReadyResult());
        return;
    }
    // The window's own session sends it, as its Send button would.
    CSendJob::Run(phone->Session(), job, reply);
}

void CVelmoraApp::SetConfigurationRunner(std::function<void()> runner) { ::SetConfigurationRunner(std::move(runner)); }

void CVelmoraApp::RunConfigurationStart() { ::RunConfigurationStart(); }

void CVelmoraApp::ReportDamagedSettings() {
    const QString copy = DamagedSettingsCopy();
    if (!copy.isEmpty())
        AnnounceWarning(IDS_SETTINGS_DAMAGED, MainWindow() ? MainWindow()->MainObject() : nullptr, SettingsFilePath(),
                        copy);
}

namespace {
// Lists a skin of the installation unless the profile already has one of that name.
void RegisterBundledSkin(const QString& name, const QString& file) {
    if (!FindSkinPath(name).isEmpty())
        return;
    SetSettingString(QStringLiteral("Skins"), name, ResourceFolder(QStringLiteral("skins")) + file);
}
} // namespace

void CVelmoraApp::RegisterDefaultSkin() {
    RegisterBundledSkin(QString::fromLatin1(kDefaultSkin), QStringLiteral("/default/Default.dat"));
}

void CVelmoraApp::ShowAbout(QWidget* owner) { ShowAboutBox(owner); }

int CVelmoraApp::Run(int argc, char** argv) {
    // Wayland's token for bringing a window forward, as the launcher gave it
    // to this start; read before the window system may take it.
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    // Help, version and a bad command line answer without the window system.
    const QStringList arguments = ArgumentList(argc, argv);
    const CCommandLine command(arguments);
    if (command.outcome() == CCommandLine::EXIT_SUCCESS_NOW) {
        std::fputs(command.Output().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (command.outcome() == CCommandLine::EXIT_USAGE) {
        std::fputs(command.Error().toLocal8Bit().constData(), stderr);
        return CCommandLine::kUsageStatus;
    }
    s_noDisplayText = NoDisplayText(arguments);
    if (NoDisplayNamed(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(s_noDisplayText));
        return 1;
    }
    s_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    // Before the application object, which loads the first plugins.
    CPluginFolder::Use(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    QApplication app(argc, argv);
    qInstallMessageHandler(s_previousHandler);
    for (const QString& message : std::as_const(s_startupMessages))
        std::fprintf(stderr, "%s\n", qPrintable(message));
    s_startupMessages.clear();
    // The widget side of the base code's message boxes, sounds and help.
    InstallGuiSeams();

    // One copy per user: a later start hands over its command line and ends.
    CSingleInstance guard;
    // Only a start that brings the window forward hands over its token.
    const QString handOver = HandOverLine(argc, argv);
    const bool withSwitch = ArgumentsText(argc, argv).contains(QLatin1Char('/'));
    if (!guard.Start(QStringLiteral("Quillo"), handOver, withSwitch ? QString() : activationToken)) {
        if (guard.Busy()) {
            // A command from a terminal has the account: said on the terminal and in a box.
            const QString text = LoadString(IDS_COMMAND_HOLDS_ACCOUNT);
            std::fprintf(stderr, "quillo: %s\n", qPrintable(text));
            ShowMessageBox(nullptr, text, LoadString(IDS_APP_TITLE), MB_ICONINFORMATION);
            return 1;
        }
        if (guard.Error().isEmpty())
            return 0;
        // No private place for the guard: say so on the terminal and in a box, never end silently.
        const QString text = FormatString(IDS_RUNTIME_FOLDER_NOT_PRIVATE, guard.Error());
        std::fprintf(stderr, "quillo: %s\n", qPrintable(text));
        ShowMessageBox(nullptr, text, LoadString(IDS_APP_TITLE), MB_ICONERROR);
        return 1;
    }

    // The settings root.
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillo"));
    // Windows without an icon of their own show the program's; the desktop entry
    // names the program for the window list (Wayland).
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillo"));

    // The window's title and saved position.
    const QString title = LoadString(IDS_APP_TITLE);
    const QPoint position = LoadWindowPosition(QStringLiteral("Phone Position"));

    // Start switches and the quiet flag.
    ParseStartSwitches(ArgumentsText(argc, argv));

    // "/config": the options sheet in its configuration form.
    if (!HasConfigurationRunner())
        SetConfigurationRunner([] {
            if (auto* phone = dynamic_cast<CPhoneWnd*>(MainWindow()))
                OpenOptionsSheet(phone, true);
        });

    // A damaged message log: offer to keep it aside and start afresh with what can be read.
    SetDamagedStoreQuestion([](const QString& path, int readable) {
        return AskYesNoText(MainWindow() ? MainWindow()->MainObject() : nullptr,
                            FormatString(IDS_STORE_KEEP_DAMAGED, path, QString::number(readable)));
    });

    // A first start in a fresh profile finds the bundled skin, as after an installation.
    RegisterDefaultSkin();
    // Second bundled skin (options sheet's skin chooser).
    RegisterBundledSkin(QStringLiteral("Norvane - Graphite"), QStringLiteral("/graphite/Graphite.dat"));

    // The main window.
    CMainWindowBase* window = CreateMainWindow();
    window->setWindowTitle(title);
    if (!WindowSystemPlacesWindows())
        window->move(position);
    SetMainWindow(window);
    if (!window->Create()) {
        LogMessage(LOG_TRACE, "Velmora", 113, "Failed to create phone window\n");
        delete window;
        return 1;
    }
    guard.onSecondInstance = [&guard](const QString& line) {
        CVelmoraApp::OnSecondInstance(line, guard.ActivationToken());
    };
    guard.onSendJob = &CVelmoraApp::OnSendJob;
    QTRACE("CVelmoraApp::InitInstance: main window created\n");
    ReportDamagedSettings();

    // The message loop.
    const int result = app.exec();

    // Exit: the window, the shut-down sound, the settings.
    delete window;
    if (PlayedStartupSound())
        CSound::Play(SOUND_SHUTDOWN);
    FlushSettings();
    return result;
}
