// The address book editor (with its add and modify dialogs) and the
// recipients picker, offscreen, on the phone window as the main window. The
// editor's requests go to the service double on loopback, which answers as
// each case needs; the picker reads the cache only.
#include <QCursor>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FlowFixture.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "dialogs/ContactListView.h"
#include "dialogs/EditContactsDlg.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/RecipientsDlg.h"
#include "peers/ServiceDouble.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"

namespace {

using Contacts = QList<CContact>;

// Takes the name first, though CContact holds the number first. The literals are read as UTF-8 so
// that names such as Zoë arrive whole.
CContact C(const char* name, const char* number) {
    return CContact{QString::fromUtf8(number), QString::fromUtf8(name)};
}

// Reads the rows from top to bottom as shown, so comparing the result also checks the sorting.
QStringList Names(const CContactListView* list) {
    QStringList names;
    for (int row = 0; row < list->RowCount(); ++row)
        names << list->Name(row);
    return names;
}

// Gives the cache's own order, which is not the sorted order of the lists; a test that compares
// the two has to sort this one first.
QStringList CacheNames() {
    QStringList names;
    for (const CContact& c : CAddressBook::Instance().Contacts())
        names << c.name;
    return names;
}

// The authentication part reports success, so a refusal in a case that uses this comes from the
// address book part alone. The case with a refused authentication writes out its whole body.
QByteArray Reply(const QByteArray& addressbook) {
    return "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>" + addressbook + "</sms>";
}
// Two results cover the largest exchange this answers, a rename followed by an update. An add
// sends one entry and is accepted with the surplus result in place.
const QByteArray kAccepted = Reply("<addressbook><entry status=\"0\"/><entry status=\"0\"/></addressbook>");

// A typical test fills the cache, sets the double's answer, queues a script for the next dialog,
// calls a handler of the editor, drains, and then compares the message boxes, the request body,
// the list and the cache.
class BookDialogsTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        Create();
        m_credentials.scid = QStringLiteral("scid42");
        m_credentials.mobile = QStringLiteral("0412345678");
        m_credentials.password = QStringLiteral("secret");
        // The strings are found by position. Tests replace one through its PARAM_ index, so the
        // list must be long enough for those indexes.
        m_credentials.params = {QStringLiteral("456"), QStringLiteral("50"), QStringLiteral("10"), QString()};
        ClearBoxes();
    }
    void TearDown() override {
        // The editor holds a reference to the session and sits on the phone window, so it goes
        // first, then the session, and both before the base class cleans up.
        m_editor.reset();
        m_book.reset();
        FlowTest::TearDown();
        m_service.Stop();
    }
    void Fill(const Contacts& contacts) {
        CAddressBook& book = CAddressBook::Instance();
        book.Clear();
        book.AddContacts(contacts);
        // The mark is set after the contacts are in. A book that was merely cleared makes the
        // recipients command answer that nothing has been downloaded yet.
        book.MarkLoaded();
    }
    // The editor's requests go to the double, which answers with body.
    void Serve(const QByteArray& body, bool neverAnswer = false) {
        // Port 0 means the double is not running yet. It is started once, and later calls change
        // its answer and keep the port. The ASSERT leaves this function only, not the calling
        // test.
        if (m_service.Port() == 0) {
            ASSERT_TRUE(m_service.Start(false)) << m_service.Error().toStdString();
        }
        ServiceBehaviour b;
        b.body = body;
        b.neverAnswer = neverAnswer;
        m_service.SetBehaviour(b);
        // Requests must really leave the program and reach the double directly: no simulated
        // service, no HTTPS, no proxy. The server address is written last because the port is
        // known only after the start.
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingInt(kOptions, "UseWindowsSettings", 0);
        SetSettingInt(kOptions, "ProxyEnable", 0);
        SetSettingInt(kOptions, "SocksEnable", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
    }
    // The first call makes the session and the dialog and shows it; later calls return the same
    // one. The dialog lists the cache as it is when opened, so Fill and changes to the credentials
    // belong before the first call.
    CEditContactsDlg* Editor() {
        if (!m_editor) {
            m_book = std::make_unique<CBookSession>(&m_credentials, CAddressBook::Instance());
            m_editor = std::make_unique<CEditContactsDlg>(W(), *m_book);
            ShowOwn(m_editor.get());
        }
        return m_editor.get();
    }
    // Shows a dialog the test drives itself (the dialog scripts leave it alone).
    void ShowOwn(QDialog* dialog) {
        bool seen = false;
        // The marker goes to the front of the queue because a script for a later dialog may
        // already be waiting. In the add test EnterContact is queued before Editor() opens the
        // editor: the editor takes the marker, and the contact dialog then gets its texts.
        m_dialogs.push_front([&seen](QDialog*) { seen = true; });
        dialog->show();
        QElapsedTimer timer;
        timer.start();
        // The five second limit turns a dialog that is never noticed into a failed check instead
        // of a hang.
        while (!seen && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(seen);
    }
    // The old selection is cleared first because SelectRow adds to it, so afterwards exactly these
    // rows are selected, or none for an empty list. The numbers are rows as displayed, not
    // positions in the cache.
    void Select(CContactListView* list, const QList<int>& rows) {
        list->clearSelection();
        for (int row : rows)
            list->SelectRow(row);
    }
    // The contact dialog that opens next gets these texts and is accepted.
    void EnterContact(const QString& name, const QString& number) {
        // The texts are captured by value because the script runs after this function has
        // returned. A dialog that refuses its input stays visible and would keep its modal loop
        // running, so it is reported and then rejected to let the test go on.
        OnDialog([name, number](QDialog* d) {
            SetDialogEdit(d, 1146, name);
            SetDialogEdit(d, 1147, number);
            d->accept();
            if (d->isVisible()) {
                ADD_FAILURE() << "the contact dialog refused " << name.toStdString();
                d->reject();
            }
        });
    }
    // Until the double holds the request it received.
    bool WaitUntilHeld() {
        QElapsedTimer timer;
        timer.start();
        // Waiting with qWait keeps the event loop turning, which the request needs to get out.
        // After ten seconds the caller gets false and can fail.
        while (m_service.Waiting() == 0 && timer.elapsed() < 10000)
            QTest::qWait(10);
        return m_service.Waiting() > 0;
    }
    QList<QByteArray> Bodies() const {
        QList<QByteArray> bodies;
        for (const ReceivedRequest& r : m_service.Requests())
            bodies << r.body;
        return bodies;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // editor goes before the session it refers to, and the session before the credentials it
    // points to.
    CCredentials m_credentials;
    CServiceDouble m_service;
    std::unique_ptr<CBookSession> m_book; // one per editor, as the phone window makes them
    std::unique_ptr<CEditContactsDlg> m_editor;
};

// ---- Sorting (both dialogs fill their contacts list the same way) ----

struct SortCase {
    const char* what;
    // Given out of order on purpose, so that an unsorted list would fail.
    Contacts cache;
    QStringList rows;
};

class BookDialogsSort : public BookDialogsTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(BookDialogsSort, ListsTheCacheInNameOrder) {
    const SortCase& c = GetParam();
    Fill(c.cache);
    EXPECT_EQ(Names(Editor()->List()), c.rows) << c.what;
    // This picker is never shown: its contacts list must be complete once the constructor is done.
    CRecipientsDlg picker(W(), {}, m_credentials, CAddressBook::Instance());
    EXPECT_EQ(Names(picker.ContactsList()), c.rows) << c.what;
    // A row's data names its contact in the cache.
    for (int row = 0; row < picker.ContactsList()->RowCount(); ++row)
        EXPECT_EQ(c.cache[picker.ContactsList()->Data(row)].name, picker.ContactsList()->Name(row));
}

// In the second case the three spellings of zed are equal, and they come out in reverse cache
// order: index 3, then 2, then 0. The third shows that letters compare by code point and not by a
// language's alphabet: the apostrophe (39) stands before < (60), and É comes after Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookDialogsSort,
    ::testing::Values(SortCase{"case ignored", {C("bob", "1"), C("Amy", "2"), C("carl", "3")}, {"Amy", "bob", "carl"}},
                      SortCase{"names equal but for case: each its own row, the later one above",
                               {C("Zed", "1"), C("amy", "2"), C("zed", "3"), C("ZED", "4")},
                               {"amy", "ZED", "zed", "Zed"}},
                      SortCase{"markup and letters outside ASCII shown as they came",
                               {C("Zoë", "1"), C("<b>Tom & \"Jerry\"</b>", "2"), C("Émile", "3"), C("'quoted'", "4")},
                               {"'quoted'", "<b>Tom & \"Jerry\"</b>", "Zoë", "Émile"}},
                      SortCase{"empty", {}, {}}));

// ---- Add ----

struct AddCase {
    const char* what;
    // Kept as text because the limit arrives as text and is quoted in the message, even when it is
    // empty.
    QString maximum;
    int contacts; // in the cache before
    QString name, number;
    QByteArray answer; // empty: no request expected
    QStringList boxes; // texts shown
    QByteArray sentEntry; // the entry element the service got
    // One flag decides five things: the name in the cache, the name in the list, the count, the
    // sound, and so whether the update took effect as a whole.
    bool added;
};

class BookDialogsAdd : public BookDialogsTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(BookDialogsAdd, SendsOneRequestAndChangesCacheAndListOnlyWhenAccepted) {
    const AddCase& c = GetParam();
    SCOPED_TRACE(c.what);
    Contacts cache;
    // Counting from 100 keeps the last group at three digits, so the numbers are well formed and
    // distinct: 0412 000 100, 0412 000 101 and so on.
    for (int i = 0; i < c.contacts; ++i)
        cache << CContact{QStringLiteral("0412 000 %1").arg(100 + i), QStringLiteral("Contact %1").arg(i)};
    Fill(cache);
    m_credentials.params[PARAM_ADDRESSBOOK_MAXIMUM] = c.maximum;
    // The double is ready to accept even when no request is expected. One sent by mistake would
    // then be counted below, not lost for want of a server.
    Serve(c.answer.isEmpty() ? kAccepted : c.answer);
    // With a full book the message must come before the contact dialog opens, so there would be no
    // dialog to take a script.
    if (!c.answer.isEmpty())
        EnterContact(c.name, c.number);
    Editor()->OnAdd();
    // OnAdd returns while its request is still under way; the results can be compared only after
    // it has ended.
    Drain();
    QStringList boxes; // the service's reasons come indented by their depth
    for (const QString& text : BoxTexts())
        boxes << text.trimmed();
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(m_service.RequestCount(), c.answer.isEmpty() ? 0 : 1);
    // The number of bodies is asserted before the first is read, as indexing an empty list would
    // crash the run.
    if (!c.sentEntry.isEmpty()) {
        ASSERT_EQ(Bodies().size(), 1);
        EXPECT_TRUE(Bodies()[0].contains("<addressbook>" + c.sentEntry + "</addressbook>")) << Bodies()[0].data();
    }
    // The name is stored and listed without its outer spaces. In the cases with a full book it is
    // empty, and no contact has an empty name, so both searches find nothing.
    const QString trimmedName = c.name.trimmed();
    EXPECT_EQ(CacheNames().contains(trimmedName), c.added);
    EXPECT_EQ(Names(Editor()->List()).contains(trimmedName), c.added);
    EXPECT_EQ(CAddressBook::Instance().Count(), c.contacts + (c.added ? 1 : 0));
    EXPECT_EQ(m_sounds.played.contains("UpdateBook.wav"), c.added);
    // The button must be usable again after a success, a refusal and a message that came before
    // any request.
    EXPECT_TRUE(Editor()->Button(1141)->isEnabled());
}

// 50 contacts against a limit of 50 are refused, and 49 leave room for one. An empty limit refuses
// even the first contact. On the wire a number loses its spaces and plus sign, and a leading 0
// becomes 61: both 0412 345 678 and +61412345678 are sent as 61412345678. In the last case the
// authentication succeeds and the address book part carries the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookDialogsAdd,
    ::testing::Values(
        AddCase{"at the maximum",
                "50",
                50,
                "",
                "",
                "",
                {"The address book already contains the maximum number of contacts allowed (50)."},
                "",
                false},
        AddCase{"no maximum given counts as full",
                "",
                0,
                "",
                "",
                "",
                {"The address book already contains the maximum number of contacts allowed ()."},
                "",
                false},
        AddCase{"one below the maximum, markup and quotes escaped on the wire, shown as typed",
                "50",
                49,
                "  Tom & \"J\" <x> 'y'  ",
                "0412 345 678",
                kAccepted,
                {},
                "<entry name=\"Tom &amp; &quot;J&quot; &lt;x&gt; &apos;y&apos;\" uri=\"61412345678\" action=\"add\"/>",
                true},
        AddCase{"refused by the service",
                "50",
                3,
                "Amy",
                "+61412345678",
                Reply("<addressbook status=\"9\" reason=\"Entry refused\"><entry status=\"9\"/></addressbook>"),
                {"Entry refused"},
                "<entry name=\"Amy\" uri=\"61412345678\" action=\"add\"/>",
                false}));

TEST_F(BookDialogsTest, AddDialogKeepsItsFieldsUntilTheRulesPass) {
    Fill({C("bob", "0412000001")});
    Serve(kAccepted);
    // The script runs inside OnAdd, while the dialog is open. The same dialog lives through all
    // four tries, so a failed rule must neither close it nor spoil the next try.
    OnDialog([this](QDialog* d) {
        struct Try {
            const char* name;
            // The texts break one rule at a time: a name of spaces counts as empty, BOB clashes
            // with bob because case is ignored, ë may not be used in a new name, and 12+34 has its
            // plus sign in the middle.
            const char* number;
            const char* message;
            const char* focused; // the field selected for correction
        } tries[] = {
            {"   ", "0412345678", "Please enter a contact name.", "control1146"},
            {"BOB", "0412345678", "There is already a contact in the address book with that name.", "control1146"},
            {"Zoë", "0412345678", "The contact name includes invalid characters.", "control1146"},
            {"Carl", "12+34", "The phone number entered is not valid.", "control1147"},
        };
        for (const Try& t : tries) {
            // Without this the boxes of earlier tries would still be in the list, and the
            // comparison with a single message would fail.
            ClearBoxes();
            SetDialogEdit(d, 1146, QString::fromUtf8(t.name));
            SetDialogEdit(d, 1147, QString::fromUtf8(t.number));
            // The key goes to whichever field has the focus, as it would for a user; after a
            // failed try that is the field to correct.
            QTest::keyClick(d->focusWidget(), Qt::Key_Return); // Enter presses Add
            EXPECT_TRUE(d->isVisible()) << t.name;
            EXPECT_EQ(BoxTexts(), QStringList{t.message}) << t.name;
            EXPECT_EQ(d->focusWidget() ? d->focusWidget()->objectName() : QString(), QString::fromLatin1(t.focused))
                << t.name;
        }
        // Escape ends the dialog without a result. OnAdd can then return, and it must send
        // nothing.
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
    });
    Editor()->OnAdd();
    Drain();
    EXPECT_EQ(m_service.RequestCount(), 0);
    EXPECT_EQ(CacheNames(), QStringList{"bob"});
}

// ---- Modify ----

struct ModifyCase {
    const char* what;
    QString name, number; // typed into the modify dialog
    // Compared as one joined piece between the addressbook tags, so a missing, extra or swapped
    // entry fails.
    QList<QByteArray> entries; // the entry elements sent, in order
    // The rows follow the sorted names while the cache below keeps its own order, so a rename can
    // move the row and leave the contact at its old place in the cache.
    QStringList rows; // the list afterwards
    Contacts cache; // the cache afterwards
};

class BookDialogsModify : public BookDialogsTest, public ::testing::WithParamInterface<ModifyCase> {};

TEST_P(BookDialogsModify, SendsTheChangesAndMovesTheRow) {
    const ModifyCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // The list shows amy, Bob & Co, Carl. Row 2 is therefore index 0 in the cache, and code that
    // took the row for a cache index would change Bob & Co instead.
    Fill({C("Carl", "0412000003"), C("amy", "0412000001"), C("Bob & Co", "0412000002")});
    Serve(kAccepted);
    Select(Editor()->List(), {2}); // Carl
    OnDialog([&](QDialog* d) {
        // The dialog must open with the values of the selected contact, the number as it is stored
        // and not in the form used on the wire.
        EXPECT_EQ(d->findChild<QLineEdit*>("control1146")->text(), "Carl");
        EXPECT_EQ(d->findChild<QLineEdit*>("control1147")->text(), "0412000003");
        SetDialogEdit(d, 1146, c.name);
        SetDialogEdit(d, 1147, c.number);
        d->accept();
        if (d->isVisible()) {
            ADD_FAILURE() << "the modify dialog refused the change";
            d->reject();
        }
    });
    Editor()->OnModify();
    Drain();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    ASSERT_EQ(Bodies().size(), 1);
    QByteArray expected = "<addressbook>";
    for (const QByteArray& e : c.entries)
        expected += e;
    expected += "</addressbook>";
    EXPECT_TRUE(Bodies()[0].contains(expected)) << Bodies()[0].data();
    EXPECT_EQ(Names(Editor()->List()), c.rows);
    EXPECT_EQ(CAddressBook::Instance().Contacts(), c.cache);
    // One sound for the whole exchange, also when it carried two entries.
    EXPECT_EQ(m_sounds.played, QStringList{"UpdateBook.wav"});
}

// A new number gives an update entry, a new name a rename entry without the number. With both, the
// rename goes first because the update already uses the new name. The cache keeps the number as
// typed, 0412 999 999, while 61412999999 is sent. Abe sorts before amy, so Carl's row moves from 2
// to 0; Ann <x> sorts just after amy and lands on row 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookDialogsModify,
    ::testing::Values(ModifyCase{"number only: the row stays in its place",
                                 "Carl",
                                 "0412 999 999",
                                 {"<entry name=\"Carl\" uri=\"61412999999\" action=\"update\"/>"},
                                 {"amy", "Bob & Co", "Carl"},
                                 {C("Carl", "0412 999 999"), C("amy", "0412000001"), C("Bob & Co", "0412000002")}},
                      ModifyCase{"name only: the row moves",
                                 "Abe",
                                 "0412000003",
                                 {"<entry name=\"Carl\" name-new=\"Abe\" action=\"rename\"/>"},
                                 {"Abe", "amy", "Bob & Co"},
                                 {C("Abe", "0412000003"), C("amy", "0412000001"), C("Bob & Co", "0412000002")}},
                      ModifyCase{"both: two entries, the second naming the new name",
                                 "Ann <x>",
                                 "0412888888",
                                 {"<entry name=\"Carl\" name-new=\"Ann &lt;x&gt;\" action=\"rename\"/>",
                                  "<entry name=\"Ann &lt;x&gt;\" uri=\"61412888888\" action=\"update\"/>"},
                                 {"amy", "Ann <x>", "Bob & Co"},
                                 {C("Ann <x>", "0412888888"), C("amy", "0412000001"), C("Bob & Co", "0412000002")}}));

TEST_F(BookDialogsTest, ModifyNeedsExactlyOneRowAndARefusalChangesNothing) {
    // A contact downloaded with letters outside ASCII keeps its name on the wire.
    const Contacts cache = {C("Zoë", "0412000001"), C("amy", "0412000002")};
    Fill(cache);
    Serve(Reply("<addressbook status=\"5\" reason=\"Not allowed\"><entry status=\"5\"/></addressbook>"));
    struct Selection {
        QList<int> rows;
        const char* message;
    } selections[] = {{{}, "Please select a contact."}, {{0, 1}, "Please select just one contact."}};
    // No dialog script is queued here: none selected and two selected must both end in a message
    // before the modify dialog opens.
    for (const Selection& s : selections) {
        ClearBoxes();
        Select(Editor()->List(), s.rows);
        Editor()->OnModify();
        EXPECT_EQ(BoxTexts(), QStringList{s.message});
    }
    ClearBoxes();
    Select(Editor()->List(), {1});
    OnDialog([](QDialog* d) {
        // Only the number is changed. The add dialog refuses a name with ë, so this shows that the
        // rule is not applied to a name that stays the same.
        SetDialogEdit(d, 1147, "0412 555 555");
        d->accept();
        if (d->isVisible()) {
            ADD_FAILURE() << "a downloaded name that stays as it is must pass the rules";
            d->reject();
        }
    });
    // A double click on a row modifies it too.
    QTreeWidgetItem* zoe = Editor()->List()->topLevelItem(1);
    // The signal is emitted by hand on row 1, which is Zoë after amy. This checks that the signal
    // is connected to the modify action without depending on mouse timing.
    emit Editor()->List()->itemDoubleClicked(zoe, 0);
    Drain();
    ASSERT_EQ(Bodies().size(), 1);
    EXPECT_TRUE(
        Bodies()[0].contains(QStringLiteral("<entry name=\"Zoë\" uri=\"61412555555\" action=\"update\"/>").toUtf8()))
        << Bodies()[0].data();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(BoxTexts()[0].trimmed(), "Not allowed");
    // The whole contacts are compared, number included, so a change made before the refusal
    // arrived would be noticed. The list is checked below for the same reason.
    EXPECT_EQ(CAddressBook::Instance().Contacts(), cache);
    EXPECT_EQ(Names(Editor()->List()), (QStringList{"amy", "Zoë"}));
    EXPECT_EQ(Editor()->List()->Number(1), "0412000001");
}

// ---- Delete ----

struct DeleteCase {
    const char* what;
    QByteArray answer;
    // Compared in the order shown, which is not always the order of the names sent.
    QStringList boxes; // after the question
    QStringList rows; // left in the list (and the cache)
    bool sound;
};

class BookDialogsDelete : public BookDialogsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(BookDialogsDelete, RemovesOnlyWhatTheServiceConfirmed) {
    const DeleteCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // Listed as amy, bob, Cat, Dan, while the cache starts with Dan. Removal has to go by contact:
    // the selected rows 0, 1 and 3 are not the positions of these names in the cache.
    Fill({C("Dan", "0412000004"), C("amy", "0412000001"), C("Cat", "0412000003"), C("bob", "0412000002")});
    Serve(c.answer);
    Select(Editor()->List(), {0, 1, 3}); // amy, bob, Dan
    Editor()->OnDelete();
    Drain();
    ASSERT_FALSE(BoxTexts().isEmpty());
    // The question is the first box and is answered yes unless a test queues another answer. What
    // follows it is the report on the deletion.
    EXPECT_EQ(BoxTexts().first(), "Do you want to delete the selected entries from the address book?");
    EXPECT_EQ(BoxTexts().mid(1), c.boxes);
    ASSERT_EQ(Bodies().size(), 1);
    // The names go out in list order. The results carry no names and are matched by position, so
    // the second result speaks for bob.
    EXPECT_TRUE(Bodies()[0].contains("<addressbook><entry name=\"amy\" action=\"delete\"/><entry name=\"bob\" "
                                     "action=\"delete\"/><entry name=\"Dan\" action=\"delete\"/></addressbook>"))
        << Bodies()[0].data();
    EXPECT_EQ(Names(Editor()->List()), c.rows);
    QStringList cache = CacheNames();
    // The cache keeps its own order, so a copy is sorted with the address book's own comparison. A
    // plain sort would put the capitals first, Cat before bob, and would not match the rows.
    std::sort(cache.begin(), cache.end(),
              [](const QString& a, const QString& b) { return CAddressBook::CompareNames(a, b) < 0; });
    EXPECT_EQ(cache, c.rows);
    EXPECT_EQ(m_sounds.played.contains("UpdateBook.wav"), c.sound);
}

// In the second case amy and Dan are confirmed and bob is locked, so two go, although the status
// of the whole element is not zero. With a single result only amy is confirmed; the two undecided
// names are reported from the last to the first, and the count uses the singular. Without an
// addressbook element there is one general message. After a refused authentication the three good
// results must be ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookDialogsDelete,
    ::testing::Values(
        DeleteCase{"all confirmed",
                   Reply("<addressbook><entry status=\"0\"/><entry status=\"0\"/><entry status=\"0\"/></addressbook>"),
                   {"3 contacts successfully deleted."},
                   {"Cat"},
                   true},
        DeleteCase{"the second refused",
                   Reply("<addressbook status=\"1\"><entry status=\"0\"/><entry status=\"4\" reason=\"Locked\"/>"
                         "<entry status=\"0\"/></addressbook>"),
                   {"Can't delete bob: Locked", "2 contacts successfully deleted."},
                   {"bob", "Cat"},
                   true},
        DeleteCase{"fewer results than names: the unconfirmed ones stay",
                   Reply("<addressbook><entry status=\"0\"/></addressbook>"),
                   {"Can't determine status of delete operation for Dan",
                    "Can't determine status of delete operation for bob", "1 contact successfully deleted."},
                   {"bob", "Cat", "Dan"},
                   true},
        DeleteCase{"no addressbook element",
                   Reply(""),
                   {"Can't determine status of delete operation."},
                   {"amy", "bob", "Cat", "Dan"},
                   false},
        DeleteCase{"authentication refused",
                   "<sms><authentication status=\"3\" reason=\"Session expired\"/><addressbook><entry status=\"0\"/>"
                   "<entry status=\"0\"/><entry status=\"0\"/></addressbook></sms>",
                   {"Session expired"},
                   {"amy", "bob", "Cat", "Dan"},
                   false}));

TEST_F(BookDialogsTest, DeleteAsksFirstAndNeedsARow) {
    Fill({C("amy", "0412000001"), C("bob", "0412000002")});
    Serve(kAccepted);
    Editor()->List()->clearSelection();
    Editor()->OnDelete();
    Drain();
    // With no row selected the message comes instead of the question, so this is the only box.
    EXPECT_EQ(BoxTexts(), QStringList{"Please select a contact."});
    ClearBoxes();
    // The Delete key on the list asks too; "no" sends nothing.
    Select(Editor()->List(), {1});
    // Queued before the key press, since the question is asked while the key is being handled.
    Answer({false});
    QTest::keyClick(Editor()->List(), Qt::Key_Delete);
    Drain();
    EXPECT_EQ(BoxTexts(), QStringList{"Do you want to delete the selected entries from the address book?"});
    EXPECT_EQ(m_service.RequestCount(), 0);
    EXPECT_EQ(CacheNames(), (QStringList{"amy", "bob"}));
}

// ---- While a request runs ----

TEST_F(BookDialogsTest, WhileARequestRunsTheControlsWaitAndTheDialogStaysOpen) {
    Fill({C("amy", "0412000001")});
    Serve(kAccepted, true); // held until released
    EnterContact("Bea", "0412000002");
    Editor()->OnAdd();
    ASSERT_TRUE(WaitUntilHeld());
    // Besides add, modify and delete this covers OK (1) and Help (1070), so no button can start a
    // second action or close the dialog during the exchange.
    for (int id : {1141, 1142, 1143, 1, 1070})
        EXPECT_FALSE(Editor()->Button(id)->isEnabled()) << id;
    EXPECT_FALSE(Editor()->List()->isEnabled());
    EXPECT_EQ(Editor()->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(Editor()->IsRequestRunning());
    // Escape and close() reach the dialog by different routes, and both have to be turned down
    // while the request runs.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    Editor()->close();
    EXPECT_TRUE(Editor()->isVisible()) << "closed under a running exchange";
    // The service answers after all.
    ServiceBehaviour b;
    b.body = kAccepted;
    m_service.SetBehaviour(b);
    m_service.Release();
    Drain();
    // A held request that is released gets no answer: the failure is shown, nothing changes.
    EXPECT_FALSE(Editor()->IsRequestRunning());
    EXPECT_TRUE(Editor()->Button(1141)->isEnabled());
    EXPECT_NE(Editor()->cursor().shape(), Qt::WaitCursor);
    // The number of boxes is checked and not the text: one failure must be reported once.
    EXPECT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(CacheNames(), QStringList{"amy"});
    // The refusal to close must end with the request, otherwise the user could not leave the
    // dialog.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_FALSE(Editor()->isVisible());
}

TEST_F(BookDialogsTest, DestroyingTheEditorUnderARunningExchangeEndsItFirst) {
    Fill({C("amy", "0412000001")});
    Serve(kAccepted, true);
    EnterContact("Bea", "0412000002");
    Editor()->OnAdd();
    ASSERT_TRUE(WaitUntilHeld());
    // The editor is destroyed while its request is held by the double. The count is read straight
    // afterwards, with no event loop in between, so the destructor itself must have ended the
    // action; a completion arriving later would find no dialog.
    m_editor.reset();
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0);
    m_service.Release();
    // Gives anything left over from the exchange a chance to run, so that a late change to the
    // cache would show in the next check.
    Drain();
    EXPECT_EQ(CacheNames(), QStringList{"amy"});
}

// ---- Recipients picker ----

struct PickCase {
    const char* what;
    Contacts cache;
    // The recipients the picker starts with. They keep their places, and added ones follow them.
    std::vector<CRecipient> given;
    QList<int> selected; // contacts list rows
    QString maximum;
    QStringList boxes;
    QStringList numbers; // the recipients afterwards
    QStringList sounds;
};

// Marked as typed, so that recipients added by the picker can be told apart by their kind.
CRecipient R(const char* number, const char* name = "") {
    return CRecipient(RECIPIENT_TYPED, QString::fromUtf8(number), QString::fromUtf8(name));
}

class BookDialogsPick : public BookDialogsTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(BookDialogsPick, AddFollowsTheDuplicateInvalidAndMaximumRules) {
    const PickCase& c = GetParam();
    SCOPED_TRACE(c.what);
    Fill(c.cache);
    m_credentials.params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS] = c.maximum;
    CRecipientsDlg picker(W(), c.given, m_credentials, CAddressBook::Instance());
    ShowOwn(&picker);
    Select(picker.ContactsList(), c.selected);
    picker.OnAdd();
    EXPECT_EQ(BoxTexts(), c.boxes);
    QStringList numbers;
    // Order counts in this comparison: the given recipients first, then the added ones in the
    // order of the rows selected.
    for (const CRecipient& r : picker.GetRecipients())
        numbers << r.number;
    EXPECT_EQ(numbers, c.numbers);
    // The recipients list is not sorted: row n shows recipient n. Removal by row relies on that,
    // so size, numbers and names are compared row by row.
    ASSERT_EQ(picker.RecipientsList()->RowCount(), int(picker.GetRecipients().size()));
    for (int row = 0; row < picker.RecipientsList()->RowCount(); ++row) {
        EXPECT_EQ(picker.RecipientsList()->Number(row), picker.GetRecipients()[size_t(row)].number);
        EXPECT_EQ(picker.RecipientsList()->Name(row), picker.GetRecipients()[size_t(row)].name);
    }
    // Starts behind the given recipients and does nothing when no contact was added.
    for (size_t i = c.given.size(); i < picker.GetRecipients().size(); ++i)
        EXPECT_EQ(picker.GetRecipients()[i].kind, RECIPIENT_PICKED);
    EXPECT_EQ(m_sounds.played, c.sounds);
}

// Already in name order, so row numbers and cache positions agree. Amy's number has the
// international form to test the comparison with local ones.
const Contacts kPeople = {C("Amy", "+61412000001"), C("Bob", "0412000002"), C("Cat", "0412000003"),
                          C("Dan", "0412000004")};

// Numbers are compared in one common form, so 0412 000 001 and +61412000001 are the same
// recipient. With three selected and two present, Bob is still added, and the two duplicates share
// one message. With nine of ten places taken Bob becomes the tenth, and Cat and Dan share one
// message. One invalid number stops the whole addition, so Amy is left out as well: the numbers
// are checked before any is added. An empty maximum leaves room for none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookDialogsPick,
    ::testing::Values(
        PickCase{"one new contact", kPeople, {R("0412999999")}, {1}, "10", {}, {"0412999999", "0412000002"}, {}},
        PickCase{"one already there in another form",
                 kPeople,
                 {R("0412 000 001")},
                 {0},
                 "10",
                 {"A recipient with the specified mobile number is already present in the recipient list."},
                 {"0412 000 001"},
                 {}},
        PickCase{"three, two there: the third added, one message",
                 kPeople,
                 {R("61412000001"), R("0412000003", "Cat")},
                 {0, 1, 2},
                 "10",
                 {"Error: A recipient with the specified mobile number is already present in the recipient list."},
                 {"61412000001", "0412000003", "0412000002"},
                 {}},
        PickCase{"nine of ten: the first of three fits, one message",
                 kPeople,
                 {R("0412100001"), R("0412100002"), R("0412100003"), R("0412100004"), R("0412100005"), R("0412100006"),
                  R("0412100007"), R("0412100008"), R("0412100009")},
                 {1, 2, 3},
                 "10",
                 {"The maximum number of recipients (10) has already been reached."},
                 {"0412100001", "0412100002", "0412100003", "0412100004", "0412100005", "0412100006", "0412100007",
                  "0412100008", "0412100009", "0412000002"},
                 {}},
        PickCase{"one invalid number: nothing added",
                 {C("Amy", "0412000001"), C("Odd", "12+34")},
                 {},
                 {0, 1},
                 "10",
                 {"The mobile number that you have entered 12+34 is invalid. Please check the number and try again."},
                 {},
                 {"InvalidPhone.wav"}},
        PickCase{"two invalid numbers listed",
                 {C("Odd", "12+34"), C("Plus", "99+1")},
                 {},
                 {0, 1},
                 "10",
                 {"The following mobile numbers that you have entered are invalid. Please check the numbers and try "
                  "again: 12+34, 99+1"},
                 {},
                 {"InvalidPhone.wav"}},
        PickCase{"nothing selected",
                 kPeople,
                 {},
                 {},
                 "10",
                 {"Please select one or more contacts to add to your recipient list."},
                 {},
                 {}},
        PickCase{"no maximum given",
                 kPeople,
                 {},
                 {0},
                 "",
                 {"The maximum number of recipients () has already been reached."},
                 {},
                 {}}));

TEST_F(BookDialogsTest, PickerRemoveAndTheDefaultButtonFollowTheFocus) {
    Fill(kPeople);
    CRecipientsDlg picker(W(), {R("0412999999"), R("0412000002", "Bob"), R("0412888888")}, m_credentials,
                          CAddressBook::Instance());
    ShowOwn(&picker);
    // Focus changes take effect only in an active window, and the default button follows the
    // focus.
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    EXPECT_EQ(picker.RecipientsList()->Name(0), "") << "a bare number has no name";
    // Makes sure that nothing is selected, whatever row opening the dialog may have marked.
    picker.RecipientsList()->clearSelection();
    picker.OnRemove();
    EXPECT_EQ(BoxTexts(), QStringList{"Please select one or more message recipients."});
    // Two rows with a gap: once row 0 is gone, the former row 2 is row 1. Removing by row number
    // must allow for this, and Bob has to be the one who stays.
    Select(picker.RecipientsList(), {0, 2});
    QTest::keyClick(picker.RecipientsList(), Qt::Key_Delete);
    ASSERT_EQ(picker.GetRecipients().size(), 1u);
    EXPECT_EQ(picker.GetRecipients()[0].name, "Bob");
    EXPECT_EQ(picker.RecipientsList()->RowCount(), 1);

    picker.ContactsList()->setFocus();
    QApplication::processEvents();
    // The default button is the one Enter presses: 1006 while the contacts list has the focus,
    // 1004 while the recipients list has it.
    EXPECT_TRUE(picker.Button(1006)->isDefault());
    picker.RecipientsList()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(picker.Button(1004)->isDefault());
    // Enter in the contacts list presses "Add >>".
    picker.ContactsList()->setFocus();
    Select(picker.ContactsList(), {2});
    QTest::keyClick(picker.ContactsList(), Qt::Key_Return);
    ASSERT_EQ(picker.GetRecipients().size(), 2u);
    EXPECT_EQ(picker.GetRecipients()[1].name, "Cat");
    // Enter must add the contact and not fall through to OK, which would close the dialog.
    EXPECT_TRUE(picker.isVisible());
}

// Whatever row the list draws as current is a selected row: Modify and Add >>
// take the row that looks selected, and with nothing selected no row looks so.
TEST_F(BookDialogsTest, TheRowThatLooksSelectedIsSelected) {
    Fill(kPeople);
    // Every row the list has drawn as current, with the focus, was selected.
    auto honest = [](CContactListView* list) {
        // A view without a current row passes, since nothing is drawn as current. With one, that
        // same row must be in the selection.
        const QModelIndex current = list->currentIndex();
        return !current.isValid() || list->selectionModel()->isRowSelected(current.row(), QModelIndex());
    };
    // The row's look: the pixel halfway along it, as the list paints it.
    auto rowLook = [](CContactListView* list, int row) {
        // Two pixels in from the left edge the colour shows the row's background. Comparing it
        // with a row that is not selected avoids fixed colours, which depend on the style.
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        return list->viewport()->grab().toImage().pixelColor(r.left() + 2, r.center().y());
    };
    CEditContactsDlg* editor = Editor();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    ASSERT_TRUE(editor->List()->hasFocus());
    // The dialog opens with the first row both selected and focused, so Modify works without a
    // click.
    EXPECT_EQ(editor->List()->SelectedRows(), QList<int>{0});
    EXPECT_TRUE(honest(editor->List()));
    // Modify at once edits that row.
    QString shown;
    OnDialog([&shown](QDialog* d) {
        shown = d->findChild<QLineEdit*>("control1146")->text();
        d->reject();
    });
    editor->Button(1142)->click();
    Drain();
    EXPECT_EQ(shown, "Amy");
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    // A row the user unselects (Ctrl+click) leaves no row looking selected.
    const QRect first = editor->List()->visualItemRect(editor->List()->topLevelItem(0));
    // A Ctrl+click takes the row out of the selection, but a Qt view by itself keeps it as the
    // current row. The list has to give that up too, or the row would still be drawn as marked.
    QTest::mouseClick(editor->List()->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_TRUE(editor->List()->SelectedRows().isEmpty());
    EXPECT_TRUE(honest(editor->List()));
    EXPECT_EQ(rowLook(editor->List(), 0), rowLook(editor->List(), 3));
    // Ends the editor before the picker opens, so the two do not compete for the active window.
    m_editor.reset();

    CRecipientsDlg picker(W(), {R("0412999999")}, m_credentials, CAddressBook::Instance());
    ShowOwn(&picker);
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    CContactListView* contacts = picker.ContactsList();
    ASSERT_TRUE(contacts->hasFocus());
    EXPECT_EQ(contacts->SelectedRows(), QList<int>{0});
    // "Add >>" at once adds the row that looks selected.
    picker.Button(1006)->click();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    ASSERT_EQ(picker.GetRecipients().size(), 2u);
    // The given number stays at index 0 and Amy is appended behind it.
    EXPECT_EQ(picker.GetRecipients()[1].name, "Amy");
    // Added rows are unselected, and then none looks selected, even with the focus back in the list.
    contacts->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(contacts->SelectedRows().isEmpty());
    // A Qt item view that gets the focus without a current row can choose one itself without
    // selecting it. That would look selected while Add >> finds nothing, so the check is repeated
    // with the focus in the list.
    EXPECT_TRUE(honest(contacts));
    EXPECT_EQ(rowLook(contacts, 0), rowLook(contacts, 3));
    // A double click adds that row, and again leaves nothing looking selected.
    const QRect cat = contacts->visualItemRect(contacts->topLevelItem(2));
    // A single click first, so that Cat is selected when the double click arrives.
    QTest::mouseClick(contacts->viewport(), Qt::LeftButton, Qt::NoModifier, cat.center());
    QTest::mouseDClick(contacts->viewport(), Qt::LeftButton, Qt::NoModifier, cat.center());
    ASSERT_EQ(picker.GetRecipients().size(), 3u);
    EXPECT_EQ(picker.GetRecipients()[2].name, "Cat");
    EXPECT_TRUE(honest(contacts));
    EXPECT_EQ(rowLook(contacts, 2), rowLook(contacts, 3));
    // Tabbing into the recipients list marks no row there either; removing one leaves none marked.
    picker.RecipientsList()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(honest(picker.RecipientsList()));
    // The three recipients here are the typed number, Amy and Cat. None is selected, so the first
    // and last row must look alike.
    EXPECT_EQ(rowLook(picker.RecipientsList(), 0), rowLook(picker.RecipientsList(), 2));
    Select(picker.RecipientsList(), {1});
    picker.OnRemove();
    EXPECT_EQ(picker.RecipientsList()->RowCount(), 2);
    EXPECT_TRUE(picker.RecipientsList()->SelectedRows().isEmpty());
    EXPECT_TRUE(honest(picker.RecipientsList()));
}

// The phone window's command 142: the dialog's list comes back only with OK.
TEST_F(BookDialogsTest, PickerHandsItsListBackOnlyOnOk) {
    SetSettingInt(kOptions, "FakeComms", 1);
    LoginAs(QStringLiteral("0412345678"));
    ASSERT_TRUE(CAddressBook::Instance().IsLoaded());
    // The login has loaded a book from the simulated service. This replaces it with known people,
    // and must come before the message is composed, so that Amy can be found by name.
    Fill(kPeople);
    Compose(QStringLiteral("Hi"), QStringLiteral("0412 999 999, Amy"));
    const QString typed = AreaText(AREA_RECIPIENTS);
    struct Run {
        bool ok;
        QStringList entry; // names or numbers the entry shows afterwards
    } runs[] = {{false, {}}, {true, {"Amy", "Dan"}}};
    // The cancelled run comes first: the second must find the same two recipients again, which it
    // would not if anything had leaked out of the first.
    for (const Run& run : runs) {
        ClearBoxes();
        OnDialog([&](QDialog* d) {
            auto* picker = qobject_cast<CRecipientsDlg*>(d);
            ASSERT_NE(picker, nullptr);
            ASSERT_EQ(picker->GetRecipients().size(), 2u);
            // Take the typed number away and add Dan, then add and drop Cat again.
            Select(picker->RecipientsList(), {0});
            // The list goes from 0412 999 999, Amy to Amy alone, then with rows 2 and 3 to Amy,
            // Cat, Dan, and without row 1 to Amy, Dan.
            picker->OnRemove();
            Select(picker->ContactsList(), {2, 3});
            picker->OnAdd();
            Select(picker->RecipientsList(), {1});
            picker->OnRemove();
            if (run.ok)
                picker->Button(1)->click();
            else
                QTest::keyClick(picker, Qt::Key_Escape);
        });
        Command(ID_BOOK_RECIPIENTS);
        // The count runs on across both rounds, so 1 and then 2 means one dialog per command.
        EXPECT_EQ(DialogsShown(), run.ok ? 2 : 1);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
        if (!run.ok) {
            EXPECT_EQ(AreaText(AREA_RECIPIENTS), typed);
            // The text and the session's recipients are held separately, so both are checked for
            // being untouched.
            ASSERT_EQ(W()->Session().Recipients().size(), 2u);
            EXPECT_EQ(W()->Session().Recipients()[0].number, "0412 999 999");
            EXPECT_EQ(W()->Session().Recipients()[1].name, "Amy");
            continue;
        }
        ASSERT_EQ(W()->Session().Recipients().size(), 2u);
        EXPECT_EQ(W()->Session().Recipients()[0].name, "Amy");
        EXPECT_EQ(W()->Session().Recipients()[1].name, "Dan");
        EXPECT_EQ(W()->Session().Recipients()[1].kind, RECIPIENT_PICKED);
        for (const QString& shown : run.entry)
            EXPECT_TRUE(AreaText(AREA_RECIPIENTS).contains(shown)) << AreaText(AREA_RECIPIENTS).toStdString();
        // The typed number was the only one with these digits; its removal in the picker must
        // reach the text as well.
        EXPECT_FALSE(AreaText(AREA_RECIPIENTS).contains("999"));
    }
    // The busy count has to be back at zero after a cancelled and an accepted dialog alike.
    EXPECT_EQ(IsBusy(), 0);
}

TEST_F(BookDialogsTest, PickerWaitsForTheDownload) {
    struct Case {
        QString error;
        QString message;
    } cases[] = {
        {QString(), "The address book has not yet been downloaded from the server. Please try again later."},
        {"No response received from server.", "Error: Unable to download the address book: No response received from "
                                              "server."},
    };
    for (const Case& c : cases) {
        ClearBoxes();
        CAddressBook::Instance().Clear();
        // Set after Clear, so that the book is empty and holds exactly this error. An empty error
        // means the download has simply not arrived yet, any other text is quoted in the message.
        CAddressBook::Instance().SetError(c.error);
        Command(ID_BOOK_RECIPIENTS);
        EXPECT_EQ(BoxTexts(), QStringList{c.message});
        EXPECT_EQ(DialogsShown(), 0);
    }
    // The address book is shared by the whole process, so the error must not stay for the next
    // test.
    CAddressBook::Instance().SetError(QString());
}

// The menu command opens the editor as a busy modal dialog.
TEST_F(BookDialogsTest, EditCommandRunsTheEditorModally) {
    Fill(kPeople);
    OnDialog([](QDialog* d) {
        EXPECT_EQ(d->objectName(), "dialog243");
        EXPECT_EQ(d->windowTitle(), "Edit Address Book");
        EXPECT_GE(IsBusy(), 2); // the command's activity and the modal dialog's
        // The command returns only when the dialog has closed, so the script has to close it.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    Command(ID_TOOLS_EDITADDRBOOK);
    EXPECT_EQ(DialogsShown(), 1);
    EXPECT_EQ(IsBusy(), 0);
}

// Tab reaches every control in order; Help shows each dialog's page.
TEST_F(BookDialogsTest, KeyboardOrderAndHelpPages) {
    Fill(kPeople);
    CEditContactsDlg* editor = Editor();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    editor->List()->setFocus();
    QStringList order;
    QWidget* w = editor->List();
    for (int i = 0; i < 8; ++i) {
        order << w->objectName();
        w = w->nextInFocusChain();
        // The focus chain also holds widgets that Tab passes over, such as labels. They are
        // skipped here, and because the chain is a ring the search ends at the latest back at the
        // list.
        while (!(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (QStringList{"control1144", "control1141", "control1142", "control1143", "importButton",
                                  "exportButton", "control1", "control1070"}));

    // The help window belongs to the dialog that asked, so the page is read at once.
    auto shown = [] {
        // Keeps the part after the last slash, so the comparison does not depend on where the help
        // folder is. Without a help window the result is empty and the check fails.
        return CHelpWindow::Current() ? CHelpWindow::Current()->ShownFile().section('/', -1) : QString();
    };
    struct HelpCase {
        std::function<QString()> press;
        const char* page;
    } cases[] = {
        {[&] {
             editor->Button(1070)->click();
             return shown();
         },
         "dlg_edit_book.htm"},
        {[&] {
             QString page;
             OnDialog([&](QDialog* d) {
                 d->findChild<QPushButton*>("control1148")->click();
                 page = shown();
                 d->reject();
             });
             editor->OnAdd();
             return page;
         },
         "dlg_add_contact.htm"},
        {[&] {
             QString page;
             Select(editor->List(), {0});
             OnDialog([&](QDialog* d) {
                 d->findChild<QPushButton*>("control1070")->click();
                 page = shown();
                 d->reject();
             });
             editor->OnModify();
             return page;
         },
         "dlg_edit_contact.htm"},
        {[&] {
             // The page name is fetched before the local picker is destroyed, and its help window
             // with it. The picker need not be shown for its button to work.
             CRecipientsDlg picker(W(), {}, m_credentials, CAddressBook::Instance());
             picker.Button(1000)->click();
             return shown();
         },
         "dlg_recipients_book.htm"},
    };
    for (const HelpCase& c : cases) {
        EXPECT_EQ(c.press(), QString::fromLatin1(c.page));
        Drain();
    }
}

// Resizing keeps the picker's controls placed: the groups share the width, the
// buttons stay in their corners.
TEST_F(BookDialogsTest, PickerResizesByItsAnchors) {
    Fill(kPeople);
    CRecipientsDlg picker(W(), {}, m_credentials, CAddressBook::Instance());
    ShowOwn(&picker);
    const QSize before = picker.size();
    auto* left = picker.findChild<QGroupBox*>("control1001");
    auto* right = picker.findChild<QGroupBox*>("control1002");
    const QRect ok0 = picker.Button(1)->geometry();
    const QRect add0 = picker.Button(1006)->geometry();
    const QRect list0 = picker.ContactsList()->geometry();
    picker.resize(before.width() + 200, before.height() + 100);
    QApplication::processEvents();
    // Both offsets are the full growth, so OK stays at the same distance from the lower right
    // corner.
    EXPECT_EQ(picker.Button(1)->geometry(), ok0.translated(200, 100));
    EXPECT_EQ(picker.Button(1006)->size(), add0.size());
    // The two groups share the 200 extra pixels, so the button between them moves by 100. Two
    // pixels are allowed for rounding when the width is halved.
    EXPECT_NEAR(picker.Button(1006)->x() - add0.x(), 100, 2);
    EXPECT_EQ(picker.Button(1006)->y() - add0.y(), 100);
    EXPECT_NEAR(left->width(), right->width(), 2);
    EXPECT_NEAR(picker.ContactsList()->width() - list0.width(), 100, 2);
    // The height is not shared: the list takes all 100 extra pixels.
    EXPECT_EQ(picker.ContactsList()->height() - list0.height(), 100);
}

} // namespace

namespace {
// The demo's path on the simulated service: a contact added and renamed in the
// editor is in the picker of the same session, because the cache holds it; a
// deleted one is gone.
TEST_F(BookDialogsTest, OnTheSimulatedServiceAnAddedContactIsRenamedAndPicked) {
    SetSettingInt(kOptions, "FakeComms", 1);
    LoginAs(QStringLiteral("0412345678"));
    ASSERT_TRUE(CAddressBook::Instance().IsLoaded());
    // Kept for the end: one contact added and one deleted must give the same count again.
    const int downloaded = CAddressBook::Instance().Count();
    // The command below runs the dialog modally, so the whole editing session has to happen inside
    // this script.
    OnDialog([this](QDialog* d) {
        auto* editor = qobject_cast<CEditContactsDlg*>(d);
        ASSERT_NE(editor, nullptr);
        // Queued while the editor's own script is running: the contact dialog opened by the button
        // press takes it.
        EnterContact("Demo Friend", "0412 321 321");
        editor->Button(1141)->click();
        QElapsedTimer timer;
        timer.start();
        while (editor->IsRequestRunning() && timer.elapsed() < 10000)
            QTest::qWait(10);
        EXPECT_FALSE(editor->IsRequestRunning());
        EXPECT_TRUE(Names(editor->List()).contains("Demo Friend"));
        auto waitIdle = [editor] {
            QElapsedTimer t;
            t.start();
            // The OK button is checked too, because it is disabled during a request and the dialog
            // can't be left until it is back.
            while ((editor->IsRequestRunning() || !editor->Button(1)->isEnabled()) && t.elapsed() < 10000)
                QTest::qWait(10);
        };
        // Rename it, and delete the first downloaded contact.
        Select(editor->List(), {int(Names(editor->List()).indexOf("Demo Friend"))});
        EnterContact("Demo Pal", "0412 321 321");
        editor->Button(1142)->click();
        waitIdle();
        // If the renamed contact has sorted to the top, the next row is taken. The contact made
        // here must survive for the second half of the test.
        const QString first = editor->List()->Name(0) == "Demo Pal" ? editor->List()->Name(1) : editor->List()->Name(0);
        Select(editor->List(), {int(Names(editor->List()).indexOf(first))});
        editor->Button(1143)->click(); // the question is answered yes
        // Lets pending events run first, so that waitIdle does not look before the deletion has
        // got under way.
        QTest::qWait(50);
        waitIdle();
        EXPECT_FALSE(Names(editor->List()).contains(first));
        EXPECT_TRUE(Names(editor->List()).contains("Demo Pal"));
        EXPECT_FALSE(Names(editor->List()).contains("Demo Friend"));
        editor->Button(1)->click();
    });
    Command(ID_TOOLS_EDITADDRBOOK);
    EXPECT_EQ(CAddressBook::Instance().Count(), downloaded);
    EXPECT_TRUE(BoxTexts().contains("1 contact successfully deleted.")) << BoxTexts().join("|").toStdString();
    Command(ID_ACTIONS_SENDMSG);
    OnDialog([this](QDialog* d) {
        auto* picker = qobject_cast<CRecipientsDlg*>(d);
        ASSERT_NE(picker, nullptr);
        const int row = int(Names(picker->ContactsList()).indexOf("Demo Pal"));
        // A name that is not found gives -1, which must not be used as a row.
        ASSERT_GE(row, 0);
        Select(picker->ContactsList(), {row});
        picker->OnAdd();
        picker->Button(1)->click();
    });
    Command(ID_BOOK_RECIPIENTS);
    ASSERT_EQ(W()->Session().Recipients().size(), 1u);
    // The number keeps its spaces through the add, the rename and the picker.
    EXPECT_EQ(W()->Session().Recipients()[0].number, "0412 321 321");
    EXPECT_TRUE(AreaText(AREA_RECIPIENTS).contains("Demo Pal"));
}
} // namespace
