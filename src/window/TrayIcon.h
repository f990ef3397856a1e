#pragma once
#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPoint>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// "APP_TRAY_NOTIFY-{40257076-A8EF-4323-99B4-B983D837F663}": a mouse event on
// the tray icon, posted to the icon's owner window.
QEvent::Type TrayNotifyEventType();

class CTrayNotifyEvent : public QEvent {
public:
    enum Mouse { MOUSE_MOVE, RIGHT_BUTTON_UP, LEFT_CLICK, LEFT_DOUBLE_CLICK };
    CTrayNotifyEvent(int iconId, Mouse mouse, const QPoint& cursor)
        : QEvent(TrayNotifyEventType()), m_iconId(iconId), m_mouse(mouse), m_cursor(cursor) {}
    int iconId() const { return m_iconId; }
    Mouse mouse() const { return m_mouse; }
    QPoint cursor() const { return m_cursor; }

private:
    int m_iconId;
    Mouse m_mouse;
    QPoint m_cursor;
};

// The notification-area icon of the phone window, on QSystemTrayIcon, with
// the tray menu (menu 265: "Restore", "Close").
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    ~CTrayIcon() override;

    // Adds the icon to the tray; none when the desktop has no tray.
    static CTrayIcon* Create(QWidget* owner, const QString& tooltip, const QIcon& icon);

    void SetIcon(const QIcon& icon);
    // Popup 0 of the tray menu.
    QMenu* Menu() const { return m_menu; }
    QAction* RestoreAction() const { return m_restore; }
    // The kit's own handling of a notification; false when it is not this icon's.
    // Right button up shows the menu at the cursor, a double click brings the
    // owner forward and sends it the first item's command.
    bool Notification(const CTrayNotifyEvent& e);
    // Takes the icon out of the tray.
    void Remove();
    bool IsShown() const;
    int Id() const { return m_id; }
    QSystemTrayIcon* SystemIcon() const { return m_icon; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CTrayIcon(QWidget* owner, const QString& tooltip, const QIcon& icon);
    void Post(CTrayNotifyEvent::Mouse mouse);

    QWidget* m_owner;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QAction* m_restore;
    int m_id;
};
