/*
 * Runs a private X server and an optional tray as child processes, and inspects the windows on it
 * through command line tools. Start must succeed first, because it sets the display name that
 * Environment hands to each child. Window queries go through Run, which blocks until the tool
 * ends, and their text output is parsed here.
 */
#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <functional>

XServer::~XServer() {
    // The tray is a client of this server, so it goes first, while its display still exists.
    StopTray();
    if (m_xvfb) {
        m_xvfb->terminate();
        if (!m_xvfb->waitForFinished(3000))
            m_xvfb->kill();
        // Collects the process after a kill; if it already ended, this returns at once.
        m_xvfb->waitForFinished(3000);
    }
}

QString XServer::Start(bool withTray) {
    for (const char* tool : {"xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed").arg(tool);
    auto xvfb = std::make_unique<QProcess>();
    xvfb->setStandardErrorFile(QProcess::nullDevice());
    if (QString error = StartXvfb(*xvfb, QSize(1024, 768), &m_display); !error.isEmpty())
        return error;
    // Kept only once the server is up. On an error the local pointer destroys the process and
    // m_xvfb stays null.
    m_xvfb = std::move(xvfb);
    return withTray ? StartTray() : QString();
}

QString XServer::StartTray() {
    if (QStandardPaths::findExecutable("trayer").isEmpty())
        return "trayer is not installed (package trayer)";
    m_tray = std::make_unique<QProcess>();
    m_tray->setProcessEnvironment(Environment());
    m_tray->setStandardOutputFile(QProcess::nullDevice());
    m_tray->setStandardErrorFile(QProcess::nullDevice());
    m_tray->start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                             "--transparent", "false"});
    if (!m_tray->waitForStarted(5000))
        return "trayer did not start";
    // A started process has no window yet, so its window is polled for. TrayWindow needs m_tray,
    // which is why that is set beforehand.
    if (!WaitUntil([this] { return !TrayWindow().isEmpty(); }, 30000))
        return "trayer gave no tray window";
    // The tray owns the selection once its window exists; give it a moment to claim it.
    QThread::msleep(300);
    return QString();
}

void XServer::StopTray() {
    if (!m_tray)
        return;
    m_tray->terminate();
    if (!m_tray->waitForFinished(3000))
        m_tray->kill();
    m_tray->waitForFinished(3000);
    // With m_tray null, TrayWindow reports no tray, and StartTray can be called again on the same
    // server.
    m_tray.reset();
}

QProcessEnvironment XServer::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Keeps child programs from reaching the Wayland session the tests may be run from.
    env.remove("WAYLAND_DISPLAY");
    return env;
}

QString XServer::Run(const QString& program, const QStringList& args, int* exitCode) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    // Also false when the program could not be started, so that too gives -1 and empty output. A
    // nonzero exit still returns what was printed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return QString();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList XServer::VisibleWindows(const QString& title) const {
    // xdotool takes a pattern: unanchored, "Norvane Quillo" would also match "Norvane Quillo -
    // Debug information".
    const QString out =
        Run("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
    return out.split('\n', Qt::SkipEmptyParts);
}

bool XServer::WaitForVisibleCount(const QString& title, int count, int timeoutMs) const {
    return WaitUntil([&] { return VisibleWindows(title).size() == count; }, timeoutMs);
}

QRect XServer::Geometry(const QString& window) const {
    const QString out = Run("xdotool", {"getwindowgeometry", "--shell", window});
    // The output has lines such as "WIDTH=165". If the query fails, the zeros remain and the
    // result is a null rectangle.
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : out.split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            x = value.toInt();
        else if (line.startsWith("Y="))
            y = value.toInt();
        else if (line.startsWith("WIDTH="))
            w = value.toInt();
        else if (line.startsWith("HEIGHT="))
            h = value.toInt();
    }
    return QRect(x, y, w, h);
}

QString XServer::Property(const QString& window, const QString& name) const {
    return Run("xprop", {"-id", window, name}).trimmed();
}

QString XServer::TrayWindow() const {
    if (!m_tray)
        return QString();
    const QString out = Run("xdotool", {"search", "--onlyvisible", "--class", "trayer"});
    // value(0) gives an empty string when nothing was found.
    return out.split('\n', Qt::SkipEmptyParts).value(0);
}
