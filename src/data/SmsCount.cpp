/*
 * Measures a text in GSM-7 septets or UTF-16 units, splits it into message parts and cuts it to a
 * limit. Of reads the text once through CharAt and keeps both tallies, because a single character
 * outside the alphabet, perhaps the last, decides for UCS-2. CountParts then fills parts from the
 * chosen sizes, and the room and limit methods work from that stored result. Cut makes its own
 * walk, testing each start of the text.
 */
#include "data/SmsCount.h"

#include <QList>
#include <algorithm>

namespace {
const char16_t kGsmBasic[] = u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
                             u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
const char16_t kGsmExtension[] = u"\f^{}\\[~]|€";

bool In(const char16_t* set, char32_t ch) {
    if (ch > 0xFFFF)
        return false;
    // The closing zero ends the walk, so a null character in a text matches neither table and
    // makes it UCS-2.
    for (const char16_t* p = set; *p; ++p) {
        if (*p == ch)
            return true;
    }
    return false;
}

// One character of a text at i: CR LF and a surrogate pair are one character of two units.
struct Char {
    char32_t code;
    int raw; // QChars it takes in the text
    int utf16; // UTF-16 units it takes as UCS-2
};

Char CharAt(const QString& text, qsizetype i) {
    const QChar c = text[i];
    const bool more = i + 1 < text.size();
    if (c == u'\r' && more && text[i + 1] == u'\n')
        return {U'\n', 2, 1};
    if (c.isHighSurrogate() && more && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2, 2};
    return {char32_t(c.unicode()), 1, 1};
}

// Parts of a sequence of character sizes: one message up to single, else
// parts of per units each, no character split between two parts.
void CountParts(const QList<int>& sizes, int total, int single, int per, int& parts, int& last) {
    if (total <= single) {
        parts = 1;
        last = total;
        return;
    }
    parts = 1;
    int used = 0;
    for (int size : sizes) {
        // A character that doesn't fit moves whole to the next part: at 151 of 152 septets, a euro
        // sign starts the next part and one septet stays unused. 161 plain letters give two parts,
        // the last with 9.
        if (used + size > per) {
            ++parts;
            used = 0;
        }
        used += size;
    }
    last = used;
}

void AddCulprit(QStringList& culprits, const QString& ch) {
    if (culprits.size() < CSmsCount::kMaxCulprits && !culprits.contains(ch))
        culprits.append(ch);
}

int LimitFor(CSmsCount::Encoding encoding, bool longMessages, int serviceMaximum) {
    if (longMessages)
        return serviceMaximum;
    return encoding == CSmsCount::GSM7 ? CSmsCount::kGsmSingle : CSmsCount::kUcsSingle;
}
} // namespace

int CSmsCount::GsmSeptets(char32_t ch) {
    if (In(kGsmBasic, ch))
        return 1;
    if (In(kGsmExtension, ch))
        return 2;
    return 0;
}

CSmsCount CSmsCount::Of(const QString& text) {
    QList<int> septets;
    QList<int> utf16;
    QStringList extension;
    QStringList outside;
    int gsmTotal = 0;
    int ucsTotal = 0;
    int characters = 0;
    for (qsizetype i = 0; i < text.size();) {
        const Char ch = CharAt(text, i);
        const int size = GsmSeptets(ch.code);
        if (size != 1)
            AddCulprit(size == 0 ? outside : extension, text.mid(i, ch.raw));
        septets.append(size);
        utf16.append(ch.utf16);
        gsmTotal += size;
        ucsTotal += ch.utf16;
        ++characters;
        i += ch.raw;
    }

    CSmsCount count;
    count.characters = characters;
    if (outside.isEmpty()) {
        count.encoding = GSM7;
        count.units = gsmTotal;
        CountParts(septets, gsmTotal, kGsmSingle, kGsmPart, count.parts, count.lastPartUnits);
        count.culprits = extension;
    } else {
        count.encoding = UCS2;
        count.units = ucsTotal;
        CountParts(utf16, ucsTotal, kUcsSingle, kUcsPart, count.parts, count.lastPartUnits);
        count.culprits = outside;
    }
    return count;
}

// 150 septets leave 10 of 160; 161 plain letters are two parts with 9 in the last, leaving 143 of
// 152.
int CSmsCount::RoomInPart() const { return parts == 1 ? SingleSize() - units : PartSize() - lastPartUnits; }

int CSmsCount::Limit(bool longMessages, int serviceMaximum) const {
    return LimitFor(encoding, longMessages, serviceMaximum);
}

int CSmsCount::Remaining(bool longMessages, int serviceMaximum) const {
    // For those 161 septets and a service maximum of 200, the limit leaves 39 where the part has
    // 143, so 39 wins; a text already past its limit gives 0.
    return std::max(0, std::min(RoomInPart(), Limit(longMessages, serviceMaximum) - units));
}

QString CSmsCount::Cut(const QString& text, bool longMessages, int serviceMaximum) {
    // The encoding of a start of the text is its own: cutting off the only
    // character outside the alphabet makes the rest GSM-7 again.
    const int gsmLimit = LimitFor(GSM7, longMessages, serviceMaximum);
    const int ucsLimit = LimitFor(UCS2, longMessages, serviceMaximum);
    int septets = 0;
    int utf16 = 0;
    bool outside = false;
    qsizetype best = 0;
    for (qsizetype i = 0; i < text.size();) {
        const Char ch = CharAt(text, i);
        const int size = GsmSeptets(ch.code);
        outside = outside || size == 0;
        septets += size;
        utf16 += ch.utf16;
        i += ch.raw;
        // The walk goes on after a start that doesn't fit, since a later one may: with a maximum
        // of 200, 101 euro signs take 202 septets, but one more character outside the alphabet, of
        // one unit, makes it 102 UTF-16 units, which fit.
        if (outside ? utf16 <= ucsLimit : septets <= gsmLimit)
            best = i;
    }
    return text.left(best);
}
