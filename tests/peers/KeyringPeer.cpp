#include "peers/KeyringPeer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "peers/PeerUtil.h"
#include "peers/PrivateBus.h"

namespace {
// Reads the items over the Secret Service interface with a plain session.
const char* const kListItems = R"(
import dbus, json
bus = dbus.SessionBus()
service = dbus.Interface(bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets'),
                         'org.freedesktop.Secret.Service')
_, session = service.OpenSession('plain', dbus.String('', variant_level=1))
unlocked, locked = service.SearchItems({'application': 'quillo'})
items = []
for path in list(unlocked) + list(locked):
    item = bus.get_object('org.freedesktop.secrets', path)
    props = dbus.Interface(item, 'org.freedesktop.DBus.Properties')
    secret = dbus.Interface(item, 'org.freedesktop.Secret.Item').GetSecret(session)
    items.append({'label': str(props.Get('org.freedesktop.Secret.Item', 'Label')),
                  'attributes': {str(k): str(v) for k, v in
                                 props.Get('org.freedesktop.Secret.Item', 'Attributes').items()},
                  'secret': bytes(secret[2]).decode('utf-8')})
print(json.dumps(items))
)";
} // namespace

bool CKeyringPeer::Start(const CPrivateBus& bus) {
    m_bus = &bus;
    const QString program = FindPeerProgram(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("gnome-keyring-daemon is missing (Debian package gnome-keyring)");
        return false;
    }
    const QString root = bus.Folder() + QStringLiteral("/keyring");
    for (const char* d : {"home", "data", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = bus.Environment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(env);
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    m_daemon->start(program, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                              QStringLiteral("--components=secrets")});
    if (!m_daemon->waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The password is read up to the end of standard input.
    m_daemon->write("keyring-test-password");
    m_daemon->waitForBytesWritten(5000);
    m_daemon->closeWriteChannel();
    if (!bus.WaitForName(QStringLiteral("org.freedesktop.secrets"))) {
        m_error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name: ") +
                  QString::fromLocal8Bit(m_daemon->readAll());
        return false;
    }
    return true;
}

void CKeyringPeer::Stop() {
    EndPeerProcess(m_daemon.get(), 5000);
    m_daemon.reset();
}

QJsonArray CKeyringPeer::Items() const {
    if (!m_bus)
        return {};
    QProcess python;
    python.setProcessEnvironment(m_bus->Environment());
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kListItems)});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("listing the keyring failed: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}
