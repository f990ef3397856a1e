/*
 * Converts IP addresses between text and numbers without asking a resolver. Both parsers begin
 * with SimplifiedAscii, which turns down empty text and any character above 0x7f. IPv4 is read by
 * hand: ParsePart takes one number, and ParseIPv4Literal joins up to four of them by shifting.
 * IPv6 goes to inet_pton once its zone is cut off. The results are written only on success, so a
 * caller's variable keeps its old value after false.
 */
#include "kit/IpAddress.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {
// One part of an IPv4 literal at p (blanks and a plus sign may lead): its value and where it ends.
bool ParsePart(const char* p, const char* stop, uint64_t* value, const char** end) {
    while (p < stop && *p == ' ')
        ++p;
    if (p < stop && *p == '+')
        ++p;
    int base = 10;
    if (p < stop && *p == '0') {
        if (p + 1 < stop && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else {
            // The zero is left in place as the first digit, so a plain "0" still counts as a
            // number, while "0x" with nothing behind it fails below.
            base = 8;
        }
    }
    const char* first = p;
    uint64_t v = 0;
    for (; p < stop; ++p) {
        int digit;
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // In "08" the 8 stops the octal number after its zero; the caller then finds neither a dot
        // nor the end there and refuses the text.
        if (digit >= base)
            break;
        v = v * uint64_t(base) + uint64_t(digit);
        // Tested after each digit, so v is below 2^32 before the next multiplication and cannot
        // overflow 64 bits.
        if (v > 0xffffffffu)
            return false;
    }
    if (p == first)
        return false;
    *value = v;
    *end = p;
    return true;
}

QByteArray SimplifiedAscii(const QString& text, bool* ok) {
    const QString s = text.simplified();
    *ok = !s.isEmpty();
    for (QChar c : s)
        if (c.unicode() > 0x7f)
            *ok = false;
    return s.toLatin1();
}
} // namespace

bool ParseIPv4Literal(const QString& text, uint32_t* address) {
    bool ok = false;
    const QByteArray a = SimplifiedAscii(text, &ok);
    if (!ok)
        return false;
    const char* p = a.constData();
    const char* const stop = p + a.size();
    uint32_t result = 0;
    for (int dots = 0; dots < 4; ++dots) {
        uint64_t x = 0;
        const char* end = nullptr;
        if (!ParsePart(p, stop, &x, &end))
            return false;
        const bool last = end == stop || *end != '.' || dots == 3;
        // A part before a dot, or the fourth, is one byte; a last earlier one fills the rest.
        const int bits = (!last || dots == 3) ? 8 : dots == 2 ? 16 : dots == 1 ? 24 : 32;
        if (bits < 32 && (x >> bits) != 0)
            return false;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case. "10.1.2" gives
        // 0x0a, then 0x0a01, then with 16 bits for the last part 0x0a010002.
        result = bits == 32 ? uint32_t(x) : (result << bits) | uint32_t(x);
        if (last) {
            if (end != stop)
                return false;
            *address = result;
            return true;
        }
        p = end + 1;
    }
    return false;
}

bool ParseIPv6Literal(const QString& text, uint8_t bytes[16]) {
    bool ok = false;
    QByteArray a = SimplifiedAscii(text, &ok);
    if (!ok || !a.contains(':'))
        return false;
    const qsizetype zone = a.lastIndexOf('%');
    if (zone >= 0)
        a.truncate(zone);
    in6_addr addr;
    if (inet_pton(AF_INET6, a.constData(), &addr) != 1)
        return false;
    // The bytes stay in network order, unlike the IPv4 result.
    memcpy(bytes, addr.s6_addr, 16);
    return true;
}

bool IsIpLiteral(const QString& text) {
    uint32_t v4;
    uint8_t v6[16];
    return ParseIPv6Literal(text, v6) || ParseIPv4Literal(text, &v4);
}

QString IPv4Text(uint32_t address) {
    in_addr a;
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}
