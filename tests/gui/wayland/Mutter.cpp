/*
 * Runs a nested mutter on its own X server and gives tests ways to reach it. Start brings up the
 * session bus, the X server and then the compositor, because mutter's environment is built from
 * the bus and the display that came before. Clients connect through ClientEnvironment, while
 * Screenshot and Xdotool work from the X side through m_display, so they need a Start that got
 * past the X server.
 */
#include "Mutter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Weston.h" // WaitUntil

namespace {
// SIGTERM gives the process three seconds to clean up before it is killed; the last wait collects
// a killed process and returns at once for one already gone.
void Stop(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning)
        return;
    p->terminate();
    if (!p->waitForFinished(3000))
        p->kill();
    p->waitForFinished(3000);
}
} // namespace

Mutter::~Mutter() {
    // Mutter goes first, while the X server holding its output window still runs.
    Stop(m_mutter.get());
    Stop(m_xvfb.get());
}

QString Mutter::Start(int scale, const QSize& size) {
    for (const char* tool : {"mutter", "Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed (scripts/install-deps)").arg(tool);
    if (!m_bus.Start())
        return m_bus.Error();
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_xvfb = std::make_unique<QProcess>();
    if (QString error = StartXvfb(*m_xvfb, size, &m_display); !error.isEmpty())
        return error;

    m_socket = QString("mutter-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment env = m_bus.Environment();
    env.insert("DISPLAY", m_display);
    // The nested output's size and scale.
    env.insert("MUTTER_DEBUG_DUMMY_MODE_SPECS", QString("%1x%2").arg(size.width()).arg(size.height()));
    env.insert("MUTTER_DEBUG_DUMMY_MONITOR_SCALES", QString::number(scale));
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    // An inherited value would point mutter at the Wayland session the tests were started from.
    env.remove("WAYLAND_DISPLAY");
    m_mutter = std::make_unique<QProcess>();
    m_mutter->setProcessEnvironment(env);
    m_mutter->setStandardOutputFile(m_dir.path() + "/mutter.log");
    m_mutter->setStandardErrorFile(m_dir.path() + "/mutter.log", QIODevice::Append);
    m_mutter->start("mutter", {"--nested", "--wayland", "--no-x11", "--wayland-display=" + m_socket});
    if (!m_mutter->waitForStarted(10000))
        return "mutter did not start";
    // Also ends when mutter dies, so a crash is reported at once instead of after 30 seconds; the
    // second state check tells the two outcomes apart.
    if (!WaitUntil(
            [&] { return QFile::exists(m_dir.path() + "/" + m_socket) || m_mutter->state() != QProcess::Running; },
            30000) ||
        m_mutter->state() != QProcess::Running) {
        QFile log(m_dir.path() + "/mutter.log");
        log.open(QIODevice::ReadOnly);
        return "mutter did not come up: " + QString::fromLocal8Bit(log.readAll().right(2000));
    }
    return QString();
}

QProcessEnvironment Mutter::ClientEnvironment() const {
    QProcessEnvironment env = m_bus.Environment();
    // An absolute path lets a client use an XDG_RUNTIME_DIR of its own and still find the socket.
    env.insert("WAYLAND_DISPLAY", m_dir.path() + "/" + m_socket);
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.remove("DISPLAY");
    env.remove("XDG_ACTIVATION_TOKEN");
    return env;
}

QImage Mutter::Screenshot() const {
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start("import", {"-window", "root", dir.path() + "/screen.png"});
    if (!p.waitForFinished(10000))
        return QImage();
    // A picture that was never written loads as a null QImage, the same result as a timeout.
    return QImage(dir.path() + "/screen.png");
}

bool Mutter::Xdotool(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}
