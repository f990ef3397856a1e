#pragma once
#include "TestEnv.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// An Xvfb server on a free display number, optionally with a system tray
// (trayer), for tests that need real windows. Stops everything it started.
class XServer {
public:
    XServer() = default;
    ~XServer();
    // Empty on success, else what went wrong (a missing binary is named).
    QString Start(bool withTray);
    QString StartTray();
    void StopTray();
    QString Display() const { return m_display; }
    QProcessEnvironment Environment() const;

    // Runs an X tool (xdotool, xprop, xwininfo, import) on this display;
    // returns its standard output, empty on failure.
    QString Run(const QString& program, const QStringList& args, int* exitCode = nullptr) const;
    // Visible top-level windows with this exact title.
    QStringList VisibleWindows(const QString& title) const;
    // Waits (by polling, bounded) until the count of visible windows titled so matches.
    bool WaitForVisibleCount(const QString& title, int count, int timeoutMs = 30000) const;
    QRect Geometry(const QString& window) const;
    QString Property(const QString& window, const QString& name) const;
    // The tray's window (trayer), empty without one.
    QString TrayWindow() const;

private:
    QString m_display;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_tray;
};
