/*
 * Enciphers byte buffers, texts and length-prefixed records by XORing them with an RC4 keystream.
 * Both constructors end in Derive, which prepares the key and its schedule; Encipher then takes
 * the keystream from a kept prefix or generates it from a copy of that schedule. As the XOR undoes
 * itself, deciphering is the same operation, but a piece must be deciphered from the byte where
 * its enciphering began. The record methods rely on this: prefix and body are two pieces, on
 * writing and on reading.
 */
#include "core/DataCipher.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

#include "core/Settings.h"

CDataCipher::CDataCipher(const QString& purpose) { Derive(CipherPassphrase(), purpose); }

CDataCipher::CDataCipher(const QString& purpose, const QString& passphrase) { Derive(passphrase, purpose); }

QByteArray CDataCipher::Md5(const QByteArray& bytes, bool* ok) {
    // Qt's own digest: no crypto library is set up before the first window.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    if (ok)
        *ok = digest.size() == 16;
    return digest;
}

namespace {
// Pieces up to this length are XORed with the kept start of the keystream.
constexpr qsizetype kKeptKeystream = 64 * 1024;
} // namespace

// s must have room for 256 bytes, and keyLength must be positive because it is used as a modulus.
void CDataCipher::Schedule(const unsigned char* key, int keyLength, unsigned char* s) {
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        // A short key is repeated: with 5 key bytes, step 7 uses key[2].
        j = (j + s[i] + key[i % keyLength]) & 0xFF;
        std::swap(s[i], s[j]);
    }
}

// Changes s as it goes, so a caller that needs the start of the keystream again passes a copy of
// the schedule.
void CDataCipher::Stream(unsigned char* s, char* bytes, qsizetype count) {
    unsigned x = 0, y = 0;
    for (qsizetype n = 0; n < count; ++n) {
        x = (x + 1) & 0xFF;
        y = (y + s[x]) & 0xFF;
        std::swap(s[x], s[y]);
        bytes[n] = static_cast<char>(static_cast<unsigned char>(bytes[n]) ^ s[(s[x] + s[y]) & 0xFF]);
    }
}

void CDataCipher::Rc4(const unsigned char* key, int keyLength, char* bytes, qsizetype count) {
    // An empty key leaves the bytes unchanged; Schedule would divide by zero.
    if (keyLength <= 0)
        return;
    unsigned char s[256];
    Schedule(key, keyLength, s);
    Stream(s, bytes, count);
}

void CDataCipher::Derive(const QString& passphrase, const QString& purpose) {
    m_keyText = passphrase.toUtf8() + '-' + purpose.toUtf8();
    m_ok = true;
    m_errorText.clear();
    const QByteArray digest = Md5(m_keyText);
    // Takes the first 5 of the 16 digest bytes.
    std::memcpy(m_key, digest.constData(), sizeof m_key);
    Schedule(m_key, int(sizeof m_key), m_schedule);
    // The kept keystream belongs to the previous key and must go whenever the key changes.
    m_keystream.clear();
}

bool CDataCipher::Encipher(char* bytes, qsizetype count) {
    if (!m_ok || count <= 0 || !bytes)
        return m_ok;
    unsigned char s[256];
    // Long pieces are streamed in place and leave the kept keystream as it is. The schedule is
    // copied because Stream would otherwise move it off the start.
    if (count > kKeptKeystream) {
        std::memcpy(s, m_schedule, sizeof s);
        Stream(s, bytes, count);
        return true;
    }
    if (count > m_keystream.size()) {
        // Grown in steps that at least double, so that rising lengths cost little.
        const qsizetype size = std::min(kKeptKeystream, std::max<qsizetype>({count, 2 * m_keystream.size(), 256}));
        // XORing zeros yields the keystream itself. Asking for 100 bytes first makes 256; asking
        // for 300 next makes 512, built again from the start.
        m_keystream = QByteArray(size, '\0');
        std::memcpy(s, m_schedule, sizeof s);
        Stream(s, m_keystream.data(), size);
    }
    const char* stream = m_keystream.constData();
    for (qsizetype n = 0; n < count; ++n)
        bytes[n] = static_cast<char>(bytes[n] ^ stream[n]);
    return true;
}

bool CDataCipher::EncipherText(QByteArray& text) {
    if (!text.isEmpty())
        Encipher(text.data(), text.size());
    return m_ok;
}

bool CDataCipher::DecipherText(QByteArray& text, qsizetype count) {
    if (!m_ok || count <= 0)
        return m_ok;
    if (count > text.size())
        count = text.size();
    Decipher(text.data(), count);
    text.truncate(count);
    return m_ok;
}

QString CDataCipher::ScrambledName(const QString& name) {
    QByteArray bytes = name.toUtf8();
    Encipher(bytes.data(), bytes.size());
    QString out;
    // Two digits per byte is the upper bound: a byte below 16 gives one digit, so 10 becomes "a".
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        out += QString::number(static_cast<unsigned char>(c), 16);
    return out;
}

bool CDataCipher::WriteRecord(QIODevice& file, const QByteArray& text) {
    const qint32 n = qint32(text.size());
    // A length of 300 (0x12C) becomes 2C 01 00 00 before enciphering.
    char prefix[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
    Encipher(prefix, 4);
    // Works on a copy, so the caller's text stays readable.
    QByteArray body = text;
    EncipherText(body);
    if (file.write(prefix, 4) != 4)
        return false;
    if (n > 0 && file.write(body) != body.size())
        return false;
    return m_ok;
}

qint32 CDataCipher::ReadRecord(QIODevice& file, QByteArray& text) {
    char prefix[4];
    if (file.read(prefix, 4) != 4)
        return 0;
    Decipher(prefix, 4);
    const quint32 raw =
        quint32(static_cast<unsigned char>(prefix[0])) | quint32(static_cast<unsigned char>(prefix[1])) << 8 |
        quint32(static_cast<unsigned char>(prefix[2])) << 16 | quint32(static_cast<unsigned char>(prefix[3])) << 24;
    const qint32 n = qint32(raw);
    // The position is already behind the prefix. Checking the length against what is left keeps a
    // damaged prefix from causing a huge allocation.
    const qint64 remaining = file.size() - file.pos();
    // A negative length counts as too large.
    if (quint64(qint64(n)) > quint64(remaining < 0 ? 0 : remaining))
        return 0;
    text.resize(n);
    if (n > 0 && file.read(text.data(), n) != n) {
        text.clear();
        return 0;
    }
    DecipherText(text, n);
    return n;
}

// On failure neither *pos nor text changes. An empty record also returns 0 but moves *pos by 4,
// which tells the two apart.
qint32 CDataCipher::ReadRecord(const QByteArray& bytes, qsizetype* pos, QByteArray& text) {
    if (*pos < 0 || bytes.size() - *pos < 4)
        return 0;
    char prefix[4];
    std::memcpy(prefix, bytes.constData() + *pos, 4);
    Decipher(prefix, 4);
    const quint32 raw =
        quint32(static_cast<unsigned char>(prefix[0])) | quint32(static_cast<unsigned char>(prefix[1])) << 8 |
        quint32(static_cast<unsigned char>(prefix[2])) << 16 | quint32(static_cast<unsigned char>(prefix[3])) << 24;
    const qint32 n = qint32(raw);
    const qsizetype remaining = bytes.size() - *pos - 4;
    // A negative length counts as too large.
    if (quint64(qint64(n)) > quint64(remaining))
        return 0;
    text = bytes.mid(*pos + 4, n);
    *pos += 4 + n;
    DecipherText(text, n);
    return n;
}
