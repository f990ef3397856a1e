#pragma once
#include "TestEnv.h"
#include <QColor>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A weston compositor of the test's own: the headless backend (no input, any
// output scale), or the X11 backend inside an Xvfb of its own, where xdotool
// drives weston's seat. Views are read from weston's scene graph and the
// screen through its screenshooter (both allowed by --debug).
class Weston {
public:
    // The desktop's background colour, set in the compositor's configuration.
    static QColor Background() { return QColor(0x20, 0x80, 0x40); }

    Weston() = default;
    ~Weston();
    // Empty on success, else what went wrong (a missing binary is named).
    QString StartHeadless(int scale, const QSize& size = QSize(480, 720));
    QString StartInXvfb(const QSize& size = QSize(600, 700));
    int Scale() const { return m_scale; }

    // What a Wayland client of this compositor needs: WAYLAND_DISPLAY (the
    // socket's path) and the Wayland platform; no X11 display.
    QProcessEnvironment ClientEnvironment() const;

    struct View {
        QString title;
        QString appId;
        qint64 pid = 0;
        QRect rect; // in the compositor's logical coordinates
        int layer = 0; // index of its layer, top first
    };
    // The top-level windows of the desktop's workspace, top first (minimised ones are not there).
    QList<View> Toplevels() const;
    QString SceneGraph() const;
    // The whole output, in its own pixels (scale × logical).
    QImage Screenshot() const;
    // Runs xdotool on the Xvfb (StartInXvfb only); false when it failed.
    bool Xdotool(const QStringList& args) const;
    // Starts a weston demo client (for example weston-flower); stopped with the compositor.
    QString StartClient(const QString& program);

private:
    QString WriteConfig();
    QString Launch(const QStringList& args, const QProcessEnvironment& env);
    QString Run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& workDir = QString()) const;
    QProcessEnvironment WestonEnvironment() const;

    QTemporaryDir m_dir;
    QString m_socket;
    QString m_display;
    int m_scale = 1;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_weston;
    QList<std::shared_ptr<QProcess>> m_clients;
};
