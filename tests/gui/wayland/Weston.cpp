/*
 * Starts weston with a generated configuration, either headless or as a window on a private X
 * server, and reports what is on its output. Both start methods write the configuration first and
 * then go through Launch, which sets m_socket; the queries and client environments depend on it.
 * Window positions come from parsing the text that weston-debug prints, pictures from
 * weston-screenshooter, and input goes through xdotool to the X server. Each query runs a fresh
 * helper process, so results are snapshots and calls are slow enough to matter in polling loops.
 */
#include "Weston.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {
// Also ends the weston-debug helper in SceneGraph, so it must cope with a process that has already
// exited.
void Stop(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning)
        return;
    p->terminate();
    if (!p->waitForFinished(3000))
        p->kill();
    p->waitForFinished(3000);
}
} // namespace

Weston::~Weston() {
    // Clients end before the compositor they are connected to, and weston before the X server that
    // shows its window.
    for (const auto& client : m_clients)
        Stop(client.get());
    Stop(m_weston.get());
    Stop(m_xvfb.get());
}

QString Weston::WriteConfig() {
    for (const char* tool : {"weston", "weston-debug", "weston-screenshooter"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed (package weston, scripts/install-deps)").arg(tool);
    if (!m_dir.isValid())
        return "no temporary folder";
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Background() is named "#208040"; without the "#" it becomes 0xff208040, opaque alpha first.
    // The file is flushed when ini goes out of scope, before Launch lets weston read it.
    QFile ini(m_dir.path() + "/weston.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return "cannot write weston.ini";
    // A plain desktop of one colour, no panel, no animations, no on-screen keyboard.
    ini.write(QString("[core]\nidle-time=0\nrequire-input=false\n\n"
                      "[shell]\nbackground-color=0xff%1\npanel-position=none\nlocking=false\n"
                      "animation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n\n"
                      "[input-method]\npath=\n")
                  .arg(Background().name().mid(1))
                  .toLatin1());
    return QString();
}

QProcessEnvironment Weston::WestonEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    env.remove("WAYLAND_DISPLAY");
    // libwayland prefers an inherited WAYLAND_SOCKET descriptor to WAYLAND_DISPLAY, so leaving it
    // would send the helper tools to another compositor.
    env.remove("WAYLAND_SOCKET");
    if (m_display.isEmpty())
        env.remove("DISPLAY");
    else
        env.insert("DISPLAY", m_display);
    return env;
}

QString Weston::Launch(const QStringList& args, const QProcessEnvironment& env) {
    m_socket = QString("weston-%1").arg(QCoreApplication::applicationPid());
    m_weston = std::make_unique<QProcess>();
    m_weston->setProcessEnvironment(env);
    m_weston->setStandardOutputFile(m_dir.path() + "/weston.log");
    m_weston->setStandardErrorFile(m_dir.path() + "/weston.log", QIODevice::Append);
    m_weston->start("weston", QStringList{"--socket=" + m_socket, "--use-pixman", "--debug",
                                          "--config=" + m_dir.path() + "/weston.ini"} +
                                  args);
    if (!m_weston->waitForStarted(10000))
        return "weston did not start";
    // Ready once the shell has put its background on the output.
    const bool ready = WaitUntil(
        [&] {
            // The checks run from cheap to costly: a dead weston ends the wait, and SceneGraph,
            // which starts a process and may take seconds, is tried once the socket exists.
            return m_weston->state() != QProcess::Running ||
                   (QFile::exists(m_dir.path() + "/" + m_socket) && SceneGraph().contains("background for output"));
        },
        30000);
    if (!ready || m_weston->state() != QProcess::Running) {
        QFile log(m_dir.path() + "/weston.log");
        log.open(QIODevice::ReadOnly);
        return "weston did not come up: " + QString::fromLocal8Bit(log.readAll().right(2000));
    }
    return QString();
}

// The size is logical: 480x720 at scale 2 gives screenshots of 960x1440 pixels.
QString Weston::StartHeadless(int scale, const QSize& size) {
    if (QString error = WriteConfig(); !error.isEmpty())
        return error;
    m_scale = scale;
    return Launch({"--backend=headless-backend.so", QString("--width=%1").arg(size.width()),
                   QString("--height=%1").arg(size.height()), QString("--scale=%1").arg(scale)},
                  WestonEnvironment());
}

QString Weston::StartInXvfb(const QSize& size) {
    if (QString error = WriteConfig(); !error.isEmpty())
        return error;
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed (scripts/install-deps)").arg(tool);
    m_xvfb = std::make_unique<QProcess>();
    // Fills m_display, which WestonEnvironment reads below; with it still empty, weston would get
    // no DISPLAY.
    if (QString error = StartXvfb(*m_xvfb, size, &m_display); !error.isEmpty())
        return error;
    // Weston's output window fills the X screen at its origin (no window manager
    // runs), so X coordinates are the compositor's.
    return Launch({"--backend=x11-backend.so", QString("--width=%1").arg(size.width()),
                   QString("--height=%1").arg(size.height())},
                  WestonEnvironment());
}

QProcessEnvironment Weston::ClientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WAYLAND_DISPLAY", m_dir.path() + "/" + m_socket);
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.remove("DISPLAY");
    env.remove("XDG_ACTIVATION_TOKEN");
    // Keeps clients off the session bus of whoever runs the tests; a test that wants a bus adds
    // its own address.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // Inherited Qt scaling would change window sizes, which tests compare exactly.
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    return env;
}

// Returns standard output; an empty string can mean a timeout, a failed start or simply no output.
QString Weston::Run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                    const QString& workDir) const {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString Weston::SceneGraph() const {
    QProcessEnvironment env = WestonEnvironment();
    // The bare name is enough here, as WestonEnvironment sets XDG_RUNTIME_DIR to the socket's
    // folder.
    env.insert("WAYLAND_DISPLAY", m_socket);
    // weston-debug streams until it is stopped: the scene graph is one dump.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("weston-debug", {"scene-graph"});
    if (!p.waitForStarted(5000))
        return QString();
    QString out;
    // The dump counts as complete once the layer at pos 0x2, its tab-indented lines and the empty
    // line after them have arrived. Without that match the loop gives up after three seconds, and
    // the caller gets whatever was read.
    WaitUntil(
        [&] {
            p.waitForReadyRead(50);
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            return p.state() == QProcess::NotRunning ||
                   out.contains(QRegularExpression("Layer \\d+ \\(pos 0x2\\)[^\\n]*\\n(\\t[^\\n]*\\n)*\\n"));
        },
        3000);
    Stop(&p);
    out += QString::fromLocal8Bit(p.readAllStandardOutput());
    return out;
}

// Walks the dump line by line: a layer heading sets the context, a view line in the workspace
// layer adds an entry, and the next position line fills in its rectangle. The dump's order is
// kept, so index 0 is the topmost window.
QList<Weston::View> Weston::Toplevels() const {
    QList<View> views;
    static const QRegularExpression layerRe("^Layer (\\d+) \\(pos 0x([0-9a-f]+)\\)");
    // The title match is greedy, so a title containing apostrophes is still captured whole.
    static const QRegularExpression viewRe(
        "^\\tView \\d+ \\(role xdg_toplevel, PID (\\d+), surface ID \\d+, top-level window '(.*)' of (\\S*),");
    static const QRegularExpression posRe("^\\t\\tposition: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)");
    int layer = -1;
    bool workspace = false;
    View* current = nullptr;
    for (const QString& line : SceneGraph().split('\n')) {
        if (const auto m = layerRe.match(line); m.hasMatch()) {
            layer = m.captured(1).toInt();
            // The shell's workspace layer; the fullscreen and panel layers lie above it.
            workspace = m.captured(2) == "50000000";
            current = nullptr;
        } else if (const auto v = viewRe.match(line); v.hasMatch() && workspace) {
            views.append(View{v.captured(2), v.captured(3), v.captured(1).toLongLong(), QRect(), layer});
            // Points into the list, so it holds until the next append, which is followed at once
            // by a new assignment.
            current = &views.last();
        } else if (const auto p = posRe.match(line); p.hasMatch() && current) {
            // The dump's second corner is exclusive, QRect's is inclusive. From (100, 50) to (265,
            // 370) the corner becomes (264, 369) and the size 165x320.
            current->rect = QRect(QPoint(p.captured(1).toInt(), p.captured(2).toInt()),
                                  QPoint(p.captured(3).toInt() - 1, p.captured(4).toInt() - 1));
            // Later position lines, up to the next toplevel, must not overwrite this rectangle.
            current = nullptr;
        }
    }
    return views;
}

QImage Weston::Screenshot() const {
    QTemporaryDir shots;
    QProcessEnvironment env = WestonEnvironment();
    env.insert("WAYLAND_DISPLAY", m_socket);
    // The screenshooter picks its own file name in the working directory, so it runs in an empty
    // folder where the first PNG found is its picture.
    Run("weston-screenshooter", {}, env, shots.path());
    const QStringList files = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
    return files.isEmpty() ? QImage() : QImage(shots.path() + "/" + files.first());
}

bool Weston::Xdotool(const QStringList& args) const {
    // A headless weston has no X display to send input to.
    if (m_display.isEmpty())
        return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

QString Weston::StartClient(const QString& program) {
    if (QStandardPaths::findExecutable(program).isEmpty())
        return program + " is not installed (package weston)";
    auto client = std::make_shared<QProcess>();
    client->setProcessEnvironment(ClientEnvironment());
    // Nobody reads a client's output, so it is discarded instead of gathering in this process.
    client->setStandardOutputFile(QProcess::nullDevice());
    client->setStandardErrorFile(QProcess::nullDevice());
    client->start(program, QStringList{});
    if (!client->waitForStarted(5000))
        return program + " did not start";
    // Kept once started, so the destructor can stop it; a client that failed to start is dropped
    // with the local pointer.
    m_clients.append(client);
    return QString();
}
