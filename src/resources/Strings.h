#pragma once
#include <QString>

// The string table: every text the user sees, keyed by its id.
// The entries live in strings_<subsystem>.inc files beside Strings.cpp.

// True and the text when the id has a string.
bool FindString(int id, QString* text = nullptr);
// The text of the id, or an empty text when there is none.
QString LoadString(int id);
// The text of the id, or the id in decimal when there is none.
QString StringOrId(int id);
// Replaces every "%1" with insert1 and then every "%2" with insert2; a null
// QString() means "no insert" and leaves the marker alone.
QString ReplaceInserts(QString text, const QString& insert1 = QString(), const QString& insert2 = QString());
// StringOrId + ReplaceInserts.
QString FormatString(int id, const QString& insert1 = QString(), const QString& insert2 = QString());

// Every id in the table, in ascending order (for tests).
QList<int> AllStringIds();
