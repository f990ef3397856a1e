#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, HOME and the
// installation settings file at folders below root; forgets the desktop's
// session bus.
void SetUpPrivateXdg(const QString& root);
// Removes every per-user setting (between tests).
void ClearUserSettings();
// A fresh start for window tests: no settings, no outstanding actions, not
// quiet, nothing busy.
void ResetProgramState();
// Path of the folder of this test program's private XDG tree.
QString TestRoot();
// The message box every test program starts with: no window (an offscreen
// modal box would wait forever); the text goes to stderr, questions are
// answered no and messages OK. Tests that replace the box function restore
// this one with UseTestMessageBoxes() rather than SetMessageBoxFunction({}).
void UseTestMessageBoxes();

// While it lives, the settings file cannot be written, as on a full disk,
// while other files can: as root the settings folder becomes a full 1 MiB
// tmpfs holding a copy of the file; otherwise the folder is made read-only.
// A set-up that cannot be made is a test failure. By default the file of
// this process; another program's when named.
class CUnwritableSettings {
public:
    explicit CUnwritableSettings(const QString& settingsFile = QString());
    ~CUnwritableSettings();
    CUnwritableSettings(const CUnwritableSettings&) = delete;
    CUnwritableSettings& operator=(const CUnwritableSettings&) = delete;

private:
    QString m_folder;
    bool m_mounted = false;
};

// The one wait of the tests: checks cond every 50 ms, processing events (and
// deferred deletions) in between, and gives up after timeoutMs, when cond is
// checked a last time. The limit only guards against a hang. Conditions may
// run programs (xdotool, xprop) or read files, so they are not polled faster.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 30000);

// Starts Xvfb in xvfb with one screen of size (24 bits) and the extra arguments.
// -displayfd lets Xvfb take a free display itself and write its number to standard
// output: a display picked here could be taken by a test running beside this one.
// Returns an empty text and sets *display (":N"), or what failed (Xvfb stopped).
QString StartXvfb(QProcess& xvfb, const QSize& size, QString* display, const QStringList& extra = {});
