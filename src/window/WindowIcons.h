#pragma once
#include <QIcon>
#include <QString>

// Icon 189 of the program (the built-in window icon).
QIcon ProgramIcon();
// The icon in the file at path; the program's icon when the path is empty or
// the file does not load. A null icon when neither gives one.
QIcon LoadWindowIcon(const QString& path);
