#include "data/MobileNumber.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {
constexpr int kMaxNumberLength = 21;
}

QString NormaliseNumber(const QString& text) {
    // One pass over the text without its blanks, one allocation for the result.
    QVarLengthArray<char16_t, 64> chars;
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            chars.append(c.unicode());
    }
    qsizetype from = 0;
    const qsizetype size = chars.size();
    if (size > 0 && chars[0] == u'+')
        from = 1;
    for (qsizetype i = from; i < size; ++i) {
        if (chars[i] == u'+')
            return QString();
    }
    // Must come before the national test, so that what follows 0011 is tested in its turn.
    if (size - from >= 4 && chars[from] == u'0' && chars[from + 1] == u'0' && chars[from + 2] == u'1' &&
        chars[from + 3] == u'1')
        from += 4;
    // "0412 345 678" has 10 characters without blanks, loses the 0 and gains 61, which makes the
    // 11 of "61412345678". A start of 00 is not national and stays.
    const bool national = size - from >= 1 && chars[from] == u'0' && (size - from < 2 || chars[from + 1] != u'0');
    if (national)
        ++from;
    const qsizetype length = (national ? 2 : 0) + size - from;
    if (length > kMaxNumberLength || length == 0)
        return QString();
    // length counts prefix and rest exactly, so the writes below fill every uninitialised
    // character.
    QString n(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(n.data());
    if (national) {
        *out++ = u'6';
        *out++ = u'1';
    }
    std::copy(chars.begin() + from, chars.end(), out);
    return n;
}

bool IsValidNumber(const QString& text) { return !NormaliseNumber(text).isEmpty(); }

bool SameNumber(const QString& a, const QString& b) {
    const QString na = NormaliseNumber(a);
    const QString nb = NormaliseNumber(b);
    // Without this, two different invalid texts would both be empty here and count as equal.
    if (na.isEmpty() && nb.isEmpty())
        return a == b;
    return na == nb;
}
