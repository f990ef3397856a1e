/*
 * Runs a small Python notification server on a test's private bus and reads back what it was sent.
 * Start() needs a bus that is already running: it launches the script with that bus's environment
 * and returns true once the name has an owner. The script and this class share only a file in the
 * bus folder, with one JSON object per line. Received() reads that file afresh on each call, so it
 * still works after Stop() while the folder exists.
 */
#include "peers/NotificationPeer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "peers/PrivateBus.h"

namespace {
// Python gets this text through -c, so sys.argv[1] is the record path. The object is exported
// before the name is taken, so a client that sees the name finds the object there. Notify closes
// the file before it replies, and json.dumps escapes line breaks, so a body of two lines still
// fills one line of the record. replaces_id is ignored: a replacement is recorded as a further
// notification with a new id.
const char* const kServer = R"(
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

record = sys.argv[1]

def hint(value):
    # Bytes (the urgency) as their number.
    return str(int(value)) if isinstance(value, dbus.Byte) else str(value)

class Server(dbus.service.Object):
    def __init__(self, bus):
        self.next_id = 0
        super().__init__(bus, '/org/freedesktop/Notifications')

    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.next_id += 1
        with open(record, 'a') as f:
            f.write(json.dumps({'app_name': str(app_name), 'app_icon': str(app_icon), 'summary': str(summary),
                                'body': str(body), 'hints': {str(k): hint(v) for k, v in hints.items()},
                                'expire_timeout': int(expire_timeout)}) + '\n')
        return self.next_id

    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self):
        return ['body']

    @dbus.service.method('org.freedesktop.Notifications', out_signature='ssss')
    def GetServerInformation(self):
        return ('test-notifications', 'quillo-tests', '1.0', '1.2')

    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, id):
        pass

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
server = Server(bus)
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
GLib.MainLoop().run()
)";
} // namespace

bool CNotificationPeer::Start(const CPrivateBus& bus) {
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        m_error = QStringLiteral("/usr/bin/python3 is missing (Debian packages python3, python3-dbus, python3-gi)");
        return false;
    }
    m_record = bus.Folder() + QStringLiteral("/notifications.jsonl");
    // Two starts on the same bus share this path and the script only appends, so the records of an
    // earlier run must go first.
    QFile::remove(m_record);
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(bus.Environment());
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kServer), m_record});
    if (!m_server->waitForStarted(10000)) {
        m_error = QStringLiteral("the notification server did not start");
        return false;
    }
    if (!bus.WaitForName(QStringLiteral("org.freedesktop.Notifications"))) {
        m_error = QStringLiteral("the notification server did not take its name: ") +
                  QString::fromLocal8Bit(m_server->readAll());
        return false;
    }
    return true;
}

void CNotificationPeer::Stop() {
    if (m_server && m_server->state() != QProcess::NotRunning) {
        // Killing without asking first loses no finished record, since the script closes the file
        // after each one.
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
}

QJsonArray CNotificationPeer::Received() const {
    QJsonArray received;
    QFile file(m_record);
    // The script creates the file with the first notification, so a missing file counts as none
    // received.
    if (!file.open(QIODevice::ReadOnly))
        return received;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            received.append(QJsonDocument::fromJson(line).object());
    }
    return received;
}
