#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "core/DataCipher.h"
#include "data/MessageRecord.h"
#include "core/XmlDocument.h"

// The log of sent messages of one sender: the file "Msgs_<sender>.dat" in the
// message folder, made of the enciphered header, one length-prefixed enciphered
// record per message (oldest first) and the enciphered footer.
//
// Every write leaves the old or the new content on disk, never a mix: a full
// rewrite goes to "<file>.new", is synced and renamed over the file; an append
// first records the old length in "<file>.undo" (synced), then overwrites the
// footer with the new records and a new footer, syncs, and removes the undo
// file. Loading or saving after an interrupted append rolls the file back to
// the recorded length. The store's own files are never reached through a
// link: a link in the place of the file, "<file>.new" or "<file>.undo" is an
// error. A damaged file is never deleted or overwritten; when the question set
// with SetDamagedStoreQuestion answers yes, it is kept aside as
// "<file>.damaged-<time>" and a new store holds the records read before the
// damage. Used on the user-interface thread only, except for the tidy that
// StartTidy runs on a worker thread: every other operation waits for its end.
//
// The deleted list of the settings names each record by its position and a
// digest of its text ("3:<digest>"), so that a list that outlived its tidy (the
// settings could not be written) removes nothing from the tidied log.
class CMessageStore : public CXmlStoredFile {
public:
    // The store of sender in the message folder of the settings.
    explicit CMessageStore(const QString& sender);
    // The store of sender in the given folder.
    CMessageStore(const QString& sender, const QString& folder);
    ~CMessageStore() override;

    virtual bool Load();

    // Number of records; 0 when the store cannot be loaded.
    int Count();
    // A copy of record i; false when the store cannot be loaded or i is out of range.
    bool GetMessage(int i, CMessageRecord* record);
    // Appends the record (its text is changed to the stored form, its index set);
    // false when the store cannot be loaded.
    bool AddMessage(CMessageRecord& record);
    // Writes what is not in the file yet.
    bool Save();
    // Marks record i and stores the deleted list of the sender. False when the
    // list could not be stored: the record is not marked then.
    bool MarkDeleted(int i);
    // Removes the records of the deleted list and those beyond Options MaxMsgs,
    // and rewrites the file when anything changed; the list is cleared only
    // once the file is written.
    bool Tidy();
    // Tidy on a worker thread; returns at once.
    void StartTidy();
    // Waits for a tidy started with StartTidy; its result (true when none ran).
    bool WaitForTidy();
    // The deleted list's entry for a record: its position and its digest.
    static QString DeletedMark(const CMessageRecord& record);

    // The damaged file kept aside by the last salvage; empty when there was none.
    const QString& DamagedCopy() const { return m_damagedCopy; }

    const QString& Sender() const { return m_sender; }
    bool IsDirty() {
        WaitForTidy();
        return m_dirty;
    }
    int Written() {
        WaitForTidy();
        return m_written;
    }

protected:
    // The XML of record i as one enciphered record appended to out.
    virtual void WriteItem(QByteArray& out, int i);
    // Reads every record of the file's bytes; announces and returns false on failure.
    virtual bool ReadItems(const QByteArray& bytes);

private:
    bool LoadNow();
    bool SaveNow();
    bool TidyNow();
    bool Verify(const QByteArray& head, const QByteArray& tail, qint64 size) const;
    bool VerifyOpenFile(QFile& file) const;
    bool Rewrite();
    bool Append();
    void Recover();
    // The records that can be read from the start of a damaged file, up to the damage.
    std::vector<CMessageRecord> ReadableRecords(const QByteArray& bytes);
    // Asks about a damaged file (once per store) and salvages on yes.
    bool OfferSalvage(const QByteArray& bytes);
    bool Salvage(std::vector<CMessageRecord> records);
    // Notes why a save failed, for the message shown at its end.
    bool SaveFailed(const QString& what);
    QString UndoPath() const { return Path() + QStringLiteral(".undo"); }
    QString NewPath() const { return Path() + QStringLiteral(".new"); }
    QString Folder() const;

    // One record in memory: a record of the file as the text the file gave, kept
    // deflated in blocks of records and parsed again when asked for (a tenth of the
    // parsed record's size or less), or a record added since the load, held whole.
    struct Entry {
        int block = -1; // of its text in m_blocks; -1 for a record held whole
        int offset = 0; // in the block's inflated text
        int length = 0;
        bool deleted = false;
        std::unique_ptr<CMessageRecord> whole;
    };
    // Record i as the file gives it back (or as added), with its sender, position and mark.
    CMessageRecord RecordAt(int i) const;
    // Appends a record of the file, kept as text.
    void AddText(const QByteArray& text);
    // Deflates the texts added since the last block into a block of their own.
    void CloseBlock();
    // Block b's texts, inflated (the last one asked for stays).
    const QByteArray& BlockText(int b) const;
    // Keeps the texts of the records still in the store only.
    void CompactTexts();

    std::vector<Entry> m_messages;
    std::vector<QByteArray> m_blocks; // deflated texts of kept records, oldest first
    QByteArray m_openBlock; // texts not deflated yet
    int m_openCount = 0;
    qsizetype m_textBytes = 0; // of every kept text
    mutable int m_inflatedBlock = -1;
    mutable QByteArray m_inflated;
    mutable std::unique_ptr<CXmlDocument> m_reader; // parses the texts again, one at a time
    QString m_sender;
    int m_written = 0;
    bool m_dirty = false;
    CDataCipher m_cipher;
    QByteArray m_header; // enciphered
    QByteArray m_footer; // enciphered
    QString m_saveError; // empty when the failure was announced already
    QString m_damagedCopy;
    bool m_askedAboutDamage = false;
    // The tidy on a worker thread, while it runs or until its result is taken.
    std::future<bool> m_tidy;
    bool m_inWorker = false; // set while the worker runs: no questions asked then
};

// The question asked after a damaged store was reported: keep the damaged file
// aside and start a new store with the given number of readable records? True
// for yes. Without a question (the default), a damaged store stays as it is.
using DamagedStoreQuestion = std::function<bool(const QString& path, int readable)>;
void SetDamagedStoreQuestion(DamagedStoreQuestion question);

// The file name of a sender's store: "Msgs_<sender>.dat", where every byte of
// the sender's UTF-8 text outside 0-9, A-Z, a-z, "+", "-" and the blank is
// written as "%" and two upper-case hexadecimal digits. So ordinary numbers
// keep their form ("Msgs_0412 345 678.dat") and no sender can name a file
// outside the message folder.
QString MessageStoreFileName(const QString& sender);

// The program's store: the current one when it belongs to sender (as typed),
// otherwise a new one for sender replacing it.
CMessageStore* OpenMessageStore(const QString& sender);
// Destroys the program's store, if any.
void CloseMessageStore();

// The steps that change a store file on disk. Each counts as one step for the
// crash hook, so that a test can stop the process between any two of them or
// in the middle of a write.
namespace StoreDisk {
// Test hook: the process kills itself with SIGKILL at disk step n (counted from
// 1 over the whole process); a write chosen as the step is cut in half first.
// 0 switches the hook off.
void SetCrashStep(int n);
// Disk steps taken so far.
int StepCount();
// Test hook: told of every step ("write", "sync", "resize", "rename", "remove",
// "sync folder") with the file or folder it works on; empty switches it off.
using StepRecorder = std::function<void(const char* step, const QString& path)>;
void SetStepRecorder(StepRecorder recorder);

bool Write(QFile& file, const QByteArray& bytes);
// Flushes Qt's buffer and the kernel's to the device.
bool Sync(QFile& file);
bool Resize(QFile& file, qint64 size);
bool Rename(const QString& from, const QString& to);
// Removes a file; a missing file counts as removed.
bool Remove(const QString& path);
// Makes renames and removals in the folder durable.
bool SyncFolder(const QString& folder);
} // namespace StoreDisk
