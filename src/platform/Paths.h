#pragma once
#include <QString>

// Finds a bundled resource folder (skins, help, sounds): beside the program,
// in ../share/quillo/ of an installation, or in the source tree of a build.
QString ResourceFolder(const QString& name);

// Full path of the running program, empty when it cannot be found.
QString GetModulePath();
