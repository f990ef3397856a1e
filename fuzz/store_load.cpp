// Arbitrary store files through CMessageStore::Load and the record reader.
// Run: scripts/fuzz 600 store_load   (CI: scripts/fuzz 30 smoke)
//
// The first byte of an input picks how the rest becomes the file:
//   0  the bytes are the whole file
//   1  enciphered header + the bytes + enciphered footer
//   2  the bytes split at NUL into record texts, each written as a proper
//      enciphered record between header and footer (reaches the XML reader)
//   3  as 2, then the file is cut at the position given by the next two bytes
// A failed load must leave the file as it was; a loaded record must survive
// being written and read again.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Announce.h"
#include "core/DataCipher.h"
#include "data/MessageStore.h"

namespace {
const QString kSender = QStringLiteral("0412345678");
QTemporaryDir* s_home = nullptr;

QString Folder() { return s_home->path() + QStringLiteral("/Messages"); }

QByteArray Enciphered(QByteArray bytes) {
    CDataCipher cipher(QStringLiteral("msg-store-") + kSender);
    cipher.EncipherText(bytes);
    return bytes;
}

QByteArray Header() {
    return Enciphered("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Velmora type=\"message-store\" sender=\"" +
                      kSender.toUtf8() + "\">");
}

QByteArray Footer() { return Enciphered("</Velmora>"); }

QByteArray BuildFile(const QByteArray& input) {
    if (input.isEmpty())
        return input;
    const int mode = static_cast<unsigned char>(input[0]) % 4;
    QByteArray rest = input.mid(1);
    if (mode == 0)
        return rest;
    if (mode == 1)
        return Header() + rest + Footer();
    qsizetype cut = -1;
    if (mode == 3 && rest.size() >= 2) {
        cut = (static_cast<unsigned char>(rest[0]) << 8) | static_cast<unsigned char>(rest[1]);
        rest = rest.mid(2);
    }
    QByteArray file = Header();
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    CDataCipher cipher(QStringLiteral("msg-store-") + kSender);
    for (const QByteArray& record : rest.split('\0'))
        cipher.WriteRecord(buffer, record);
    buffer.close();
    file += Footer();
    if (cut >= 0)
        file.truncate(cut);
    return file;
}

bool Plain(const QString& text) {
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\t'));
}

// Fields whose line breaks and tabs the XML parser normalises are left out of the comparison.
bool Comparable(const CMessageRecord& r) {
    bool plain = Plain(r.text) && Plain(r.status.status) && Plain(r.status.reason);
    for (const CRecipient& p : r.recipients)
        plain = plain && Plain(p.name) && Plain(p.number) && Plain(p.status.status) && Plain(p.status.reason);
    return plain;
}

bool Same(const CMessageRecord& a, const CMessageRecord& b) {
    if (a.time != b.time || a.text != b.text || a.parts != b.parts || a.status.status != b.status.status ||
        a.status.reason != b.status.reason || a.recipients.size() != b.recipients.size())
        return false;
    for (size_t i = 0; i < a.recipients.size(); ++i) {
        const CRecipient &x = a.recipients[i], &y = b.recipients[i];
        if (x.name != y.name || x.number != y.number || x.status.status != y.status.status ||
            x.status.reason != y.status.reason)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Settings and data of this run stay in a private folder.
    s_home = new QTemporaryDir;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
        qputenv(name, QFile::encodeName(s_home->path()));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(s_home->path() + "/system.conf"));
    QDir().mkpath(Folder());
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return int(IDOK); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = BuildFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString path = Folder() + QLatin1Char('/') + MessageStoreFileName(kSender);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(file);
    }
    CMessageStore store(kSender, Folder());
    const int count = store.Count();
    if (!store.IsLoaded()) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || in.readAll() != file) {
            std::fprintf(stderr, "a failed load changed the file\n");
            std::abort();
        }
        return 0;
    }
    CXmlDocument document;
    for (int i = 0; i < count; ++i) {
        CMessageRecord record;
        if (!store.GetMessage(i, &record) || record.index != i)
            std::abort();
        if (!Comparable(record))
            continue;
        CMessageRecord again;
        again.Parse(document, record.Xml().toUtf8());
        if (!Same(record, again)) {
            std::fprintf(stderr, "record %d changed when written and read again\n", i);
            std::abort();
        }
    }
    return 0;
}
