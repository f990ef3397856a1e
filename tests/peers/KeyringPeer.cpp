/*
 * Gives a test two kinds of Secret Service on a private D-Bus bus: the real gnome-keyring-daemon,
 * and a Python double that can answer late, hang or keep its items locked. Both use the name
 * org.freedesktop.secrets, which has one owner at a time on a bus. The bus has to be started
 * first, because each Start needs its address and folder, and Start succeeds only once the name
 * has an owner. The keyring is then examined by short Python scripts that join the bus as clients,
 * the double through a file to which it adds one JSON line per call.
 */
#include "peers/KeyringPeer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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

// Locks the default collection.
const char* const kLock = R"(
import dbus
bus = dbus.SessionBus()
service = dbus.Interface(bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets'),
                         'org.freedesktop.Secret.Service')
service.Lock([dbus.ObjectPath('/org/freedesktop/secrets/aliases/default')])
)";

// The Secret Service double: mode, delay in ms, record file, items as JSON.
const char* const kDouble = R"(import json, sys, time
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

mode, delay_ms, record, items_json = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
SERVICE = 'org.freedesktop.Secret.Service'
ITEM = 'org.freedesktop.Secret.Item'
PROMPT = 'org.freedesktop.Secret.Prompt'
PROPS = 'org.freedesktop.DBus.Properties'
BASE = '/org/freedesktop/secrets'
first_call = None

def note(name):
    # Every call as it arrives: its name and the time (seconds since the epoch).
    with open(record, 'a') as f:
        f.write(json.dumps({'call': name, 'time': time.time()}) + '\n')

def answer(name, reply, value=None, error=None):
    # Hang: never; else no earlier than delay_ms after the first call.
    global first_call
    note(name)
    if mode == 'hang':
        return
    now = time.monotonic()
    if first_call is None:
        first_call = now
    wait = max(0, int((first_call + delay_ms / 1000.0 - now) * 1000))
    def send():
        if error is not None:
            error(value)
        elif value is None:
            reply()
        else:
            reply(*value)
        return False
    GLib.timeout_add(wait, send)

class Props(dbus.service.Object):
    interface = None
    def properties(self):
        return {}
    @dbus.service.method(PROPS, in_signature='ss', out_signature='v', async_callbacks=('reply', 'error'))
    def Get(self, interface, name, reply, error):
        answer('Get', reply, (self.properties()[str(name)],))
    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}', async_callbacks=('reply', 'error'))
    def GetAll(self, interface, reply, error):
        answer('GetAll', reply, (dbus.Dictionary(self.properties(), signature='sv'),))
    @dbus.service.method(PROPS, in_signature='ssv', async_callbacks=('reply', 'error'))
    def Set(self, interface, name, value, reply, error):
        answer('Set', reply)

class Item(Props):
    def __init__(self, bus, path, attributes, secret):
        self.path, self.attributes, self.secret = path, attributes, secret
        super().__init__(bus, path)
    def properties(self):
        return {'Locked': dbus.Boolean(mode == 'locked'),
                'Attributes': dbus.Dictionary(self.attributes, signature='ss'),
                'Label': dbus.String('item'), 'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}

class Prompt(dbus.service.Object):
    # No prompter: the unlock is dismissed at once.
    @dbus.service.method(PROMPT, in_signature='s', async_callbacks=('reply', 'error'))
    def Prompt(self, window, reply, error):
        answer('Prompt', reply)
        GLib.timeout_add(10, lambda: (self.Completed(True, dbus.Array([], signature='o', variant_level=1)), False)[1])
    @dbus.service.method(PROMPT, async_callbacks=('reply', 'error'))
    def Dismiss(self, reply, error):
        answer('Dismiss', reply)
    @dbus.service.signal(PROMPT, signature='bv')
    def Completed(self, dismissed, result):
        pass

class Service(Props):
    def __init__(self, bus, items):
        super().__init__(bus, BASE)
        self.items = [Item(bus, BASE + '/collection/login/%d' % (i + 1), it['attributes'], it['secret'])
                      for i, it in enumerate(items)]
        self.prompt = Prompt(bus, BASE + '/prompt/1')
    def properties(self):
        return {'Collections': dbus.Array([dbus.ObjectPath(BASE + '/collection/login')], signature='o')}
    @dbus.service.method(SERVICE, in_signature='sv', out_signature='vo', async_callbacks=('reply', 'error'))
    def OpenSession(self, algorithm, input, reply, error):
        if algorithm != 'plain':
            answer('OpenSession', reply, dbus.exceptions.DBusException(
                'only plain', name='org.freedesktop.DBus.Error.NotSupported'), error)
            return
        answer('OpenSession', reply, (dbus.String('', variant_level=1), dbus.ObjectPath(BASE + '/session/1')))
    @dbus.service.method(SERVICE, in_signature='a{ss}', out_signature='aoao', async_callbacks=('reply', 'error'))
    def SearchItems(self, attributes, reply, error):
        wanted = {str(k): str(v) for k, v in attributes.items() if k != 'xdg:schema'}
        found = [dbus.ObjectPath(i.path) for i in self.items
                 if all(i.attributes.get(k) == v for k, v in wanted.items())]
        empty = dbus.Array([], signature='o')
        value = (empty, dbus.Array(found, signature='o')) if mode == 'locked' else (dbus.Array(found, signature='o'), empty)
        answer('SearchItems', reply, value)
    @dbus.service.method(SERVICE, in_signature='ao', out_signature='aoo', async_callbacks=('reply', 'error'))
    def Unlock(self, objects, reply, error):
        answer('Unlock', reply, (dbus.Array([], signature='o'), dbus.ObjectPath(BASE + '/prompt/1')))
    @dbus.service.method(SERVICE, in_signature='ao', out_signature='aoo', async_callbacks=('reply', 'error'))
    def Lock(self, objects, reply, error):
        answer('Lock', reply, (dbus.Array(objects, signature='o'), dbus.ObjectPath('/')))
    @dbus.service.method(SERVICE, in_signature='aoo', out_signature='a{o(oayays)}', async_callbacks=('reply', 'error'))
    def GetSecrets(self, items, session, reply, error):
        secrets = {}
        for i in self.items:
            if i.path in [str(p) for p in items]:
                secrets[dbus.ObjectPath(i.path)] = (dbus.ObjectPath(session), dbus.ByteArray(b''),
                                                    dbus.ByteArray(i.secret.encode()), dbus.String('text/plain'))
        answer('GetSecrets', reply, (dbus.Dictionary(secrets, signature='o(oayays)'),))
    @dbus.service.method(SERVICE, in_signature='s', out_signature='o', async_callbacks=('reply', 'error'))
    def ReadAlias(self, name, reply, error):
        answer('ReadAlias', reply, (dbus.ObjectPath(BASE + '/collection/login'),))

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = Service(bus, json.loads(items_json))
name = dbus.service.BusName('org.freedesktop.secrets', bus)
GLib.MainLoop().run()
)";
} // namespace

// Runs the daemon as a child process, hands it the password and returns once the service can be
// reached. The bus is kept as a plain pointer for Items() and Lock(), so it must outlive their
// use. When a later step fails, the process stays in m_daemon until Stop() or the destructor ends
// it.
bool CKeyringPeer::Start(const CPrivateBus& bus) {
    m_bus = &bus;
    const QString program = FindPeerProgram(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("gnome-keyring-daemon is missing (Debian package gnome-keyring)");
        return false;
    }
    // The daemon's home, data and runtime folders lie in the temporary folder of the bus, so its
    // keyring files stay apart from those of the user who runs the test and go away with that
    // folder.
    const QString root = bus.Folder() + QStringLiteral("/keyring");
    for (const char* d : {"home", "data", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
    // mkpath leaves the mode to the umask, while the XDG rules want a runtime folder that only its
    // owner can use, hence mode 0700.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The bus's environment carries DBUS_SESSION_BUS_ADDRESS; the three folder variables then
    // replace the values inherited from the test process.
    QProcessEnvironment env = bus.Environment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(env);
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // --foreground keeps the daemon as the direct child that Stop() can end, --unlock makes it
    // take the login password from standard input, and --components=secrets limits it to the
    // Secret Service.
    m_daemon->start(
        program, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon->waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The password is read up to the end of standard input.
    m_daemon->write("keyring-test-password");
    m_daemon->waitForBytesWritten(5000);
    // Closing the channel gives the daemon its end of input; with the channel left open it would
    // wait for more of the password.
    m_daemon->closeWriteChannel();
    // A running process is not yet a reachable service: calls from clients find it only when it
    // owns the name.
    if (!bus.WaitForName(QStringLiteral("org.freedesktop.secrets"))) {
        m_error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name: ") +
                  QString::fromLocal8Bit(m_daemon->readAll());
        return false;
    }
    return true;
}

// Allows the daemon 5 seconds to end by itself before it is killed. A peer that was never started,
// or is stopped already, has a null m_daemon, which EndPeerProcess accepts, so the destructor can
// call this in any state.
void CKeyringPeer::Stop() {
    EndPeerProcess(m_daemon.get(), 5000);
    m_daemon.reset();
}

// Runs kListItems as a separate client and parses the JSON array it prints, with the unlocked
// items before the locked ones. An empty array can mean no items, no Start() yet or a failed
// listing; only the last also logs a warning.
QJsonArray CKeyringPeer::Items() const {
    if (!m_bus)
        return {};
    QProcess python;
    python.setProcessEnvironment(m_bus->Environment());
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kListItems)});
    // waitForFinished is false when the interpreter did not start or needed more than 30 seconds,
    // and an uncaught Python exception gives a non-zero exit code. Standard error is a separate
    // channel here, so Python's warnings cannot get into the JSON.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning("listing the keyring failed: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Runs kLock, which names the collection by its alias "default" and so does not depend on its real
// path. True means that the script ended in time and without an exception, such as a D-Bus error.
bool CKeyringPeer::Lock() const {
    if (!m_bus)
        return false;
    QProcess python;
    python.setProcessEnvironment(m_bus->Environment());
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kLock)});
    return python.waitForFinished(30000) && python.exitCode() == 0;
}

// Starts the double with its mode, delay, record file and items on the command line. In the
// script, answer() notes a call before it deals with the reply, so Calls() also shows calls that a
// hanging service leaves open. The delay counts from the first call, not from each one: with
// delayMs 300, a call at 0 ms is answered at 300, one at 100 ms waits another 200, and one at 500
// ms is answered without further delay.
bool CSecretServiceDouble::Start(const CPrivateBus& bus, Mode mode, const QList<Item>& items, int delayMs) {
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        m_error = QStringLiteral("/usr/bin/python3 is missing (Debian packages python3, python3-dbus, python3-gi)");
        return false;
    }
    // The script exports the entries in this order, as
    // /org/freedesktop/secrets/collection/login/1, then 2 and so on. Only attributes and secret
    // are passed on; the label is the same for every item of the double.
    QJsonArray list;
    for (const Item& item : items) {
        QJsonObject attributes;
        for (auto it = item.attributes.cbegin(); it != item.attributes.cend(); ++it)
            attributes.insert(it.key(), it.value());
        list.append(QJsonObject{{"attributes", attributes}, {"secret", item.secret}});
    }
    // The script tests for "hang" and "locked" alone, so any other word means plain answers.
    // "locked" makes SearchItems return its matches in the second list, that of locked items, and
    // sets their Locked property. Unlock frees nothing in any mode: outside "hang" it replies with
    // a prompt, which signals its dismissal about 10 ms after it is called.
    const char* name = mode == Mode::Hangs ? "hang" : mode == Mode::Locked ? "locked" : "answers";
    m_record = bus.Folder() + QStringLiteral("/secret-calls.jsonl");
    // The script opens the record for appending, so lines left by an earlier double on the same
    // bus would show up in Calls() if the file were kept.
    QFile::remove(m_record);
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(bus.Environment());
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // With -c, Python puts "-c" itself in sys.argv[0], so the arguments after the script text
    // begin at sys.argv[1] and must keep the order in which the script unpacks them.
    m_server->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(kDouble), QString::fromLatin1(name),
                     QString::number(delayMs), m_record, QString::fromUtf8(QJsonDocument(list).toJson())});
    if (!m_server->waitForStarted(10000)) {
        m_error = QStringLiteral("the Secret Service double did not start");
        return false;
    }
    // The script exports its service, items and prompt before it takes the name, so a client that
    // sees the name also finds the objects.
    if (!bus.WaitForName(QStringLiteral("org.freedesktop.secrets"))) {
        m_error = QStringLiteral("the Secret Service double did not take its name: ") +
                  QString::fromLocal8Bit(m_server->readAll());
        return false;
    }
    return true;
}

// Kills the process without asking it to terminate first. Nothing is lost by that, since the
// script closes the record after every line. The record itself stays, so Calls() still works after
// Stop() while the bus folder exists.
void CSecretServiceDouble::Stop() {
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
}

// Reads the whole record anew each time and returns the "call" field of each line, leaving out the
// time. While there is no record file, as before the first call arrives, the list is empty.
QStringList CSecretServiceDouble::Calls() const {
    QStringList calls;
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            calls << QJsonDocument::fromJson(line).object().value("call").toString();
    }
    return calls;
}
