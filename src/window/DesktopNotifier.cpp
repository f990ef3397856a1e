/*
 * Builds one notification call and queues it on the session bus, giving up early when that bus is
 * not known or not connected.
 */
#include "window/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "core/DebugLog.h"
#include "platform/Paths.h"

bool CDesktopNotifier::Notify(const QString& summary, const QString& body, bool failure) {
    // Checked before sessionBus(), whose first use in the process opens the connection.
    if (!SessionBusKnown())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTRACE("CDesktopNotifier::Notify: no session bus\n");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillo"));
    // Urgency: 1 normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(failure ? 2 : 1)));
    call << summary // app_name
         << uint(0) // replaces_id
         << QStringLiteral("quillo") // app_icon
         << summary << body << QStringList() << hints << int(-1); // the server's own time-out
    // True only means that the message was queued: send() waits for no reply, so an error from the
    // notification server goes unseen here.
    return bus.send(call);
}
