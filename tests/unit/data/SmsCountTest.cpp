/*
 * Checks how a text is measured for sending as SMS. CSmsCount::Of picks the encoding and counts
 * units, characters and parts, and its result then tells how much room is left and whether the
 * text fits. Cut shortens a text to the same limits, and the culprits are the characters that make
 * it dearer. Many rows sit on an edge, where one more character starts a new part or switches the
 * encoding. The last test goes through the GSM alphabet character by character.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/SmsCount.h"

namespace {

// Here n counts copies of s, not units: 80 copies of the euro make 160 septets.
QString Repeat(const QString& s, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// These four cost differently. The letter a takes one septet, and the euro two septets in GSM-7
// but one unit in UCS-2. The Cyrillic letter forces UCS-2, and so does the emoji, which also takes
// two units.
const QString kA = QStringLiteral("a");
const QString kCyr = QString::fromUtf8("д");
const QString kEmoji = QString::fromUtf8("😀");
const QString kEuro = QString::fromUtf8("€");

// Room is what is free in the last part: 161 septets need two parts of 152, and 304 - 161 leaves
// 143. A pair that would straddle an edge moves whole to the next part and wastes a unit. So 151
// letters, a bracket and 151 letters are 304 units but need three parts: 151, then 2 + 150, then
// 1, with room for 151.
TEST(SmsCount, EncodingUnitsPartsAndRoomTable) {
    const auto G = CSmsCount::GSM7;
    const auto U = CSmsCount::UCS2;
    const struct {
        const char* what;
        QString text;
        CSmsCount::Encoding encoding;
        // Septets for GSM7, 16-bit units for UCS2.
        int units;
        // A CR LF pair and an emoji are one character each, whatever they cost in units.
        int characters;
        int parts;
        int room; // left in the message or part being written
    } cases[] = {
        {"empty", QString(), G, 0, 0, 1, 160},
        {"plain ASCII", QStringLiteral("Hello, world!"), G, 13, 13, 1, 147},
        {"CR LF is one break", QStringLiteral("ab\r\ncd"), G, 5, 5, 1, 155},
        {"euro counts twice", kEuro, G, 2, 1, 1, 158},
        {"bracket counts twice", QStringLiteral("[x]"), G, 5, 3, 1, 155},
        {"form feed counts twice", QStringLiteral("\f"), G, 2, 1, 1, 158},
        {"every extension character", QString::fromUtf8("^{}\\[~]|€"), G, 18, 9, 1, 142},
        {"GSM letters beyond ASCII", QString::fromUtf8("éßÄΩ£"), G, 5, 5, 1, 155},
        // Plain text at every edge: 160 in one message, then parts of 152.
        {"159 septets", Repeat(kA, 159), G, 159, 159, 1, 1},
        {"160 septets", Repeat(kA, 160), G, 160, 160, 1, 0},
        {"161 septets", Repeat(kA, 161), G, 161, 161, 2, 143},
        {"304 septets", Repeat(kA, 304), G, 304, 304, 2, 0},
        {"305 septets", Repeat(kA, 305), G, 305, 305, 3, 151},
        {"456 septets", Repeat(kA, 456), G, 456, 456, 3, 0},
        {"457 septets", Repeat(kA, 457), G, 457, 457, 4, 151},
        // Extension characters: 80 euros fill one message, 81 need two.
        {"80 euros", Repeat(kEuro, 80), G, 160, 80, 1, 0},
        {"81 euros", Repeat(kEuro, 81), G, 162, 81, 2, 142},
        {"158 and a euro", Repeat(kA, 158) + kEuro, G, 160, 159, 1, 0},
        {"159 and a euro", Repeat(kA, 159) + kEuro, G, 161, 160, 2, 143},
        {"escape pair fills a part", Repeat(kA, 150) + kEuro + Repeat(kA, 10), G, 162, 161, 2, 142},
        // The pair does not fit the last septet of a part: it starts the next one.
        {"escape pair at a part edge", Repeat(kA, 151) + kEuro + Repeat(kA, 10), G, 163, 162, 2, 140},
        {"escape pair never split", Repeat(kA, 151) + u'[' + Repeat(kA, 151), G, 304, 303, 3, 151},
        // Outside the alphabet: 70 in one message, then parts of 66.
        {"backtick is outside the alphabet", QStringLiteral("`"), U, 1, 1, 1, 69},
        {"70 Cyrillic", Repeat(kCyr, 70), U, 70, 70, 1, 0},
        {"71 Cyrillic", Repeat(kCyr, 71), U, 71, 71, 2, 61},
        {"132 Cyrillic", Repeat(kCyr, 132), U, 132, 132, 2, 0},
        {"133 Cyrillic", Repeat(kCyr, 133), U, 133, 133, 3, 65},
        {"euro in Unicode counts once", Repeat(kCyr, 69) + kEuro, U, 70, 70, 1, 0},
        {"emoji are two units, one character", Repeat(kEmoji, 35), U, 70, 35, 1, 0},
        {"36 emoji", Repeat(kEmoji, 36), U, 72, 36, 2, 60},
        {"surrogate pair at a part edge", Repeat(kCyr, 65) + kEmoji + Repeat(kCyr, 5), U, 72, 71, 2, 59},
        {"surrogate pair never split", Repeat(kCyr, 65) + kEmoji + Repeat(kCyr, 65), U, 132, 131, 3, 65},
        // Mixed: one character outside the alphabet makes the whole text Unicode.
        {"one Cyrillic letter in ASCII", Repeat(kA, 69) + kCyr, U, 70, 70, 1, 0},
        {"and one more", Repeat(kA, 70) + kCyr, U, 71, 71, 2, 61},
        {"emoji among plain letters", QStringLiteral("ok ") + kEmoji + QStringLiteral("\r\n[x]"), U, 9, 8, 1, 61},
    };
    for (const auto& c : cases) {
        const CSmsCount count = CSmsCount::Of(c.text);
        EXPECT_EQ(count.encoding, c.encoding) << c.what;
        EXPECT_EQ(count.units, c.units) << c.what;
        EXPECT_EQ(count.characters, c.characters) << c.what;
        EXPECT_EQ(count.parts, c.parts) << c.what;
        EXPECT_EQ(count.RoomInPart(), c.room) << c.what;
    }
}

// Without long messages the limit is one message, 160 or 70 by encoding. With them it is the
// service's maximum, in units of either encoding, so 71 Cyrillic letters still have the limit 459.
TEST(SmsCount, LimitAndCharactersLeftFollowTheLongMessagesOption) {
    const struct {
        const char* what;
        QString text;
        bool longMessages;
        int maximum;
        int limit;
        // The smaller of the room in the part and the distance to the maximum. At 457 septets the
        // fourth part has room for 151, but 459 - 457 leaves only 2.
        int remaining;
        bool fits;
    } cases[] = {
        {"one plain message", Repeat(kA, 160), false, 0, 160, 0, true},
        {"one septet over", Repeat(kA, 161), false, 0, 160, 0, false},
        {"81 euros in one message", Repeat(kEuro, 81), false, 0, 160, 0, false},
        {"one Unicode message", Repeat(kCyr, 70), false, 0, 70, 0, true},
        {"one unit over", Repeat(kCyr, 71), false, 0, 70, 0, false},
        // Long messages: the room in the part, never past the service's maximum.
        {"second part", Repeat(kA, 161), true, 459, 459, 143, true},
        {"third part", Repeat(kA, 305), true, 459, 459, 151, true},
        {"short last part", Repeat(kA, 457), true, 459, 459, 2, true},
        {"at the maximum", Repeat(kA, 459), true, 459, 459, 0, true},
        {"over the maximum", Repeat(kA, 460), true, 459, 459, 0, false},
        {"a maximum under one message", Repeat(kA, 60), true, 100, 100, 40, true},
        {"Unicode second part", Repeat(kCyr, 71), true, 459, 459, 61, true},
        {"no maximum from the service", kA, true, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const CSmsCount count = CSmsCount::Of(c.text);
        EXPECT_EQ(count.Limit(c.longMessages, c.maximum), c.limit) << c.what;
        EXPECT_EQ(count.Fits(c.longMessages, c.maximum), c.fits) << c.what;
        // Remaining is compared only for texts that fit; the 0 in the other rows is not checked.
        if (c.fits) {
            EXPECT_EQ(count.Remaining(c.longMessages, c.maximum), c.remaining) << c.what;
        }
    }
}

// What is kept is measured by itself, so its encoding can differ from that of the full text. Line
// breaks, escape pairs and emoji stay whole or go whole. In the second row 158 letters, one unit
// for CR LF and the y make 160, so only the z is lost.
TEST(SmsCount, CutKeepsTheLongestStartThatFits) {
    const struct {
        const char* what;
        QString text;
        bool longMessages;
        int maximum;
        QString kept;
    } cases[] = {
        {"fits already", QStringLiteral("hello"), false, 0, QStringLiteral("hello")},
        {"a line break counts once", Repeat(kA, 158) + "\r\nyz", false, 0, Repeat(kA, 158) + "\r\ny"},
        {"never between CR and LF", Repeat(kA, 160) + "\r\n", false, 0, Repeat(kA, 160)},
        {"a euro that does not fit", Repeat(kA, 159) + kEuro, false, 0, Repeat(kA, 159)},
        {"Unicode up to 70", Repeat(kA, 69) + kCyr + "abc", false, 0, Repeat(kA, 69) + kCyr},
        // Without its only Cyrillic letter the text is GSM-7 again, with room for 160.
        {"back to GSM-7", Repeat(kA, 100) + kCyr, false, 0, Repeat(kA, 100)},
        {"never half an emoji", Repeat(kCyr, 69) + kEmoji, false, 0, Repeat(kCyr, 69)},
        {"the service's maximum", QStringLiteral("hello world!"), true, 10, QStringLiteral("hello worl")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSmsCount::Cut(c.text, c.longMessages, c.maximum), c.kept) << c.what;
}

// Culprits come in order of first appearance, without repeats, and stop at five: seven different
// Cyrillic letters name only the first five. In GSM-7 they are the characters that cost two
// septets, in UCS-2 those outside the alphabet.
TEST(SmsCount, CulpritsAreTheFirstFewDistinctCharacters) {
    const struct {
        QString text;
        // Strings rather than single QChars, because an emoji takes two of them.
        QStringList culprits;
    } cases[] = {
        {QStringLiteral("plain"), {}},
        {QStringLiteral("a[b]c[") + kEuro, {QStringLiteral("["), QStringLiteral("]"), kEuro}},
        // In Unicode the extension characters cost nothing extra: only the outsiders are named.
        {QString::fromUtf8("[жд") + kEmoji + QString::fromUtf8("ж"),
         {QString::fromUtf8("ж"), QString::fromUtf8("д"), kEmoji}},
        {QString::fromUtf8("абвгдеё"),
         {QString::fromUtf8("а"), QString::fromUtf8("б"), QString::fromUtf8("в"), QString::fromUtf8("г"),
          QString::fromUtf8("д")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSmsCount::Of(c.text).culprits, c.culprits) << c.text.toStdString();
}

// The GSM 7-bit default alphabet and its extension table, written out row by
// row as the standard's code table gives them (0x1B, the escape, is no character).
TEST(SmsCount, EveryCharacterOfTheAlphabetAndItsExtensionTable) {
    const QString basic = QString::fromUtf8("@£$¥èéùìòÇ\nØø\rÅå"
                                            "Δ_ΦΓΛΩΠΨΣΘΞÆæßÉ"
                                            " !\"#¤%&'()*+,-./"
                                            "0123456789:;<=>?"
                                            "¡ABCDEFGHIJKLMNO"
                                            "PQRSTUVWXYZÄÖÑÜ§"
                                            "¿abcdefghijklmno"
                                            "pqrstuvwxyzäöñüà");
    // Eight rows of 16 make 128, less the escape. The check also catches a character lost or
    // doubled in the literal before the loop relies on it.
    ASSERT_EQ(basic.size(), 127);
    const QString extension = QString::fromUtf8("\f^{}\\[~]|€");
    for (const QChar ch : basic) {
        // The added x costs one septet, so a total of 2 below means that the character itself
        // costs one. This includes CR and LF when they stand alone.
        const CSmsCount count = CSmsCount::Of(QString(ch) + "x");
        EXPECT_EQ(count.encoding, CSmsCount::GSM7) << "U+" << std::hex << int(ch.unicode());
        EXPECT_EQ(count.units, 2) << "U+" << std::hex << int(ch.unicode());
        EXPECT_TRUE(count.culprits.isEmpty()) << "U+" << std::hex << int(ch.unicode());
    }
    for (const QChar ch : extension) {
        const CSmsCount count = CSmsCount::Of(QString(ch) + "x");
        EXPECT_EQ(count.encoding, CSmsCount::GSM7) << "U+" << std::hex << int(ch.unicode());
        // Two septets for the escaped character and one for the x.
        EXPECT_EQ(count.units, 3) << "U+" << std::hex << int(ch.unicode());
        EXPECT_EQ(count.culprits, QStringList{QString(ch)}) << "U+" << std::hex << int(ch.unicode());
    }
    // A Windows path stays in the alphabet, each backslash two septets.
    const CSmsCount path = CSmsCount::Of(QStringLiteral("C:\\Users\\Ann"));
    EXPECT_EQ(path.encoding, CSmsCount::GSM7);
    // Twelve characters, two of them backslashes, give 12 + 2 = 14. The backslash is still named
    // only once as a culprit.
    EXPECT_EQ(path.units, 14);
    EXPECT_EQ(path.culprits, QStringList{QStringLiteral("\\")});
}

} // namespace
