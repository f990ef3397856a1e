#pragma once
#include <QString>

// Mobile number rules. Every check and comparison of numbers goes through these.

// The international form without "+" (for example "61412345678"); empty when invalid.
QString NormaliseNumber(const QString& text);
// NormaliseNumber gives a non-empty text.
bool IsValidNumber(const QString& text);
// Equal normalised forms; two invalid numbers are the same only as identical texts.
bool SameNumber(const QString& a, const QString& b);
