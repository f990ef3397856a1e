#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

// RC4 with a 40-bit key: the first 5 bytes of MD5(passphrase + "-" + purpose).
// Every call starts a fresh keystream. The key schedule is made once, and the
// start of the keystream is kept, so that short pieces cost one XOR pass.
class CDataCipher {
public:
    explicit CDataCipher(const QString& purpose);
    // Uses an explicit passphrase instead of the installation's.
    CDataCipher(const QString& purpose, const QString& passphrase);

    bool Encipher(char* bytes, qsizetype count);
    bool Decipher(char* bytes, qsizetype count) { return Encipher(bytes, count); }
    bool EncipherText(QByteArray& text);
    // Deciphers the first count bytes and truncates the text to count.
    bool DecipherText(QByteArray& text, qsizetype count);
    // Lower-case "%x" rendering of each enciphered byte of the name's UTF-8 bytes.
    QString ScrambledName(const QString& name);
    // 4-byte little-endian enciphered length, then the enciphered bytes.
    bool WriteRecord(QIODevice& file, const QByteArray& text);
    // Length read, 0 on failure or for an empty record.
    qint32 ReadRecord(QIODevice& file, QByteArray& text);
    // The same from bytes in memory, starting at *pos, which moves past the record.
    qint32 ReadRecord(const QByteArray& bytes, qsizetype* pos, QByteArray& text);

    // The primitives, for tests and the tools.
    static QByteArray Md5(const QByteArray& bytes, bool* ok = nullptr);
    static void Rc4(const unsigned char* key, int keyLength, char* bytes, qsizetype count);

    bool ok() const { return m_ok; }
    const QString& errorText() const { return m_errorText; }
    const QByteArray& keyText() const { return m_keyText; }

private:
    // The state after the key schedule.
    static void Schedule(const unsigned char* key, int keyLength, unsigned char* s);
    // XORs count bytes with the keystream of the state s (which it advances).
    static void Stream(unsigned char* s, char* bytes, qsizetype count);
    void Derive(const QString& passphrase, const QString& purpose);

    bool m_ok = true;
    QByteArray m_keyText;
    QString m_errorText;
    unsigned char m_key[5] = {};
    unsigned char m_schedule[256] = {};
    QByteArray m_keystream; // the first bytes of the keystream, grown on demand
};
