// "Import..." and "Export..." of the address book editor and "Export..." of
// View Messages, offscreen; the editor's adds go to the service double on
// loopback, and the files are chosen by the test instead of the file dialog.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "FlowFixture.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/ContactFormats.h"
#include "data/MessageStore.h"
#include "dialogs/BookTransfer.h"
#include "dialogs/ContactListView.h"
#include "dialogs/EditContactsDlg.h"
#include "dialogs/MsgSummaryDlg.h"
#include "peers/ServiceDouble.h"

namespace {

// Status 0 on both the login and the entry: the service takes the contact. SetUp makes this the
// standing answer, so a test that queues nothing has its adds accepted.
const QByteArray kAccepted =
    "<sms><authentication status=\"0\"/><addressbook><entry status=\"0\"/></addressbook></sms>";
// The login still succeeds here and just the address book part fails. The reason text has to reach
// the user, as the import test looks for "Name not allowed" in the final report.
const QByteArray kRefused = "<sms><authentication status=\"0\"/><addressbook status=\"3104\" reason=\"Name not "
                            "allowed\"><entry status=\"3104\"/></addressbook></sms>";

// With no pause only the body is set and the double builds the rest of the answer. With a pause
// the answer goes out as one scripted raw piece, so the status line and headers must be written by
// hand, and Content-Length is taken from the body to stay in step with it.
ServiceBehaviour Reply(const QByteArray& body, int pauseMs = 0) {
    ServiceBehaviour b;
    b.body = body;
    if (pauseMs > 0) {
        b.scripted = true;
        b.script = {RawPiece{"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body,
                             pauseMs}};
    }
    return b;
}

class BookTransferTest : public FlowTest {
protected:
    // The double has to be started before its port is read for the server setting. The ASSERT
    // leaves SetUp at once if it cannot start, since the tests would otherwise have nothing to
    // talk to.
    void SetUp() override {
        FlowTest::SetUp();
        Create();
        ASSERT_TRUE(m_service.Start(false)) << m_service.Error().toStdString();
        m_service.SetBehaviour(Reply(kAccepted));
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
        m_credentials.scid = "scid42";
        m_credentials.mobile = "0412345678";
        m_credentials.password = "secret";
        m_credentials.params = {"456", "50", "10", QString()};
        // The chooser reads m_path when it is called, not when it is installed, so a test can name
        // its file with File() at any time before the import or export.
        SetFileChooser([this](QWidget*, bool save, const QString&, const QString&, const QString&) {
            m_chosenForSave.append(save);
            return m_path;
        });
        ClearBoxes();
    }
    // The editor goes first, while the window, the session and the service it was built on still
    // exist. The chooser captures this fixture, so it is taken out before the fixture is
    // destroyed.
    void TearDown() override {
        m_editor.reset();
        SetFileChooser({});
        FlowTest::TearDown();
        m_service.Stop();
    }
    // MarkLoaded is what lets an import start: Fill({}) gives a book that is empty but has
    // arrived, while a bare Clear() gives one that has not.
    void Fill(const QList<CContact>& contacts) {
        CAddressBook& book = CAddressBook::Instance();
        book.Clear();
        book.AddContacts(contacts);
        book.MarkLoaded();
    }
    // Builds the editor on first use and again after m_editor.reset(). Assigning m_book destroys
    // the former session, so the old editor, which was given a reference to it, must be gone by
    // then. Building also installs a dialog handler that does nothing; a test that wants its own
    // must call OnDialog after this.
    CEditContactsDlg* Editor() {
        if (!m_editor) {
            m_book = std::make_unique<CBookSession>(&m_credentials, CAddressBook::Instance());
            m_editor = std::make_unique<CEditContactsDlg>(W(), *m_book);
            OnDialog([](QDialog*) {});
            m_editor->show();
            QCoreApplication::processEvents();
            Drain();
        }
        return m_editor.get();
    }
    // Sets the path the chooser will return. Without bytes no file is created, which suits an
    // export target; with bytes the file is closed at the end of the block, so an import reads it
    // complete.
    QString File(const QString& name, const QByteArray& bytes = QByteArray()) {
        m_path = m_dir.filePath(name);
        if (!bytes.isEmpty()) {
            QFile f(m_path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        return m_path;
    }
    // What the user sees, in list order. Cache() gives the same "name/number" form in the order
    // the book holds, so the two can differ in order for the same contacts.
    static QStringList Rows(const CContactListView* list) {
        QStringList rows;
        for (int row = 0; row < list->RowCount(); ++row)
            rows << list->Name(row) + "/" + list->Number(row);
        return rows;
    }
    static QStringList Cache() {
        QStringList names;
        for (const CContact& c : CAddressBook::Instance().Contacts())
            names << c.name + "/" + c.number;
        return names;
    }
    // Counts adds by their request body, so other requests the editor may make do not disturb the
    // tests.
    QList<QByteArray> Adds() const {
        QList<QByteArray> adds;
        for (const ReceivedRequest& r : m_service.Requests())
            if (r.body.contains("action=\"add\""))
                adds << r.body;
        return adds;
    }

    QTemporaryDir m_dir;
    QString m_path;
    // One entry per chooser call, true for saving. An empty list therefore proves that no file was
    // asked for.
    QList<bool> m_chosenForSave;
    CServiceDouble m_service;
    CCredentials m_credentials;
    std::unique_ptr<CBookSession> m_book; // one per editor, as the phone window makes them
    // Declared after m_book so that it is destroyed before the session it refers to.
    std::unique_ptr<CEditContactsDlg> m_editor;
};

const QByteArray kPhoneFile =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zed Zulu\r\nTEL;TYPE=CELL:+61 400 000 999\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:Bee;Bob;;;\r\nTEL;CELL:0412 000 "
    "002\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nFN:A name far too long for the book\r\nTEL:0412000003\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nFN:Refused\r\nTEL:0412000004\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nFN:Carl\r\nTEL:0412000005\r\nEND:VCARD\r\n";

// Zed Zulu is a duplicate although the file writes the number as +61 400 000 999 and the book as
// 61400000999. The five cards split into 2 added, 1 duplicate, 1 invalid and 1 refused.
TEST_F(BookTransferTest, ImportAddsRowsWithProgressAndReportsTheRest) {
    Fill({{"61400000999", "Zed Zulu"}});
    CEditContactsDlg* editor = Editor();
    File("phone.vcf", kPhoneFile);
    // One answer per expected request, in file order: Bob Bee, Refused, Carl. The duplicate and
    // the invalid card use up none, which is also why the progress text says "1 of 3" and not "1
    // of 5".
    m_service.QueueBehaviours({Reply(kAccepted), Reply(kRefused), Reply(kAccepted)});
    QStringList progress;
    bool controlsWaited = false;
    OnDialog([&](QDialog* d) {
        // The progress dialog: shown while the import runs, over an editor that waits.
        progress << d->objectName() << d->findChild<QLabel*>()->text();
        controlsWaited = !editor->Button(1141)->isEnabled() && editor->IsRequestRunning();
    });
    editor->OnImport();
    Drain();
    EXPECT_EQ(m_chosenForSave, QList<bool>{false});
    EXPECT_EQ(progress, (QStringList{"importProgress", "Adding 1 of 3: Bob Bee (0412 000 002)"}));
    EXPECT_TRUE(controlsWaited);
    EXPECT_EQ(Adds().size(), 3);
    // The list is sorted by name, while the cache below keeps the existing contact first and
    // appends the new ones as they were accepted.
    EXPECT_EQ(Rows(editor->List()), (QStringList{"Bob Bee/0412 000 002", "Carl/0412000005", "Zed Zulu/61400000999"}));
    EXPECT_EQ(Cache(), (QStringList{"Zed Zulu/61400000999", "Bob Bee/0412 000 002", "Carl/0412000005"}));
    ASSERT_EQ(BoxTexts().size(), 1);
    const QString box = BoxTexts()[0];
    EXPECT_TRUE(box.startsWith("2 added, 1 duplicates skipped, 1 invalid, 1 refused by the service, 0 not sent\n\n"))
        << box.toStdString();
    EXPECT_TRUE(box.contains("line 11: A name far too long for the book (0412000003): The contact name must contain "
                             "no more than 30 characters.\nline 15: Refused (0412000004): Name not allowed"))
        << box.toStdString();
    EXPECT_TRUE(m_sounds.played.contains("UpdateBook.wav"));
    EXPECT_TRUE(editor->Button(1141)->isEnabled());
    EXPECT_FALSE(editor->IsRequestRunning());
}

TEST_F(BookTransferTest, NoImportBeforeTheBookHasArrived) {
    CAddressBook::Instance().Clear(); // the download after the login is still under way
    CEditContactsDlg* editor = Editor();
    File("phone.vcf", kPhoneFile);
    editor->OnImport();
    Drain();
    // The import stops before the file is even asked for, and nothing is sent.
    EXPECT_TRUE(m_chosenForSave.isEmpty());
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts()[0].startsWith("The address book has not been downloaded")) << BoxTexts()[0].toStdString();
    EXPECT_EQ(m_service.RequestCount(), 0);
}

TEST_F(BookTransferTest, CancelKeepsTheContactsAddedAndListsTheRest) {
    Fill({});
    CEditContactsDlg* editor = Editor();
    File("phone.vcf", kPhoneFile);
    // The first answer comes late: Cancel is pressed while it is awaited.
    m_service.QueueBehaviours({Reply(kAccepted, 400)});
    // The click comes while the first add is still waiting for its delayed answer. That request is
    // already out, so its contact is kept; the three valid ones after it are listed as not sent.
    OnDialog([](QDialog* d) { d->findChild<QPushButton*>("importCancel")->click(); });
    editor->OnImport();
    Drain();
    EXPECT_EQ(Adds().size(), 1);
    EXPECT_EQ(Rows(editor->List()), QStringList{"Zed Zulu/+61 400 000 999"});
    EXPECT_EQ(Cache(), QStringList{"Zed Zulu/+61 400 000 999"});
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(
        BoxTexts()[0].startsWith("1 added, 0 duplicates skipped, 1 invalid, 0 refused by the service, 3 not sent"))
        << BoxTexts()[0].toStdString();
    EXPECT_TRUE(BoxTexts()[0].contains("line 19: Carl (0412000005): Not sent: the import was cancelled."))
        << BoxTexts()[0].toStdString();
}

// Exported from one book and imported into an empty one: the same contacts, as vCard and as CSV.
TEST_F(BookTransferTest, AnExportImportsIntoAnEmptyBookAsTheSameContacts) {
    // Names that strain the formats: a comma and quotes that CSV must escape, and a leading equals
    // sign that must come back unchanged.
    const QList<CContact> book = {
        {"+61 412 000 001", "Ann, \"the first\""}, {"61400000999", "Zed Zulu"}, {"0412000002", "=1+2"}};
    for (const char* name : {"contacts.vcf", "contacts.csv"}) {
        SCOPED_TRACE(name);
        Fill(book);
        // Dropping the editor makes the next Editor() call build one from the refilled book.
        m_editor.reset();
        File(name);
        Editor()->OnExport();
        const QStringList exported = Rows(Editor()->List());
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(GuessContactFileFormat(bytes), QByteArray(name).endsWith(".vcf") ? CONTACTS_VCARD : CONTACTS_CSV);
        Fill({});
        m_editor.reset();
        OnDialog([](QDialog*) {});
        Editor()->OnImport();
        Drain();
        QStringList rows;
        // Numbers on both sides go through CleanImportedNumber, so a different spelling of the
        // same number does not count as a difference. Names must match exactly.
        for (const QString& row : Rows(Editor()->List()))
            rows << row.section('/', 0, 0) + "/" + CleanImportedNumber(row.section('/', 1));
        QStringList expected;
        for (const QString& row : exported)
            expected << row.section('/', 0, 0) + "/" + CleanImportedNumber(row.section('/', 1));
        EXPECT_EQ(rows, expected);
        // Boxes pile up over both passes of the loop, so the last one is this pass's import
        // report.
        EXPECT_TRUE(BoxTexts().last().startsWith("3 added, 0 duplicates")) << BoxTexts().last().toStdString();
    }
}

TEST_F(BookTransferTest, ViewMessagesExportsTheListedMessagesOldestFirst) {
    const QString mobile = "0412 345 678";
    CMessageStore* store = OpenMessageStore(mobile);
    // Time, text and recipient all follow i, so the order and identity of the exported rows can be
    // told from their content.
    for (int i = 0; i < 3; ++i) {
        CMessageRecord r;
        r.time = 1700000000 + i;
        r.sender = mobile;
        r.text = QStringLiteral("message %1").arg(i);
        r.parts = 1;
        r.recipients.emplace_back(RECIPIENT_TYPED, QStringLiteral("041200000%1").arg(i));
        ASSERT_TRUE(store->AddMessage(r));
    }
    ASSERT_TRUE(store->Save());
    store->MarkDeleted(1); // not listed, not exported
    CMsgSummaryDlg dialog(W(), mobile);
    File("messages.csv");
    dialog.findChild<QPushButton*>("exportButton")->click();
    EXPECT_EQ(m_chosenForSave, QList<bool>{true});
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The header, messages 0 and 2, and the empty piece that split leaves after the final line
    // break.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Time,Sender,Recipient,Number,Result,Parts,Text,Message result\r");
    EXPECT_TRUE(lines[1].contains(",0412000000,Success,1,message 0,")) << lines[1].constData();
    EXPECT_TRUE(lines[2].contains(",0412000002,Success,1,message 2,")) << lines[2].constData();
    EXPECT_EQ(lines[3], "");

    // A file that cannot be written is said, and nothing is left half-written.
    File("no-such-folder/messages.csv");
    // The folder does not exist, so the write must fail. The single box counted below also shows
    // that the successful export before it raised none.
    dialog.OnExport();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts()[0].startsWith("The file " + m_path + " could not be written"))
        << BoxTexts()[0].toStdString();
    EXPECT_FALSE(QFile::exists(m_path));
}

} // namespace
