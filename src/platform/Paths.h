#pragma once
#include <QString>

// Finds a bundled resource folder (skins, help, sounds): beside the program,
// in ../share/quillo/ of an installation, or in the source tree of a build.
QString ResourceFolder(const QString& name);

// Full path of the running program, empty when it cannot be found.
QString GetModulePath();

// True when the desktop session's D-Bus is named by DBUS_SESSION_BUS_ADDRESS
// or lives at $XDG_RUNTIME_DIR/bus. Without either, nothing asks for the bus:
// a connection attempt could otherwise start a bus of its own.
bool SessionBusKnown();
