/*
 * Runs the phone window from creation to exit. Command ids from the menus, the keys and the tray
 * meet in OnCommand, which handles window matters itself and passes the rest to the session.
 * Create loads the skin and enters the first screen; from then on SetContext switches the skin
 * before EnterContext prepares the screen. Closing takes two passes steered by m_deferClose: the
 * first close becomes a shutdown request, the second ends the event loop. Slow start-up work waits
 * for the first paint unless the start is quiet, with m_paintedOnce and m_trayPending keeping
 * track of it.
 */
#include "window/PhoneWnd.h"

#include "dialogs/OptionsSheet.h" // Options sheet
#include "dialogs/MsgSummaryDlg.h"
#include "dialogs/WndDebug.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWhatsThis>
#include <QWindow>
#include <cstdio>

#include "core/Announce.h"
#include "core/SecretStore.h"
#include "data/AddressBook.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/EditContactsDlg.h"
#include "dialogs/GuiSeams.h"
#include "dialogs/RecipientsDlg.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/HelpTopic.h"
#include "core/Sound.h"
#include "session/BookSession.h"
#include "session/SessionIds.h"
#include "resources/Commands.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "skin/RecipientsEntry.h"
#include "window/PositionKeeper.h"
#include "window/TrayIcon.h"
#include "window/WindowIcons.h"

namespace {
// The tray icon waits for the first paint, but not longer than this.
const int kLatestTrayMs = 1000;
// How long a compositor may take to activate the window before it is mapped anew.
const int kActivationWaitMs = 700;
// How often a window hidden in the tray checks that the tray is still there.
const int kTrayWatchMs = 1000;
const char* const kPhonePosition = "Phone Position";
const char* const kDefaultSkin = "Norvane - Default";

// The initializer lists only refer to their arrays, which live as long as the table because it has
// static storage. An entry built inside a function and copied out would be left with dangling
// lists.
struct EnableEntry {
    int context;
    std::initializer_list<int> areas;
    std::initializer_list<int> buttons;
};

// The controls that a running request of a context disables.
const EnableEntry kEnableTable[] = {
    {SCREEN_LOGIN, {AREA_PASSWORD, AREA_MOBILE}, {BUTTON_LOGIN, BUTTON_RESEND}},
    {SCREEN_MAIN, {}, {BUTTON_EDIT_MSG, BUTTON_EDIT_ADDRS_BOOK, BUTTON_OPTIONS, BUTTON_LOGOUT}},
    {SCREEN_MESSAGE,
     {AREA_MSG_ENTRY, AREA_RECIPIENTS},
     {BUTTON_SEND, BUTTON_CANCEL, BUTTON_BOOK_RECIPIENTS, BUTTON_RECENT_RECIPIENTS, BUTTON_EDIT_ADDRS_BOOK,
      BUTTON_OPTIONS, BUTTON_LOGOUT}},
};
} // namespace

CPhoneWnd::CPhoneWnd()
    : CMainWindowBase(nullptr,
                      Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      m_alwaysOnTop(GetSettingInt(kOptions, "IsAlwaysOnTop", 0) != 0) {
    setObjectName("PhoneWnd");
    setWindowTitle(LoadString(IDS_APP_TITLE));
    // The skin's picture gives the window its outline; compositing desktops
    // show it through the translucent background as well as through the mask.
    setAttribute(Qt::WA_TranslucentBackground);
    // Moves without a pressed button have to arrive as well: mouseMoveEvent uses them to drop a
    // button's hover look once the pointer is over the body.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(500, 500);
    // A compositor that places windows itself would not honour the kept position, so it is loaded
    // only elsewhere.
    if (!WindowSystemPlacesWindows())
        move(LoadWindowPosition(kPhonePosition));
    m_position = new CPositionKeeper(this, kPhonePosition, "CPhoneWnd::OnWindowPosChanged");
    m_activationCheck = new QTimer(this);
    m_activationCheck->setSingleShot(true);
    m_activationCheck->setInterval(kActivationWaitMs);
    connect(m_activationCheck, &QTimer::timeout, this, [this] { CheckActivated(); });
    // The debug window comes and goes with the debug log.
    CDebugWindowHost host;
    host.phone = this;
    host.menuFrame = [this]() -> QWidget* { return IsMenuBarDisplayed() ? m_frame : nullptr; };
    host.icon = [this] { return m_icon; };
    host.account = [this] {
        CDebugReportInput input;
        if (IsLoggedIn()) {
            input.mobile = m_session.Credentials().mobile;
            for (const QString& p : m_session.Credentials().params)
                input.parameters.append(p);
        }
        return input;
    };
    SetDebugWindowHooks(CWndDebug::Hooks(host));
}

CPhoneWnd::~CPhoneWnd() {
    // StopTimers has usually run in OnClose already; it zeroes the ids, so running it again kills
    // nothing twice.
    StopTimers();
    if (CWndDebug* debug = CWndDebug::Instance())
        delete debug;
    // The constructor's hooks capture this window and would dangle once it is gone, so empty ones
    // replace them here.
    SetDebugWindowHooks({});
    if (m_tray)
        m_tray->Remove();
    if (MainWindow() == this)
        SetMainWindow(nullptr);
}

CMainWindowBase* CreatePhoneWindow() { return new CPhoneWnd; }

// ---------------------------------------------------------------- commands

void CPhoneWnd::OnCommand(int id) {
    QTRACE("CPhoneWnd::OnCommand: %d\n", id);
    switch (id) {
    case ID_APP_CLOSE: OnClose(); break;
    case ID_MINIMISE: OnMinimise(); break;
    case ID_CANCEL_EDIT: OnCancelEdit(); break;
    case ID_FILE_MENU:
    case ID_ACTIONS_MENU:
    case ID_TOOLS_MENU:
    case ID_OPTIONS_MENU:
    case ID_HELP_MENU: OnMenuButton(id); break;
    case ID_RECENT_RECIPIENTS: OnRecentRecipients(); break;
    case ID_SHUTDOWN: OnShutdown(); break;
    case ID_ACTUALLY_SHUTDOWN: OnActuallyShutdown(); break;
    case ID_ENCRYPT_SKINS: OnEncryptSkins(); break;
    case ID_RECIPIENTS_OK: OnRecipientsOk(); break;
    case ID_CANCEL_RECIPIENTS: OnCancelRecipients(); break;
    case ID_ACTIONS_SENDMSG: OnActionsSendMsg(); break;
    case ID_POPUP_SHOWMENU: OnPopupShowMenu(); break;
    case ID_ALWAYS_ON_TOP: SetAlwaysOnTop(!m_alwaysOnTop); break;
    case ID_TRAY_RESTORE: Restore(); break;
    case ID_TRAY_CLOSE: PostSysCommand(SC_CLOSE); break;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE: OnClipboard(id); break;
    case ID_HELP_INDEX: CHelpTopic::ShowIndex(this); break;
    case ID_APP_ABOUT: ShowAboutBox(this); break;
    case ID_CONTEXT_HELP: OnContextHelp(); break;
    // The session's commands that take what the Login screen shows.
    case ID_USER_LOGIN: m_session.OnUserLogin(m_view.AreaText(AREA_MOBILE), m_view.AreaText(AREA_PASSWORD)); break;
    case ID_RESEND_PASSWD: m_session.OnResendPasswd(m_view.AreaText(AREA_MOBILE)); break;
    case ID_TOOLS_OPTIONS: // Options sheet (src/dialogs/OptionsSheet)
        // SetActivity with true is paired with an EndActivity, here after the sheet has closed.
        // Calls with false stand alone and need no end.
        SetActivity(QStringLiteral("CPhoneWnd::OnToolsOptions"), true);
        OpenOptionsSheet(this, false);
        EndActivity();
        break;
    case ID_ACTIONS_VIEWMSGS: CMsgSummaryDlg::Run(this, m_session.Credentials().mobile); break;
    case ID_BOOK_RECIPIENTS: OnBookRecipients(); break;
    case ID_TOOLS_EDITADDRBOOK: OnToolsEditAddrBook(); break;
    default:
        // Login, logout, sending, registration and passwords.
        if (!m_session.OnCommand(id))
            QTRACE("CPhoneWnd::OnCommand: unknown command %d\n", id);
        break;
    }
}

void CPhoneWnd::OnClose() {
    // A second close request while the first is still waiting ends here, so the shutdown is begun
    // once.
    if (IsShuttingDown())
        return;
    SetActivity("CPhoneWnd::OnClose", false);
    SetShuttingDown(true);
    StopTimers();
    // True means nothing has to be waited for and the second half follows at once. Otherwise the
    // window stays until ID_ACTUALLY_SHUTDOWN arrives.
    if (CAsyncAction::BeginShutdown()) {
        OnActuallyShutdown();
        return;
    }
    QTRACE("Waiting for async ops to terminate\n");
}

void CPhoneWnd::OnActuallyShutdown() {
    SetActivity("CPhoneWnd::OnActuallyShutdown", false);
    // A single shot for the tray icon may still be under way. With the flag cleared,
    // CreatePendingTrayIcon does nothing when it fires, and no icon appears after the removal
    // below.
    m_trayPending = false;
    if (m_tray) {
        m_tray->Remove();
        delete m_tray;
        m_tray = nullptr;
    }
    CloseDebugLog();
    HideDebugWindow();
    // Has to be cleared before the posted SC_CLOSE runs, or closeEvent would take that close for a
    // new request and ignore it.
    m_deferClose = false;
    PostSysCommand(SC_CLOSE);
}

void CPhoneWnd::OnShutdown() {
    SetActivity("CPhoneWnd::OnShutdown", false);
    PopQueryId(IDS_EXIT_QUESTION, ID_APP_CLOSE, 0, this);
}

void CPhoneWnd::OnMinimise() {
    SetActivity("CPhoneWnd::OnMinimise", false);
    PostSysCommand(SC_MINIMIZE);
}

void CPhoneWnd::PostSysCommand(int command) {
    // Queued, so the handler that asked for it returns before the window is hidden or closed. With
    // this as the context object, the call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, command] { OnSysCommand(command); }, Qt::QueuedConnection);
}

bool CPhoneWnd::TrayUsable() const { return m_tray && m_tray->IsShown(); }

void CPhoneWnd::OnSysCommand(int command) {
    SetActivity("CPhoneWnd::OnSysCommand", false);
    switch (command) {
    case SC_MINIMIZE:
        if (IsDebugMode())
            HideDebugWindow();
        QTRACE("Minimise to application tray\n");
        // Hiding is allowed only while the tray icon is shown, because a hidden window has no task
        // bar entry to bring it back. WatchTray then guards against the icon disappearing later.
        if (TrayUsable()) {
            hide();
            // The menu frame is a window of its own and is hidden along with the phone; Restore
            // shows it again if the menu bar is switched on.
            if (m_frame)
                m_frame->hide();
            WatchTray();
        } else {
            // Without a tray the window stays where the desktop can give it back.
            showMinimized();
        }
        break;
    case SC_CLOSE: close(); break;
    case SC_CONTEXTHELP: QWhatsThis::enterWhatsThisMode(); break;
    default: break;
    }
}

void CPhoneWnd::OnCancelEdit() {
    SetActivity("CPhoneWnd::OnCancelEdit", false);
    SetContext(SCREEN_MAIN);
}

void CPhoneWnd::OnMenuButton(int id) {
    static const char* const names[] = {"CPhoneWnd::OnFileMenu", "CPhoneWnd::OnActionsMenu", "CPhoneWnd::OnToolsMenu",
                                        "CPhoneWnd::OnOptionsMenu", "CPhoneWnd::OnHelpMenu"};
    // Indexing by distance from ID_FILE_MENU needs the five ids to be consecutive and in the order
    // of the names: ID_FILE_MENU + 2 gives the Tools entry. A new menu id must be added to both in
    // the same place.
    SetActivity(names[id - ID_FILE_MENU], false);
    ::PostCommand(MenuFrame(), id);
}

void CPhoneWnd::OnPopupShowMenu() {
    SetActivity("CPhoneWnd::OnPopupShowMenu", false);
    ToggleMenuBar();
}

void CPhoneWnd::OnContextHelp() {
    SetActivity("CPhoneWnd::OnContextHelp", false);
    PostSysCommand(SC_CONTEXTHELP);
}

void CPhoneWnd::OnClipboard(int id) {
    QWidget* focus = QApplication::focusWidget();
    // The recipients entry keeps its names whole.
    CRecipientsEntry* entry = m_view.RecipientsEntry();
    // The entry's window is an editor too, so this test has to come before the general one below,
    // which would cut or paste plain text in it.
    if (entry && focus && focus == entry->Window()) {
        if (id == ID_EDIT_CUT)
            entry->Cut();
        else if (id == ID_EDIT_COPY)
            entry->Copy();
        else
            entry->Paste();
        return;
    }
    // isAncestorOf stops at window boundaries, so a field in a dialog is left alone even when this
    // window is the dialog's parent.
    if (!focus || !isAncestorOf(focus))
        return;
    // The three editor classes share no base with these slots, but all have them under the same
    // names, so one call by name serves them all.
    const char* slot = id == ID_EDIT_CUT ? "cut" : id == ID_EDIT_COPY ? "copy" : "paste";
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        QMetaObject::invokeMethod(focus, slot);
}

// ---------------------------------------------------------------- menus

CMenuFrame* CPhoneWnd::MenuFrame() {
    // The frame is made when it is first needed. An icon set before that is handed over here;
    // later ones reach the frame through SetIcon.
    if (!m_frame) {
        m_frame = new CMenuFrame(this);
        if (!m_icon.isNull())
            m_frame->setWindowIcon(m_icon);
    }
    return m_frame;
}

void CPhoneWnd::ToggleMenuBar() { MenuFrame()->ToggleMenuBar(); }

// Asks without creating the frame: as long as nobody has needed it, the menu bar cannot be
// showing.
bool CPhoneWnd::IsMenuBarDisplayed() const { return m_frame && m_frame->IsMenuBarDisplayed(); }

QMenu* CPhoneWnd::BuildContextMenu() {
    // OnContextMenu takes ownership and deletes the menu after use. The parent is only a fallback
    // for a menu that nobody deletes.
    auto* menu = new QMenu(this);
    auto add = [menu](const QString& text, int command) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        return action;
    };
    QAction* showMenu = add("&Show menu bar", ID_POPUP_SHOWMENU);
    showMenu->setCheckable(true);
    showMenu->setChecked(IsMenuBarDisplayed());
    QAction* onTop = add("&Always On Top", ID_ALWAYS_ON_TOP);
    onTop->setCheckable(true);
    onTop->setChecked(m_alwaysOnTop);
    add("&Options...", ID_TOOLS_OPTIONS);
    menu->addSeparator();
    const bool message = CurrentContext() == SCREEN_MESSAGE;
    // The text after the tab is shown in the shortcut column and binds no key. The casts to int
    // give the three pairs one type, which the braced list needs.
    for (auto [text, command] :
         {std::pair{"Cu&t\tCtrl+X", int(ID_EDIT_CUT)}, std::pair{"&Copy\tCtrl+C", int(ID_EDIT_COPY)},
          std::pair{"&Paste\tCtrl+V", int(ID_EDIT_PASTE)}})
        add(text, command)->setEnabled(message);
    return menu;
}

void CPhoneWnd::OnContextMenu(const QPoint& globalPos) {
    SetActivity("CPhoneWnd::OnContextMenu", true);
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    QAction* chosen = menu->exec(globalPos);
    // The action belongs to the menu and dies with it, so its command is read before the reset. A
    // menu dismissed without a choice gives 0.
    const int command = chosen ? chosen->data().toInt() : 0;
    menu.reset();
    EndActivity();
    // Run only after the menu is gone and its activity has ended, since the command may open a
    // dialog and begin an activity of its own.
    if (command)
        OnCommand(command);
}

// ---------------------------------------------------------------- stacking, tray

void CPhoneWnd::SetAlwaysOnTop(bool on) {
    m_alwaysOnTop = on;
    const bool current = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (current != on) {
        // Changing a window flag makes Qt hide a visible window, and its place can be lost with
        // it. Both are noted first and put back afterwards. When the flag already has the wanted
        // value the whole step is skipped, so the window does not flicker.
        const bool visible = isVisible();
        const QPoint pos = this->pos();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        move(pos);
        if (visible)
            show();
    }
    // Written only on a real change. Create and Restore come through here with the value already
    // kept, and those calls store nothing.
    if (GetSettingInt(kOptions, "IsAlwaysOnTop", 0) != (on ? 1 : 0))
        SetSettingInt(kOptions, "IsAlwaysOnTop", on ? 1 : 0);
}

void CPhoneWnd::SetIcon(const QString& path) {
    QIcon icon = LoadWindowIcon(path);
    // An icon that could not be loaded leaves the previous one in place everywhere.
    if (icon.isNull())
        return;
    m_icon = icon;
    setWindowIcon(m_icon);
    if (m_frame)
        m_frame->setWindowIcon(m_icon);
    if (m_tray) {
        m_tray->SetIcon(m_icon);
        return;
    }
    if (!m_paintedOnce && !IsQuiet()) {
        // Asking the desktop for its tray takes a session-bus round trip: the
        // phone is drawn first. A quiet start needs the tray before it hides.
        if (!m_trayPending) {
            // A second SetIcon before the first paint finds the flag set and starts no second
            // timer. The icon is taken from m_icon at creation, so the latest one is used.
            m_trayPending = true;
            QTimer::singleShot(kLatestTrayMs, this, [this] { CreatePendingTrayIcon(); });
        }
        return;
    }
    CreateTrayIcon();
}

void CPhoneWnd::CreatePendingTrayIcon() {
    // Called by both the time limit and the first paint. Whichever comes first clears the flag in
    // CreateTrayIcon, and the other then does nothing.
    if (m_trayPending)
        CreateTrayIcon();
}

void CPhoneWnd::CreateTrayIcon() {
    m_trayPending = false;
    if (m_tray)
        return;
    m_tray = CTrayIcon::Create(this, LoadString(IDS_APP_TITLE), m_icon);
    if (!m_tray)
        QTRACE("Can't create application tray icon\n");
    else if (IsQuiet())
        WatchTray();
}

void CPhoneWnd::OnTrayNotification(const CTrayNotifyEvent& e) {
    if (!m_tray)
        return;
    // Restore refuses during an automatic login, so its menu item is disabled for the same time.
    // This is brought up to date before Notification handles the click.
    if (e.mouse() == CTrayNotifyEvent::RIGHT_BUTTON_UP)
        m_tray->RestoreAction()->setEnabled(m_session.LoginOrigin() != LOGIN_AUTOMATIC);
    const bool accepted = m_tray->Notification(e);
    if (accepted && e.mouse() == CTrayNotifyEvent::MOUSE_MOVE && GetSettingInt(kOptions, "IsHoverRestore", 0)) {
        m_trayCursor = e.cursor();
        StartHoverTimer();
    }
}

void CPhoneWnd::StartHoverTimer() {
    // Each move over the icon starts the wait again, so with the default of 500 the timer runs out
    // half a second after the last move.
    if (m_hoverTimer)
        killTimer(m_hoverTimer);
    m_hoverTimer = startTimer(GetSettingInt(kOptions, "HoverInterval", 500));
}

void CPhoneWnd::OnHoverTimer() {
    // Qt timers repeat until they are killed, and this one is wanted once. An unmoved pointer
    // since the last tray event means it is still resting on the icon.
    killTimer(m_hoverTimer);
    m_hoverTimer = 0;
    if (QCursor::pos() == m_trayCursor)
        Restore();
}

void CPhoneWnd::Restore() {
    // While a saved login is running, the window stays as it is; this holds for the tray, the
    // hover timer and BringToFront alike.
    if (m_session.LoginOrigin() == LOGIN_AUTOMATIC)
        return;
    if (IsQuiet()) {
        // Quiet mode has to end before the reshaping, because ShapeWindow passes its state on to
        // ShapePhoneWindow.
        SetQuiet(false);
        ShapeWindow();
    }
    // Noted before show() changes it: Activate has to know whether the window was hidden until
    // now.
    const bool mapped = isVisible();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    if (m_frame && m_frame->IsMenuBarDisplayed())
        m_frame->show();
    Activate(!mapped);
    SetAlwaysOnTop(m_alwaysOnTop);
    if (IsDebugMode())
        ShowDebugWindow();
    raise();
}

void CPhoneWnd::Activate(bool justShown) {
    if (!WindowSystemPlacesWindows()) {
        activateWindow();
        return;
    }
    // A Wayland surface just shown is activated once the compositor has mapped
    // it: the next paint comes back here. A minimised one is activated at once
    // (the compositor then restores it).
    if (justShown && (!windowHandle() || !windowHandle()->isExposed())) {
        // paintEvent sees this flag and calls Activate again. The timer runs alongside, so
        // CheckActivated still steps in if no paint comes.
        m_activateWhenExposed = true;
        if (!m_activationCheck->isActive())
            m_activationCheck->start();
        return;
    }
    m_activateWhenExposed = false;
    // Qt's Wayland shell takes the token from the environment and clears it.
    const QByteArray token = m_activationToken.toUtf8();
    // Kept so that the environment can be put back exactly: a value from before returns, and a
    // variable that was not set is removed again.
    const QByteArray previous = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    activateWindow();
    if (!token.isEmpty() && qgetenv("XDG_ACTIVATION_TOKEN") == token) {
        // Not taken (no activation on this compositor): no program started from here inherits it.
        if (previous.isEmpty())
            qunsetenv("XDG_ACTIVATION_TOKEN");
        else
            qputenv("XDG_ACTIVATION_TOKEN", previous);
    }
    // A token serves one activation. The timer then checks the outcome, since activateWindow
    // reports none.
    m_activationToken.clear();
    m_activationCheck->start();
}

void CPhoneWnd::CheckActivated() {
    if (!isVisible() || isActiveWindow() || IsShuttingDown())
        return;
    // Without this the paint after show() would call Activate, which starts the timer again, and a
    // compositor that keeps refusing would have the window hidden and shown over and over.
    m_activateWhenExposed = false;
    // A compositor without xdg-activation (or one that refused it) still puts
    // a newly mapped window on top with the focus.
    QTRACE("CPhoneWnd::Activate: not activated, mapping the window anew\n");
    hide();
    show();
}

void CPhoneWnd::WatchTray() {
    // The timer is made once and started again for each stay in the tray. Its handler stops it as
    // soon as the window is visible or shutdown has begun.
    if (!m_trayWatch) {
        m_trayWatch = new QTimer(this);
        m_trayWatch->setInterval(kTrayWatchMs);
        connect(m_trayWatch, &QTimer::timeout, this, [this] {
            if (isVisible() || IsShuttingDown()) {
                m_trayWatch->stop();
                return;
            }
            // Not while an automatic login of a quiet start runs; it ends soon.
            if (TrayUsable() || m_session.LoginOrigin() == LOGIN_AUTOMATIC)
                return;
            // Nothing else could give the window back: it shows again.
            QTRACE("CPhoneWnd: the tray went away, showing the window\n");
            // Stopped before the window is shown again, which goes around Restore. With the
            // interval of 1000 ms, a lost tray is noticed about a second later.
            m_trayWatch->stop();
            if (IsQuiet()) {
                SetQuiet(false);
                ShapeWindow();
            }
            if (isMinimized())
                setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            if (m_frame && m_frame->IsMenuBarDisplayed())
                m_frame->show();
        });
    }
    m_trayWatch->start();
}

void CPhoneWnd::BringToFront() { Restore(); }

// ---------------------------------------------------------------- cursor

void CPhoneWnd::RestoreNormalCursor() {
    if (m_waitCursor) {
        unsetCursor();
        m_waitCursor = false;
    }
}

// ---------------------------------------------------------------- events

bool CPhoneWnd::event(QEvent* e) {
    if (e->type() == QEvent::ChildAdded) {
        // Every part window: the screen keys come here before the part sees them.
        QObject* child = static_cast<QChildEvent*>(e)->child();
        // The child may still be under construction when this event comes, so only its widget flag
        // is asked and not its class. Only direct children are announced here.
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    if (e->type() == TrayNotifyEventType()) {
        OnTrayNotification(*static_cast<CTrayNotifyEvent*>(e));
        return true;
    }
    return CMainWindowBase::event(e);
}

void CPhoneWnd::mousePressEvent(QMouseEvent* e) {
    SetActivity("CPhoneWnd::OnLButtonDown", false);
    // A press alone moves nothing; it only records where a drag could begin. The decision falls in
    // mouseMoveEvent once the pointer has gone far enough.
    if (e->button() == Qt::LeftButton && InBody(e->position().toPoint())) {
        m_pressInBody = true;
        m_pressPos = e->globalPosition().toPoint();
    }
    CMainWindowBase::mousePressEvent(e);
}

void CPhoneWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    // The distance is horizontal plus vertical: with a start distance of 10, a move of 6 right and
    // 4 down begins the drag. Smaller movements stay a click.
    if (!m_dragging && m_pressInBody && (e->buttons() & Qt::LeftButton) &&
        (global - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Used up here, so a press starts a drag once, whether the compositor or the code below
        // carries it out.
        m_pressInBody = false;
        // On Wayland only the compositor can move the window. An X11 window
        // manager would move it on from where the pointer is now, not from the
        // press, so there the window follows the pointer itself.
        if (QWindow* handle = windowHandle(); handle && WindowSystemPlacesWindows() && handle->startSystemMove()) {
            SetActivity("CPhoneWnd::OnLButtonDown (drag)", false);
            return;
        }
        SetActivity("CPhoneWnd::OnLButtonDown (drag)", true);
        m_dragging = true;
        // Offset from the press point to the window's corner. A window at (100, 100) pressed at
        // (130, 150) gives (-30, -50); with the pointer at (140, 150) it moves to (110, 100), so
        // the grabbed spot stays under the pointer.
        m_dragOffset = frameGeometry().topLeft() - m_pressPos;
        grabMouse();
    }
    if (m_dragging) {
        move(global + m_dragOffset);
        return;
    }
    if (HoveredButton())
        HoverButton(nullptr);
    CMainWindowBase::mouseMoveEvent(e);
}

void CPhoneWnd::mouseReleaseEvent(QMouseEvent* e) {
    m_pressInBody = false;
    if (m_dragging && e->button() == Qt::LeftButton) {
        EndDrag();
        return;
    }
    CMainWindowBase::mouseReleaseEvent(e);
}

void CPhoneWnd::EndDrag() {
    // Reached by releasing the button or by Escape, and both leave the window where it is now.
    // EndActivity matches the activity begun with the drag, so without this test a stray call
    // would end someone else's.
    if (!m_dragging)
        return;
    releaseMouse();
    m_position->Flush();
    m_dragging = false;
    m_pressInBody = false;
    EndActivity();
}

void CPhoneWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    SetActivity("CPhoneWnd::OnLButtonDblClk", false);
    // Qt delivers this in place of a second press, so m_pressInBody stays clear and the second
    // click cannot turn into a drag.
    if (e->button() == Qt::LeftButton && InBody(e->position().toPoint())) {
        ToggleMenuBar();
        return;
    }
    CMainWindowBase::mouseDoubleClickEvent(e);
}

void CPhoneWnd::contextMenuEvent(QContextMenuEvent* e) { OnContextMenu(e->globalPos()); }

void CPhoneWnd::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_D && (e->modifiers() & Qt::ControlModifier) && (e->modifiers() & Qt::ShiftModifier)) {
        SetDebugMode(true);
        return;
    }
    // Has to come before OnScreenKey: on the message screen, Escape during a drag would otherwise
    // ask about discarding the message.
    if (e->key() == Qt::Key_Escape && m_dragging) {
        EndDrag();
        return;
    }
    if (OnScreenKey(e))
        return;
    CMainWindowBase::keyPressEvent(e);
}

bool CPhoneWnd::focusNextPrevChild(bool next) {
    // The skin's own order of parts goes first; Qt's order is used only when the skin has nowhere
    // to move the focus.
    if (m_skin && m_skin->MoveFocus(QApplication::focusWidget(), next))
        return true;
    return CMainWindowBase::focusNextPrevChild(next);
}

bool CPhoneWnd::eventFilter(QObject* watched, QEvent* e) {
    // Dialogs can be children of this window too, so window() == this leaves their Enter and
    // Escape to them. During a drag the keys go on to keyPressEvent, where Escape ends it.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
        !m_dragging && OnScreenKey(static_cast<QKeyEvent*>(e)))
        return true;
    return CMainWindowBase::eventFilter(watched, e);
}

bool CPhoneWnd::OnScreenKey(QKeyEvent* e) {
    if (!m_skin)
        return false;
    // The Enter key of the number pad carries the keypad modifier. Without removing it, Ctrl with
    // that key would not compare equal to Ctrl alone.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const int context = CurrentContext();
    if (enter && mods == Qt::ControlModifier && context == SCREEN_MESSAGE) {
        // The key counts as handled even while Send is disabled, so it never reaches the text
        // field as input.
        if (m_skin->Button(BUTTON_SEND)->IsEnabled())
            OnCommand(ID_SEND);
        return true;
    }
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // Handled whatever the user answers, so an Escape that discards nothing goes no further
        // either.
        if (context == SCREEN_MESSAGE) {
            OnEscapeMessage();
            return true;
        }
        if (context == SCREEN_RECIPIENT && m_skin->Button(BUTTON_CANCEL_RECIPIENTS)->IsEnabled()) {
            OnCommand(ID_CANCEL_RECIPIENTS);
            return true;
        }
    }
    return false;
}

void CPhoneWnd::OnEscapeMessage() {
    // The Cancel button is disabled while a request of the message screen runs, and Escape is then
    // held back in the same way.
    if (!m_skin->Button(BUTTON_CANCEL)->IsEnabled())
        return;
    const CMessageArea* area = m_skin->MessageArea();
    // Text that is only blanks does not count as typed, and neither does the placeholder.
    const bool typed = area->IsPlaceholderCleared() && !area->GetText().trimmed().isEmpty();
    // Recipients alone are work too: typed, picked or ticked.
    const CPhoneArea* entry = m_skin->Area(AREA_RECIPIENTS);
    const QString recipients = entry->GetText().trimmed();
    // Either recipients already in the list or entry text other than its initial text will do. A
    // name still being typed is not in the list yet, which is why the text is looked at as well.
    const bool entered =
        !m_session.Recipients().empty() || (!recipients.isEmpty() && recipients != entry->InitialText());
    // At most one question is asked: a typed message is asked about first, and agreeing gives up
    // its recipients too. Recipients are asked about only when there is no message.
    if (typed && !AskYesNoText(this, LoadString(IDS_DISCARD_MESSAGE_QUESTION)))
        return;
    if (!typed && entered &&
        !AskYesNoText(this, FormatString(IDS_DISCARD_RECIPIENTS_QUESTION,
                                         fontMetrics().elidedText(recipients, Qt::ElideRight, 400))))
        return;
    OnCommand(ID_CANCEL_EDIT);
}

void CPhoneWnd::moveEvent(QMoveEvent* e) {
    CMainWindowBase::moveEvent(e);
    m_position->Moved();
}

void CPhoneWnd::closeEvent(QCloseEvent* e) {
    // First pass: the close is refused and becomes ID_APP_CLOSE. OnActuallyShutdown later clears
    // the flag and posts SC_CLOSE, and that second close gets past this test. Further attempts in
    // between are refused here and end at the guard in OnClose.
    if (m_deferClose) {
        QTRACE("Deferring shutdown\n");
        e->ignore();
        OnCommand(ID_APP_CLOSE);
        return;
    }
    QTRACE("Actually shutting down\n");
    m_position->Flush();
    if (m_frame)
        m_frame->hide();
    e->accept();
    // The window may be hidden in the tray while dialogs come and go, so the
    // loop ends here and not with the last visible window.
    if (MainWindow() == this)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CPhoneWnd::changeEvent(QEvent* e) {
    CMainWindowBase::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && isVisible() && IsDebugMode() &&
        (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized))
        ShowDebugWindow(); // given back by the desktop: the debug window hidden with the phone comes too
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && isVisible() && IsQuiet() && !TrayUsable()) {
        // A quiet start without a tray, restored from the task bar.
        SetQuiet(false);
        ShapeWindow();
    }
    if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayUsable()) {
        // Minimised by the desktop: only the tray icon remains.
        QTimer::singleShot(0, this, [this] {
            // Asked again, because the window may have been restored or the tray lost between the
            // state change and this call.
            if (isMinimized() && TrayUsable()) {
                hide();
                if (m_frame)
                    m_frame->hide();
                WatchTray();
            }
        });
    }
}

void CPhoneWnd::timerEvent(QTimerEvent* e) {
    // Zero in these members means that no timer is running, so a match counts only with a nonzero
    // id.
    if (e->timerId() == m_hoverTimer && m_hoverTimer) {
        OnHoverTimer();
        return;
    }
    if (e->timerId() == m_tickTimer && m_tickTimer) {
        ShowTime();
        return;
    }
    CMainWindowBase::timerEvent(e);
}

void CPhoneWnd::StopTimers() {
    if (m_tickTimer)
        killTimer(m_tickTimer);
    if (m_hoverTimer)
        killTimer(m_hoverTimer);
    m_tickTimer = 0;
    m_hoverTimer = 0;
}

void CPhoneWnd::dragEnterEvent(QDragEnterEvent* e) {
    // Every kind of address is let in here; dropEvent keeps only the local files.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CPhoneWnd::dropEvent(QDropEvent* e) {
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            m_droppedFiles.append(url.toLocalFile());
    e->acceptProposedAction();
    // Posted, so the drop is finished before the files are worked on. Until OnEncryptSkins takes
    // them, further drops add to the same list.
    if (!m_droppedFiles.isEmpty())
        PostCommand(ID_ENCRYPT_SKINS);
}

// ---------------------------------------------------------------- login screen

void CPhoneWnd::EnterLoginContext() {
    // The session is reset even when there is no skin to show it on. The result picks one of two
    // ways: empty fields after a logout, or fields filled from the settings.
    const bool afterLogout = m_session.ResetForLoginScreen();
    if (!m_skin)
        return;
    m_skin->SetChecked(CHECK_AUTO_LOGIN, false);
    if (afterLogout) {
        m_skin->SetChecked(CHECK_SAVE_DETAILS, false);
        m_skin->EnableCheck(CHECK_AUTO_LOGIN, false);
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
        // Both choices and both texts are handed over empty, so the next visit to this screen does
        // not bring the old login back from the settings.
        m_session.RememberLogin(false, false, QString(), QString());
        return;
    }
    const bool save = GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0) != 0;
    m_skin->SetChecked(CHECK_SAVE_DETAILS, save);
    // Automatic login depends on saved details. With SaveDetails 0 and AutoLogin 1 left in the
    // settings, the check is shown cleared and cannot be ticked.
    m_skin->EnableCheck(CHECK_AUTO_LOGIN, save);
    // Still set when the saved password could not be read for the automatic login.
    m_skin->SetChecked(CHECK_AUTO_LOGIN, save && GetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0) != 0);
    if (save) {
        // Filled only into an empty field, so a number already there is not overwritten when the
        // screen is entered again.
        if (m_view.AreaText(AREA_MOBILE).isEmpty()) {
            QString mobile;
            LoadCredentials(&mobile, nullptr);
            m_skin->SetAreaText(AREA_MOBILE, mobile);
            // A value here means the answer is known without the keyring and can be shown at once.
            // Otherwise the read finishes later through the callback.
            if (std::optional<CSecretRead> read = SavedPasswordWithoutKeyring(mobile)) {
                m_skin->SetAreaText(AREA_PASSWORD, read->secret);
            } else {
                // From the keyring, never before the first paint; the user may have typed meanwhile.
                m_session.ReadSavedPassword(mobile, m_paintedOnce, [this, mobile](const CSecretRead& stored) {
                    // The answer belongs to the number it was asked for. If the screen, the number
                    // or the password field has changed since, it is dropped without a message.
                    if (!m_skin || CurrentContext() != SCREEN_LOGIN || m_view.AreaText(AREA_MOBILE) != mobile ||
                        !m_view.AreaText(AREA_PASSWORD).isEmpty())
                        return;
                    if (stored.Known())
                        m_skin->SetAreaText(AREA_PASSWORD, stored.secret);
                    else
                        AnnounceWarningText(FormatString(IDS_SAVED_PASSWORD_UNREADABLE, KeyringFailureText(stored)),
                                            this);
                });
            }
        }
    } else {
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
    }
}

// ---------------------------------------------------------------- recipients

void CPhoneWnd::FillRecentRecipients() {
    if (!m_skin)
        return;
    for (const CRecentItem& item : m_session.RecentItems())
        m_skin->AddChecklistItem(item.label, item.number, item.checked);
}

void CPhoneWnd::ApplyRecipientChanges() {
    CChecklist* list = m_skin ? m_skin->Checklist() : nullptr;
    if (!list)
        return;
    // Only the differences go to the session. Items added as ticked, clear, clear and now ticked,
    // ticked, clear give a single change, for the second one. The loop stops at the shorter of the
    // two lists.
    const QList<bool>& added = list->AddedFlags();
    QList<CRecentChange> changes;
    for (int i = 0; i < list->Count() && i < added.size(); ++i) {
        const bool checked = list->IsItemChecked(i);
        if (checked != added[i])
            changes.append(CRecentChange{list->ItemData(i), list->ItemLabel(i), checked});
    }
    m_session.ApplyRecipientChanges(changes);
}

// ---------------------------------------------------------------- address book

void CPhoneWnd::OnToolsEditAddrBook() {
    SetActivity(QStringLiteral("CPhoneWnd::OnToolsEditAddrBook"), true);
    {
        // The dialog holds on to the book session, so that is declared first and destroyed last.
        // The block ends both before the activity does.
        CBookSession book(&m_session.Credentials(), CAddressBook::Instance());
        CEditContactsDlg dialog(this, book);
        DoModalBusy(dialog);
    }
    EndActivity();
}

void CPhoneWnd::OnBookRecipients() {
    if (!m_session.CheckBookLoaded())
        return;
    // Takes what was typed into the session's list before the dialog gets it; names not yet read
    // would otherwise be missing there. The count check afterwards does not keep the dialog from
    // opening.
    m_view.ReadRecipientsEntry();
    m_view.CheckRecipientCount(true);
    SetActivity(QStringLiteral("CPhoneWnd::OnBookRecipients"), true);
    {
        CRecipientsDlg dialog(this, m_session.Recipients(), m_session.Credentials(), CAddressBook::Instance());
        if (dialog.exec() == QDialog::Accepted) {
            // Assigned into the existing list, because the recipients entry holds a pointer to it.
            // Its text is not updated by that and is rebuilt below.
            m_session.Recipients() = dialog.GetRecipients();
            m_view.CheckRecipientCount(false);
            m_view.ShowRecipientsText();
        }
    }
    EndActivity();
}

// ---------------------------------------------------------------- creation, skin, screens, painting

bool CPhoneWnd::Create() {
    SetDebugMode(GetSettingInt(kOptions, "DebugMode", 0) != 0);
    if (GetStartSwitch(SWITCH_CONFIG)) {
        // A configuration start ends after the configuration, through the normal exit path.
        RunConfigurationStart();
        PostCommand(ID_APP_CLOSE);
        // A success without a skin: m_skin stays null for the rest of such a run, and the methods
        // that can be reached have to cope with that.
        return true;
    }
    QTRACE("CPhoneWnd::OnCreate\n");
    if (WindowSystemPlacesWindows())
        QTRACE("CPhoneWnd::OnCreate: the compositor places the window; the saved position is not applied\n");
    // Hidden in the tray is not closed: only the shutdown path ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    CSound::Play(SOUND_STARTUP);
    SetPlayedStartupSound(true);

    const QString name = GetSettingString(kOptions, "SkinName", kDefaultSkin);
    m_skin = std::make_unique<CPhoneSkin>(this);
    if (!m_skin->Load(name)) {
        // A failed default leaves nothing to fall back on, so Create gives up. Any other name is
        // followed by one try with the default, in a fresh skin object so that nothing half loaded
        // is carried over.
        if (name == kDefaultSkin) {
            m_skin.reset();
            return false;
        }
        m_skin = std::make_unique<CPhoneSkin>(this);
        if (!m_skin->Load(kDefaultSkin)) {
            m_skin.reset();
            return false;
        }
    }
    ApplySkin();
    SetAlwaysOnTop(m_alwaysOnTop);
    if (GetSettingInt(kOptions, "IsMenuBarDisplayed", 0))
        ToggleMenuBar();
    setAcceptDrops(GetSettingInt(kOptions, "AcceptSkins", 0) != 0);
    if (IsQuiet() && !TrayUsable()) {
        // Nothing but the task bar could give a hidden window back: a quiet
        // start on a desktop without a tray begins minimised.
        QTRACE("No application tray: starting minimised\n");
        showMinimized();
        // The native window exists now: give it the phone's shape and size.
        ShapeWindow();
    }

    // The number alone: the keyring is not asked before the first paint.
    QString mobile;
    LoadCredentials(&mobile, nullptr);
    // All three are needed. With AutoLogin set but no number stored, the phone opens on the Login
    // screen. Whether the password can be read is not known yet at this point.
    const bool autoLogin =
        GetSettingInt(kOptions, "SaveDetails", 0) && GetSettingInt(kOptions, "AutoLogin", 0) && !mobile.isEmpty();
    // The first paint needs only the areas of the first screen; a quiet start, which may
    // never paint, makes them all at once.
    if (!IsQuiet())
        m_skin->PutOffUnplacedAreas();
    SetContext(autoLogin ? SCREEN_INITIAL : SCREEN_LOGIN);
    // Placed beside the phone once the first context has shaped and shown it.
    if (IsDebugMode())
        ShowDebugWindow();
    return true;
}

void CPhoneWnd::ApplySkin() {
    if (!m_skin)
        return;
    // The name recorded below is that of the skin really in use, so after a fallback in Create the
    // default replaces the name that would not load.
    m_skin->Apply();
    // Deferred: the first start of a profile records the skin before its first paint.
    if (GetSettingString(kOptions, "SkinName") != m_skin->Name())
        SetSettingStringDeferred(kOptions, "SkinName", m_skin->Name());
    if (CWndDebug* debug = CWndDebug::Instance())
        debug->RefreshIcon();
}

bool CPhoneWnd::ChangeSkin() {
    const QString name = GetSettingString(kOptions, "SkinName", kDefaultSkin);
    if (m_skin && name == m_skin->Name())
        return false;
    // Taken before the exchange, as are the states of the parts, since both are gone with the old
    // skin.
    const int context = CurrentContext();
    QList<CPartStateRecord> records;
    if (m_skin) {
        for (IPartState* part : m_skin->StatefulParts()) {
            CPartStateRecord record;
            record.kind = part->Kind();
            record.name = part->Name();
            part->Get(record);
            records.append(record);
        }
    }
    auto skin = std::make_unique<CPhoneSkin>(this);
    if (!skin->Load(name))
        return false; // announced by the load; the old skin stays
    m_skin = std::move(skin);
    ApplySkin();
    // Negative when no screen had been entered yet; there is then none to return to.
    if (context >= 0)
        SetContext(context);
    // Has to follow SetContext, because entering a screen resets areas: the main screen clears
    // recipients and message, and a state restored earlier would be lost. Parts are matched by
    // kind and name, and one without a counterpart in the new skin is dropped.
    for (IPartState* part : m_skin->StatefulParts())
        for (const CPartStateRecord& record : records)
            if (record.kind == part->Kind() && record.name == part->Name())
                part->Set(record);
    update();
    return true;
}

int CPhoneWnd::CurrentContext() const { return m_skin ? m_skin->CurrentContext() : SCREEN_NONE; }

void CPhoneWnd::SetContext(int index) {
    if (!m_skin)
        return;
    // The skin switches first, since EnterContext then fills, enables and plays parts of the new
    // screen.
    m_skin->SetContext(index);
    EnterContext(index);
}

void CPhoneWnd::PlayIfPlaced(int context, int animation) {
    CAnimation* a = m_skin->Animation(animation);
    // An animation is played only if this screen places it or it has a rectangle of its own by
    // default; otherwise there would be nowhere to draw it.
    if (m_skin->Context(context).animations[animation] || a->Element().GetDefaultRect())
        a->Play();
}

void CPhoneWnd::EnterContext(int index) {
    switch (index) {
    case SCREEN_INITIAL:
        PlayIfPlaced(index, ANIMATION_LOGIN);
        m_session.EnterInitialScreen();
        break;
    case SCREEN_LOGIN: EnterLoginContext(); break;
    case SCREEN_MAIN:
        // Started at the first visit to the main screen and kept running on the others until
        // shutdown. The time is shown at once because the first tick comes a second later.
        if (!m_tickTimer) {
            ShowTime();
            m_tickTimer = startTimer(1000);
            QTRACE("m_tickTimer = %d\n", m_tickTimer);
        }
        // Returning to the main screen throws away what was typed, which is all that
        // ID_CANCEL_EDIT relies on to discard a message.
        m_skin->ResetArea(AREA_RECIPIENTS);
        m_skin->ResetArea(AREA_MSG_ENTRY);
        if (CMessageArea* message = m_skin->MessageArea())
            message->RecomputeLimits();
        PlayIfPlaced(index, ANIMATION_IDLE);
        break;
    case SCREEN_MESSAGE:
        m_skin->CheckRecipientCount(RecipientCount(), false);
        m_view.ShowRecipientsText();
        // Undoes the lock that the recipient screen puts on the entry, so typing is possible again
        // after OK or Cancel there.
        m_skin->EnableArea(AREA_RECIPIENTS, true);
        break;
    case SCREEN_RECIPIENT:
        m_skin->EnableArea(AREA_RECIPIENTS, false);
        // The list is filled anew on each visit; without clearing it first, the items of the last
        // visit would appear twice.
        m_skin->ClearChecklist();
        FillRecentRecipients();
        break;
    default: break;
    }
}

void CPhoneWnd::EnableControls(int context, bool enable) {
    QTRACE("CPhoneWnd::EnableControls: context: %d, enable: %d\n", context, enable ? 1 : 0);
    // Takes the focus off the controls before they are disabled, as Qt would otherwise move it on
    // to another one by itself.
    setFocus();
    bool done = false;
    if (m_waitCursor) {
        unsetCursor();
        m_waitCursor = false;
        // A wait cursor that is up is taken down in either case. Enabling is finished with that,
        // while disabling goes on and puts it up again, so two disables in a row still need only
        // one enable.
        done = enable;
    }
    if (!done) {
        if (enable) {
            unsetCursor();
        } else {
            setCursor(Qt::WaitCursor);
            m_waitCursor = true;
        }
    }
    if (!m_skin)
        return;
    for (const EnableEntry& entry : kEnableTable) {
        // A context without a row, such as SCREEN_RECIPIENT, changes only the focus and the
        // cursor.
        if (entry.context != context)
            continue;
        for (int area : entry.areas)
            m_skin->EnableArea(area, enable);
        for (int button : entry.buttons)
            m_skin->EnableButton(button, enable);
    }
}

void CPhoneWnd::ShapeWindow() {
    if (m_skin && m_skin->Image())
        ShapeWindow(*m_skin->Image());
}

void CPhoneWnd::ShapeWindow(const CPhoneImage& image) {
    ShapePhoneWindow(this, image, QMargins(), !IsQuiet());
    // Kept for paintEvent, which clips to it, so it has to be renewed whenever the picture
    // changes.
    m_shape = image.Region(CPhoneImage::WHOLE);
    update();
}

void CPhoneWnd::HoverButton(CPhoneButton* button) {
    if (m_skin)
        m_skin->HoverButton(button);
}

CPhoneButton* CPhoneWnd::HoveredButton() const { return m_skin ? m_skin->HoveredButton() : nullptr; }

void CPhoneWnd::ShowCounts(int charactersLeft, int parts) {
    if (m_skin)
        m_skin->ShowCounts(charactersLeft, parts);
}

QString CPhoneWnd::ServiceParameter(int index) {
    // An index outside 0 to PARAM_COUNT - 1 gives an empty string.
    return index >= 0 && index < PARAM_COUNT ? m_session.Credentials().params[size_t(index)] : QString();
}

void CPhoneWnd::ShowTime() {
    if (m_skin)
        m_skin->ShowTime(QTime::currentTime());
}

bool CPhoneWnd::InBody(const QPoint& pos) const {
    // Without a picture no point lies in the body, so neither dragging nor the double click for
    // the menu bar works.
    return m_skin && m_skin->Image() && m_skin->Image()->Contains(CPhoneImage::BODY, pos.x(), pos.y());
}

std::optional<QRect> CPhoneWnd::ButtonScreenRect(int index) const {
    // The range is checked before the skin is asked. A button without a window gives no rectangle
    // either, so the caller has to handle an empty result.
    if (!m_skin || index < 0 || index >= CPhoneSkin::kButtons)
        return std::nullopt;
    QWidget* button = m_skin->Button(index)->Window();
    if (!button)
        return std::nullopt;
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

void CPhoneWnd::paintEvent(QPaintEvent*) {
    SetActivity("CPhoneWnd::OnPaint", false);
    QPainter painter(this);
    // Source mode replaces the pixels. In the usual mode, filling with a transparent colour would
    // change nothing and old contents would show through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only the outline is drawn: where the mask shapes input alone (Wayland),
    // the picture's key colour around the phone would otherwise show.
    if (!m_shape.isEmpty())
        painter.setClipRegion(m_shape);
    if (m_skin && m_skin->Image())
        m_skin->Image()->Draw(painter);
    if (m_activateWhenExposed)
        QTimer::singleShot(0, this, [this] {
            // Tested again, since CheckActivated may have cleared the flag before this call. The
            // zero timer keeps the activation out of the painting itself.
            if (m_activateWhenExposed)
                Activate();
        });
    if (!m_paintedOnce) {
        // The work below is handed to zero timers, so this paint is finished before the remaining
        // areas are made and the desktop is asked for its tray.
        m_paintedOnce = true;
        QTimer::singleShot(0, this, [this] {
            if (m_skin)
                m_skin->CreatePutOffAreas();
        });
        if (m_trayPending)
            QTimer::singleShot(0, this, [this] { CreatePendingTrayIcon(); });
        // The start-up benchmark waits for this line.
        if (qEnvironmentVariableIsSet("QUILLO_REPORT_FIRST_PAINT")) {
            std::fputs("first-paint\n", stdout);
            // Output to a pipe is buffered, so without the flush a waiting reader would not get
            // the line in time.
            std::fflush(stdout);
        }
    }
    // Runs at the end of every paint, not just the first.
    m_session.AfterFirstPaint();
}

void CPhoneWnd::OnEncryptSkins() {
    SetActivity("CPhoneWnd::OnEncryptSkins", false);
    // Taken over and cleared before the work starts, so files dropped while it runs form a new
    // batch and none is handled twice.
    const QStringList files = m_droppedFiles;
    m_droppedFiles.clear();
    EncryptSkinFiles(files, this);
}

void CPhoneWnd::OnActionsSendMsg() {
    SetActivity("CPhoneWnd::OnActionsSendMsg", false);
    // Cleared before the switch, because entering the message screen counts the recipients and
    // writes them into the entry.
    m_session.Recipients().clear();
    SetContext(SCREEN_MESSAGE);
}

void CPhoneWnd::OnRecentRecipients() {
    // What was typed goes into the session's list before the screen changes, so the count below
    // includes it.
    m_view.ReadRecipientsEntry();
    if (m_skin)
        m_skin->CheckRecipientCount(RecipientCount(), true);
    // The activity spans the whole visit to the recent list. The flag lets a repeated command
    // begin it only once, and EndRecipientsActivity ends it only if it was begun.
    if (!m_recipientsBusy) {
        SetActivity("CPhoneWnd::OnRecentRecipients", true);
        m_recipientsBusy = true;
    }
    SetContext(SCREEN_RECIPIENT);
}

void CPhoneWnd::EndRecipientsActivity() {
    if (m_recipientsBusy) {
        m_recipientsBusy = false;
        EndActivity();
    }
}

void CPhoneWnd::OnCancelRecipients() {
    SetActivity("CPhoneWnd::OnCancelRecipients", false);
    // Changed ticks are simply left unapplied; the list is filled afresh from the session at the
    // next visit.
    SetContext(SCREEN_MESSAGE);
    EndRecipientsActivity();
}

void CPhoneWnd::OnRecipientsOk() {
    SetActivity("CPhoneWnd::OnRecipientsOk", false);
    // Has to come before the switch: the ticks are handed to the session first, and entering the
    // message screen then writes the updated recipients into the entry.
    ApplyRecipientChanges();
    SetContext(SCREEN_MESSAGE);
    EndRecipientsActivity();
}

void CPhoneWnd::ApplyLookAndFeel() {
    // Both steps read the settings, so new values have to be stored before this is called. If the
    // skin's name is unchanged, ChangeSkin returns without reloading anything.
    SetAlwaysOnTop(GetSettingInt(kOptions, QStringLiteral("IsAlwaysOnTop"), 0) != 0);
    ChangeSkin();
}

void CPhoneWnd::ApplyMessageSending() {
    if (m_skin)
        if (CMessageArea* message = m_skin->MessageArea())
            message->RecomputeLimits();
}
