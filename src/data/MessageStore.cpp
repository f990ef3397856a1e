#include "data/MessageStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <map>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
const char kWhat[] = "message store";
// A log of this many bytes of record text or more is given back to the system after a tidy.
constexpr qsizetype kLargeLogBytes = 256 * 1024;
// Records of the file deflated together in memory.
constexpr int kBlockRecords = 64;

// The digest that names a record in the deleted list: of the record as the
// file gives it back, so that a record just added and the same record loaded
// at the next start have the same one.
QString RecordDigest(const CMessageRecord& record) {
    QString xml = record.Xml();
    try {
        CXmlDocument document;
        CMessageRecord stored;
        stored.Parse(document, xml.toUtf8());
        xml = stored.Xml();
    } catch (const CAppException&) {
        // A record the file could not give back: its own text names it.
    }
    const QByteArray digest = QCryptographicHash::hash(xml.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}
// The undo record of an append: magic, the old file length, its complement.
const QByteArray kUndoMagic = QByteArrayLiteral("QSUNDO01");
constexpr qsizetype kUndoSize = 24;

QByteArray UndoRecord(qint64 length) {
    QByteArray record = kUndoMagic;
    record.resize(kUndoSize);
    qToLittleEndian<qint64>(length, record.data() + 8);
    qToLittleEndian<qint64>(~length, record.data() + 16);
    return record;
}

// The old length of a complete undo record, or -1.
qint64 UndoLength(const QByteArray& record) {
    if (record.size() != kUndoSize || !record.startsWith(kUndoMagic))
        return -1;
    const qint64 length = qFromLittleEndian<qint64>(record.constData() + 8);
    if (~length != qFromLittleEndian<qint64>(record.constData() + 16) || length < 0)
        return -1;
    return length;
}

std::unique_ptr<CMessageStore> s_store;
DamagedStoreQuestion s_damagedQuestion;

// Opens one of the store's own files: never through a link, created
// exclusively, only a regular file (OpenPrivateFile).
bool OpenStoreFile(QFile& file, const QString& path, int flags, QString* error) {
    return OpenPrivateFile(file, path, flags, error);
}

// Why a write to the file failed.
QString ErrorText(const QFile& file) {
    if (errno != 0)
        return SystemErrorText(errno);
    return file.error() != QFileDevice::NoError ? file.errorString() : SystemErrorText(EIO);
}

// True when the path names something, a dangling link included.
bool Present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// True when the path is a regular file itself (not a link to one).
bool IsPlainFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

void SetDamagedStoreQuestion(DamagedStoreQuestion question) { s_damagedQuestion = std::move(question); }

// ---- file name ----

QString MessageStoreFileName(const QString& sender) {
    QString name = QStringLiteral("Msgs_");
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : sender.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '+' || b == '-' ||
            b == ' ') {
            name += QLatin1Char(char(b));
        } else {
            name += QLatin1Char('%');
            name += QLatin1Char(kHex[b >> 4]);
            name += QLatin1Char(kHex[b & 15]);
        }
    }
    return name + QStringLiteral(".dat");
}

// ---- the store ----

CMessageStore::CMessageStore(const QString& sender) : CMessageStore(sender, GetMessageFolder(true)) {}

CMessageStore::CMessageStore(const QString& sender, const QString& folder)
    : CXmlStoredFile(QLatin1String(kWhat)), m_sender(sender), m_cipher(QStringLiteral("msg-store-") + sender) {
    SetHeaderAttributes(QStringLiteral(" type=\"message-store\" sender=\"") + sender + '"');
    SetPath(folder, MessageStoreFileName(sender));
    m_header = Header();
    m_footer = Footer();
    m_cipher.EncipherText(m_header);
    m_cipher.EncipherText(m_footer);
}

CMessageStore::~CMessageStore() { WaitForTidy(); }

QString CMessageStore::Folder() const { return QFileInfo(Path()).absolutePath(); }

bool CMessageStore::Load() {
    WaitForTidy();
    return LoadNow();
}

bool CMessageStore::LoadNow() {
    if (IsLoaded())
        return true;
    m_messages.clear();
    CompactTexts();
    if (Path().isEmpty())
        return false;
    Recover();
    QFile file;
    QByteArray bytes;
    QString error;
    if (!Present(Path())) {
        // A missing store is created empty (with its folder, readable by the owner only).
        if (!EnsureFolder(Folder(), What(), nullptr, Path()))
            return false;
        if (!OpenStoreFile(file, Path(), O_RDWR | O_CREAT | O_EXCL, &error)) {
            AnnounceError(IDS_FILE_OPEN_FAILED, nullptr, Path(), error);
            return false;
        }
    } else {
        if (!OpenStoreFile(file, Path(), O_RDONLY, &error)) {
            AnnounceError(IDS_FILE_OPEN_FAILED, nullptr, Path(), error);
            return false;
        }
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
    }
    file.close();
    if (!bytes.isEmpty() && !ReadItems(bytes)) {
        m_messages.clear();
        CompactTexts();
        return OfferSalvage(bytes);
    }
    m_written = int(m_messages.size());
    SetLoaded(true);
    return true;
}

std::vector<CMessageRecord> CMessageStore::ReadableRecords(const QByteArray& bytes) {
    std::vector<CMessageRecord> records;
    if (!bytes.startsWith(m_header))
        return records;
    QByteArray rest = QByteArray::fromRawData(bytes.constData() + m_header.size(), bytes.size() - m_header.size());
    QBuffer buffer(&rest);
    buffer.open(QIODevice::ReadOnly);
    CXmlDocument document;
    QByteArray text;
    try {
        while (buffer.pos() < rest.size()) {
            if (rest.size() - buffer.pos() == m_footer.size() && rest.endsWith(m_footer))
                break;
            if (m_cipher.ReadRecord(buffer, text) <= 0)
                break;
            CMessageRecord record;
            record.Parse(document, text);
            record.sender = m_sender;
            record.index = int(records.size());
            records.push_back(std::move(record));
        }
    } catch (const CAppException&) {
        // The damage: what was read before it is kept.
    }
    return records;
}

bool CMessageStore::OfferSalvage(const QByteArray& bytes) {
    // Hidden in the tray, or during a tidy in the background, nothing is asked;
    // the question comes with a later access.
    if (m_askedAboutDamage || !s_damagedQuestion || IsQuiet() || m_inWorker)
        return false;
    m_askedAboutDamage = true;
    std::vector<CMessageRecord> records = ReadableRecords(bytes);
    if (!s_damagedQuestion(Path(), int(records.size())))
        return false;
    return Salvage(std::move(records));
}

bool CMessageStore::Salvage(std::vector<CMessageRecord> records) {
    // The damaged file moves aside under a name that is not taken; nothing is replaced.
    const QString base =
        Path() + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = base;
    for (int n = 2; Present(copy); ++n)
        copy = base + QStringLiteral("-%1").arg(n);
    const QByteArray from = QFile::encodeName(Path());
    const QByteArray to = QFile::encodeName(copy);
    bool moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
    // File systems without that rename: a second name, then the old one goes.
    if (!moved && errno == EINVAL)
        moved = ::link(from.constData(), to.constData()) == 0 && ::unlink(from.constData()) == 0;
    if (!moved) {
        const int error = errno;
        AnnounceWarning(IDS_STORE_NOT_SAVED, nullptr, Path(), SystemErrorText(error));
        return false;
    }
    StoreDisk::SyncFolder(Folder());
    m_damagedCopy = copy;
    QLOG(LOG_WARN, "CMessageStore::Load: damaged store kept as %s\n", qUtf8Printable(copy));
    m_messages.clear();
    CompactTexts();
    for (CMessageRecord& record : records)
        m_messages.push_back(Entry{-1, 0, 0, false, std::make_unique<CMessageRecord>(std::move(record))});
    m_written = 0;
    m_dirty = true;
    SetLoaded(true);
    // A new log that cannot be written is reported by Save; the records wait in memory.
    if (SaveNow())
        AnnounceInfo(IDS_STORE_KEPT_DAMAGED, nullptr, copy, QString::number(m_messages.size()));
    return true;
}

bool CMessageStore::Verify(const QByteArray& head, const QByteArray& tail, qint64 size) const {
    const bool headOk = head == m_header;
    const bool tailOk = size < m_footer.size() || tail == m_footer;
    if (headOk && tailOk)
        return true;
    AnnounceError(IDS_XML_VERIFY_FILE, nullptr, What(), Path());
    return false;
}

bool CMessageStore::VerifyOpenFile(QFile& file) const {
    const qint64 size = file.size();
    QByteArray head, tail;
    if (file.seek(0))
        head = file.read(m_header.size());
    if (size >= m_footer.size() && file.seek(size - m_footer.size()))
        tail = file.read(m_footer.size());
    return Verify(head, tail, size);
}

bool CMessageStore::ReadItems(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    if (!Verify(bytes.left(m_header.size()), bytes.right(m_footer.size()), size))
        return false;
    try {
        const qint64 payloadSize = size - m_header.size() - m_footer.size();
        if (payloadSize < 0)
            throw CAppException(LoadString(IDS_STORE_BAD_CONTENTS));
        // Records are read from the payload alone, so that no length reaches into the footer.
        const QByteArray payload = QByteArray::fromRawData(bytes.constData() + m_header.size(), payloadSize);
        CXmlDocument document;
        QByteArray text;
        qsizetype pos = 0;
        while (pos < payloadSize) {
            if (m_cipher.ReadRecord(payload, &pos, text) <= 0)
                throw CAppException(LoadString(IDS_STORE_BAD_CONTENTS));
            // Parsed here so that a damaged record is found at the load; kept as its text.
            CMessageRecord record;
            record.Parse(document, text);
            AddText(text);
        }
        CloseBlock();
    } catch (const CAppException& e) {
        AnnounceWarning(IDS_STORE_LOAD_FAILED, nullptr, e.Text());
        return false;
    }
    return true;
}

void CMessageStore::WriteItem(QByteArray& out, int i) {
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    m_cipher.WriteRecord(buffer, RecordAt(i).Xml().toUtf8());
}

void CMessageStore::AddText(const QByteArray& text) {
    m_messages.push_back(Entry{int(m_blocks.size()), int(m_openBlock.size()), int(text.size()), false, nullptr});
    m_openBlock += text;
    m_textBytes += text.size();
    if (++m_openCount == kBlockRecords)
        CloseBlock();
}

void CMessageStore::CloseBlock() {
    if (m_openCount == 0)
        return;
    m_blocks.push_back(qCompress(m_openBlock, 1));
    m_blocks.back().squeeze(); // qCompress leaves room for the text not deflated
    m_openBlock.clear();
    m_openCount = 0;
}

const QByteArray& CMessageStore::BlockText(int b) const {
    if (b != m_inflatedBlock) {
        m_inflated = qUncompress(m_blocks[size_t(b)]);
        m_inflatedBlock = b;
    }
    return m_inflated;
}

void CMessageStore::CompactTexts() {
    std::vector<QByteArray> blocks;
    blocks.swap(m_blocks);
    m_openBlock.clear();
    m_openCount = 0;
    m_textBytes = 0;
    // The records stay in their order: each text moves to the new blocks as the old ones are inflated.
    std::vector<Entry> entries;
    entries.swap(m_messages);
    m_messages.reserve(entries.size());
    QByteArray inflated;
    int inflatedBlock = -1;
    for (Entry& entry : entries) {
        if (entry.whole) {
            m_messages.push_back(std::move(entry));
            continue;
        }
        if (entry.block != inflatedBlock) {
            inflated = qUncompress(blocks[size_t(entry.block)]);
            inflatedBlock = entry.block;
        }
        const bool deleted = entry.deleted;
        AddText(QByteArray::fromRawData(inflated.constData() + entry.offset, entry.length));
        m_messages.back().deleted = deleted;
    }
    CloseBlock();
    m_inflatedBlock = -1;
    m_inflated = QByteArray();
}

CMessageRecord CMessageStore::RecordAt(int i) const {
    const Entry& entry = m_messages[size_t(i)];
    CMessageRecord record;
    if (entry.whole) {
        record = *entry.whole;
    } else {
        try {
            if (!m_reader)
                m_reader = std::make_unique<CXmlDocument>();
            // The text passed every check of Parse at the load; its document is read again.
            const QByteArray& texts = BlockText(entry.block);
            m_reader->Parse(QByteArray::fromRawData(texts.constData() + entry.offset, entry.length));
            record.Read(m_reader->Root());
        } catch (const CAppException&) {
            // Not reached: the same text was read at the load.
        }
        record.sender = m_sender;
    }
    record.index = i;
    record.deleted = entry.deleted;
    return record;
}

int CMessageStore::Count() { return Load() ? int(m_messages.size()) : 0; }

bool CMessageStore::GetMessage(int i, CMessageRecord* record) {
    if (!Load() || i < 0 || i >= int(m_messages.size()))
        return false;
    *record = RecordAt(i);
    return true;
}

bool CMessageStore::AddMessage(CMessageRecord& record) {
    if (!Load())
        return false;
    record.text = CMessageRecord::StoredText(record.text);
    record.index = int(m_messages.size());
    m_messages.push_back(Entry{-1, 0, 0, record.deleted, std::make_unique<CMessageRecord>(record)});
    m_dirty = true;
    return true;
}

bool CMessageStore::Save() {
    WaitForTidy();
    return SaveNow();
}

bool CMessageStore::SaveNow() {
    if (!m_dirty)
        return true;
    if (!IsLoaded())
        return false;
    Recover();
    m_saveError.clear();
    const bool ok = m_written > 0 && QFileInfo(Path()).size() > 0 ? Append() : Rewrite();
    m_dirty = m_written != int(m_messages.size());
    if (!ok && !m_saveError.isEmpty())
        AnnounceWarning(IDS_STORE_NOT_SAVED, nullptr, Path(), m_saveError);
    return ok && !m_dirty;
}

bool CMessageStore::SaveFailed(const QString& what) {
    if (m_saveError.isEmpty())
        m_saveError = what;
    return false;
}

bool CMessageStore::Rewrite() {
    QFile out;
    QString error;
    if (!OpenStoreFile(out, NewPath(), O_WRONLY | O_CREAT | O_EXCL, &error))
        return SaveFailed(NewPath() + QStringLiteral(": ") + error);
    struct stat st {};
    if (::lstat(QFile::encodeName(Path()).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(out.handle(), st.st_mode & 07777);
    QByteArray bytes = m_header;
    for (int i = 0; i < int(m_messages.size()); ++i)
        WriteItem(bytes, i);
    bytes += m_footer;
    errno = 0;
    bool ok = StoreDisk::Write(out, bytes) && StoreDisk::Sync(out);
    QString text = ok ? QString() : ErrorText(out);
    out.close();
    ok = ok && StoreDisk::Rename(NewPath(), Path()) && StoreDisk::SyncFolder(Folder());
    if (!ok) {
        if (text.isEmpty())
            text = LastErrorText();
        StoreDisk::Remove(NewPath());
        QLOG(LOG_WARN, "CMessageStore::Save: rewrite failed: %s\n", qUtf8Printable(text));
        return SaveFailed(text);
    }
    m_written = int(m_messages.size());
    return true;
}

bool CMessageStore::Append() {
    QFile file;
    QString error;
    if (!OpenStoreFile(file, Path(), O_RDWR, &error))
        return SaveFailed(error);
    const qint64 size = file.size();
    if (!VerifyOpenFile(file))
        return false; // announced
    QByteArray chunk;
    for (int i = m_written; i < int(m_messages.size()); ++i)
        WriteItem(chunk, i);
    chunk += m_footer;

    QFile undo;
    bool ok = OpenStoreFile(undo, UndoPath(), O_WRONLY | O_CREAT | O_EXCL, &error);
    if (!ok) {
        SaveFailed(UndoPath() + QStringLiteral(": ") + error);
    } else {
        // Each step's reason is taken before anything else can change errno.
        errno = 0;
        ok = StoreDisk::Write(undo, UndoRecord(size)) && StoreDisk::Sync(undo);
        if (!ok)
            SaveFailed(UndoPath() + QStringLiteral(": ") + ErrorText(undo));
        undo.close();
        errno = 0;
        if (ok && !StoreDisk::SyncFolder(Folder()))
            ok = SaveFailed(LastErrorText());
    }
    // The new records overwrite the old footer; the file is never shorter than before.
    if (ok) {
        errno = 0;
        ok = file.seek(size - m_footer.size()) && StoreDisk::Write(file, chunk) &&
             StoreDisk::Resize(file, file.pos()) && StoreDisk::Sync(file);
        if (!ok)
            SaveFailed(ErrorText(file));
    }
    file.close();
    if (ok) {
        errno = 0;
        ok = StoreDisk::Remove(UndoPath()) && StoreDisk::SyncFolder(Folder());
        if (!ok)
            SaveFailed(LastErrorText());
    }
    if (!ok) {
        QLOG(LOG_WARN, "CMessageStore::Save: append failed: %s\n", qUtf8Printable(m_saveError));
        Recover();
        return false;
    }
    m_written = int(m_messages.size());
    return true;
}

void CMessageStore::Recover() {
    // Only the store's own leftovers are removed; a link in their place stays (and fails the save).
    if (IsPlainFile(NewPath()))
        StoreDisk::Remove(NewPath());
    if (!IsPlainFile(UndoPath()))
        return;
    QByteArray record;
    QFile undo;
    if (OpenStoreFile(undo, UndoPath(), O_RDONLY, nullptr))
        record = undo.read(kUndoSize + 1);
    undo.close();
    // An incomplete undo record means the store itself was not touched yet.
    const qint64 length = UndoLength(record);
    QFile file;
    if (length >= m_header.size() + m_footer.size() && OpenStoreFile(file, Path(), O_RDWR, nullptr) &&
        file.size() >= length && file.read(m_header.size()) == m_header) {
        QTRACE("CMessageStore::Recover: rolling back to %lld bytes\n", static_cast<long long>(length));
        if (!(file.seek(length - m_footer.size()) && StoreDisk::Write(file, m_footer) &&
              StoreDisk::Resize(file, length) && StoreDisk::Sync(file)))
            return; // keep the undo record for the next attempt
    }
    file.close();
    StoreDisk::Remove(UndoPath());
    StoreDisk::SyncFolder(Folder());
}

QString CMessageStore::DeletedMark(const CMessageRecord& record) {
    return QString::number(record.index) + QLatin1Char(':') + RecordDigest(record);
}

bool CMessageStore::MarkDeleted(int i) {
    WaitForTidy();
    const bool marks = i >= 0 && i < int(m_messages.size()) && !m_messages[size_t(i)].deleted;
    if (marks)
        m_messages[size_t(i)].deleted = true;
    auto list = [this] {
        QStringList pieces;
        for (int n = 0; n < int(m_messages.size()); ++n) {
            if (m_messages[size_t(n)].deleted)
                pieces.append(DeletedMark(RecordAt(n)));
        }
        return pieces;
    };
    if (SaveDeletedMessageMarks(m_sender, list()))
        return true;
    // Not stored: the record stays in the list of the dialog, and the settings
    // keep the list they had, also for a later write that succeeds.
    if (marks)
        m_messages[size_t(i)].deleted = false;
    SaveDeletedMessageMarks(m_sender, list());
    QLOG(LOG_WARN, "CMessageStore::MarkDeleted: the deleted list of %s could not be stored\n",
         qUtf8Printable(m_sender));
    return false;
}

bool CMessageStore::Tidy() {
    WaitForTidy();
    return TidyNow();
}

void CMessageStore::StartTidy() {
    WaitForTidy();
    m_inWorker = true;
    m_tidy = std::async(std::launch::async, [this] {
        const bool ok = TidyNow();
#if defined(__GLIBC__)
        // Reading a large log leaves its parsed records freed in this thread's heap, which
        // the allocator keeps for the program's life unless asked to give them back.
        if (m_textBytes >= kLargeLogBytes)
            malloc_trim(0);
#endif
        return ok;
    });
}

bool CMessageStore::WaitForTidy() {
    if (!m_tidy.valid())
        return true;
    const bool ok = m_tidy.get();
    m_inWorker = false;
    return ok;
}

bool CMessageStore::TidyNow() {
    if (!LoadNow())
        return false;
    QStringList marks = LoadDeletedMessageMarks(m_sender);
    // Position -> digest (empty for a list written as positions alone), highest
    // position first, each once, so that no removal shifts another.
    std::map<int, QString, std::greater<int>> listed;
    bool positionsOnly = false;
    for (const QString& piece : marks) {
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        listed.emplace(std::atoi(piece.toUtf8().constData()), colon < 0 ? QString() : piece.mid(colon + 1));
        positionsOnly = positionsOnly || colon < 0;
    }
    auto inRange = [this](int n) { return n >= 0 && n < int(m_messages.size()); };
    if (positionsOnly) {
        // A list of positions alone could remove other records a second time
        // once the log is tidied: it is stored with the digests first, and the
        // log stays as it is until that is written.
        QStringList named;
        for (auto& [n, digest] : listed) {
            if (inRange(n) && digest.isEmpty())
                digest = RecordDigest(RecordAt(n));
            named.prepend(QString::number(n) + QLatin1Char(':') + digest);
        }
        if (!SaveDeletedMessageMarks(m_sender, named)) {
            QLOG(LOG_WARN, "CMessageStore::Tidy: the deleted list of %s could not be rewritten\n",
                 qUtf8Printable(m_sender));
            AnnounceWarning(IDS_STORE_DELETES_WAIT, nullptr, SettingsFilePath());
            return false;
        }
        marks = named;
    }
    int stale = 0;
    for (const auto& [n, digest] : listed) {
        if (!inRange(n))
            continue;
        if (RecordDigest(RecordAt(n)) != digest) {
            ++stale;
            continue;
        }
        m_messages.erase(m_messages.begin() + n);
        m_dirty = true;
    }
    if (stale > 0)
        QLOG(LOG_WARN, "CMessageStore::Tidy: %d deleted mark(s) name no record of the log; kept\n", stale);
    const int max = std::max(0, GetSettingInt(kOptions, QStringLiteral("MaxMsgs"), 100));
    if (int(m_messages.size()) > max) {
        m_messages.erase(m_messages.begin(), m_messages.end() - max);
        m_dirty = true;
    }
    bool ok = true;
    if (m_dirty) {
        // Positions follow from the order; the texts of removed records go.
        CompactTexts();
        m_written = 0;
        ok = SaveNow();
    }
    // The list goes once the log no longer holds what it names; a list that
    // stays names records that are gone, and removes nothing at the next tidy.
    if (ok && !marks.isEmpty() && !SaveDeletedMessageMarks(m_sender, QStringList())) {
        QLOG(LOG_WARN, "CMessageStore::Tidy: the deleted list of %s could not be cleared\n", qUtf8Printable(m_sender));
        AnnounceWarning(IDS_STORE_LIST_NOT_CLEARED, nullptr, SettingsFilePath());
    }
    return ok;
}

// ---- the program's store ----

CMessageStore* OpenMessageStore(const QString& sender) {
    if (!s_store || s_store->Sender() != sender) {
        s_store.reset();
        s_store = std::make_unique<CMessageStore>(sender);
    }
    return s_store.get();
}

void CloseMessageStore() { s_store.reset(); }

// ---- disk steps ----

namespace StoreDisk {
namespace {
std::atomic<int> s_crashStep{0};
std::atomic<int> s_steps{0};

StepRecorder s_recorder;

// A file opened from a descriptor has no name of its own: the kernel knows it.
QString NameOf(const QFile& file) {
    if (!file.fileName().isEmpty())
        return file.fileName();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(file.handle()));
}

// Counts a step; true when this step is the one the crash hook chose.
bool IsCrashStep(const char* step, const QString& path) {
    if (s_recorder)
        s_recorder(step, path);
    const int n = ++s_steps;
    return n == s_crashStep.load();
}

[[noreturn]] void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}
} // namespace

void SetCrashStep(int n) { s_crashStep = n > 0 ? s_steps + n : 0; }

int StepCount() { return s_steps; }

void SetStepRecorder(StepRecorder recorder) { s_recorder = std::move(recorder); }

bool Write(QFile& file, const QByteArray& bytes) {
    if (IsCrashStep("write", s_recorder ? NameOf(file) : QString())) {
        file.write(bytes.constData(), bytes.size() / 2);
        file.flush();
        Die();
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

bool Sync(QFile& file) {
    if (IsCrashStep("sync", s_recorder ? NameOf(file) : QString()))
        Die();
    return file.flush() && ::fsync(file.handle()) == 0;
}

bool Resize(QFile& file, qint64 size) {
    if (IsCrashStep("resize", s_recorder ? NameOf(file) : QString()))
        Die();
    return file.flush() && file.resize(size);
}

bool Rename(const QString& from, const QString& to) {
    if (IsCrashStep("rename", from))
        Die();
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool Remove(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (IsCrashStep("remove", path))
        Die();
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool SyncFolder(const QString& folder) {
    if (IsCrashStep("sync folder", folder))
        Die();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace StoreDisk
