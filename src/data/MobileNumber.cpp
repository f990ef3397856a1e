#include "data/MobileNumber.h"

namespace {
constexpr int kMaxNumberLength = 21;
}

QString NormaliseNumber(const QString& text) {
    QString n = text;
    n.remove(QLatin1Char(' '));
    if (n.startsWith(QLatin1Char('+')))
        n.remove(0, 1);
    if (n.contains(QLatin1Char('+')))
        return QString();
    if (n.startsWith(QLatin1String("0011")))
        n.remove(0, 4);
    if (n.startsWith(QLatin1Char('0')) && (n.size() < 2 || n[1] != QLatin1Char('0')))
        n.replace(0, 1, QStringLiteral("61"));
    if (n.size() > kMaxNumberLength)
        return QString();
    return n;
}

bool IsValidNumber(const QString& text) {
    return !NormaliseNumber(text).isEmpty();
}

bool SameNumber(const QString& a, const QString& b) {
    const QString na = NormaliseNumber(a);
    const QString nb = NormaliseNumber(b);
    if (na.isEmpty() && nb.isEmpty())
        return a == b;
    return na == nb;
}
