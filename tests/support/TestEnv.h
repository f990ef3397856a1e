#pragma once
#include <QString>

#include <functional>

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

// Polls cond every 50 ms while processing events, up to timeoutMs.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 30000);
