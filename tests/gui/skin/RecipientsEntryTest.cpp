// The recipients entry and its name tokens, and the recent list's ticking
// limit, on small hosts offscreen.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "data/AddressBook.h"
#include "skin/RecipientsEntry.h"
#include "skin/RecipientsList.h"
#include "skin/PhoneSkin.h"
#include "skin/RecipientsCompleter.h"
#include "skin/SkinOwner.h"

namespace {

class CParamOwner : public ISkinOwner {
public:
    QWidget* SkinWindow() override { return nullptr; }
    void OnSkinCommand(int) override {}
    void HoverButton(CPhoneButton*) override {}
    void ShapeWindow(const CPhoneImage&) override {}
    void SetSkinIcon(const QString&) override {}
    void ShowCounts(int, int) override {}
    // Only index 2 carries a value, the limit that the ticking tests set through maxDestinations;
    // any other index gives an empty string.
    QString ServiceParameter(int index) override { return index == 2 ? maxDestinations : QString(); }
    QString maxDestinations = QStringLiteral("10");
};

class RecipientsEntryTest : public ::testing::Test {
protected:
    // The entry is given pointers to m_book and m_list, so the tests change those two directly and
    // the entry sees the change. Create comes before SetText and Window().
    void SetUp() override {
        m_book.Add(CContact{QStringLiteral("0499000111"), QStringLiteral("Bob")});
        m_entry = std::make_unique<CRecipientsEntry>(CPhoneSkin::AreaDefinition(AREA_RECIPIENTS), &m_book);
        m_entry->Create(&m_host);
        m_entry->SetText(m_entry->InitialText());
        m_entry->SetList(&m_list);
        m_host.show();
        m_entry->Window()->show();
        // Message boxes are recorded and answered with IDOK at once, so no test waits for a
        // button. The function captures this, which is why TearDown must replace it before the
        // fixture goes.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_boxes << text;
            return IDOK;
        });
    }
    void TearDown() override { UseTestMessageBoxes(); }

public:
    // Public because the edit functions in the table of NamesAreEditedOnlyAsAWhole call these
    // helpers through a RecipientsEntryTest&. A derived test class may not reach protected members
    // through a reference to its base.
    QLineEdit* Edit() { return m_entry->LineEdit(); }
    // The text "0412345678; Bob" with Bob as a name token.
    void ShowTwo() {
        // The positions in the tests build on this text: the number fills 0 to 9, the separator ";
        // " 10 and 11, and Bob 12 to 14, so 15 is the end of the text.
        m_list = {CRecipient(RECIPIENT_TYPED, QStringLiteral("0412345678")),
                  CRecipient(RECIPIENT_TYPED, QStringLiteral("0499000111"), QStringLiteral("Bob"))};
        m_entry->ShowRecipients();
    }
    void Type(const QString& text) { QTest::keyClicks(Edit(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Edit(), key, mods); }
    // Parses into a fresh list, so the result comes from the entry's text and tokens and not from
    // what m_list already holds.
    CRecipientList Parse() {
        CRecipientList out;
        m_entry->ParseRecipients(out);
        return out;
    }

protected:
    QWidget m_host;
    CAddressBook m_book;
    CRecipientList m_list;
    // Declared after the host, book and list it is given, so it is destroyed before them.
    std::unique_ptr<CRecipientsEntry> m_entry;
    QStringList m_boxes;
};

TEST_F(RecipientsEntryTest, ParsingResolvesContactsAndDropsDuplicates) {
    EXPECT_TRUE(Parse().empty()); // the initial text is no recipient
    // Four pieces come out of this: the number, "bob", an empty one between the two commas, and
    // the number again with spaces. The empty piece is dropped, "bob" finds the contact Bob
    // whatever its case, and the spaced number equals the first once its spaces are gone, so two
    // recipients remain.
    Type(QStringLiteral("0412345678; bob,, 0412 345 678"));
    const CRecipientList r = Parse();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].number, "0412345678");
    EXPECT_TRUE(r[0].name.isEmpty());
    EXPECT_EQ(r[1].number, "0499000111");
    EXPECT_EQ(r[1].name, "Bob");
    for (const CRecipient& x : r)
        EXPECT_EQ(x.kind, RECIPIENT_TYPED);
}

TEST_F(RecipientsEntryTest, ShownNamesBecomeTokensThatParseBackWithTheirKind) {
    m_list = {CRecipient(RECIPIENT_TYPED, QStringLiteral("0412345678")),
              CRecipient(RECIPIENT_RECENT, QStringLiteral("0400111222"), QStringLiteral("Anne"))};
    m_entry->ShowRecipients();
    EXPECT_EQ(Edit()->text(), "0412345678; Anne");
    ASSERT_EQ(m_entry->Tokens().size(), 1);
    // Ten digits and the two characters of "; " put the name at 12.
    EXPECT_EQ(m_entry->Tokens()[0].start, 12);
    EXPECT_EQ(m_entry->Tokens()[0].length, 4);
    const CRecipientList r = Parse();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].number, "0400111222"); // "Anne" is no contact: the token keeps the number
    EXPECT_EQ(r[1].name, "Anne");
    EXPECT_EQ(r[1].kind, RECIPIENT_RECENT);

    // An empty list brings the initial text back, and that text again parses to no recipient.
    m_list.clear();
    m_entry->ShowRecipients();
    EXPECT_EQ(Edit()->text(), m_entry->InitialText());
    EXPECT_TRUE(Parse().empty());
}

TEST_F(RecipientsEntryTest, NamesAreEditedOnlyAsAWhole) {
    // Each row starts from ShowTwo's text, applies one edit and gives the text and the number of
    // tokens that must be left. One token means that Bob survived, perhaps at another position;
    // none means that he was removed whole.
    struct Case {
        const char* what;
        std::function<void(RecipientsEntryTest&)> edit;
        const char* text;
        int tokens;
    };
    const Case cases[] = {
        {"typing inside the name is dropped",
         [](RecipientsEntryTest& t) {
             // Position 13 lies between the "B" and the "o", so the key would split the name.
             t.Edit()->setCursorPosition(13);
             t.Type("x");
         },
         "0412345678; Bob", 1},
        {"backspace after the name removes it",
         [](RecipientsEntryTest& t) {
             t.Edit()->setCursorPosition(15);
             t.Key(Qt::Key_Backspace);
         },
         "0412345678; ", 0},
        {"delete at the name's start removes it",
         [](RecipientsEntryTest& t) {
             t.Edit()->setCursorPosition(12);
             t.Key(Qt::Key_Delete);
         },
         "0412345678; ", 0},
        {"a selection into the name replaces the whole name",
         [](RecipientsEntryTest& t) {
             // Positions 8 to 13 hold "78; Bo". The selection has to grow by the final "b", and
             // the "x" then replaces all of "78; Bob", leaving "04123456x" instead of a stray "b".
             t.Edit()->setSelection(8, 6);
             t.Type("x");
         },
         "04123456x", 0},
        {"typing before the name moves it",
         [](RecipientsEntryTest& t) {
             t.Edit()->setCursorPosition(0);
             t.Type("9");
         },
         "90412345678; Bob", 1},
        {"backspace before the name moves it",
         [](RecipientsEntryTest& t) {
             // Removes the "1" at index 2, so the token has to move from 12 to 11.
             t.Edit()->setCursorPosition(3);
             t.Key(Qt::Key_Backspace);
         },
         "042345678; Bob", 1},
        {"pasting in front of the name moves it",
         [](RecipientsEntryTest& t) {
             // Two characters pasted at 12 push the name to 14. Position 12 is the name's edge and
             // not its inside, so the paste is allowed there, unlike at 14 in the next row.
             QGuiApplication::clipboard()->setText("1,");
             t.Edit()->setCursorPosition(12);
             t.Key(Qt::Key_V, Qt::ControlModifier);
         },
         "0412345678; 1,Bob", 1},
        {"pasting inside the name does nothing",
         [](RecipientsEntryTest& t) {
             QGuiApplication::clipboard()->setText("1,");
             t.Edit()->setCursorPosition(14);
             t.Key(Qt::Key_V, Qt::ControlModifier);
         },
         "0412345678; Bob", 1},
        {"cutting text in front of the name moves it",
         [](RecipientsEntryTest& t) {
             t.Edit()->setSelection(0, 4);
             t.Key(Qt::Key_X, Qt::ControlModifier);
         },
         "345678; Bob", 1},
        {"ctrl+delete does nothing",
         [](RecipientsEntryTest& t) {
             // Plain Delete at this same position removes the name, as a row above shows; with
             // Ctrl the key must leave text and token alone.
             t.Edit()->setCursorPosition(12);
             t.Key(Qt::Key_Delete, Qt::ControlModifier);
         },
         "0412345678; Bob", 1},
    };
    for (const Case& c : cases) {
        // Sets text and tokens anew from m_list, so no row depends on the edits of the one before.
        ShowTwo();
        c.edit(*this);
        EXPECT_EQ(Edit()->text(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(m_entry->Tokens().size(), c.tokens) << c.what;
        if (c.tokens == 1) {
            // The name still stands for its number.
            const CRecipientList r = Parse();
            // Stops here if nothing was parsed, since back() on an empty list is undefined.
            ASSERT_FALSE(r.empty()) << c.what;
            EXPECT_EQ(r.back().name, "Bob") << c.what;
            EXPECT_EQ(r.back().number, "0499000111") << c.what;
            // Reads the text at the token's own start, which catches a token that was kept but not
            // moved along with its name.
            EXPECT_EQ(Edit()->text().mid(m_entry->Tokens()[0].start, 3), "Bob") << c.what;
        }
    }
}

TEST_F(RecipientsEntryTest, CopyingPartOfANameCopiesTheWholeNameAndKeepsIt) {
    ShowTwo();
    // Selects just the "o" of Bob. Copy must widen this to the whole name for the clipboard and
    // leave the text and the token as they were.
    Edit()->setSelection(13, 1);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Bob");
    EXPECT_EQ(m_entry->Tokens().size(), 1);
    // Cutting the name removes it and its token.
    Edit()->setSelection(13, 1);
    m_entry->Cut();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Bob");
    EXPECT_EQ(Edit()->text(), "0412345678; ");
    EXPECT_TRUE(m_entry->Tokens().empty());
}

TEST_F(RecipientsEntryTest, AnEditAroundTheRulesTurnsTheNameIntoPlainText) {
    m_list = {CRecipient(RECIPIENT_RECENT, QStringLiteral("0400111222"), QStringLiteral("Anne"))};
    m_entry->ShowRecipients();
    // Setting the text directly passes by the key handling. The token covered 0 to 3, where "Anni"
    // now stands, so it may no longer vouch for Anne's number. What is left is plain text that
    // matches no contact, and it comes back as typed in the number field.
    Edit()->setText("Annie"); // as an undo or a word deletion would
    EXPECT_TRUE(m_entry->Tokens().empty());
    const CRecipientList r = Parse();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, "Annie");
}

// ---------------------------------------------------------------- ticking limit

class RecipientsListTest : public RecipientsEntryTest {
protected:
    void SetUp() override {
        RecipientsEntryTest::SetUp();
        // Works on the same m_list as the entry, so the recipients already listed there count
        // towards the limit.
        m_recent = std::make_unique<CRecipientsList>(&m_owner, &m_list);
        m_recent->Create(&m_host);
    }
    // Puts `listed` recipients into the list and offers `offered` unticked rows. The counter is
    // padded to two digits: listed numbers run from 0412345000 and offered ones from 0499999000,
    // so for the small counts used here no offered number is already listed.
    void Fill(int listed, int offered) {
        m_list.clear();
        for (int i = 0; i < listed; ++i)
            m_list.emplace_back(RECIPIENT_TYPED, QStringLiteral("04123450%1").arg(i, 2, 10, QChar('0')));
        m_recent->Clear();
        for (int i = 0; i < offered; ++i) {
            const QString number = QStringLiteral("04999990%1").arg(i, 2, 10, QChar('0'));
            m_recent->AddItem(number, number, false);
        }
    }
    // A user's click on the check box.
    void Tick(int i) { m_recent->List()->item(i)->setCheckState(Qt::Checked); }

    CParamOwner m_owner;
    std::unique_ptr<CRecipientsList> m_recent;
};

TEST_F(RecipientsListTest, TickingStopsAtTheMaximumNumberOfDestinations) {
    // Nine of the ten places are taken. The first tick fills the tenth without a message; the
    // second would be the eleventh, so it is taken back and one box appears.
    Fill(9, 3);
    Tick(0);
    EXPECT_TRUE(m_recent->IsItemChecked(0));
    EXPECT_TRUE(m_boxes.empty());
    Tick(1);
    EXPECT_FALSE(m_recent->IsItemChecked(1));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], "The maximum number of recipients (10) has already been reached.");
    // Unticking frees a place again.
    m_recent->SetItemChecked(0, false);
    Tick(1);
    EXPECT_TRUE(m_recent->IsItemChecked(1));
    // Still the one box from before: the tick into the freed place raised no second message.
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(RecipientsListTest, AnItemAddedCheckedCanBeUntickedAndTickedAgainAtTheLimit) {
    // The list is full, and 0412345000 is the first number that Fill put into it. Unticking the
    // row must therefore take that number out and leave nine, so that the second tick fits without
    // a message.
    Fill(10, 0);
    m_recent->AddItem("0412345000", "0412345000", true); // already in the list
    m_recent->SetItemChecked(0, false);
    Tick(0);
    EXPECT_TRUE(m_recent->IsItemChecked(0));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RecipientsListTest, WithoutTheParameterNothingCanBeTicked) {
    // An empty parameter does not mean "no limit": even with no recipient listed, the first tick
    // is refused, and the message shows the empty value between its brackets.
    m_owner.maxDestinations.clear();
    Fill(0, 1);
    Tick(0);
    EXPECT_FALSE(m_recent->IsItemChecked(0));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], "The maximum number of recipients () has already been reached.");
}

} // namespace

// ---------------------------------------------------------------- completion

class CompletionTest : public RecipientsEntryTest {
protected:
    void SetUp() override {
        RecipientsEntryTest::SetUp();
        // These follow Bob, whom the base fixture added first, and the book's order decides the
        // order of the offers. Alice's number is stored with spaces so that a search typed without
        // them can be tested.
        m_book.AddContacts({{QStringLiteral("0412 000 101"), QStringLiteral("Alice Archer")},
                            {QStringLiteral("0412000202"), QStringLiteral("Ben Bishop")},
                            {QStringLiteral("0413000303"), QStringLiteral("Sasha Alexandrov")}});
        // A widget gets the keyboard focus only in the active window, and the Tab test checks that
        // the entry keeps it.
        QApplication::setActiveWindow(&m_host);
        Edit()->setFocus();
    }
    CRecipientsCompleter* C() { return m_entry->Completer(); }
    QStringList OfferedNames() {
        QStringList names;
        for (const CContact& c : C()->Offered())
            names << c.name;
        return names;
    }
};

TEST_F(CompletionTest, TypingOffersContactsByAnyWordOfNameOrNumber) {
    // Only the piece after the last separator is looked up, and it must match the start of a word:
    // "al" finds Alice and, by her second word, Sasha Alexandrov, while "lice" finds nobody.
    // "0412000" also finds the number stored as "0412 000 101".
    const struct {
        const char* typed;
        QStringList offered;
    } cases[] = {
        {"al", {"Alice Archer", "Sasha Alexandrov"}},
        {"0412345678; AR", {"Alice Archer"}},
        {"x, b", {"Bob", "Ben Bishop"}}, // book order within the first word
        {"0412000", {"Alice Archer", "Ben Bishop"}},
        {"lice", {}},
        {"al; ", {}}, // nothing typed after the separator
    };
    for (const auto& c : cases) {
        // Empties the entry and drops the initial text, so that the typed string is all the
        // completer gets to see.
        Edit()->clear();
        m_entry->ClearInitialText();
        Type(c.typed);
        EXPECT_EQ(OfferedNames(), c.offered) << c.typed;
        EXPECT_EQ(C()->IsOpen(), !c.offered.isEmpty()) << c.typed;
        if (C()->IsOpen()) {
            EXPECT_EQ(C()->Popup()->count(), c.offered.size());
            EXPECT_TRUE(C()->Popup()->isVisible());
            // QRect's bottom() is the last row inside the rectangle, so one more is the first row
            // below the entry.
            EXPECT_EQ(C()->Popup()->y(), Edit()->geometry().bottom() + 1);
        }
    }
}

TEST_F(CompletionTest, TheChosenContactBecomesANameTokenAsAPickFromTheBook) {
    Type("0412345678; al");
    ASSERT_TRUE(C()->IsOpen());
    // Down and Up go round the offers; Enter takes the current one.
    Key(Qt::Key_Down);
    // "al" offers Alice Archer in row 0 and Sasha Alexandrov in row 1. Down goes to 1, Up back to
    // 0, and Up again wraps round to 1, so Enter takes Sasha.
    EXPECT_EQ(C()->CurrentRow(), 1);
    Key(Qt::Key_Up);
    EXPECT_EQ(C()->CurrentRow(), 0);
    Key(Qt::Key_Up);
    EXPECT_EQ(C()->CurrentRow(), 1);
    Key(Qt::Key_Return);
    EXPECT_FALSE(C()->IsOpen());
    EXPECT_EQ(Edit()->text(), "0412345678; Sasha Alexandrov; ");
    ASSERT_EQ(m_entry->Tokens().size(), 1);
    EXPECT_EQ(m_entry->Tokens()[0].start, 12);
    // "Sasha Alexandrov" has 16 characters; the "; " written after the name is not part of the
    // token.
    EXPECT_EQ(m_entry->Tokens()[0].length, 16);
    // Tab takes the offer too and keeps the focus in the entry.
    Type("ben");
    ASSERT_TRUE(C()->IsOpen());
    Key(Qt::Key_Tab);
    EXPECT_EQ(Edit()->text(), "0412345678; Sasha Alexandrov; Ben Bishop; ");
    EXPECT_TRUE(Edit()->hasFocus());
    const CRecipientList r = Parse();
    // The text ends with a separator, and the empty piece after it makes no fourth recipient.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].number, "0413000303");
    EXPECT_EQ(r[1].name, "Sasha Alexandrov");
    EXPECT_EQ(r[1].kind, RECIPIENT_PICKED);
    EXPECT_EQ(r[2].number, "0412000202");
    EXPECT_EQ(r[2].kind, RECIPIENT_PICKED);
    // The inserted name is edited only as a whole: Backspace after it takes all of it.
    Edit()->setCursorPosition(40);
    // Position 40 is right behind "Ben Bishop", which starts at 30. One Backspace removes all ten
    // characters but neither of the separators around them.
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Edit()->text(), "0412345678; Sasha Alexandrov; ; ");
}

TEST_F(CompletionTest, EscapeClosesTheOffersAndNothingIsOfferedInsideAName) {
    ShowTwo(); // "0412345678; Bob", Bob a name token
    Edit()->setCursorPosition(15);
    Type(", al");
    ASSERT_TRUE(C()->IsOpen());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(C()->IsOpen());
    EXPECT_EQ(Edit()->text(), "0412345678; Bob, al");
    // Right after the name, with no separator, the fragment would be the name itself.
    Edit()->setText("0412345678; Bob");
    // Makes Bob a token again, as setText by itself only writes characters.
    ShowTwo();
    Edit()->setCursorPosition(15);
    // Moving the cursor types nothing, so the lookup is asked for directly. The book does hold a
    // Bob; only the rule about names keeps the offers closed.
    C()->Refresh();
    EXPECT_FALSE(C()->IsOpen());
    // A click takes an offer as well.
    Edit()->setCursorPosition(15);
    Type(", a");
    ASSERT_TRUE(C()->IsOpen());
    QListWidget* popup = C()->Popup();
    // An item view takes its mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates. Row 0 is Alice Archer, the first contact in the book with a word that starts
    // with "a".
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualItemRect(popup->item(0)).center());
    EXPECT_EQ(Edit()->text(), "0412345678; Bob, Alice Archer; ");
    EXPECT_EQ(m_entry->Tokens().size(), 2);
}

// While text is selected nothing is offered: a choice would replace the
// fragment and leave the selection to the next key.
TEST_F(CompletionTest, SelectingTextClosesTheOffers) {
    Type("0412345678; al");
    ASSERT_TRUE(C()->IsOpen());
    // Selects the final "l", which must close the offers. Return then has no offer to take, so the
    // text stays as typed and no token appears.
    Key(Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(Edit()->hasSelectedText());
    EXPECT_FALSE(C()->IsOpen());
    Key(Qt::Key_Return);
    EXPECT_EQ(Edit()->text(), "0412345678; al");
    EXPECT_TRUE(m_entry->Tokens().isEmpty());
}
