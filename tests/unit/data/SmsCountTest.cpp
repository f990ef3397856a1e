#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/SmsCount.h"

namespace {

QString Repeat(const QString& s, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const QString kA = QStringLiteral("a");
const QString kCyr = QString::fromUtf8("д");
const QString kEmoji = QString::fromUtf8("😀");
const QString kEuro = QString::fromUtf8("€");

TEST(SmsCount, EncodingUnitsAndPartsTable) {
    const struct {
        const char* what;
        QString text;
        CSmsCount::Encoding encoding;
        int units;
        int parts;
    } cases[] = {
        {"empty", QString(), CSmsCount::GSM7, 0, 1},
        {"plain ASCII", QStringLiteral("Hello, world!"), CSmsCount::GSM7, 13, 1},
        {"CR LF is one break", QStringLiteral("ab\r\ncd"), CSmsCount::GSM7, 5, 1},
        {"euro counts twice", kEuro, CSmsCount::GSM7, 2, 1},
        {"bracket counts twice", QStringLiteral("[x]"), CSmsCount::GSM7, 5, 1},
        {"GSM letters beyond ASCII", QString::fromUtf8("éßÄΩ£"), CSmsCount::GSM7, 5, 1},
        {"160 septets", Repeat(kA, 160), CSmsCount::GSM7, 160, 1},
        {"161 septets", Repeat(kA, 161), CSmsCount::GSM7, 161, 2},
        {"159 and a euro", Repeat(kA, 159) + kEuro, CSmsCount::GSM7, 161, 2},
        {"306 septets", Repeat(kA, 306), CSmsCount::GSM7, 306, 2},
        {"307 septets", Repeat(kA, 307), CSmsCount::GSM7, 307, 3},
        {"escape pair never split", Repeat(kA, 152) + u'[' + Repeat(kA, 152), CSmsCount::GSM7, 306, 3},
        {"backtick is outside the alphabet", QStringLiteral("`"), CSmsCount::UCS2, 1, 1},
        {"70 Cyrillic", Repeat(kCyr, 70), CSmsCount::UCS2, 70, 1},
        {"71 Cyrillic", Repeat(kCyr, 71), CSmsCount::UCS2, 71, 2},
        {"80 Cyrillic", Repeat(kCyr, 80), CSmsCount::UCS2, 80, 2},
        {"134 Cyrillic", Repeat(kCyr, 134), CSmsCount::UCS2, 134, 2},
        {"135 Cyrillic", Repeat(kCyr, 135), CSmsCount::UCS2, 135, 3},
        {"euro in Unicode counts once", Repeat(kCyr, 69) + kEuro, CSmsCount::UCS2, 70, 1},
        {"emoji are two units", Repeat(kEmoji, 35), CSmsCount::UCS2, 70, 1},
        {"36 emoji", Repeat(kEmoji, 36), CSmsCount::UCS2, 72, 2},
        {"surrogate pair never split", Repeat(kCyr, 66) + kEmoji + Repeat(kCyr, 66), CSmsCount::UCS2, 134, 3},
        {"one Cyrillic letter in ASCII", Repeat(kA, 69) + kCyr, CSmsCount::UCS2, 70, 1},
        {"and one more", Repeat(kA, 70) + kCyr, CSmsCount::UCS2, 71, 2},
    };
    for (const auto& c : cases) {
        const CSmsCount count = CSmsCount::Of(c.text);
        EXPECT_EQ(count.encoding, c.encoding) << c.what;
        EXPECT_EQ(count.units, c.units) << c.what;
        EXPECT_EQ(count.parts, c.parts) << c.what;
    }
}

TEST(SmsCount, CulpritsAreTheFirstFewDistinctCharacters) {
    const struct {
        QString text;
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
    ASSERT_EQ(basic.size(), 127);
    const QString extension = QString::fromUtf8("\f^{}\\[~]|€");
    for (const QChar ch : basic) {
        const CSmsCount count = CSmsCount::Of(QString(ch) + "x");
        EXPECT_EQ(count.encoding, CSmsCount::GSM7) << "U+" << std::hex << int(ch.unicode());
        EXPECT_EQ(count.units, 2) << "U+" << std::hex << int(ch.unicode());
        EXPECT_TRUE(count.culprits.isEmpty()) << "U+" << std::hex << int(ch.unicode());
    }
    for (const QChar ch : extension) {
        const CSmsCount count = CSmsCount::Of(QString(ch) + "x");
        EXPECT_EQ(count.encoding, CSmsCount::GSM7) << "U+" << std::hex << int(ch.unicode());
        EXPECT_EQ(count.units, 3) << "U+" << std::hex << int(ch.unicode());
        EXPECT_EQ(count.culprits, QStringList{QString(ch)}) << "U+" << std::hex << int(ch.unicode());
    }
    // A Windows path stays in the alphabet, each backslash two septets.
    const CSmsCount path = CSmsCount::Of(QStringLiteral("C:\\Users\\Ann"));
    EXPECT_EQ(path.encoding, CSmsCount::GSM7);
    EXPECT_EQ(path.units, 14);
    EXPECT_EQ(path.culprits, QStringList{QStringLiteral("\\")});
}

} // namespace
