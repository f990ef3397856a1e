/*
 * Compares CDataCipher with published MD5 and RC4 vectors, with fixed reference bytes and with its
 * own round trips. The key is made from a passphrase and a purpose text, and each call begins at
 * the first keystream byte, so the same operation enciphers and deciphers. Names and
 * length-prefixed records build on this rule. A change to the key text, the byte order or the
 * starting point would make data already written unreadable, and the fixed bytes here would no
 * longer match.
 */
#include <QBuffer>
#include <gtest/gtest.h>

#include "core/DataCipher.h"

namespace {
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// RC4 combines data and keystream by XOR, so enciphering zero bytes yields the keystream itself.
// For offset 240 and count 16, it enciphers 256 zeros and returns bytes 240 to 255.
QByteArray Keystream(const QByteArray& key, int offset, int count) {
    QByteArray bytes(offset + count, '\0');
    CDataCipher::Rc4(reinterpret_cast<const unsigned char*>(key.constData()), int(key.size()), bytes.data(),
                     bytes.size());
    return bytes.mid(offset);
}

// The fixed results below hold for this passphrase only; changing it means working them out again.
const QString kPass = QStringLiteral("2A6C1E93-D0B4-4c71-9E3A-51F7C8D06B2E");
} // namespace

TEST(DataCipher, Md5MatchesRfc1321Vectors) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        bool ok = false;
        // The length comes from the terminating zero, so a vector that contains a zero byte would
        // need another constructor.
        EXPECT_EQ(CDataCipher::Md5(QByteArray(c.input), &ok).toHex(), QByteArray(c.digest)) << c.input;
        EXPECT_TRUE(ok);
    }
}

TEST(DataCipher, Rc4MatchesRfc6229FortyBitVectors) {
    // Key 0x0102030405 and 0x833222772a, keystream at offsets 0, 16 and 240.
    const QByteArray k1 = Hex("0102030405");
    EXPECT_EQ(Keystream(k1, 0, 16).toHex(), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(Keystream(k1, 16, 16).toHex(), "6982944f18fc82d589c403a47a0d0919");
    // RC4's first index is raised before use, so byte 255, the last of this block, is the first
    // for which it wraps to 0.
    EXPECT_EQ(Keystream(k1, 240, 16).toHex(), "28cb1132c96ce286421dcaadb8b69eae");
    // Sixteen full turns of the 256-entry state come before this block.
    EXPECT_EQ(Keystream(k1, 4096, 16).toHex(), "ff25b58995996707e51fbdf08b34d875");
    const QByteArray k2 = Hex("833222772a");
    EXPECT_EQ(Keystream(k2, 0, 16).toHex(), "80ad97bdc973df8a2e879e92a497efda");
    EXPECT_EQ(Keystream(k2, 16, 16).toHex(), "20f060c2f2e5126501d3d4fea10d5fc0");
}

TEST(DataCipher, KeyIsFirstFiveBytesOfMd5OfPassphraseAndPurpose) {
    // Reference bytes from an independent RC4-40/MD5 implementation.
    CDataCipher cipher(QStringLiteral("skin-Norvane - Default"), kPass);
    ASSERT_TRUE(cipher.ok());
    // The purpose follows the passphrase after a hyphen, and the whole is hashed as UTF-8.
    EXPECT_EQ(cipher.keyText(), (kPass + QStringLiteral("-skin-Norvane - Default")).toUtf8());
    // With zeros as input, the expected bytes are the first 16 of the keystream.
    QByteArray zeros(16, '\0');
    ASSERT_TRUE(cipher.EncipherText(zeros));
    EXPECT_EQ(zeros.toHex(), "e0e39efbee9c4c3351de7f7fcf7215f7");
}

TEST(DataCipher, EveryCallStartsAFreshKeystream) {
    CDataCipher cipher(QStringLiteral("msg-store-0412345678"), kPass);
    const QByteArray a = "first plain text";
    const QByteArray b = "second one, longer";
    QByteArray ea = a, eb = b;
    ASSERT_TRUE(cipher.EncipherText(ea));
    // Had the second call gone on from byte 16 of the keystream, the XOR comparison below would
    // fail. It covers the 16 bytes of the shorter text.
    ASSERT_TRUE(cipher.EncipherText(eb));
    EXPECT_NE(ea, a);
    // Same keystream for both: XOR of the results equals XOR of the plain texts.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(char(ea[i] ^ eb[i]), char(a[i] ^ b[i])) << i;
    // Enciphering again gives the plain bytes back.
    ASSERT_TRUE(cipher.EncipherText(ea));
    EXPECT_EQ(ea, a);
    // A new object for the same purpose reads it.
    CDataCipher other(QStringLiteral("msg-store-0412345678"), kPass);
    ASSERT_TRUE(other.DecipherText(eb, eb.size()));
    EXPECT_EQ(eb, b);
}

TEST(DataCipher, EmptyTextIsLeftAloneAndDecipherTruncates) {
    CDataCipher cipher(QStringLiteral("x"), kPass);
    QByteArray empty;
    EXPECT_TRUE(cipher.EncipherText(empty));
    EXPECT_TRUE(empty.isEmpty());
    QByteArray text = "abcdef";
    QByteArray enciphered = text;
    cipher.EncipherText(enciphered);
    // The buffer now has 10 bytes. Deciphering with length 6 has to restore the first six and cut
    // off the other four.
    enciphered += "junk";
    ASSERT_TRUE(cipher.DecipherText(enciphered, 6));
    EXPECT_EQ(enciphered, text);
}

TEST(DataCipher, PurposesDifferingInTypingGiveUnrelatedKeys) {
    CDataCipher a(QStringLiteral("recipients-0412345678"), kPass);
    // The purpose is used exactly as typed, blanks included, so a caller must spell a number the
    // same way each time to reach the same key.
    CDataCipher b(QStringLiteral("recipients-0412 345 678"), kPass);
    QByteArray x(16, '\0'), y(16, '\0');
    a.EncipherText(x);
    b.EncipherText(y);
    EXPECT_NE(x, y);
}

TEST(DataCipher, ScrambledNameRendersBytesWithoutLeadingZeros) {
    // "Mobile" enciphers to 0f af dd 2e 5b 1d under "credentials-Mobile".
    CDataCipher cipher(QStringLiteral("credentials-Mobile"), kPass);
    // Each byte becomes hexadecimal without a leading zero: 0f gives "f" and af gives "af", so the
    // six bytes give 11 digits.
    EXPECT_EQ(cipher.ScrambledName(QStringLiteral("Mobile")), QStringLiteral("fafdd2e5b1d"));
    // The digits can't be split back into bytes with certainty, so a stored name is found by
    // scrambling the plain one again, which needs a repeatable result.
    EXPECT_EQ(cipher.ScrambledName(QStringLiteral("Mobile")), cipher.ScrambledName(QStringLiteral("Mobile")));
    const QString names[] = {QStringLiteral("Recipients-0412345678"), QStringLiteral("count"), QStringLiteral("p")};
    for (const QString& name : names) {
        const QString s = cipher.ScrambledName(name);
        // One or two digits for each byte put the length between one and two times that of these
        // ASCII names.
        EXPECT_GE(s.size(), name.size());
        EXPECT_LE(s.size(), 2 * name.size());
        for (QChar c : s)
            EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
    }
}

TEST(DataCipher, RecordsRoundTripAndRejectBadLengths) {
    CDataCipher cipher(QStringLiteral("msg-store-1"), kPass);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(cipher.WriteRecord(buffer, "hello"));
    ASSERT_TRUE(cipher.WriteRecord(buffer, QByteArray()));
    // Each record is a 4-byte length followed by its text, so an empty record still takes 4 bytes.
    EXPECT_EQ(buffer.size(), 4 + 5 + 4);
    // Both parts start at the beginning of the keystream.
    QByteArray prefix = buffer.data().left(4);
    cipher.Decipher(prefix.data(), 4);
    // The length is stored with its low byte first.
    EXPECT_EQ(prefix, QByteArray("\x05\0\0\0", 4));

    buffer.seek(0);
    QByteArray text;
    EXPECT_EQ(cipher.ReadRecord(buffer, text), 5);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(cipher.ReadRecord(buffer, text), 0); // the empty record
    // Zero is also the result for a rejected record; here the position shows that the empty one
    // was read in full.
    EXPECT_EQ(buffer.pos(), buffer.size());

    // Only five bytes follow the length, so 6 is one too many; the other two are negative, the
    // last being the smallest 32-bit value.
    const qint32 lengths[] = {6, -1, qint32(0x80000000)};
    for (qint32 n : lengths) {
        QBuffer bad;
        bad.open(QIODevice::ReadWrite);
        char raw[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
        cipher.Encipher(raw, 4);
        bad.write(raw, 4);
        bad.write("abcde");
        bad.seek(0);
        EXPECT_EQ(cipher.ReadRecord(bad, text), 0) << n;
        // The length alone has been consumed: a bad value must be refused before any text is read.
        EXPECT_EQ(bad.pos(), 4) << n;
    }
    QBuffer shortFile;
    // Two bytes are too few even for the length.
    shortFile.setData("ab");
    shortFile.open(QIODevice::ReadOnly);
    EXPECT_EQ(cipher.ReadRecord(shortFile, text), 0);
}

// The object keeps the start of its keystream and grows it; every length, in
// any order, must still give the plain RC4 keystream from its first byte.
TEST(DataCipher, KeptKeystreamEqualsFreshRc4ForEveryLength) {
    // One object serves all the lengths. A new one for each pass would never use or extend a kept
    // keystream.
    CDataCipher cipher(QStringLiteral("msg-store-0412345678"), kPass);
    ASSERT_TRUE(cipher.ok());
    // The key is worked out again from keyText(), so the expected bytes come from the static
    // functions and not from the object's kept keystream.
    const QByteArray key = CDataCipher::Md5(cipher.keyText()).left(5);
    // The lengths lie on both sides of 256 and 65536 and go up and down, so a kept start is both
    // extended and reused, as with 3 after 200000.
    for (int length : {4, 1, 300, 255, 256, 257, 5000, 65536, 65537, 200000, 3, 70000, 600}) {
        QByteArray bytes(length, '\0');
        ASSERT_TRUE(cipher.Encipher(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, Keystream(key, 0, length)) << length;
    }
}
