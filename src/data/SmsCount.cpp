#include "data/SmsCount.h"

#include <QList>

namespace {
const char16_t kGsmBasic[] = u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
                             u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
const char16_t kGsmExtension[] = u"\f^{}\\[~]|€";

bool In(const char16_t* set, char32_t ch) {
    if (ch > 0xFFFF)
        return false;
    for (const char16_t* p = set; *p; ++p) {
        if (*p == ch)
            return true;
    }
    return false;
}

// Parts of a sequence of character sizes: one message up to single, else
// parts of per units each, no character split between two parts.
int Parts(const QList<int>& sizes, int total, int single, int per) {
    if (total <= single)
        return 1;
    int parts = 1;
    int used = 0;
    for (int size : sizes) {
        if (used + size > per) {
            ++parts;
            used = 0;
        }
        used += size;
    }
    return parts;
}

void AddCulprit(QStringList& culprits, const QString& ch) {
    if (culprits.size() < CSmsCount::kMaxCulprits && !culprits.contains(ch))
        culprits.append(ch);
}
} // namespace

int CSmsCount::GsmSeptets(char32_t ch) {
    if (In(kGsmBasic, ch))
        return 1;
    if (In(kGsmExtension, ch))
        return 2;
    return 0;
}

CSmsCount CSmsCount::Of(const QString& raw) {
    QString text = raw;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    CSmsCount gsm;
    QList<int> septets;
    QStringList extension;
    QStringList outside;
    QList<int> ucsUnits;
    int ucsTotal = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t ch = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(text[i].unicode());
        const QString chText = text.mid(i, pair ? 2 : 1);
        const int size = GsmSeptets(ch);
        if (size == 0)
            AddCulprit(outside, chText);
        else if (size == 2)
            AddCulprit(extension, chText);
        septets.append(size);
        gsm.units += size;
        ucsUnits.append(pair ? 2 : 1);
        ucsTotal += pair ? 2 : 1;
        i += pair ? 2 : 1;
    }

    if (outside.isEmpty()) {
        gsm.encoding = GSM7;
        gsm.parts = Parts(septets, gsm.units, kGsmSingle, kGsmPart);
        gsm.culprits = extension;
        return gsm;
    }
    CSmsCount ucs;
    ucs.encoding = UCS2;
    ucs.units = ucsTotal;
    ucs.parts = Parts(ucsUnits, ucsTotal, kUcsSingle, kUcsPart);
    ucs.culprits = outside;
    return ucs;
}
