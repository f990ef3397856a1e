/*
 * Runs a minimal main window whose buttons, tray restore and exit all go through OnCommand as
 * command ids. Closing takes two passes: the first closeEvent is ignored and posts ID_APP_CLOSE,
 * OnAppClose starts the shutdown of asynchronous work, and OnActuallyShutdown clears m_deferClose
 * and closes again, this time for good. Create must run after construction, as it decides whether
 * the window is shown at all.
 */
#include "app/PlainMainWnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/VelmoraApp.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/Sound.h"
#include "resources/Commands.h"
#include "resources/Strings.h"

CPlainMainWnd::CPlainMainWnd(QWidget* parent) : CMainWindowBase(parent, Qt::Window) {
    setWindowTitle(LoadString(IDS_APP_TITLE));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LoadString(IDS_APP_TITLE), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* about = new QPushButton(QStringLiteral("&About Norvane Quillo..."), this);
    auto* exit = new QPushButton(QStringLiteral("E&xit"), this);
    layout->addWidget(about);
    layout->addWidget(exit);
    connect(about, &QPushButton::clicked, this, [this] { PostCommand(ID_APP_ABOUT); });
    connect(exit, &QPushButton::clicked, this, [this] { PostCommand(ID_APP_CLOSE); });
    resize(320, 200);
}

bool CPlainMainWnd::Create() {
    SetDebugMode(GetSettingInt(QString::fromLatin1(kOptions), QStringLiteral("DebugMode"), 0) != 0);
    if (GetStartSwitch(SWITCH_CONFIG)) {
        // A configuration start ends after the configuration, through the normal exit path.
        CVelmoraApp::RunConfigurationStart();
        PostCommand(ID_APP_CLOSE);
        return true;
    }
    QTRACE("CPlainMainWnd::OnCreate\n");
    CSound::Play(SOUND_STARTUP);
    // CVelmoraApp::Run plays the shutdown sound only if this flag is set; a configuration start
    // returns before reaching it.
    CVelmoraApp::SetPlayedStartupSound(true);
    if (!IsQuiet())
        show();
    return true;
}

void CPlainMainWnd::OnCommand(int id) {
    QTRACE("CPlainMainWnd::OnCommand: %d\n", id);
    // Recorded before the dispatch, so ids without a case are listed too.
    m_commands.append(id);
    switch (id) {
    case ID_APP_CLOSE: OnAppClose(); break;
    case ID_ACTUALLY_SHUTDOWN: OnActuallyShutdown(); break;
    case ID_TRAY_RESTORE:
        SetQuiet(false);
        BringToFront();
        break;
    case ID_APP_ABOUT: CVelmoraApp::ShowAbout(this); break;
    default: break;
    }
}

void CPlainMainWnd::OnAppClose() {
    // Further close requests while asynchronous work is still ending stop here, so the shutdown
    // begins only once.
    if (IsShuttingDown())
        return;
    SetShuttingDown(true);
    // On false the window stays open, and closing resumes when OnCommand receives
    // ID_ACTUALLY_SHUTDOWN.
    if (CAsyncAction::BeginShutdown()) {
        OnActuallyShutdown();
        return;
    }
    QTRACE("Waiting for async ops to terminate\n");
}

void CPlainMainWnd::OnActuallyShutdown() {
    CloseDebugLog();
    // Must precede close(), which calls closeEvent directly: with the flag still true the event
    // would be ignored and ID_APP_CLOSE posted again, which OnAppClose drops once shutdown has
    // begun, so the window would never close.
    m_deferClose = false;
    close();
}

void CPlainMainWnd::closeEvent(QCloseEvent* e) {
    if (m_deferClose) {
        QTRACE("Deferring shutdown\n");
        e->ignore();
        PostCommand(ID_APP_CLOSE);
        return;
    }
    QTRACE("Actually shutting down\n");
    e->accept();
    // The main window's close ends the message loop, also when it was never shown.
    QCoreApplication::quit();
}

void CPlainMainWnd::moveEvent(QMoveEvent* e) {
    CMainWindowBase::moveEvent(e);
    SaveWindowPosition(QStringLiteral("Phone Position"), geometry(), isVisible() && !isMinimized());
}

void CPlainMainWnd::resizeEvent(QResizeEvent* e) {
    CMainWindowBase::resizeEvent(e);
    SaveWindowPosition(QStringLiteral("Phone Position"), geometry(), isVisible() && !isMinimized());
}

void CPlainMainWnd::keyPressEvent(QKeyEvent* e) {
    // Ctrl+Shift+D turns debug mode on.
    if (e->key() == Qt::Key_D && (e->modifiers() & Qt::ControlModifier) && (e->modifiers() & Qt::ShiftModifier)) {
        SetDebugMode(true);
        return;
    }
    CMainWindowBase::keyPressEvent(e);
}
