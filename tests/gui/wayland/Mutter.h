#pragma once
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "peers/PrivateBus.h"

// GNOME's compositor, mutter, of the test's own: nested in an Xvfb of its own
// (its output is an X window there), on a private session bus. Unlike weston
// it offers xdg-activation.
class Mutter {
public:
    Mutter() = default;
    ~Mutter();
    // Empty on success, else what went wrong (a missing binary is named).
    // The output is size (in the compositor's own pixels) at the scale.
    QString Start(int scale = 1, const QSize& size = QSize(800, 600));
    // WAYLAND_DISPLAY (the socket's path), the Wayland platform, the session bus.
    QProcessEnvironment ClientEnvironment() const;
    // The output as mutter shows it in its X window (at the Xvfb's origin).
    QImage Screenshot() const;
    bool Xdotool(const QStringList& args) const;

private:
    QTemporaryDir m_dir;
    CPrivateBus m_bus;
    QString m_socket;
    QString m_display;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_mutter;
};
