// The address book editor's exchanges without the editor: a recording owner
// stands where the dialog would, under a QCoreApplication, and the requests go
// to the service double on loopback. Every call the session makes on its owner
// and every box it shows are recorded in one list, in order.

#include <deque>
#include <optional>

#include "SessionFixture.h"
#include "TestEnv.h"
#include "peers/ServiceDouble.h"
#include "session/BookSession.h"

namespace {

using Contacts = QList<CContact>;

// Takes the name first, while CContact is filled with the number first. Keep the swap in mind when
// a case is written with braces instead of this helper.
CContact C(const char* name, const char* number) {
    return CContact{QString::fromUtf8(number), QString::fromUtf8(name)};
}

// Puts an address book result behind an accepted authentication, so a case spells out only the
// part it is about.
QByteArray Reply(const QByteArray& addressbook) {
    return "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>" + addressbook + "</sms>";
}
// Holds two results because a change of both name and number sends two entries. Requests with a
// single entry are accepted with it as well.
const QByteArray kAccepted = Reply("<addressbook><entry status=\"0\"/><entry status=\"0\"/></addressbook>");

// The editor as the book session sees it.
class CRecordingBookOwner : public IBookSessionOwner {
public:
    // Receives the delete question's answer, as the dialog does.
    class CAnswerObject : public QObject {
    public:
        explicit CAnswerObject(CRecordingBookOwner& owner) : m_owner(owner) {}
        bool event(QEvent* e) override {
            // Only command events are taken here. The cast below relies on this test, and other
            // events keep their usual handling.
            if (e->type() != CommandEventType())
                return QObject::event(e);
            const int id = static_cast<CCommandEvent*>(e)->id();
            // Recorded before the delete goes on, so the answer stands ahead of the "disable" that
            // the request causes.
            m_owner.events << QStringLiteral("answer %1").arg(id);
            if (id == CBookSession::ID_DELETE_YES && m_owner.session)
                m_owner.session->DeleteConfirmed();
            return true;
        }
        // Lets the message box function find the recorder that belongs to the object a box was
        // shown for.
        CRecordingBookOwner& Owner() const { return m_owner; }

    private:
        CRecordingBookOwner& m_owner;
    };

    // The object that the session's boxes are shown for and that the answer to the delete question
    // is sent to.
    QObject* BookObject() override { return &object; }
    bool AskNewContact(CContact* contact) override {
        events << "ask add";
        return Answer(contact);
    }
    // Records the contact the session looked up, which shows which one was found for the selected
    // name.
    bool AskChangedContact(const CContact& contact, CContact* changed) override {
        events << "ask modify " + contact.name + "/" + contact.number;
        return Answer(changed);
    }
    void EnableControls(bool on) override {
        events << (on ? "enable" : "disable");
        if (!on && whileDisabled)
            whileDisabled();
    }
    void ShowAdded(const CContact& c) override { events << "added " + c.name + "/" + c.number; }
    void ShowChanged(const QString& previous, const CContact& c) override {
        events << "changed " + previous + " -> " + c.name + "/" + c.number;
    }
    void ShowRemoved(int row) override { events << QStringLiteral("removed row %1").arg(row); }

    // Plays the user in the add and modify dialogs. An empty queue means cancel and leaves the
    // output untouched; otherwise the first contact is used up, so successive dialogs get
    // successive contacts.
    bool Answer(CContact* out) {
        if (entered.empty())
            return false; // cancelled
        *out = entered.front();
        entered.pop_front();
        return true;
    }

    // Not owned. Session and owner refer to each other, so a test sets this once the session
    // exists; while it is null, a yes is recorded but not acted on.
    CBookSession* session = nullptr;
    CAnswerObject object{*this};
    std::deque<CContact> entered; // what the add and modify dialogs hand back
    // Calls, answers and boxes share this one list, so comparing it also checks their order across
    // the different kinds.
    QStringList events;
    std::function<void()> whileDisabled;
};

class BookSessionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The double must be running before UseDouble, which writes its port into the settings.
        ASSERT_TRUE(service.Start(false)) << service.Error().toStdString();
        UseDouble(kAccepted);
        // Boxes join the calls of the owner they belong to; a question is answered
        // from the queue (yes when empty).
        SetMessageBoxFunction([this](QObject* box, const QString& text, const QString&, int style) {
            // A box shown for anything but the editor's object is recorded with a different text.
            // None of the expected lists contains it, so a box on the wrong parent makes its test
            // fail.
            auto* answerObject = dynamic_cast<CRecordingBookOwner::CAnswerObject*>(box);
            if (answerObject)
                answerObject->Owner().events << "box " + text.trimmed();
            else
                bookOwner.events << "box without the editor " + text.trimmed();
            // A plain box returns here and does not use up an answer meant for a question.
            if (!(style & MB_YESNO))
                return IDOK;
            const bool yes = m_answers.empty() || m_answers.front();
            if (!m_answers.empty())
                m_answers.pop_front();
            return yes ? IDYES : IDNO;
        });
        credentials.scid = "scid42";
        credentials.mobile = "0412345678";
        credentials.password = "secret";
        credentials.params = {"456", "50", "10", QString()};
        // The session works on the fixture's credentials and cache themselves: tests change both
        // after this point and expect the session to see it.
        book = std::make_unique<CBookSession>(&credentials, cache);
        book->SetOwner(&bookOwner);
        bookOwner.session = book.get();
    }
    void TearDown() override {
        // The session goes first, while its owner, its cache and the double still exist.
        book.reset();
        SessionTest::TearDown();
        service.Stop();
    }
    // Sets what the double answers and points the settings at it: no fake answers, no HTTPS, and
    // the loopback address with the double's port. With neverAnswer, a request is held until the
    // test calls Release.
    void UseDouble(const QByteArray& body, bool neverAnswer = false) {
        ServiceBehaviour b;
        b.body = body;
        b.neverAnswer = neverAnswer;
        service.SetBehaviour(b);
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(service.Port()));
    }
    // Replaces the whole cache and marks it as loaded, as after a finished download.
    void Fill(const Contacts& contacts) {
        cache.Clear();
        cache.AddContacts(contacts);
        cache.MarkLoaded();
    }
    // The addressbook element of each request the double received.
    QList<QByteArray> Sent() const {
        QList<QByteArray> sent;
        for (const ReceivedRequest& r : service.Requests()) {
            const int from = r.body.indexOf("<addressbook");
            const int to = r.body.indexOf("</addressbook>");
            // The closing tag has 14 characters and belongs to the result. With one character
            // between the tags, from is 0 and to is 14, so 28 characters are taken. A body without
            // the element is returned whole, so an unexpected request shows up in the comparison.
            sent << (from < 0 || to < 0 ? r.body : r.body.mid(from, to + 14 - from));
        }
        return sent;
    }
    // Returns once the double has a request that it is not answering. Tests wait for this before
    // they rely on a request being under way.
    bool WaitUntilHeld() {
        return WaitUntil([this] { return service.Waiting() > 0; }, 10000);
    }

    CServiceDouble service;
    CCredentials credentials;
    CAddressBook cache;
    CRecordingBookOwner bookOwner;
    // Declared after the credentials, cache and owner it uses, so it is destroyed before them.
    std::unique_ptr<CBookSession> book;
    std::deque<bool> m_answers;
};

// ---------------------------------------------------------------- add

struct AddCase {
    const char* what;
    // Text, as the service sends it. An empty one leaves no room for any contact.
    QString maximum;
    int contacts; // in the cache before
    std::optional<CContact> entered; // none: the add dialog is cancelled
    QByteArray answer;
    QStringList events;
    // Empty when no request may reach the double at all.
    QList<QByteArray> sent;
    bool added;
};

class BookSessionAdd : public BookSessionTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(BookSessionAdd, ChecksTheMaximumAsksThenChangesTheCacheOnlyWhenAccepted) {
    const AddCase& c = GetParam();
    SCOPED_TRACE(c.what);
    Contacts before;
    // Numbered from 100 to keep the numbers at full length: the first is 0412 000 100, the
    // fiftieth 0412 000 149.
    for (int i = 0; i < c.contacts; ++i)
        before << CContact{QStringLiteral("0412 000 %1").arg(100 + i), QStringLiteral("Contact %1").arg(i)};
    Fill(before);
    // Replaces the maximum set up by the fixture, and must come before Add, which checks it first.
    credentials.params[PARAM_ADDRESSBOOK_MAXIMUM] = c.maximum;
    UseDouble(c.answer);
    if (c.entered)
        bookOwner.entered.push_back(*c.entered);
    book->Add();
    // The answer arrives through the event loop, so the results can be compared only after this.
    Settle();
    EXPECT_EQ(bookOwner.events, c.events);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(cache.Count(), c.contacts + (c.added ? 1 : 0));
    if (c.added) {
        // The new contact goes to the end of the cache with its number as typed, although the
        // request carries another form of it.
        EXPECT_EQ(cache.Contacts().last(), *c.entered);
    }
    // The sound goes with a change of the cache, so a refused or cancelled add is silent.
    EXPECT_EQ(sounds.played, c.added ? QStringList{"UpdateBook.wav"} : QStringList{});
    EXPECT_FALSE(book->IsRequestRunning());
}

// The limit is tested on both sides: 50 contacts with a maximum of 50 stop before the dialog, 49
// go through. The expected requests show the number's form on the wire: blanks and a plus sign are
// dropped and a leading 0 becomes 61, so "0412 345 678" is sent as 61412345678. The controls are
// enabled again before the outcome is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookSessionAdd,
    ::testing::Values(
        AddCase{"at the maximum: no dialog, no request",
                "50",
                50,
                C("Bea", "0412000002"),
                kAccepted,
                {"box The address book already contains the maximum number of contacts allowed (50)."},
                {},
                false},
        AddCase{"no maximum given counts as full",
                "",
                0,
                C("Bea", "0412000002"),
                kAccepted,
                {"box The address book already contains the maximum number of contacts allowed ()."},
                {},
                false},
        AddCase{"the add dialog cancelled", "50", 3, std::nullopt, kAccepted, {"ask add"}, {}, false},
        AddCase{"one below the maximum, accepted: escaped on the wire, listed as typed",
                "50",
                49,
                C("Tom & \"J\" <x>", "0412 345 678"),
                kAccepted,
                {"ask add", "disable", "enable", "added Tom & \"J\" <x>/0412 345 678"},
                {"<addressbook><entry name=\"Tom &amp; &quot;J&quot; &lt;x&gt;\" uri=\"61412345678\" "
                 "action=\"add\"/></addressbook>"},
                true},
        AddCase{"refused: the service's reason, nothing listed",
                "50",
                3,
                C("Amy", "+61412345678"),
                Reply("<addressbook status=\"9\" reason=\"Entry refused\"><entry status=\"9\"/></addressbook>"),
                {"ask add", "disable", "enable", "box Entry refused"},
                {"<addressbook><entry name=\"Amy\" uri=\"61412345678\" action=\"add\"/></addressbook>"},
                false}));

// ---------------------------------------------------------------- modify

struct ModifyCase {
    const char* what;
    // The names selected in the editor; Modify is given names and looks the contacts up in the
    // cache.
    QStringList selected;
    std::optional<CContact> entered;
    QByteArray answer;
    QStringList events;
    QList<QByteArray> sent;
    // The whole cache in its order, so a contact that moved or changed by accident is noticed too.
    Contacts after;
};

// Unsorted, in mixed case and with an ampersand, so that the cases can tell whether order is kept,
// whether case matters in a lookup and whether names are escaped.
const Contacts kThree = {C("Carl", "0412000003"), C("amy", "0412000001"), C("Bob & Co", "0412000002")};

class BookSessionModify : public BookSessionTest, public ::testing::WithParamInterface<ModifyCase> {};

// Runs each selection through Modify and compares calls, request and cache. The cache may differ
// from kThree only where the service accepted the change.
TEST_P(BookSessionModify, NeedsOneContactAndSendsOnlyWhatChanged) {
    const ModifyCase& c = GetParam();
    SCOPED_TRACE(c.what);
    Fill(kThree);
    UseDouble(c.answer);
    if (c.entered)
        bookOwner.entered.push_back(*c.entered);
    book->Modify(c.selected);
    Settle();
    EXPECT_EQ(bookOwner.events, c.events);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(cache.Contacts(), c.after);
    // The sound is tied to the cache having changed, not to a request having been sent.
    EXPECT_EQ(sounds.played, c.after != kThree ? QStringList{"UpdateBook.wav"} : QStringList{});
}

// A new number sends one update, a new name one rename, and both together a rename followed by an
// update. The update has to use the new name, because the rename before it has already taken the
// old one away. A changed contact keeps its place in the list, and a name no longer in the cache
// is treated like no selection.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookSessionModify,
    ::testing::Values(
        ModifyCase{
            "nothing selected", {}, C("X", "0412000009"), kAccepted, {"box Please select a contact."}, {}, kThree},
        ModifyCase{"two selected",
                   {"amy", "Carl"},
                   C("X", "0412000009"),
                   kAccepted,
                   {"box Please select just one contact."},
                   {},
                   kThree},
        ModifyCase{"a row whose contact has gone",
                   {"Dan"},
                   C("X", "0412000009"),
                   kAccepted,
                   {"box Please select a contact."},
                   {},
                   kThree},
        ModifyCase{"the modify dialog cancelled; the contact found without regard to case",
                   {"CARL"},
                   std::nullopt,
                   kAccepted,
                   {"ask modify Carl/0412000003"},
                   {},
                   kThree},
        ModifyCase{"number only",
                   {"Carl"},
                   C("Carl", "0412 999 999"),
                   kAccepted,
                   {"ask modify Carl/0412000003", "disable", "enable", "changed Carl -> Carl/0412 999 999"},
                   {"<addressbook><entry name=\"Carl\" uri=\"61412999999\" action=\"update\"/></addressbook>"},
                   {C("Carl", "0412 999 999"), C("amy", "0412000001"), C("Bob & Co", "0412000002")}},
        ModifyCase{"name and number: two entries, the second naming the new name",
                   {"Carl"},
                   C("Ann <x>", "0412888888"),
                   kAccepted,
                   {"ask modify Carl/0412000003", "disable", "enable", "changed Carl -> Ann <x>/0412888888"},
                   {"<addressbook><entry name=\"Carl\" name-new=\"Ann &lt;x&gt;\" action=\"rename\"/>"
                    "<entry name=\"Ann &lt;x&gt;\" uri=\"61412888888\" action=\"update\"/></addressbook>"},
                   {C("Ann <x>", "0412888888"), C("amy", "0412000001"), C("Bob & Co", "0412000002")}},
        ModifyCase{"refused: the reason, the cache as it was",
                   {"Bob & Co"},
                   C("Bob", "0412000002"),
                   Reply("<addressbook status=\"5\" reason=\"Not allowed\"><entry status=\"5\"/></addressbook>"),
                   {"ask modify Bob & Co/0412000002", "disable", "enable", "box Not allowed"},
                   {"<addressbook><entry name=\"Bob &amp; Co\" name-new=\"Bob\" action=\"rename\"/></addressbook>"},
                   kThree}));

// ---------------------------------------------------------------- delete

struct DeleteCase {
    const char* what;
    QByteArray answer;
    QStringList events; // after the question and its answer
    QStringList left; // names left in the cache
};

class BookSessionDelete : public BookSessionTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(BookSessionDelete, AsksThenRemovesOnlyWhatTheServiceConfirmedLastFirst) {
    const DeleteCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // The cache order differs from the editor's sorted list, where amy, bob, Cat and Dan are rows
    // 0 to 3. Delete therefore gets rows for the editor and names for the cache, and mixing them
    // up would remove the wrong contact.
    Fill({C("Dan", "0412000004"), C("amy", "0412000001"), C("Cat", "0412000003"), C("bob", "0412000002")});
    UseDouble(c.answer);
    // The rows of amy, bob and Dan in the editor's sorted list.
    book->Delete({0, 1, 3}, {"amy", "bob", "Dan"});
    Settle();
    // The part common to all cases. A case lists only what follows once the request has ended.
    QStringList expected = {"box Do you want to delete the selected entries from the address book?",
                            QStringLiteral("answer %1").arg(CBookSession::ID_DELETE_YES), "disable", "enable"};
    EXPECT_EQ(bookOwner.events, expected + c.events);
    EXPECT_EQ(Sent(), QList<QByteArray>{"<addressbook><entry name=\"amy\" action=\"delete\"/><entry name=\"bob\" "
                                        "action=\"delete\"/><entry name=\"Dan\" action=\"delete\"/></addressbook>"});
    QStringList left;
    for (const CContact& contact : cache.Contacts())
        left << contact.name;
    EXPECT_EQ(left, c.left);
}

// Results belong to names by position, and one that is missing counts as unconfirmed: a single
// result for three names removes only amy. Each entry's own status decides, even when the
// addressbook element reports a failure, but a refused authentication removes nothing whatever the
// entries say. Rows go highest first, 3, 1, 0, because removing row 0 first would turn row 3 into
// row 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookSessionDelete,
    ::testing::Values(
        DeleteCase{"all confirmed",
                   Reply("<addressbook><entry status=\"0\"/><entry status=\"0\"/><entry status=\"0\"/></addressbook>"),
                   {"box 3 contacts successfully deleted.", "removed row 3", "removed row 1", "removed row 0"},
                   {"Cat"}},
        DeleteCase{
            "the second refused",
            Reply("<addressbook status=\"1\"><entry status=\"0\"/><entry status=\"4\" reason=\"Locked\"/>"
                  "<entry status=\"0\"/></addressbook>"),
            {"box Can't delete bob: Locked", "box 2 contacts successfully deleted.", "removed row 3", "removed row 0"},
            {"Cat", "bob"}},
        DeleteCase{"fewer results than names",
                   Reply("<addressbook><entry status=\"0\"/></addressbook>"),
                   {"box Can't determine status of delete operation for Dan",
                    "box Can't determine status of delete operation for bob", "box 1 contact successfully deleted.",
                    "removed row 0"},
                   {"Dan", "Cat", "bob"}},
        DeleteCase{"no addressbook element",
                   Reply(""),
                   {"box Can't determine status of delete operation."},
                   {"Dan", "amy", "Cat", "bob"}},
        DeleteCase{"authentication refused",
                   "<sms><authentication status=\"3\" reason=\"Session expired\"/><addressbook><entry status=\"0\"/>"
                   "<entry status=\"0\"/><entry status=\"0\"/></addressbook></sms>",
                   {"box Session expired"},
                   {"Dan", "amy", "Cat", "bob"}}));

TEST_F(BookSessionTest, DeleteNeedsARowAndANoSendsNothing) {
    Fill({C("amy", "0412000001"), C("bob", "0412000002")});
    book->Delete({}, {});
    Settle();
    EXPECT_EQ(bookOwner.events, QStringList{"box Please select a contact."});
    bookOwner.events.clear();
    // Queues a single no, which replaces the default yes for the next question.
    m_answers = {false};
    book->Delete({1}, {"bob"});
    Settle();
    // The answer reaches the editor's object, but no "disable" follows, so no request was started.
    EXPECT_EQ(bookOwner.events, (QStringList{"box Do you want to delete the selected entries from the address book?",
                                             QStringLiteral("answer %1").arg(CBookSession::ID_DELETE_NO)}));
    EXPECT_EQ(service.RequestCount(), 0);
    EXPECT_EQ(cache.Count(), 2);
}

TEST_F(BookSessionTest, ADeleteThatGetsNoAnswerShowsTheServersTextAndRemovesNothing) {
    Fill({C("amy", "0412000001")});
    service.Stop(); // nothing listens any more
    book->Delete({0}, {"amy"});
    Settle();
    // Question, answer, disable, enable and error box make five. This is an ASSERT because index 4
    // is read below.
    ASSERT_EQ(bookOwner.events.size(), 5) << bookOwner.events.join('|').toStdString();
    EXPECT_EQ(bookOwner.events.mid(2, 2), (QStringList{"disable", "enable"}));
    // Only the opening words are compared, as the rest of the text depends on how the connection
    // failed.
    EXPECT_TRUE(bookOwner.events[4].startsWith("box Communications Error")) << bookOwner.events[4].toStdString();
    EXPECT_EQ(cache.Count(), 1);
}

// ---------------------------------------------------------------- one request at a time

TEST_F(BookSessionTest, WhileARequestRunsNothingElseStartsAndAGoneOwnerEndsItFirst) {
    Fill({C("amy", "0412000001")});
    UseDouble(kAccepted, true); // held until released
    // The second contact waits in the queue in case a second dialog opens; that would show up as
    // another "ask add".
    bookOwner.entered = {C("Bea", "0412000002"), C("Cid", "0412000003")};
    book->Add();
    // The calls below prove something only while the first request is really under way.
    ASSERT_TRUE(WaitUntilHeld());
    EXPECT_TRUE(book->IsRequestRunning());
    bookOwner.events.clear();
    bool ran = false;
    book->Add();
    book->Modify({"amy"});
    book->Delete({0}, {"amy"});
    // Called directly, as if the yes to a delete question came in after another request had
    // started.
    book->DeleteConfirmed();
    book->RunExclusive([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    // The calls are dropped quietly: no dialog, no box and no change to the controls.
    EXPECT_TRUE(bookOwner.events.isEmpty()) << bookOwner.events.join('|').toStdString();
    // The editor goes: the request ends before SetOwner returns, and nothing reaches the owner.
    book->SetOwner(nullptr);
    EXPECT_FALSE(book->IsRequestRunning());
    // Its action leaves the registry once the transport thread has let go of it.
    EXPECT_TRUE(WaitUntil([] { return CAsyncAction::OutstandingCount() == 0; }, 5000));
    // Lets the double answer the request that has already been ended. The late answer must reach
    // neither the owner nor the cache.
    service.Release();
    Settle();
    EXPECT_TRUE(bookOwner.events.isEmpty()) << bookOwner.events.join('|').toStdString();
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(service.RequestCount(), 1);
}

TEST_F(BookSessionTest, AnImportRunsAsARequestOfTheEditor) {
    Fill({C("amy", "0412000001")});
    bool running = false;
    bookOwner.entered = {C("Bea", "0412000002")};
    book->RunExclusive([&] {
        // Read inside the callback, since the session counts as busy only while it runs.
        // RunExclusive has returned by the time the checks below are made, and no Settle is
        // needed.
        running = book->IsRequestRunning();
        book->Add(); // the editor's own requests wait for it
    });
    EXPECT_TRUE(running);
    EXPECT_FALSE(book->IsRequestRunning());
    // The contact queued above was not asked for: there is no "ask add", so the nested Add stopped
    // before its dialog.
    EXPECT_EQ(bookOwner.events, (QStringList{"disable", "enable"}));
    EXPECT_EQ(service.RequestCount(), 0);
}

// ---------------------------------------------------------------- the login's connection

// The login's exchanges and the editor's: the book session rides the connection the
// login opened while it is idle, and makes a second one only while that one is busy.
TEST_F(BookSessionTest, TheEditorRidesTheLoginsConnectionAndMakesASecondOnlyWhileItIsBusy) {
    // Holds all four service parameters, so that a login check finds the one it is looking for in
    // any status element that contains it.
    const QByteArray product = "<product message-length-maximum=\"456\" addressbook-maximum=\"100\" "
                               "Message-Maximum-Destinations=\"10\" Banner-Message=\"\"/>";
    QByteArray login = "<sms><authentication status=\"0\"><product name=\"Velmora\"/></authentication>"
                       "<status status=\"0\"><account user=\"scid42\"/>" +
                       product + "<entry name=\"Amy\" uri=\"61400000111\"/></status>";
    // Brings the number of status elements with these parameters to four, as many as there are
    // parameters. One body serves every request of the login, so it also carries the account and
    // the address book entry.
    for (int i = 0; i < 3; ++i)
        login += "<status status=\"0\">" + product + "</status>";
    login += "</sms>";
    ServiceBehaviour alive;
    // The double has to keep connections open, or there would be nothing for the editor to ride
    // on.
    alive.keepAlive = true;
    alive.body = login;
    service.SetBehaviour(alive);
    SetSettingInt(kOptions, "FakeComms", 0);
    LogIn("0412345678", "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    ASSERT_TRUE(CAddressBook::Instance().IsLoaded());
    // The starting point for the counts below: the whole login used one connection.
    ASSERT_EQ(service.ConnectionCount(), 1);

    // The editor of this login, on the session's credentials and cache.
    CRecordingBookOwner editorOwner;
    // Unlike the fixture's own session, this one works on the logged-in session's credentials and
    // on the shared address book. It comes after its owner, so it is destroyed first.
    CBookSession editor(&session->Credentials(), CAddressBook::Instance());
    editor.SetOwner(&editorOwner);
    editorOwner.session = &editor;
    // A copy of the login's behaviour, so keepAlive stays on and only the body changes.
    ServiceBehaviour accepted = alive;
    accepted.body = kAccepted;
    service.SetBehaviour(accepted);
    editorOwner.entered = {C("Bea", "0412000002")};
    editor.Add();
    Settle();
    EXPECT_EQ(editorOwner.events, (QStringList{"ask add", "disable", "enable", "added Bea/0412000002"}));
    EXPECT_EQ(service.ConnectionCount(), 1) << "the editor did not ride the login's connection";

    // The session's download holds that connection: the editor's add makes a second one.
    ServiceBehaviour held = alive;
    held.neverAnswer = true;
    // The queued behaviour is used up by the next request, the download. The editor's add after it
    // gets the accepting answer set before.
    service.QueueBehaviours({held});
    const int requests = service.RequestCount();
    session->GetAddrBook();
    WaitUntilHeld();
    // Makes sure that the download is held and its connection busy before the editor starts.
    ASSERT_EQ(service.Waiting(), 1);
    editorOwner.events.clear();
    editorOwner.entered = {C("Cid", "0412000003")};
    editor.Add();
    // Waits for the editor's request alone, because the download stays held until Release below.
    WaitUntil([&] { return !editor.IsRequestRunning(); }, 10000);
    EXPECT_EQ(editorOwner.events, (QStringList{"ask add", "disable", "enable", "added Cid/0412000003"}));
    EXPECT_EQ(service.ConnectionCount(), 2);
    // One download and one add: the second connection did not come from a request being sent
    // twice.
    EXPECT_EQ(service.RequestCount() - requests, 2);
    // Frees the held download, so that it can finish before the editor and its owner go out of
    // scope.
    service.Release();
    Settle();
}

} // namespace
