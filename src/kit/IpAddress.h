#pragma once
#include <QString>

#include <cstdint>

// Address literals as the kit reads them. The text is first simplified (blanks at either end
// dropped, inner runs made one space).

// An IPv4 literal in any of the classic forms: a.b.c.d, a.b.c, a.b or a, each part decimal,
// octal (leading 0) or hexadecimal (leading 0x). *address in host order.
bool ParseIPv4Literal(const QString& text, uint32_t* address);
// An IPv6 literal, with or without a zone ("%eth0", which is not part of the bytes).
bool ParseIPv6Literal(const QString& text, uint8_t bytes[16]);
// Either of the above.
bool IsIpLiteral(const QString& text);
// Dotted-decimal text of an address in host order.
QString IPv4Text(uint32_t address);
