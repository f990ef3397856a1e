#include "app/VelmoraApp.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

#include "app/MainWindowFactory.h"
#include "app/SingleInstance.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/MainWindow.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "dialogs/OptionsSheet.h" // configuration form
#include "dialogs/Sound.h"
#include "platform/Paths.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "window/PhoneWnd.h"
#include "window/WindowIcons.h"

namespace {
std::mutex s_mobileMutex;
QString s_loggedInMobile;
std::atomic<bool> s_playedStartupSound{false};
std::function<void()> s_configRunner;

const char* const kDefaultSkin = "Norvane - Default";
// "The settings file %1 could not be read. It has been kept as %2 ..."
constexpr int kStringSettingsDamaged = 9001;

QString ArgumentsText(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(QString::fromLocal8Bit(argv[i]));
    return parts.join(QLatin1Char(' '));
}
} // namespace

void CVelmoraApp::SetLoggedInMobile(const QString& mobile) {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    s_loggedInMobile = mobile;
}

QString CVelmoraApp::LoggedInMobile() {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    return s_loggedInMobile;
}

void CVelmoraApp::SetPlayedStartupSound(bool played) {
    s_playedStartupSound = played;
}

bool CVelmoraApp::PlayedStartupSound() {
    return s_playedStartupSound;
}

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

void CVelmoraApp::OnSecondInstance(const QString& commandLine) {
    LogText(LOG_TRACE, __FILE__, __LINE__, QStringLiteral("CVelmoraApp::OnSecondInstance: %1\n").arg(commandLine));
    if (!ShouldBringForward(commandLine))
        return;
    if (CMainWindowBase* window = MainWindow()) {
        QTRACE("CVelmoraApp::OnSecondInstance: bring forward\n");
        window->BringToFront();
        window->PostCommand(ID_TRAY_RESTORE);
    }
}

void CVelmoraApp::SetConfigurationRunner(std::function<void()> runner) {
    s_configRunner = std::move(runner);
}

void CVelmoraApp::RunConfigurationStart() {
    const QString options = QString::fromLatin1(kOptions);
    if (GetSettingInt(options, QStringLiteral("DoConfig"), 0) != 0 &&
        GetSettingInt(options, QStringLiteral("DoneConfig"), 0) == 0) {
        if (s_configRunner)
            s_configRunner();
        SetSettingInt(options, QStringLiteral("DoneConfig"), 1);
    }
}

void CVelmoraApp::ReportDamagedSettings() {
    const QString copy = DamagedSettingsCopy();
    if (!copy.isEmpty())
        AnnounceWarning(kStringSettingsDamaged, MainWindow(), SettingsFilePath(), copy);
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

void CVelmoraApp::ShowAbout(QWidget* owner) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dialog100"));
    dialog.setWindowTitle(QStringLiteral("About Norvane Quillo"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* titleRow = new QHBoxLayout;
    const QIcon icon = owner ? owner->window()->windowIcon() : QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* picture = new QLabel(&dialog);
        picture->setPixmap(icon.pixmap(32, 32));
        titleRow->addWidget(picture);
    }
    titleRow->addWidget(new QLabel(LoadString(107), &dialog), 1);
    layout->addLayout(titleRow);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral("1.0")), &dialog);
    version->setObjectName(QStringLiteral("control1154"));
    layout->addWidget(version);
    auto* mobileLabel = new QLabel(QStringLiteral("Logged in mobile:"), &dialog);
    mobileLabel->setObjectName(QStringLiteral("control1151"));
    auto* mobile = new QLabel(LoggedInMobile(), &dialog);
    mobile->setObjectName(QStringLiteral("control1131"));
    auto* mobileRow = new QHBoxLayout;
    mobileRow->addWidget(mobileLabel);
    mobileRow->addWidget(mobile, 1);
    layout->addLayout(mobileRow);
    mobileLabel->setVisible(!mobile->text().isEmpty());
    layout->addWidget(new QLabel(QStringLiteral("Copyright \u00a9 2026 Norvane Ltd. All rights reserved."), &dialog));
    auto* thanks = new QGroupBox(QStringLiteral("Acknowledgements"), &dialog);
    auto* thanksLayout = new QVBoxLayout(thanks);
    auto* openssl = new QLabel(QStringLiteral("This product includes software developed by the OpenSSL Project for use in "
                                              "the OpenSSL Toolkit (http://www.openssl.org/)."),
                               thanks);
    openssl->setWordWrap(true);
    thanksLayout->addWidget(openssl);
    layout->addWidget(thanks);
    auto* support = new QGroupBox(QStringLiteral("Support"), &dialog);
    auto* supportLayout = new QVBoxLayout(support);
    supportLayout->addWidget(new QLabel(QStringLiteral("e-mail: support@norvane.example"), support));
    supportLayout->addWidget(new QLabel(QStringLiteral("telephone: +44 20 7946 0000"), support));
    layout->addWidget(support);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    DoModalBusy(dialog);
}

int CVelmoraApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);

    // 1. One copy per user: a later start hands over its command line and ends.
    CSingleInstance guard;
    if (!guard.Start(QStringLiteral("Quillo"), HandOverLine(argc, argv)))
        return 0;

    // 3. Settings root.
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillo"));
    // Windows without an icon of their own show the program's; the desktop entry
    // names the program for the window list (Wayland).
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillo"));

    // 7, 8. Title and position.
    const QString title = LoadString(107);
    const QPoint position = LoadWindowPosition(QStringLiteral("Phone Position"));

    // 9. Start switches and the quiet flag.
    ParseStartSwitches(ArgumentsText(argc, argv));

    // "/config": the options sheet in its configuration form.
    if (!s_configRunner)
        SetConfigurationRunner([] {
            if (auto* phone = dynamic_cast<CPhoneWnd*>(MainWindow()))
                OpenOptionsSheet(phone, true);
        });

    // A first start in a fresh profile finds the bundled skin, as after an installation.
    RegisterDefaultSkin();
    // Second bundled skin (options sheet's skin chooser).
    RegisterBundledSkin(QStringLiteral("Norvane - Graphite"), QStringLiteral("/graphite/Graphite.dat"));

    // 10. The main window.
    CMainWindowBase* window = CreateMainWindow();
    window->setWindowTitle(title);
    window->move(position);
    SetMainWindow(window);
    if (!window->Create()) {
        LogMessage(LOG_TRACE, "Velmora", 113, "Failed to create phone window\n");
        delete window;
        return 1;
    }
    guard.onSecondInstance = [](const QString& line) { CVelmoraApp::OnSecondInstance(line); };
    QTRACE("CVelmoraApp::InitInstance: main window created\n");
    ReportDamagedSettings();

    // 12. The message loop.
    const int result = app.exec();

    // Exit: the window, the shut-down sound, the settings.
    delete window;
    if (PlayedStartupSound())
        CSound::Play(SOUND_SHUTDOWN);
    FlushSettings();
    return result;
}
