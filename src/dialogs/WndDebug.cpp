/*
 * Shows the debug report in one window that lives beside the phone window. The hooks create, show,
 * hide and destroy it through s_window, which all of them share. The report appears first without
 * its network part and is rebuilt, logged and announced once that part arrives. Closing never ends
 * the window directly: it asks a question, whose answer comes back as a command event that turns
 * debug mode off.
 */
#include "dialogs/WndDebug.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Launch.h"
#include "core/AppEvents.h"
#include "core/Settings.h"
#include "dialogs/DialogLayout.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
enum : int { ID_DEBUG_OFF = 167 };

// A QPointer, so it becomes null by itself should the window be deleted in some other way than
// through the destroy hook.
QPointer<CWndDebug> s_window;
} // namespace

CWndDebug* CWndDebug::Instance() { return s_window.data(); }

// Each hook holds its own copy of host and tests s_window first, so a repeated create, or a hide
// without a window, does nothing. A window created while the phone is hidden stays hidden until
// the show hook runs.
DebugWindowHooks CWndDebug::Hooks(const CDebugWindowHost& host) {
    DebugWindowHooks hooks;
    hooks.create = [host] {
        if (s_window)
            return;
        s_window = new CWndDebug(host);
        if (host.phone && host.phone->isVisible())
            s_window->ShowBehindPhone();
    };
    hooks.destroy = [] {
        if (!s_window)
            return;
        CWndDebug* window = s_window.data();
        // Cleared before the deferred deletion, so that Instance() returns null at once and create
        // can make a new window while the old one still waits to go.
        s_window.clear();
        window->hide();
        // The window may be the one asking: it goes once its event is done.
        window->deleteLater();
    };
    // A phone hidden in the tray keeps its debug window hidden too.
    hooks.show = [host] {
        if (s_window && (!host.phone || host.phone->isVisible()))
            s_window->ShowBehindPhone();
    };
    hooks.hide = [] {
        if (s_window)
            s_window->hide();
    };
    return hooks;
}

// The window has no parent, so the phone window does not own it; its life is governed by the
// hooks.
CWndDebug::CWndDebug(const CDebugWindowHost& host)
    : QWidget(nullptr, Qt::Window), m_host(host), m_help(this, QStringLiteral("dlg_debug.htm")) {
    setObjectName(QStringLiteral("dialog237"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(LoadString(IDS_APP_TITLE) + QStringLiteral(" - Debug information"));

    const QString logPath = DebugLogPath();
    const qsizetype slash = logPath.lastIndexOf(QLatin1Char('/'));
    // For "/a/b.log" the last slash is at 2 and the folder is "/a"; a path without a slash gives
    // an empty folder.
    m_logFolder = slash > 0 ? logPath.left(slash) : QString();

    // Kept as a member because the report is built twice from the same input, here and again in
    // the network callback.
    m_input = m_host.account ? m_host.account() : CDebugReportInput();
    m_input.programPath = GetModulePath();
    // Shown at once; the network part follows when its command has ended (see
    // the end), and the whole report goes into the log once.
    m_report = CDebugReport::Build(m_input, QString());

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("control1120"));
    m_edit->setAccessibleName(QStringLiteral("Debug information"));
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setPlainText(m_report);

    m_extended = new QPushButton(QStringLiteral("Extended debug..."), this);
    m_extended->setObjectName(QStringLiteral("control1070"));
    m_extended->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("control1152"));
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("control1153"));
    connect(m_extended, &QPushButton::clicked, this, &CWndDebug::OnExtendedDebug);
    connect(close, &QPushButton::clicked, this, &CWndDebug::OnClose);
    connect(help, &QPushButton::clicked, this, [this] { m_help.ShowTopic(); });

    auto* row = new QHBoxLayout;
    row->addWidget(m_extended);
    row->addStretch(1);
    row->addWidget(close);
    row->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit, 1);
    layout->addLayout(row);

    // The box layout gives the first places; from then on the anchors keep them.
    resize(560, 460);
    layout->activate();
    // Deleting the layout leaves the widgets, which belong to the window, where activate() put
    // them. If it stayed, it would place them again on every resize, against the anchors.
    delete layout;
    using L = CDialogLayout;
    auto* anchors = new CDialogLayout(this);
    anchors->Add(m_edit, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                 L::Dialog(L::SIDE_BOTTOM), true);
    anchors->Add(m_extended, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    for (QWidget* w : {close, help})
        anchors->Add(w, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    anchors->Capture();
    RefreshIcon();
    CDebugReport::CaptureNetwork(this, [this](const QString& network) {
        m_report = CDebugReport::Build(m_input, network);
        m_edit->setPlainText(m_report);
        CDebugReport::Log(m_report);
        // Set before the signal, so that a receiver already finds the window marked complete, with
        // the full text shown and logged.
        m_complete = true;
        emit reportCompleted();
    });
}

// Without an icon source, or when it yields a null icon, the window keeps the icon it has.
void CWndDebug::RefreshIcon() {
    if (!m_host.icon)
        return;
    const QIcon icon = m_host.icon();
    if (!icon.isNull())
        setWindowIcon(icon);
}

// Picks the side of the phone with more room, a tie going right, at a distance of a fifth of the
// phone's width. For a phone 200 wide at x 1600 on a desktop 1920 wide, 120 is free on the right
// and 1600 on the left, so a window 560 wide goes to 1600 - 560 - 40 = 1000.
QPoint CWndDebug::BesidePosition(const QRect& phone, const QSize& window, const QRect& desktop,
                                 const std::optional<QRect>& menuFrame) {
    const int gap = phone.width() / 5;
    int top = phone.top();
    // Room right of the phone (right edges exclusive, as the desktop counts them).
    const int roomRight = (desktop.right() + 1) - (phone.right() + 1);
    const int left =
        roomRight < phone.left() - desktop.left() ? phone.left() - window.width() - gap : phone.right() + 1 + gap;
    // Only a menu frame that the window would overlap moves it vertically, to the roomier side and
    // two frame heights away. A frame 50 high at y 80 on a desktop 1040 high has 910 below it, so
    // the top becomes 130 + 100 = 230.
    if (menuFrame && QRect(QPoint(left, top), window).intersects(*menuFrame)) {
        const int vgap = 2 * menuFrame->height();
        const int roomBelow = (desktop.bottom() + 1) - (menuFrame->bottom() + 1);
        if (roomBelow < menuFrame->top() - desktop.top())
            top = menuFrame->top() - window.height() - vgap;
        else
            top = menuFrame->bottom() + 1 + vgap;
    }
    // Inside the work area on every edge.
    return KeepInside(QRect(QPoint(left, top), window), desktop);
}

namespace {
// The window's outer size; before the window manager has framed it, with
// room for a caption and borders.
QSize OuterSize(const QWidget* w) {
    // Equal frame and inner geometry means there is no frame yet. With a title bar of 24, a window
    // of 560 x 460 is then reckoned as 568 x 492.
    const QRect outer = w->frameGeometry();
    if (outer != w->geometry())
        return outer.size();
    const int border = 4;
    return outer.size() + QSize(2 * border, w->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
}
} // namespace

// Without a phone window it returns before setting m_placed, so the next ShowBehindPhone() tries
// again.
void CWndDebug::PlaceBeside() {
    QWidget* phone = m_host.phone.data();
    if (!phone)
        return;
    QScreen* screen = phone->screen() ? phone->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    std::optional<QRect> frame;
    if (m_host.menuFrame) {
        if (QWidget* f = m_host.menuFrame(); f && f->isVisible())
            frame = f->frameGeometry();
    }
    QSize outer = OuterSize(this);
    if (outer.width() > desktop.width() || outer.height() > desktop.height()) {
        // Larger than the work area (a large scale factor): it shrinks to fit.
        const QSize frameExtra = outer - size();
        // resize() takes the inside size, so the frame's share comes off first: with 32 of frame
        // height and a work area 480 high, the inside becomes 448. The outer size is then read
        // afresh, as a minimum size may hold the window larger.
        resize(std::min(width(), desktop.width() - frameExtra.width()),
               std::min(height(), desktop.height() - frameExtra.height()));
        outer = size() + frameExtra;
    }
    const QPoint at = BesidePosition(phone->frameGeometry(), outer, desktop, frame);
    // The corner of the window's frame, caption included.
    if (QWindow* window = windowHandle())
        window->setFramePosition(at);
    else
        move(at);
    m_placed = true;
}

void CWndDebug::ShowBehindPhone() {
    // Remembered in a local because PlaceBeside() sets m_placed, and the second placing below
    // still has to happen. Later shows leave the window where the user moved it.
    const bool first = !m_placed;
    if (first)
        PlaceBeside();
    // Read before show(), so that the phone is raised only when this window newly appears, not on
    // each repeated call.
    const bool wasVisible = isVisible();
    show();
    // Once shown the window system places the frame's corner rather than the inside's.
    if (first)
        PlaceBeside();
    if (QWidget* phone = m_host.phone.data(); phone && phone->isVisible() && !wasVisible)
        phone->raise();
}

void CWndDebug::OnExtendedDebug() {
    SetActivity(QStringLiteral("CWndDebug::OnExtendedDebug"), false);
    ShellVerb(m_logFolder, QStringLiteral("explore"));
    m_help.ShowTopic(QStringLiteral("info_debug.htm"));
}

// Only asks. The question carries ID_DEBUG_OFF and this window, and event() acts when that command
// arrives; until then the window stays open.
void CWndDebug::OnClose() {
    SetActivity(QStringLiteral("CWndDebug::OnClose"), false);
    PopQueryId(IDS_CLOSE_DEBUG, ID_DEBUG_OFF, 0, this);
}

bool CWndDebug::event(QEvent* e) {
    if (e->type() == CommandEventType()) {
        // Command events are consumed whatever their id, but only ID_DEBUG_OFF has an effect.
        if (static_cast<CCommandEvent*>(e)->id() == ID_DEBUG_OFF)
            SetDebugMode(false);
        return true;
    }
    return QWidget::event(e);
}

void CWndDebug::keyPressEvent(QKeyEvent* e) {
    // A plain QWidget does not act on Escape as a QDialog does, so the key is mapped here; with a
    // modifier held it passes to the base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        OnClose();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CWndDebug::closeEvent(QCloseEvent* e) {
    // Refusing the event keeps the window open, so the close box leads to the same question as the
    // Close button and Escape.
    e->ignore();
    OnClose();
}
