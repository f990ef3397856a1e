#include "window/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

#include "window/MainWindow.h"
#include "resources/Commands.h"

QEvent::Type TrayNotifyEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
int NextIconId() {
    static int next = 1;
    return next++;
}
} // namespace

CTrayIcon::CTrayIcon(QWidget* owner, const QString& tooltip, const QIcon& icon)
    : QObject(owner), m_owner(owner), m_icon(new QSystemTrayIcon(icon, this)), m_menu(new QMenu(owner)),
      m_id(NextIconId()) {
    m_restore = m_menu->addAction("Restore");
    QAction* close = m_menu->addAction("Close");
    connect(m_restore, &QAction::triggered, this, [this] { ::PostCommand(m_owner, ID_TRAY_RESTORE); });
    connect(close, &QAction::triggered, this, [this] { ::PostCommand(m_owner, ID_TRAY_CLOSE); });
    m_icon->setToolTip(tooltip);
    // The tray shows the menu itself on a right click; the owner still sees the
    // notification first so that it can grey "Restore".
    m_icon->setContextMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        CTrayNotifyEvent notify(m_id, CTrayNotifyEvent::RIGHT_BUTTON_UP, QCursor::pos());
        QCoreApplication::sendEvent(m_owner, &notify);
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            Post(CTrayNotifyEvent::LEFT_DOUBLE_CLICK);
        else if (reason == QSystemTrayIcon::Trigger)
            Post(CTrayNotifyEvent::LEFT_CLICK);
    });
    // Pointer moves over the icon are only seen where the tray embeds a window
    // of ours (the X11 system tray); other trays do not report them.
    qApp->installEventFilter(this);
    m_icon->show();
}

CTrayIcon::~CTrayIcon() {
    qApp->removeEventFilter(this);
    delete m_menu;
}

CTrayIcon* CTrayIcon::Create(QWidget* owner, const QString& tooltip, const QIcon& icon) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return new CTrayIcon(owner, tooltip, icon);
}

void CTrayIcon::SetIcon(const QIcon& icon) { m_icon->setIcon(icon); }

bool CTrayIcon::IsShown() const { return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void CTrayIcon::Remove() { m_icon->hide(); }

void CTrayIcon::Post(CTrayNotifyEvent::Mouse mouse) {
    QCoreApplication::postEvent(m_owner, new CTrayNotifyEvent(m_id, mouse, QCursor::pos()));
}

bool CTrayIcon::Notification(const CTrayNotifyEvent& e) {
    if (e.iconId() != m_id)
        return false;
    switch (e.mouse()) {
    case CTrayNotifyEvent::LEFT_DOUBLE_CLICK:
    case CTrayNotifyEvent::LEFT_CLICK:
        m_owner->activateWindow();
        if (QAction* first = m_menu->actions().value(0))
            first->trigger();
        break;
    default: break;
    }
    return true;
}

bool CTrayIcon::eventFilter(QObject* watched, QEvent* e) {
    if ((e->type() == QEvent::MouseMove || e->type() == QEvent::Enter) && watched->isWidgetType() &&
        qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") == 0) {
        // Where the pointer was over the icon, not where it is by the time the
        // notification is handled.
        const QPoint at = static_cast<QSinglePointEvent*>(e)->globalPosition().toPoint();
        QCoreApplication::postEvent(m_owner, new CTrayNotifyEvent(m_id, CTrayNotifyEvent::MOUSE_MOVE, at));
    }
    return QObject::eventFilter(watched, e);
}
