#pragma once
#include <QString>

// Desktop notifications (org.freedesktop.Notifications on the session bus):
// the results the user would otherwise miss while the phone window is in the
// tray or minimised.
class CDesktopNotifier {
public:
    // Sends one notification without waiting for the server; false when no
    // session bus could be reached.
    static bool Notify(const QString& summary, const QString& body, bool failure);
};
