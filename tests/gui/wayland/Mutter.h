#pragma once
#include <QProcess>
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
    QString Start();
    // WAYLAND_DISPLAY (the socket's path), the Wayland platform, the session bus.
    QProcessEnvironment ClientEnvironment() const;

private:
    QTemporaryDir m_dir;
    CPrivateBus m_bus;
    QString m_socket;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_mutter;
};
