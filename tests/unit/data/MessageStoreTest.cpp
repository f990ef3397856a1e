/*
 * Checks the message log on disk from two sides: what the store writes is compared byte for byte
 * with files built here from the same cipher and XML, and files built here, whole or damaged, are
 * handed to the store to load. The fixture gives a test cleared settings and a temporary folder,
 * and collects message boxes in m_shown instead of opening them. Fill saves records through one
 * store object and Texts reads them through a new one, so what Texts returns has been through the
 * file. The message box, question and step recorder hooks are global and hold references into the
 * running test, so they have to be cleared before it ends.
 */
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <thread>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/QtPrinters.h"
#include "TestEnv.h"
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/DataCipher.h"
#include "data/MessageStore.h"
#include "resources/Strings.h"

namespace {

const QString kSender = QStringLiteral("0412345678");

// The sender is part of the key text, so the same bytes come out differently for another sender.
// The bytes are taken by value because EncipherText changes them in place. A new cipher for each
// call lets header, length and footer be built separately and joined afterwards.
QByteArray Enciphered(const QString& sender, QByteArray bytes) {
    CDataCipher cipher(QStringLiteral("msg-store-") + sender);
    cipher.EncipherText(bytes);
    return bytes;
}

// The sender is written into the header as well as into the key, so the header's length varies
// with the sender and cannot be a constant in the helpers.
QByteArray HeaderText(const QString& sender) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Velmora type=\"message-store\" sender=\"" + sender.toUtf8() +
           "\">";
}

QByteArray EncHeader(const QString& sender) { return Enciphered(sender, HeaderText(sender)); }

QByteArray EncFooter(const QString& sender) { return Enciphered(sender, "</Velmora>"); }

// One record as the store writes it: enciphered length, enciphered text.
QByteArray EncRecord(const QString& sender, const QByteArray& xml) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    CDataCipher(QStringLiteral("msg-store-") + sender).WriteRecord(buffer, xml);
    return out;
}

// An enciphered length prefix alone.
QByteArray EncLength(const QString& sender, qint32 n) {
    // Least significant byte first: 1000 is 0x3E8 and gives E8 03 00 00. The cast to unsigned
    // makes the shift well defined for negative lengths too, so -5 gives FB FF FF FF. With this a
    // damaged case can announce a length that does not fit the bytes after it.
    QByteArray prefix(4, '\0');
    for (int i = 0; i < 4; ++i)
        prefix[i] = char((quint32(n) >> (8 * i)) & 0xFF);
    return Enciphered(sender, prefix);
}

// Header, records and footer are joined with nothing between them. An empty list gives header and
// footer alone, which is also what a store emptied by Tidy looks like.
QByteArray StoreFile(const QString& sender, const QList<QByteArray>& records) {
    QByteArray bytes = EncHeader(sender);
    for (const QByteArray& r : records)
        bytes += EncRecord(sender, r);
    return bytes + EncFooter(sender);
}

// The record texts of a store file written by the store.
QList<QByteArray> RecordTexts(const QString& sender, const QByteArray& file) {
    QList<QByteArray> texts;
    // Header and footer are built again just to learn their sizes; what lies between them is the
    // run of records. Their contents are not compared here, so a file under another sender's key
    // would not be noticed at this step.
    const qsizetype h = EncHeader(sender).size(), f = EncFooter(sender).size();
    QByteArray payload = file.mid(h, file.size() - h - f);
    QBuffer buffer(&payload);
    buffer.open(QIODevice::ReadOnly);
    CDataCipher cipher(QStringLiteral("msg-store-") + sender);
    while (!buffer.atEnd()) {
        QByteArray text;
        // A result of zero or less ends the reading, so a bad record shows as a shorter list.
        // Tests that use this therefore check the number of texts before they look at one.
        if (cipher.ReadRecord(buffer, text) <= 0)
            break;
        texts.append(text);
    }
    return texts;
}

// The marker text tells a file that cannot be opened from one that is there but empty, which gives
// an empty array. A test can thus compare before and after even where no file existed, and knows
// whether to put one back.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT in a helper leaves the helper and not the test that called it; the test goes on
// with the failure recorded. The same holds for Fill below.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One captured message box. The icon is part of style and is picked out with a mask where a test
// tells errors from warnings.
struct Shown {
    QString text;
    int style;
};

class MessageStoreTest : public ::testing::Test {
protected:
    // The folder is named but not created, so that the store's own creation of it is tested as
    // well. Tests that place a file there before a store is opened make the folder themselves.
    void SetUp() override {
        ClearUserSettings();
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + "/Messages";
        // The function captures this, so it must not outlive the fixture; TearDown replaces it
        // with an empty one. Answering IDOK at once keeps a report from waiting for a user.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
            m_shown.push_back({text, style});
            return int(IDOK);
        });
    }
    // Runs after a failed ASSERT too, so the hooks are removed however the test ended. Closing the
    // program's store keeps the one opened through OpenMessageStore from being handed to the next
    // test with this test's folder.
    void TearDown() override {
        SetMessageBoxFunction({});
        SetDamagedStoreQuestion({});
        CloseMessageStore();
    }

    // Worked out from m_folder at each call, so a test that moves m_folder, as the full disk tests
    // do, gets paths in the new place.
    QString PathOf(const QString& sender) const { return m_folder + "/" + MessageStoreFileName(sender); }

    // Recipient numbers are made from the position, padded to two digits: 0 gives 0412300000 and 1
    // gives 0412300001. The kind is RECIPIENT_TYPED, which makes it visible whether a record comes
    // from memory or was read back, as reading gives RECIPIENT_STORED.
    static CMessageRecord Record(const QString& text, int recipients = 1) {
        CMessageRecord r;
        r.sender = kSender;
        r.text = text;
        r.parts = 1;
        for (int i = 0; i < recipients; ++i)
            r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("04123000%1").arg(i, 2, 10, QLatin1Char('0')));
        return r;
    }

    // A store of n records with texts "m0".."m<n-1>", saved.
    void Fill(int n, const QString& sender = kSender) {
        // All n records go to disk with a single Save, and the store object is gone on return, so
        // a test starts from a closed file. On a new folder that one Save is a rewrite; a later
        // Save of added records is an append.
        CMessageStore store(sender, m_folder);
        for (int i = 0; i < n; ++i) {
            CMessageRecord r = Record(QStringLiteral("m%1").arg(i));
            ASSERT_TRUE(store.AddMessage(r));
        }
        ASSERT_TRUE(store.Save());
    }

    // Count loads the file, which also settles what an interrupted write left behind. Comparing
    // each index with its position checks the numbering in passing, so a test that calls this
    // after Tidy also covers the renumbering.
    QStringList Texts(const QString& sender = kSender) {
        CMessageStore store(sender, m_folder);
        QStringList texts;
        for (int i = 0; i < store.Count(); ++i) {
            CMessageRecord r;
            EXPECT_TRUE(store.GetMessage(i, &r));
            EXPECT_EQ(r.index, i);
            texts.append(r.text);
        }
        return texts;
    }

    // Made under the test root when the fixture is constructed and removed with it, after TearDown
    // has run. Anything mounted inside has to be gone by then.
    QTemporaryDir m_dir{TestRoot() + "/store-XXXXXX"};
    QString m_folder;
    std::vector<Shown> m_shown;
};

TEST_F(MessageStoreTest, MissingFileIsCreatedEmptyAndFirstSaveWritesHeaderRecordFooter) {
    CMessageStore store(kSender, m_folder);
    EXPECT_EQ(store.Path(), PathOf(kSender));
    EXPECT_EQ(store.Count(), 0);
    ASSERT_TRUE(QFileInfo::exists(store.Path()));
    // The first access leaves an empty file without header or footer. Such a file counts as a
    // store without messages and brings up no message box, unlike a file that holds a header
    // alone.
    EXPECT_EQ(QFileInfo(store.Path()).size(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(store.Path()).constData(), &info), 0);
    // Reading and writing for the owner and nothing for group or others, since the log holds
    // message texts and numbers.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CMessageRecord r;
    r.sender = kSender;
    r.time = 1700000000;
    r.text = QStringLiteral("Hi <&> \"you\" 'x' \u00e9");
    r.parts = 2;
    r.status.reason = QStringLiteral("0412 - a<b");
    r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("0412 000 001"), QStringLiteral("Ann & Co"));
    r.recipients.back().status.status = QStringLiteral("4001");
    r.recipients.back().status.reason = QStringLiteral("bad \"number\"");
    r.recipients.emplace_back(RECIPIENT_PICKED, QStringLiteral("61412000002"));
    ASSERT_TRUE(store.AddMessage(r));
    EXPECT_EQ(r.index, 0);
    ASSERT_TRUE(store.Save());

    // Neither the sender, which stands in the file's header, nor the recipient's kind is in the
    // record. Quotes and apostrophes are escaped in element text as well as in attributes, and the
    // accented letter is written as its two UTF-8 bytes. An empty name still gets its element.
    const QByteArray xml =
        "<message status=\"0\" reason=\"0412 - a&lt;b\"><time>1700000000</time><parts>2</parts>"
        "<text>Hi &lt;&amp;&gt; &quot;you&quot; &apos;x&apos; \xc3\xa9</text>"
        "<recipient status=\"4001\" reason=\"bad &quot;number&quot;\"><name>Ann &amp; Co</name>"
        "<number>0412 000 001</number></recipient>"
        "<recipient status=\"0\" reason=\"\"><name></name><number>61412000002</number></recipient></message>";
    EXPECT_EQ(ReadFile(store.Path()), StoreFile(kSender, {xml}));
    EXPECT_FALSE(QFileInfo::exists(store.Path() + ".undo"));
    EXPECT_FALSE(QFileInfo::exists(store.Path() + ".new"));
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MessageStoreTest, StoreReadsBackAfterRestart) {
    {
        CMessageStore store(kSender, m_folder);
        CMessageRecord a = Record(QStringLiteral("line one\r\nline two"), 2);
        // Larger than 32 bits can hold, so a time cut to an int on the way to the file or back
        // would show.
        a.time = 1234567890123LL;
        a.parts = 3;
        a.status.status = QStringLiteral("-1");
        a.status.reason = QStringLiteral("No connection made with server.");
        a.recipients[0].name = QStringLiteral("Bob <b>");
        a.recipients[1].status.status = QStringLiteral("4223");
        a.recipients[1].status.reason = QStringLiteral("not valid");
        ASSERT_TRUE(store.AddMessage(a));
        // AddMessage changes the record it is given: CR and LF become character reference
        // sequences held as plain text, and the caller sees the stored form.
        EXPECT_EQ(a.text, QStringLiteral("line one&#xD;&#xA;line two"));
        ASSERT_TRUE(store.Save());
        CMessageRecord b = Record(QStringLiteral("second"));
        ASSERT_TRUE(store.AddMessage(b));
        ASSERT_TRUE(store.Save());
        // The line break is held as the escaped character references inside the record.
        const QList<QByteArray> texts = RecordTexts(kSender, ReadFile(store.Path()));
        ASSERT_EQ(texts.size(), 2);
        // The ampersand of the sequence is escaped once more. Parsing undoes that one level and
        // gives back the text &#xD;&#xA;, where an unescaped reference would have been turned into
        // a real line break.
        EXPECT_TRUE(texts[0].contains("<text>line one&amp;#xD;&amp;#xA;line two</text>")) << texts[0].constData();
    }
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 2);
    CMessageRecord r;
    ASSERT_TRUE(store.GetMessage(0, &r));
    EXPECT_EQ(r.text, QStringLiteral("line one&#xD;&#xA;line two"));
    EXPECT_EQ(r.time, 1234567890123LL);
    EXPECT_EQ(r.parts, 3);
    EXPECT_EQ(r.sender, kSender);
    EXPECT_EQ(r.index, 0);
    EXPECT_FALSE(r.deleted);
    EXPECT_EQ(r.status.status, QStringLiteral("-1"));
    EXPECT_EQ(r.status.reason, QStringLiteral("No connection made with server."));
    ASSERT_EQ(r.recipients.size(), 2u);
    EXPECT_EQ(r.recipients[0].name, QStringLiteral("Bob <b>"));
    EXPECT_EQ(r.recipients[0].number, QStringLiteral("0412300000"));
    // It was added as RECIPIENT_TYPED. The kind is not in the file, so records read back carry
    // this one.
    EXPECT_EQ(r.recipients[0].kind, RECIPIENT_STORED);
    EXPECT_EQ(r.recipients[1].status.status, QStringLiteral("4223"));
    EXPECT_EQ(r.recipients[1].status.reason, QStringLiteral("not valid"));
    ASSERT_TRUE(store.GetMessage(1, &r));
    EXPECT_EQ(r.text, QStringLiteral("second"));
    EXPECT_EQ(r.index, 1);
    // With two records the valid positions are 0 and 1; both the one past the end and a negative
    // one are refused without a message box.
    EXPECT_FALSE(store.GetMessage(2, &r));
    EXPECT_FALSE(store.GetMessage(-1, &r));
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MessageStoreTest, SavingWithoutChangesWritesNothing) {
    Fill(3);
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 3);
    const QByteArray before = ReadFile(store.Path());
    // Taken after Count has loaded the file, so that steps made while loading are not part of the
    // comparison. The step count would also reveal a rewrite with identical bytes, which comparing
    // the contents cannot.
    const int steps = StoreDisk::StepCount();
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(StoreDisk::StepCount(), steps);
    EXPECT_EQ(ReadFile(store.Path()), before);
}

TEST_F(MessageStoreTest, AppendWritesInPlaceAndTidyReplacesTheFile) {
    Fill(4);
    CMessageStore store(kSender, m_folder);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(QFile::encodeName(store.Path()).constData(), &before), 0);
    CMessageRecord r = Record(QStringLiteral("m4"));
    ASSERT_TRUE(store.AddMessage(r));
    ASSERT_TRUE(store.Save());
    ASSERT_EQ(::stat(QFile::encodeName(store.Path()).constData(), &after), 0);
    // The same inode means the record was written into the existing file. Tidy below writes a
    // second file and renames it over the first; both exist at the same time until then, so the
    // inode must differ.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(store.Written(), 5);

    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), 3);
    ASSERT_TRUE(store.Tidy());
    ASSERT_EQ(::stat(QFile::encodeName(store.Path()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(Texts(), (QStringList{"m2", "m3", "m4"}));
}

// The settings were cleared, so the limit at work is the default of 100. From 105 records the
// oldest five go, which makes m5 the first and m104 the last.
TEST_F(MessageStoreTest, TidyKeepsTheNewestMaxMsgsAndRenumbers) {
    Fill(105);
    CMessageStore store(kSender, m_folder);
    ASSERT_TRUE(store.Tidy());
    EXPECT_EQ(store.Count(), 100);
    const QStringList texts = Texts();
    ASSERT_EQ(texts.size(), 100);
    EXPECT_EQ(texts.first(), QStringLiteral("m5"));
    EXPECT_EQ(texts.last(), QStringLiteral("m104"));

    // Nothing to remove: the file is left alone.
    const QByteArray before = ReadFile(store.Path());
    ASSERT_TRUE(store.Tidy());
    EXPECT_EQ(ReadFile(store.Path()), before);
}

TEST_F(MessageStoreTest, RecordsInMemoryAfterATidyAndAnAddAreTheOnesTheFileGivesBack) {
    Fill(105);
    CMessageStore store(kSender, m_folder);
    ASSERT_TRUE(store.Tidy()); // drops m0..m4 from a loaded log
    CMessageRecord added = Record(QStringLiteral("new\nline"), 2);
    ASSERT_TRUE(store.AddMessage(added));
    ASSERT_TRUE(store.Save());
    ASSERT_EQ(store.Count(), 101);
    CMessageStore reread(kSender, m_folder);
    ASSERT_EQ(reread.Count(), 101);
    // After Tidy position i holds the text m(i+5), for example m5 at 0 and m104 at 99, and the
    // added record is at 100. Comparing Xml shows memory and file to agree; the kinds, which
    // differ for the added record, do not appear in it.
    for (int i = 0; i < 101; ++i) {
        CMessageRecord a, b;
        ASSERT_TRUE(store.GetMessage(i, &a));
        ASSERT_TRUE(reread.GetMessage(i, &b));
        EXPECT_EQ(a.index, i);
        EXPECT_EQ(a.sender, kSender);
        EXPECT_EQ(a.text, i < 100 ? QStringLiteral("m%1").arg(i + 5) : QStringLiteral("new&#xA;line"));
        EXPECT_EQ(a.Xml(), b.Xml()) << i;
    }
    // A record added in this run is the one given, its recipients' kinds included.
    CMessageRecord last;
    // The kind is still RECIPIENT_TYPED here, while the reread store has RECIPIENT_STORED for the
    // same record. Adding must keep the given record and not replace it with a parsed copy.
    ASSERT_TRUE(store.GetMessage(100, &last));
    ASSERT_EQ(last.recipients.size(), 2u);
    EXPECT_EQ(last.recipients[1].kind, int(RECIPIENT_TYPED));
}

TEST_F(MessageStoreTest, TidyRemovesTheDeletedListAndClearsIt) {
    Fill(10);
    {
        CMessageStore store(kSender, m_folder);
        // Before the first Count nothing is loaded and there is no record 3 to mark, so the list
        // stays empty. The same call after Count stores the mark.
        store.MarkDeleted(3); // works on what is loaded: nothing yet
        EXPECT_TRUE(LoadDeletedMessages(kSender).isEmpty());
        ASSERT_EQ(store.Count(), 10);
        store.MarkDeleted(3);
        store.MarkDeleted(7);
        store.MarkDeleted(42); // out of range: ignored
        EXPECT_EQ(LoadDeletedMessages(kSender), (QList<int>{3, 7}));
        CMessageRecord r;
        ASSERT_TRUE(store.GetMessage(3, &r));
        EXPECT_TRUE(r.deleted);
        EXPECT_EQ(store.Count(), 10); // marked records stay until Tidy
    }
    {
        // A second store object knows of the marks only through the settings, so this shows that
        // they outlast the object that made them. Tidy loads the file by itself; no Count is
        // needed first.
        CMessageStore store(kSender, m_folder);
        ASSERT_TRUE(store.Tidy());
    }
    EXPECT_TRUE(LoadDeletedMessages(kSender).isEmpty());
    EXPECT_EQ(Texts(), (QStringList{"m0", "m1", "m2", "m4", "m5", "m6", "m8", "m9"}));
}

TEST_F(MessageStoreTest, TidyRemovesEachListedPositionOnceWhateverTheListOrder) {
    Fill(6);
    // The positions are those before the removal. Taking out 1 and then counting 4 in the
    // shortened list would remove m5 instead of m4. The second 1 must not remove a further record,
    // and -2 and 99 name none.
    SaveDeletedMessages(kSender, {4, 1, 1, -2, 99});
    CMessageStore store(kSender, m_folder);
    ASSERT_TRUE(store.Tidy());
    EXPECT_EQ(Texts(), (QStringList{"m0", "m2", "m3", "m5"}));
}

TEST_F(MessageStoreTest, AMarkThatCannotBeStoredLeavesTheRecordUnmarked) {
    Fill(4);
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 4);
    ASSERT_TRUE(store.MarkDeleted(1));
    {
        // Settings cannot be written while this object lives. The earlier mark on record 1 was
        // stored before, so it has to survive both in memory and in the list, while the one on
        // record 2 has to fail in both.
        CUnwritableSettings full;
        EXPECT_FALSE(store.MarkDeleted(2));
        CMessageRecord r;
        ASSERT_TRUE(store.GetMessage(2, &r));
        EXPECT_FALSE(r.deleted);
        ASSERT_TRUE(store.GetMessage(1, &r));
        EXPECT_TRUE(r.deleted);
    }
    // A later write of the settings carries the list as it was, not the failed mark.
    FlushSettings();
    // Flushing and opening again makes the check read what was really written. A failed mark still
    // waiting in memory would reach the list here and cost record 2 at the Tidy below.
    ReopenSettings();
    EXPECT_EQ(LoadDeletedMessages(kSender), QList<int>{1});
    ASSERT_TRUE(CMessageStore(kSender, m_folder).Tidy());
    EXPECT_EQ(Texts(), (QStringList{"m0", "m2", "m3"}));
}

// A list whose positions no longer hold the records it was written for (the
// log was replaced, or tidied elsewhere) removes nothing.
TEST_F(MessageStoreTest, DeletedMarksOnlyRemoveTheRecordsTheyName) {
    Fill(5);
    {
        CMessageStore store(kSender, m_folder);
        ASSERT_EQ(store.Count(), 5);
        ASSERT_TRUE(store.MarkDeleted(1));
        ASSERT_TRUE(store.MarkDeleted(4));
    }
    // A mark is the position, a colon and something more that ties it to the record. The position
    // alone would fit the other log just as well.
    const QStringList marks = LoadDeletedMessageMarks(kSender);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_TRUE(marks[0].startsWith("1:")) << marks[0].toStdString();
    // Another log in its place, with other records at those positions.
    QDir(m_folder).removeRecursively();
    {
        CMessageStore other(kSender, m_folder);
        for (int i = 0; i < 6; ++i) {
            CMessageRecord r = Record(QStringLiteral("n%1").arg(i));
            ASSERT_TRUE(other.AddMessage(r));
        }
        ASSERT_TRUE(other.Save());
    }
    // Set again so that the list is known to hold both marks, whatever the work on the other log
    // did to it. Positions 1 and 4 exist there, so without a check of the record n1 and n4 would
    // go. The list is cleared even though nothing was removed.
    SaveDeletedMessageMarks(kSender, marks);
    ASSERT_TRUE(CMessageStore(kSender, m_folder).Tidy());
    EXPECT_EQ(Texts(), (QStringList{"n0", "n1", "n2", "n3", "n4", "n5"}));
    EXPECT_TRUE(LoadDeletedMessages(kSender).isEmpty());
}

// The login's tidy runs on a worker thread; every other use of the store waits for it.
TEST_F(MessageStoreTest, ATidyInTheBackgroundIsWaitedForByEveryOtherUse) {
    Fill(30);
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), 20);
    CMessageStore store(kSender, m_folder);
    // Atomic because the recorder is called from the worker while the test runs on. It is set just
    // for steps made on another thread, so the caller's own Save cannot set it.
    std::atomic<bool> onWorker{false};
    const auto caller = std::this_thread::get_id();
    StoreDisk::SetStepRecorder([&](const char*, const QString&) {
        if (std::this_thread::get_id() != caller)
            onWorker = true;
    });
    // Thirty records with a limit of 20 lose the first ten. Index 20 for the message added right
    // after shows that AddMessage waited: without waiting it could have been numbered 30, behind
    // records about to be removed.
    store.StartTidy();
    CMessageRecord r = Record(QStringLiteral("after"));
    ASSERT_TRUE(store.AddMessage(r));
    EXPECT_EQ(r.index, 20);
    ASSERT_TRUE(store.Save());
    // The recorder refers to local variables and has to go before they do. By now AddMessage has
    // waited for the worker, so no step of the tidy is still to come.
    StoreDisk::SetStepRecorder({});
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(store.WaitForTidy());
    const QStringList texts = Texts();
    ASSERT_EQ(texts.size(), 21);
    EXPECT_EQ(texts.first(), "m10");
    EXPECT_EQ(texts.last(), "after");
}

TEST_F(MessageStoreTest, StoreOfAnotherSenderFailsVerificationAndIsLeftAlone) {
    Fill(2, QStringLiteral("0499999999"));
    // The file now has the right name for kSender but the header and key of the other sender, so
    // it is the contents that are refused and not the name.
    QFile::copy(PathOf(QStringLiteral("0499999999")), PathOf(kSender));
    const QByteArray before = ReadFile(PathOf(kSender));

    CMessageStore store(kSender, m_folder);
    EXPECT_EQ(store.Count(), 0);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, FormatString(IDS_XML_VERIFY_FILE, "message store", PathOf(kSender)));
    EXPECT_EQ(m_shown[0].style & MB_ICONERROR, MB_ICONERROR);
    CMessageRecord r = Record("x");
    EXPECT_FALSE(store.AddMessage(r));
    // A failed load leaves the store unloaded, and so the next access tries the file again and
    // reports again: one box from Count and a second from AddMessage. IsLoaded itself adds none.
    EXPECT_FALSE(store.IsLoaded());
    EXPECT_EQ(m_shown.size(), 2u); // every access tries again
    EXPECT_EQ(ReadFile(PathOf(kSender)), before);
}

TEST_F(MessageStoreTest, OtherPassphraseFailsVerification) {
    Fill(1);
    QFile conf(TestRoot() + "/etc/Quillo.conf");
    const QByteArray saved = ReadFile(conf.fileName());
    {
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("[Installation]\nPassphrase=another-passphrase\n");
        // QFile holds written data back in a buffer; closing puts the new passphrase on disk
        // before the store reads it.
        conf.close();
        CMessageStore store(kSender, m_folder);
        EXPECT_EQ(store.Count(), 0);
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, FormatString(IDS_XML_VERIFY_FILE, "message store", PathOf(kSender)));
    }
    // The configuration is shared by all tests under this root, so it is put back as it was, which
    // may mean removing it. That the record can be read again afterwards shows the passphrase to
    // be the one cause of the refusal.
    if (saved == "<missing>")
        QFile::remove(conf.fileName());
    else
        WriteFile(conf.fileName(), saved);
    EXPECT_EQ(Texts().size(), 1);
}

TEST_F(MessageStoreTest, DamagedFilesAreReportedAndNeverTouched) {
    const QByteArray good = "<message status=\"0\" reason=\"\"><time>5</time><parts>1</parts><text>t</text>"
                            "<recipient status=\"0\" reason=\"\"><name/><number>0412</number></recipient></message>";
    const QString s = kSender;
    const QByteArray header = EncHeader(s), footer = EncFooter(s);
    QByteArray flippedRecord = StoreFile(s, {good});
    // Offset 10 lies beyond the four bytes of the length, in the record's text. The length stays
    // right, so the damage shows up when the text is parsed and not when it is cut out of the
    // file.
    flippedRecord[header.size() + 10] = char(flippedRecord[header.size() + 10] ^ 0x40);
    QByteArray flippedFooter = StoreFile(s, {good});
    flippedFooter[flippedFooter.size() - 2] = char(flippedFooter[flippedFooter.size() - 2] ^ 1);

    const QString v119 = FormatString(IDS_XML_VERIFY_FILE, "message store", PathOf(s));
    const QString v151 = FormatString(IDS_STORE_LOAD_FAILED, LoadString(IDS_STORE_BAD_CONTENTS));
    const QString v145 = FormatString(IDS_STORE_LOAD_FAILED, LoadString(IDS_STORE_BAD_RECORD));
    const QString v158 = FormatString(IDS_STORE_LOAD_FAILED, LoadString(IDS_STORE_NO_RECIPIENT));
    // Header and footer are checked first, and damage there gives the verification message. Then
    // the lengths are held against the bytes between them: a length of 3 with two bytes left must
    // not borrow one from the footer. XML and elements come last. prefixOnly is for the parse
    // errors, whose text goes on after the common beginning. A good record before a bad one does
    // not rescue the load.
    const struct {
        const char* name;
        QByteArray file;
        QString message; // exact text, or a prefix when prefixOnly
        bool prefixOnly;
    } cases[] = {
        {"truncated", StoreFile(s, {good}).chopped(1), v119, false},
        {"header only", header, v119, false},
        {"another sender's header", EncHeader("0400000000") + EncRecord(s, good) + footer, v119, false},
        {"flipped footer byte", flippedFooter, v119, false},
        {"flipped record byte", flippedRecord,
         FormatString(IDS_STORE_LOAD_FAILED, "Error: Norvane Quillo failed to parse XML"), true},
        {"length past the end", header + EncLength(s, 1000) + "abc" + footer, v151, false},
        {"negative length", header + EncLength(s, -5) + "abcdefgh" + footer, v151, false},
        {"length reaching into the footer", header + EncLength(s, 3) + "ab" + footer, v151, false},
        {"empty record", header + EncLength(s, 0) + footer, v151, false},
        {"short length prefix", header + EncRecord(s, good) + "ab" + footer, v151, false},
        {"header and footer overlap", header.left(header.size() - 3) + footer, v119, false},
        {"not xml", StoreFile(s, {"plain text"}),
         FormatString(IDS_STORE_LOAD_FAILED, "Error: Norvane Quillo failed to parse XML"), true},
        {"other root element", StoreFile(s, {"<msg><text>t</text></msg>"}), v145, false},
        {"unexpected element", StoreFile(s, {"<message><text>t</text><extra/></message>"}), v145, false},
        {"white space between elements", StoreFile(s, {"<message><text>t</text> <parts>1</parts></message>"}), v145,
         false},
        {"CDATA beside the elements", StoreFile(s, {"<message><![CDATA[x]]><text>t</text></message>"}), v145, false},
        {"recipient without number",
         StoreFile(s, {"<message><recipient status=\"0\"><name>A</name></recipient></message>"}), v158, false},
        {"recipient with empty number",
         StoreFile(s, {"<message><recipient><name>A</name><number></number></recipient></message>"}), v158, false},
        {"parts not a number", StoreFile(s, {"<message><parts>many</parts></message>"}),
         FormatString(IDS_STORE_LOAD_FAILED, FormatString(IDS_XML_NOT_INTEGER, "many", "parts")), false},
        {"good record then a bad one", StoreFile(s, {good, "<message><bad/></message>"}), v145, false},
        {"doctype", StoreFile(s, {"<!DOCTYPE message [<!ENTITY x \"y\">]><message/>"}),
         FormatString(IDS_STORE_LOAD_FAILED, "Error: Norvane Quillo failed to parse XML"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(m_folder);
        WriteFile(PathOf(s), c.file);
        const QFileInfo info(PathOf(s));
        // Taken before the store sees the file, because writing the same bytes again would leave
        // the contents equal but change this time.
        const QDateTime modified = info.lastModified();
        m_shown.clear();
        CMessageStore store(s, m_folder);
        EXPECT_EQ(store.Count(), 0);
        EXPECT_FALSE(store.IsLoaded());
        ASSERT_EQ(m_shown.size(), 1u);
        if (c.prefixOnly)
            EXPECT_TRUE(m_shown[0].text.startsWith(c.message.left(c.message.indexOf("XML") + 3)))
                << m_shown[0].text.toStdString();
        else
            EXPECT_EQ(m_shown[0].text, c.message);
        // The mask 0xF0 keeps the icon bits of the style. A file that fails verification is shown
        // as an error; one whose records cannot be read is shown as a warning.
        EXPECT_EQ(m_shown[0].style & 0xF0, c.message == v119 ? int(MB_ICONERROR) : int(MB_ICONWARNING));
        store.MarkDeleted(0);
        EXPECT_TRUE(store.Save()); // nothing loaded, nothing to write
        EXPECT_FALSE(store.Tidy());
        EXPECT_EQ(ReadFile(PathOf(s)), c.file);
        EXPECT_EQ(QFileInfo(PathOf(s)).lastModified(), modified);
        EXPECT_FALSE(QFileInfo::exists(PathOf(s) + ".new"));
        // The deleted list lives in the settings under the sender, and all cases use the same
        // sender, so it is emptied before the next one.
        SaveDeletedMessages(s, {});
    }
}

TEST_F(MessageStoreTest, LegacyDateAndTimeChildrenAreAccepted) {
    QDir().mkpath(m_folder);
    WriteFile(PathOf(kSender),
              StoreFile(kSender, {"<message><date>yesterday</date><time>bad</time><text>a</text></message>",
                                  "<message><text>b</text></message>"}));
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 2);
    CMessageRecord r;
    ASSERT_TRUE(store.GetMessage(0, &r));
    // An unreadable time becomes 0 and the date element is passed over, where an unreadable parts
    // value makes the whole load fail. Elements that are left out, here parts and recipients, give
    // 0 and an empty list.
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.parts, 0);
    EXPECT_TRUE(r.recipients.empty());
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MessageStoreTest, FileNamesStayInsideTheMessageFolder) {
    // Letters, digits, blanks, plus and minus stay; other characters become the percent codes of
    // their UTF-8 bytes, so é gives %C3%A9. The percent sign is encoded too, otherwise a sender
    // that contains %2F could share a file with one that contains a slash.
    const struct {
        const char* sender;
        const char* file;
    } cases[] = {
        {"0412345678", "Msgs_0412345678.dat"},
        {"0412 345 678", "Msgs_0412 345 678.dat"},
        {"+61412345678", "Msgs_+61412345678.dat"},
        {"Bob-2", "Msgs_Bob-2.dat"},
        {"../x", "Msgs_%2E%2E%2Fx.dat"},
        {"a/b", "Msgs_a%2Fb.dat"},
        {"..", "Msgs_%2E%2E.dat"},
        {"100%", "Msgs_100%25.dat"},
        {"(04) 1234", "Msgs_%2804%29 1234.dat"},
        {"\xc3\xa9", "Msgs_%C3%A9.dat"},
        {"", "Msgs_.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageStoreFileName(QString::fromUtf8(c.sender)), QString::fromLatin1(c.file)) << c.sender;
    EXPECT_NE(MessageStoreFileName("0412 345 678"), MessageStoreFileName("0412345678"));

    for (const char* sender : {"../../escape", "a/../../b", "/etc/passwd", "..\\x"}) {
        CMessageStore store(QString::fromUtf8(sender), m_folder);
        CMessageRecord r = Record("x");
        ASSERT_TRUE(store.AddMessage(r)) << sender;
        ASSERT_TRUE(store.Save()) << sender;
        EXPECT_EQ(QFileInfo(store.Path()).absolutePath(), QFileInfo(m_folder).absoluteFilePath()) << sender;
    }
    // The four senders are really saved, so a path that left the folder would put an extra entry
    // here. Four files in the folder also mean that no two senders met in one name and that no
    // side file was left.
    const QStringList outside = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(outside, QStringList{"Messages"});
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files).size(), 4);
}

TEST_F(MessageStoreTest, InterruptedAppendIsRolledBackOnLoad) {
    Fill(3);
    const QString path = PathOf(kSender);
    const QByteArray old = ReadFile(path);
    // The state an append leaves when stopped after part of its write.
    QByteArray torn = old.left(old.size() - EncFooter(kSender).size()) + EncRecord(kSender, "<message><text>n");
    WriteFile(path, torn);
    QByteArray undo("QSUNDO01");
    // The undo record has 24 bytes: an 8-byte tag, the store's old length as a little-endian
    // 64-bit number, and the same number with all bits inverted as a check. The resize only makes
    // room; the two writes below fill it.
    undo.resize(24);
    qToLittleEndian<qint64>(old.size(), undo.data() + 8);
    qToLittleEndian<qint64>(~qint64(old.size()), undo.data() + 16);
    WriteFile(path + ".undo", undo);

    EXPECT_EQ(Texts(), (QStringList{"m0", "m1", "m2"}));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(QFileInfo::exists(path + ".undo"));
    EXPECT_TRUE(m_shown.empty());

    // An undo record cut short was written before the store was touched: it is dropped.
    WriteFile(path + ".undo", undo.left(13));
    WriteFile(path + ".new", "half a rewrite");
    EXPECT_EQ(Texts().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(path + ".undo"));
    EXPECT_FALSE(QFileInfo::exists(path + ".new"));
    EXPECT_EQ(ReadFile(path), old);
}

TEST_F(MessageStoreTest, DiskStepsComeInTheirSafeOrder) {
    QStringList steps;
    StoreDisk::SetStepRecorder([&](const char* step, const QString& path) {
        steps.append(QString::fromLatin1(step) + " " + QFileInfo(path).fileName());
    });
    const QString file = MessageStoreFileName(kSender);
    // In a rewrite the new file is synced before the rename, so the store's name cannot come to
    // stand for contents that are not on disk yet; the folder sync makes the rename last. In an
    // append the undo record is removed after the store itself is synced, so it is there as long
    // as the append could be found torn.
    const struct {
        const char* name;
        int before; // records already saved: 0 makes the save a rewrite
        QStringList expected;
    } cases[] = {
        {"rewrite",
         0,
         {"write " + file + ".new", "sync " + file + ".new", "rename " + file + ".new", "sync folder Messages"}},
        // The undo record is on disk, and its name too, before the store is touched.
        {"append",
         2,
         {"write " + file + ".undo", "sync " + file + ".undo", "sync folder Messages", "write " + file,
          "resize " + file, "sync " + file, "remove " + file + ".undo", "sync folder Messages"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_folder).removeRecursively();
        if (c.before)
            Fill(c.before);
        CMessageStore store(kSender, m_folder);
        CMessageRecord r = Record("new");
        ASSERT_TRUE(store.AddMessage(r));
        // Creating the file, loading and adding are over by now; what is recorded from here on
        // belongs to the save.
        steps.clear();
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(steps, c.expected);
    }
    StoreDisk::SetStepRecorder({});
}

TEST_F(MessageStoreTest, EmptiedStoreKeepsHeaderAndFooter) {
    Fill(2);
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), 0);
    CMessageStore store(kSender, m_folder);
    ASSERT_TRUE(store.Tidy());
    // A limit of 0 keeps no record, yet the file is not cut to zero bytes: header and footer stay.
    EXPECT_EQ(ReadFile(store.Path()), EncHeader(kSender) + EncFooter(kSender));
    // The next message goes after the header again.
    CMessageRecord r = Record("again");
    ASSERT_TRUE(store.AddMessage(r));
    EXPECT_EQ(r.index, 0);
    // The limit is still 0, and the message is saved and read back all the same. It is Tidy that
    // applies the limit, not Save.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Texts(), QStringList{"again"});
}

TEST_F(MessageStoreTest, RemovedFileIsWrittenAgainInFull) {
    Fill(2);
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 2);
    // Count has already loaded both records, so memory is the one place left that has them. An
    // append has no file to go into; Save must notice this and write all three records.
    QFile::remove(store.Path());
    CMessageRecord r = Record("m2");
    ASSERT_TRUE(store.AddMessage(r));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Texts(), (QStringList{"m0", "m1", "m2"}));
}

TEST_F(MessageStoreTest, ProgramStoreFollowsTheSender) {
    SetSettingString(kOptions, QStringLiteral("SaveFolder"), m_folder);
    CMessageStore* a = OpenMessageStore(kSender);
    EXPECT_EQ(OpenMessageStore(kSender), a);
    EXPECT_EQ(a->Path(), PathOf(kSender));
    CMessageRecord r = Record("x");
    ASSERT_TRUE(a->AddMessage(r));
    ASSERT_TRUE(a->Save());
    // The blanks make this a different sender with a file of its own, so the count is 0. The first
    // store's pointer is not used after this point.
    CMessageStore* b = OpenMessageStore(QStringLiteral("0412 345 678"));
    EXPECT_EQ(b->Sender(), QStringLiteral("0412 345 678"));
    EXPECT_EQ(b->Count(), 0);
    CloseMessageStore();
    // After closing, the store is built anew, so the one message comes from the file and not from
    // the object used above.
    EXPECT_EQ(OpenMessageStore(kSender)->Count(), 1);
}

TEST_F(MessageStoreTest, LinksInPlaceOfTheStoreFilesAreErrorsAndNothingOutsideIsTouched) {
    QTemporaryDir outside(TestRoot() + "/outside-XXXXXX");
    const QString target = outside.path() + "/target";
    const QString path = PathOf(kSender);
    const QByteArray foreign = StoreFile(kSender, {"<message><text>t</text></message>"});
    // A rewrite creates .new and an append creates .undo; creation must fail with EEXIST if a link
    // has the name, even a dangling one, because following it would create or change a file
    // elsewhere. Opening the store through a link fails with ELOOP. Ordinary leftovers under the
    // two side names are dropped on load, but a link stays.
    const struct {
        const char* name;
        QString link;
        bool targetExists;
        int filled; // records saved before: 0 makes the save a rewrite, more an append
        QString message;
    } cases[] = {
        {".new, dangling", path + ".new", false, 0,
         FormatString(IDS_STORE_NOT_SAVED, path, path + ".new: " + SystemErrorText(EEXIST))},
        {".new to a file", path + ".new", true, 0,
         FormatString(IDS_STORE_NOT_SAVED, path, path + ".new: " + SystemErrorText(EEXIST))},
        {".undo, dangling", path + ".undo", false, 2,
         FormatString(IDS_STORE_NOT_SAVED, path, path + ".undo: " + SystemErrorText(EEXIST))},
        {".undo to a file", path + ".undo", true, 2,
         FormatString(IDS_STORE_NOT_SAVED, path, path + ".undo: " + SystemErrorText(EEXIST))},
        {"the store itself", path, true, 0, FormatString(IDS_FILE_OPEN_FAILED, path, SystemErrorText(ELOOP))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_folder).removeRecursively();
        QFile::remove(target);
        QDir().mkpath(m_folder);
        if (c.filled)
            Fill(c.filled);
        const QByteArray before = ReadFile(path);
        if (c.targetExists)
            WriteFile(target, foreign);
        ASSERT_TRUE(QFile::link(target, c.link));
        m_shown.clear();
        {
            CMessageStore store(kSender, m_folder);
            CMessageRecord r = Record("new");
            // For a link at .new or .undo the load works and Save fails. For a link in place of
            // the store AddMessage fails already, and the short circuit keeps Save from being
            // called. Either way one message is expected.
            EXPECT_FALSE(store.AddMessage(r) && store.Save());
        }
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, c.message);
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(ReadFile(target), foreign);
        }
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
        // With nothing filled, either no store existed before or the path was the link itself, so
        // there are no earlier bytes of a store to compare.
        if (c.filled) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

// A small file system of its own that the test fills up: a 64 KiB tmpfs, or,
// where mounting is not allowed, a file size limit on this process.
class FullDisk {
public:
    explicit FullDisk(const QString& folder) : m_folder(folder) {
        QDir().mkpath(folder);
        // Mounting needs privileges the test may not have. The result is remembered, since Fill,
        // Free and the destructor have to use the same way as each other.
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    // The object is a local of the test, so this runs before the fixture removes its temporary
    // folder, which could not remove a mount point still in use. MNT_DETACH takes the mount out of
    // the tree even if something in it is still open.
    ~FullDisk() {
        Free();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    // Takes the space that is left.
    void Fill() {
        if (!m_mounted) {
            // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored,
            // it leaves the write to fail with an error, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_limit);
            // Only the soft limit in the copy is lowered. m_limit keeps the old values for Free,
            // and an untouched hard limit allows the soft one to be raised again.
            rlimit tight = m_limit;
            tight.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &tight);
            return;
        }
        QFile filler(m_folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        // QFile buffers, so a write alone may succeed with no room left; the flush after each
        // block brings the failure out and ends the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void Free() {
        if (m_mounted)
            QFile::remove(m_folder + "/filler");
        else if (m_limit.rlim_max != 0)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
    }

private:
    QString m_folder;
    bool m_mounted = false;
    // All zero until Fill has read the real limits. Free takes a zero hard limit as a sign that
    // there is nothing to restore, as setting these zeros would stop files from growing at all.
    rlimit m_limit{};
};

TEST_F(MessageStoreTest, AFullDiskIsReportedOnceAndTheStoreStaysIntact) {
    FullDisk disk(m_dir.path() + "/small");
    m_folder = m_dir.path() + "/small/Messages";
    // Saved while there is room; filling the disk comes afterwards, so that the failures below hit
    // a store that already has contents to lose.
    Fill(3);
    const QString path = PathOf(kSender);
    const QByteArray before = ReadFile(path);
    disk.Fill();

    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 3);
    m_shown.clear();
    // An append, then a rewrite (fewer records kept), each one message.
    CMessageRecord r = Record(QString(3000, 'x'));
    ASSERT_TRUE(store.AddMessage(r));
    EXPECT_FALSE(store.Save());
    // Four records are in memory now, as the message that could not be saved is kept. A limit of 3
    // makes Tidy drop m0 and try a rewrite, which finds no room either.
    SetSettingInt(kOptions, QStringLiteral("MaxMsgs"), 3);
    EXPECT_FALSE(store.Tidy());
    ASSERT_EQ(m_shown.size(), 2u);
    for (const Shown& shown : m_shown) {
        // The marker stands where the reason would go, and just the part before it is compared.
        // The reason depends on whether a mounted disk is full or a size limit was reached.
        EXPECT_TRUE(shown.text.startsWith(FormatString(IDS_STORE_NOT_SAVED, path, "%%").section("%%", 0, 0)))
            << shown.text.toStdString();
        EXPECT_EQ(shown.style & 0xF0, int(MB_ICONWARNING));
    }
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + ".new"));
    EXPECT_FALSE(QFileInfo::exists(path + ".undo"));
    EXPECT_EQ(Texts(), (QStringList{"m0", "m1", "m2"}));

    // With room again the waiting message is saved.
    disk.Free();
    m_shown.clear();
    // Memory already has the result of the failed Tidy, m1, m2 and the long message, so this one
    // Save brings both the removal and the addition to disk.
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(m_shown.empty());
    EXPECT_EQ(Texts(), (QStringList{"m1", "m2", QString(3000, 'x')}));
}

// The message says what happened: the append's first write (the undo record) finds no room.
TEST_F(MessageStoreTest, AFullDiskDuringAnAppendSaysNoSpaceIsLeft) {
    FullDisk disk(m_dir.path() + "/small");
    // The size limit used without a mount gives another error than a full disk and lets small
    // files such as the undo record through, so here it cannot stand in.
    ASSERT_TRUE(disk.Mounted()) << "needs root to mount a small tmpfs that fills up (" << std::strerror(errno) << ")";
    m_folder = m_dir.path() + "/small/Messages";
    Fill(3);
    disk.Fill();
    CMessageStore store(kSender, m_folder);
    ASSERT_EQ(store.Count(), 3);
    m_shown.clear();
    CMessageRecord r = Record(QStringLiteral("one more"));
    ASSERT_TRUE(store.AddMessage(r));
    EXPECT_FALSE(store.Save());
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_TRUE(m_shown[0].text.contains(SystemErrorText(ENOSPC))) << m_shown[0].text.toStdString();
    // The reason has to be the one from the failing write itself, not a general input/output error
    // put in its place.
    EXPECT_FALSE(m_shown[0].text.contains(SystemErrorText(EIO))) << m_shown[0].text.toStdString();
}

TEST_F(MessageStoreTest, ADamagedStoreCanBeKeptAsideAndStartedAfresh) {
    auto good = [](const char* text) {
        return QByteArray("<message status=\"0\" reason=\"\"><time>5</time><parts>1</parts><text>") + text +
               "</text><recipient status=\"0\" reason=\"\"><name/><number>0412</number></recipient></message>";
    };
    const QString s = kSender;
    const QByteArray twoGood = StoreFile(s, {good("a"), good("b")});
    // The footer is taken off and the first 20 bytes of a third record are added: four of length
    // and sixteen of text. The length promises more than is left, so reading stops after two
    // records.
    const QByteArray cutInThird = twoGood.left(twoGood.size() - EncFooter(s).size()) + EncRecord(s, good("c")).left(20);
    // readable lists the records before the first damage. A good record after a bad one is not
    // rescued, so damage in the first leaves none, and a file under another sender's key has none
    // to offer.
    const struct {
        const char* name;
        QByteArray file;
        QStringList readable;
    } cases[] = {
        {"bad third record", StoreFile(s, {good("a"), good("b"), "<message><bad/></message>"}), {"a", "b"}},
        {"cut in the third record", cutInThird, {"a", "b"}},
        {"footer damaged", twoGood.chopped(1) + "x", {"a", "b"}},
        {"first record damaged", StoreFile(s, {"<msg/>", good("b")}), {}},
        {"another sender's file", StoreFile("0400000000", {good("a")}), {}},
    };
    for (const auto& c : cases) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (yes ? ", yes" : ", no"));
            QDir(m_folder).removeRecursively();
            QDir().mkpath(m_folder);
            const QString path = PathOf(s);
            WriteFile(path, c.file);
            QList<int> asked;
            // The question gets the number of records that can be kept, so the user can weigh the
            // answer. Its answer is the yes of this round; with no the file has to stay as it is.
            SetDamagedStoreQuestion([&](const QString& p, int readable) {
                EXPECT_EQ(p, path);
                asked.append(readable);
                return yes;
            });
            m_shown.clear();
            CMessageStore store(s, m_folder);
            EXPECT_EQ(store.Count(), yes ? c.readable.size() : 0);
            EXPECT_EQ(asked, QList<int>{int(c.readable.size())});
            // The damage report comes first, whatever the answer.
            ASSERT_FALSE(m_shown.empty());
            EXPECT_TRUE(m_shown[0].text.contains("message") || m_shown[0].text.contains("Message"));
            const QStringList left = QDir(m_folder).entryList(QDir::Files);
            if (!yes) {
                EXPECT_EQ(m_shown.size(), 1u);
                EXPECT_EQ(left, QStringList{MessageStoreFileName(s)});
                EXPECT_EQ(ReadFile(path), c.file);
                // Asked once per store: a later access reports again but does not ask.
                EXPECT_EQ(store.Count(), 0);
                EXPECT_EQ(asked.size(), 1);
                continue;
            }
            // The new store and the damaged file under its new name. The second message box names
            // that copy and the number of records carried over, after the damage report that came
            // first.
            ASSERT_EQ(left.size(), 2) << left.join(" ").toStdString();
            const QString copy = store.DamagedCopy();
            EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(MessageStoreFileName(s) + ".damaged-"));
            EXPECT_EQ(ReadFile(copy), c.file);
            ASSERT_EQ(m_shown.size(), 2u);
            EXPECT_EQ(m_shown[1].text, FormatString(IDS_STORE_KEPT_DAMAGED, copy, QString::number(c.readable.size())));
            // The new store reads back cleanly and takes new messages.
            CMessageRecord r = Record("new");
            ASSERT_TRUE(store.AddMessage(r));
            ASSERT_TRUE(store.Save());
            EXPECT_EQ(Texts(), c.readable + QStringList{"new"});
            // Adding and saving went to the new store; the copy set aside still has the damaged
            // file's bytes.
            EXPECT_EQ(ReadFile(copy), c.file);
        }
    }
}

// An undo record that names a length beyond the store's end was not written
// by an append of this store: the store is left as it is.
TEST_F(MessageStoreTest, AnUndoRecordBeyondTheEndOfTheStoreChangesNothing) {
    Fill(3);
    const QString path = PathOf(kSender);
    const QByteArray old = ReadFile(path);
    QByteArray undo("QSUNDO01");
    undo.resize(24);
    // Length and inverted length agree, so the record is well formed and only the comparison with
    // the store's real size can refuse it. Obeying it would stretch the store by 100 bytes and put
    // the footer in the wrong place.
    const qint64 beyond = old.size() + 100;
    qToLittleEndian<qint64>(beyond, undo.data() + 8);
    qToLittleEndian<qint64>(~beyond, undo.data() + 16);
    WriteFile(path + ".undo", undo);
    EXPECT_EQ(Texts(), (QStringList{"m0", "m1", "m2"}));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(QFileInfo::exists(path + ".undo"));
}

// The damaged store moves aside under a name nothing has yet: a file or a
// dangling link under the first names stays as it is.
TEST_F(MessageStoreTest, ADamagedStoreKeptAsideTakesANameNotTaken) {
    const QString path = PathOf(kSender);
    const QByteArray damaged = StoreFile(kSender, {"<msg/>"});
    ASSERT_TRUE(QDir().mkpath(m_folder));
    WriteFile(path, damaged);
    // The names of this second and the next few are taken.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // The name has the time to the second, so four seconds in a row are taken in case the clock
    // moves on before the store picks its name. Files and dangling links alternate: a check that
    // follows links reports a dangling one as not existing and would take its name for free.
    for (int s = 0; s < 4; ++s) {
        const QString name = path + ".damaged-" + now.addSecs(s).toString("yyyyMMdd-HHmmss");
        if (s % 2)
            ASSERT_TRUE(QFile::link(m_folder + "/nowhere", name));
        else
            WriteFile(name, "taken");
        taken << name;
    }
    SetDamagedStoreQuestion([](const QString&, int) { return true; });
    CMessageStore store(kSender, m_folder);
    EXPECT_EQ(store.Count(), 0);
    const QString copy = store.DamagedCopy();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(taken.contains(copy)) << copy.toStdString();
    EXPECT_EQ(ReadFile(copy), damaged);
    // What was in the way must still be there unchanged, at even positions the file with its text
    // and at odd ones the link with its target.
    for (int s = 0; s < taken.size(); ++s) {
        if (s % 2)
            EXPECT_EQ(QFileInfo(taken[s]).symLinkTarget(), m_folder + "/nowhere");
        else
            EXPECT_EQ(ReadFile(taken[s]), "taken");
    }
    SetDamagedStoreQuestion({});
}

// A folder or a FIFO in the store's place is no store: opening it is refused
// with the reason, and it is left as it is.
TEST_F(MessageStoreTest, SomethingOtherThanAFileInTheStoresPlaceIsRefusedWithTheReason) {
    const QString path = PathOf(kSender);
    // The reason shown depends on what is found: EISDIR for a folder, EINVAL for a FIFO. An
    // ordinary open of a FIFO waits until the other end is opened, so the load must not get stuck
    // on it.
    const struct {
        const char* what;
        std::function<bool()> make;
        int error;
    } cases[] = {
        {"folder", [&] { return QDir().mkpath(path); }, EISDIR},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(c.make());
        m_shown.clear();
        CMessageStore store(kSender, m_folder);
        EXPECT_EQ(store.Count(), 0);
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, FormatString(IDS_FILE_OPEN_FAILED, path, SystemErrorText(c.error)));
        CMessageRecord r = Record("x");
        EXPECT_FALSE(store.AddMessage(r));
        struct stat st {};
        // lstat looks at the entry itself, so this would also notice if the folder or FIFO had
        // been replaced by a link.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(std::string(S_ISDIR(st.st_mode) ? "folder" : S_ISFIFO(st.st_mode) ? "FIFO" : "other"), c.what);
    }
}

// Hidden in the tray after a quiet start nothing is asked about a damaged
// store; the question comes with an access once the window is back.
TEST_F(MessageStoreTest, NoQuestionAboutADamagedStoreWhileQuiet) {
    const QString path = PathOf(kSender);
    const QByteArray damaged = StoreFile(kSender, {"<msg/>"});
    ASSERT_TRUE(QDir().mkpath(m_folder));
    WriteFile(path, damaged);
    int asked = 0;
    SetDamagedStoreQuestion([&](const QString&, int) {
        ++asked;
        return true;
    });
    CMessageStore store(kSender, m_folder);
    SetQuiet(true);
    EXPECT_EQ(store.Count(), 0);
    // Quiet mode is global and has to be switched off again, both for the access below and for
    // later tests.
    SetQuiet(false);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ReadFile(path), damaged);
    // A store asks about its damage once. The access made while quiet must not use that up, so
    // this one asks, and the answer yes moves the file aside.
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(store.DamagedCopy().isEmpty());
}

} // namespace
