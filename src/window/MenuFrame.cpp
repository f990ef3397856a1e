/*
 * Runs a small window that is little more than a menu bar and turns its menu choices into commands
 * for the owner. Each item carries its command id, which leads from the triggered action through
 * OnMenuCommand to the owner; in the other direction, command events sent to the frame open one of
 * its popups at an owner's button. Items are enabled or disabled just before their popup shows,
 * from the owner's login state and the busy state. The frame also places itself beside the owner's
 * window on first show, and passes closing and minimising on to the owner.
 */
#include "window/MenuFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <climits>

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/HelpTopic.h"
#include "resources/Commands.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "window/PositionKeeper.h"
#include "window/WindowIcons.h"

namespace {
const char* const kMenuPosition = "Menu Position";
const char* const kCommandProperty = "quilloCommand";
const int kMessageContext = 3;
} // namespace

// The owner is used for the parent widget before m_owner is set, so it must not be null, and it
// must outlive the frame, which keeps a plain pointer to it.
CMenuFrame::CMenuFrame(IMenuFrameOwner* owner)
    : QMainWindow(owner->OwnerWidget(), Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_owner(owner) {
    setObjectName("MenuFrame");
    setWindowTitle(LoadString(IDS_APP_TITLE));
    // Without this, Qt would count the frame among the windows whose closing can end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    BuildMenus();
    const QPoint position = LoadWindowPosition(kMenuPosition);
    move(position);
    // True when the loaded position differs from the stored one or nothing is stored. A stored
    // 300,200 that loads as 300,200 is kept; with no stored values the comparison is against
    // INT_MIN, and the first show places the frame instead.
    m_placeBesidePhone = position != QPoint(GetSettingInt(kMenuPosition, QStringLiteral("x"), INT_MIN),
                                            GetSettingInt(kMenuPosition, QStringLiteral("y"), INT_MIN));
    setWindowIcon(ProgramIcon());
    FitToMenuBar();
    // moveEvent uses m_position without a null check, so it must exist before the first move
    // event; Qt holds that event back while the window has not been shown.
    m_position = new CPositionKeeper(this, kMenuPosition, "CMenuFrame::CMenuFrame::OnWindowPosChanged");

    // The window manager owns the caption, so a double click on the menu bar's
    // free space stands for the caption double click.
    menuBar()->installEventFilter(this);
}

CMenuFrame::~CMenuFrame() = default;

QAction* CMenuFrame::AddItem(QMenu* menu, const QString& text, int command) {
    QAction* action = menu->addAction(text);
    // The id is stored on the action as well as captured below, because ActionFor finds items by
    // this property.
    action->setProperty(kCommandProperty, command);
    connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    return action;
}

void CMenuFrame::BuildMenus() {
    // The frame is sized to its own menu bar, so the bar stays in the window;
    // a global menu would also cost a session-bus connection before the first paint.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QMenuBar* bar = menuBar();
    m_popups[POPUP_FILE] = bar->addMenu("&File");
    AddItem(m_popups[POPUP_FILE], "E&xit", ID_APP_CLOSE);
    m_popups[POPUP_ACTIONS] = bar->addMenu("&Actions");
    AddItem(m_popups[POPUP_ACTIONS], "Register Mobile...", ID_ACTIONS_REGISTER);
    AddItem(m_popups[POPUP_ACTIONS], "&Send a Message...", ID_ACTIONS_SENDMSG);
    AddItem(m_popups[POPUP_ACTIONS], "&View Messages", ID_ACTIONS_VIEWMSGS);
    m_popups[POPUP_TOOLS] = bar->addMenu("&Tools");
    AddItem(m_popups[POPUP_TOOLS], "&Edit Address Book", ID_TOOLS_EDITADDRBOOK);
    AddItem(m_popups[POPUP_TOOLS], "&Options...", ID_TOOLS_OPTIONS);
    m_popups[POPUP_HELP] = bar->addMenu("&Help");
    AddItem(m_popups[POPUP_HELP], "&Help Topics", ID_HELP_INDEX);
    AddItem(m_popups[POPUP_HELP], "&About Norvane Quillo...", ID_APP_ABOUT);
    // Every slot of m_popups must be filled by now. The index is captured by value, so each popup
    // refreshes its own items whenever it is about to open.
    for (int i = 0; i < POPUP_COUNT; ++i)
        connect(m_popups[i], &QMenu::aboutToShow, this, [this, i] { UpdatePopup(i); });
}

QMenu* CMenuFrame::PopupMenu(int popupIndex) const {
    return popupIndex >= 0 && popupIndex < POPUP_COUNT ? m_popups[popupIndex] : nullptr;
}

QAction* CMenuFrame::ActionFor(int command) const {
    for (QMenu* menu : m_popups)
        for (QAction* action : menu->actions())
            if (action->property(kCommandProperty).toInt() == command)
                return action;
    return nullptr;
}

void CMenuFrame::UpdatePopup(int popupIndex) {
    // Records the activity even when no item has the command; a missing item is then skipped.
    auto enable = [this](int command, const char* activity, bool on) {
        SetActivity(activity, false);
        if (QAction* action = ActionFor(command))
            action->setEnabled(on);
    };
    const bool loggedIn = m_owner->IsLoggedIn();
    const bool busy = IsBusy() != 0;
    switch (popupIndex) {
    case POPUP_ACTIONS:
        enable(ID_ACTIONS_REGISTER, "CMenuFrame::OnUpdateActionsRegisterMobile", !loggedIn && !busy);
        enable(ID_ACTIONS_SENDMSG, "CMenuFrame::OnUpdateActionsSendamessage",
               loggedIn && !busy && m_owner->CurrentContext() != kMessageContext);
        enable(ID_ACTIONS_VIEWMSGS, "CMenuFrame::OnUpdateActionsViewmessages", loggedIn && !busy);
        break;
    case POPUP_TOOLS:
        enable(ID_TOOLS_EDITADDRBOOK, "CMenuFrame::OnUpdateToolsEditaddressbook", loggedIn && !busy);
        enable(ID_TOOLS_OPTIONS, "CMenuFrame::OnUpdateToolsOptions", !busy);
        break;
    // The File and Help items have no conditions and stay enabled.
    default: break;
    }
}

void CMenuFrame::OnMenuCommand(int command) {
    switch (command) {
    case ID_APP_CLOSE: m_owner->PostPhoneCommand(ID_APP_CLOSE); break;
    case ID_ACTIONS_REGISTER:
        SetActivity("CMenuFrame::OnActionsRegisterMobile", false);
        // The menu item's id is translated here: the owner receives ID_REGISTER, not
        // ID_ACTIONS_REGISTER.
        m_owner->PostPhoneCommand(ID_REGISTER);
        break;
    case ID_ACTIONS_SENDMSG:
        SetActivity("CMenuFrame::OnActionsSendamessage", false);
        m_owner->PostPhoneCommand(ID_ACTIONS_SENDMSG);
        break;
    case ID_ACTIONS_VIEWMSGS:
        SetActivity("CMenuFrame::OnActionsViewmessages", false);
        m_owner->PostPhoneCommand(ID_ACTIONS_VIEWMSGS);
        break;
    case ID_TOOLS_EDITADDRBOOK:
        SetActivity("CMenuFrame::OnToolsEditaddressbook", false);
        m_owner->PostPhoneCommand(ID_TOOLS_EDITADDRBOOK);
        break;
    case ID_TOOLS_OPTIONS:
        SetActivity("CMenuFrame::OnToolsOptions", false);
        m_owner->SendPhoneCommand(ID_TOOLS_OPTIONS);
        break;
    case ID_HELP_INDEX:
    case ID_APP_ABOUT: m_owner->SendPhoneCommand(command); break;
    default: break;
    }
}

void CMenuFrame::ToggleMenuBar() {
    // The flag flips even in quiet mode, where the window itself is neither shown nor hidden.
    m_menuBarDisplayed = !m_menuBarDisplayed;
    if (IsQuiet())
        return;
    if (m_menuBarDisplayed) {
        show();
        raise();
    } else {
        hide();
    }
}

void CMenuFrame::ShowMenu(int buttonIndex, int popupIndex) {
    SetActivity("CMenuFrame::ShowMenu", false);
    QMenu* menu = PopupMenu(popupIndex);
    if (!menu)
        return;
    const std::optional<QRect> button = m_owner->ButtonScreenRect(buttonIndex);
    // Left-bottom corner of the button's window rectangle.
    const QPoint at = button ? QPoint(button->left(), button->top() + button->height()) : QCursor::pos();
    // popup() returns without waiting for a choice and emits aboutToShow, so UpdatePopup runs on
    // this path too.
    menu->popup(at);
}

void CMenuFrame::OnFrameCommand(int id) {
    switch (id) {
    case ID_FILE_MENU: ShowMenu(17, POPUP_FILE); break;
    case ID_ACTIONS_MENU: ShowMenu(18, POPUP_ACTIONS); break;
    case ID_TOOLS_MENU: ShowMenu(19, POPUP_TOOLS); break;
    case ID_HELP_MENU: ShowMenu(20, POPUP_HELP); break;
    default: // 125 (Options menu) has no handling of its own
        break;
    }
}

// The height follows the menu bar's size hint, so the menus must be built first; a hint of 22
// gives a frame of 200 by 23.
void CMenuFrame::FitToMenuBar() { setFixedSize(200, menuBar()->sizeHint().height() + 1); }

bool CMenuFrame::event(QEvent* e) {
    if (e->type() == CommandEventType()) {
        OnFrameCommand(static_cast<CCommandEvent*>(e)->id());
        return true;
    }
    return QMainWindow::event(e);
}

bool CMenuFrame::eventFilter(QObject* watched, QEvent* e) {
    if (watched == menuBar() && e->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        // The position is relative to the menu bar, as actionAt expects. A double click on a menu
        // title finds an action and is left to the bar.
        if (me->button() == Qt::LeftButton && !menuBar()->actionAt(me->position().toPoint())) {
            SetActivity("CMenuFrame::OnNcLButtonDblClk", false);
            ToggleMenuBar();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void CMenuFrame::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_D && (e->modifiers() & Qt::ControlModifier) && (e->modifiers() & Qt::ShiftModifier)) {
        SetDebugMode(true);
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void CMenuFrame::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    m_position->Moved();
}

// Tries right, left, below and above the phone, and takes the first place where the whole frame
// fits in the area. QRect's right() is left plus width minus 1, hence the extra 1: a phone at 100
// with width 300 has right() 399, so the frame starts at 408, leaving 8 free pixels. If nothing
// fits, the right-hand place goes through KeepInside.
QPoint CMenuFrame::BesidePhone(const QRect& phone, const QSize& frame, const QRect& area) {
    const int gap = 8;
    const QPoint candidates[] = {
        {phone.right() + 1 + gap, phone.top()},
        {phone.left() - gap - frame.width(), phone.top()},
        {phone.left(), phone.bottom() + 1 + gap},
        {phone.left(), phone.top() - gap - frame.height()},
    };
    for (const QPoint& at : candidates) {
        if (area.contains(QRect(at, frame)))
            return at;
    }
    return KeepInside(QRect(candidates[0], frame), area);
}

void CMenuFrame::PlaceBesidePhone() {
    QWidget* phone = m_owner->OwnerWidget();
    QScreen* screen = phone && phone->screen() ? phone->screen() : QGuiApplication::primaryScreen();
    if (!phone || !screen)
        return;
    // Not framed yet: room for a caption and borders.
    QSize outer = frameGeometry().size();
    // Equal rectangles mean that no decoration is known yet. With a title bar of 24, a frame of
    // 200 by 23 is reckoned as 208 by 55.
    if (frameGeometry() == geometry())
        outer += QSize(8, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    const QPoint at = BesidePhone(phone->frameGeometry(), outer, screen->availableGeometry());
    // The frame's corner, caption included, even before the window manager has framed it.
    if (QWindow* window = windowHandle())
        window->setFramePosition(at);
    else
        move(at);
    // Remembered so that the delayed second placement can tell whether the frame has moved since.
    m_placedAt = pos();
}

void CMenuFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_placeBesidePhone) {
        // Both would open at the work area's corner, the phone covering the menus.
        m_placeBesidePhone = false;
        PlaceBesidePhone();
        // At start the phone takes its size from the skin just after this.
        QTimer::singleShot(0, this, [this] {
            // Runs once control is back in the event loop. A frame that has moved in the meantime
            // stays where it is.
            if (pos() == m_placedAt)
                PlaceBesidePhone();
        });
    }
}

void CMenuFrame::closeEvent(QCloseEvent* e) {
    // Closing the frame exits the program; it does not just hide the frame.
    SetActivity("CMenuFrame::OnSysCommand", false);
    // Ignoring the event keeps the frame open while the posted command is pending.
    e->ignore();
    m_owner->PostPhoneCommand(ID_APP_CLOSE);
}

void CMenuFrame::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising the frame minimises the phone instead.
        SetActivity("CMenuFrame::OnSysCommand", false);
        // This causes another state change event, but the minimised bit is then clear, so the
        // command is posted once.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        m_owner->PostPhoneCommand(ID_MINIMISE);
    }
}

void CMenuFrame::contextMenuEvent(QContextMenuEvent* e) {
    SetActivity("CMenuFrame::OnContextMenu", false);
    m_owner->ShowContextMenu(e->globalPos());
}
