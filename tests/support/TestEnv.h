#pragma once
#include <QString>

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, HOME and the
// installation settings file at folders below root.
void SetUpPrivateXdg(const QString& root);
// Removes every per-user setting (between tests).
void ClearUserSettings();
// Path of the folder of this test program's private XDG tree.
QString TestRoot();
