// The phone window by keyboard alone, and the SMS alphabet checks of a send.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <optional>

#include "FlowFixture.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "dialogs/MsgDetailsDlg.h"
#include "session/SessionIds.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "resources/StringIds.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// Fixture for keys sent to whichever widget holds the focus. A test moves the focus with Tab or a
// part's Activate, types with Keys, presses single keys with Press, and then reads Focus, the
// screen context and the recorded boxes. The focus is shared state, so the order of the calls
// matters.
class KeyboardTest : public FlowTest {
protected:
    // The message folder is removed before Create, so the window starts without messages left from
    // an earlier run. Activate comes last because it needs the window.
    void SetUp() override {
        FlowTest::SetUp();
        QDir(GetMessageFolder(false)).removeRecursively();
        Create();
        Activate();
    }
    // QApplication::focusWidget() only reports a widget of the active window, so a test calls this
    // again before it relies on the focus. The events are processed here so that the activation
    // has been delivered on return.
    void Activate() {
        W()->activateWindow();
        QApplication::setActiveWindow(W());
        QApplication::processEvents();
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    // The target is picked before the click, since the key itself may move the focus or change the
    // screen. With no focus the key goes to the phone window.
    void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = Focus() ? Focus() : W();
        QTest::keyClick(target, Qt::Key(key), mods);
        QTest::qWait(20); // a default button clicks itself on a short timer
        Drain();
    }
    // Unlike Press this has no fallback: some widget must already have the focus.
    void Keys(const QString& text) {
        QTest::keyClicks(Focus(), text);
        Drain();
    }
    // Tabs until the button has the focus; false when a whole round missed it.
    bool TabTo(int button) {
        // The focus is checked before each Tab, so a button that already has it gets no key. The
        // bound of 30 ends the search when the button is never reached.
        for (int i = 0; i < 30; ++i) {
            if (Focus() == Skin()->Button(button)->Window())
                return true;
            Press(Qt::Key_Tab);
        }
        return false;
    }
};

TEST_F(KeyboardTest, LoginWriteSendAndLogoutWithoutTheMouse) {
    // The Login screen starts in the mobile number; Tab goes on to the password.
    ASSERT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    ASSERT_EQ(Focus(), Skin()->Area(AREA_MOBILE)->Window());
    Keys(kMobile);
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Skin()->Area(AREA_PASSWORD)->Window());
    Keys("secret");
    Press(Qt::Key_Return);
    ASSERT_TRUE(W()->IsLoggedIn());
    ASSERT_EQ(W()->CurrentContext(), SCREEN_MAIN);
    // BoxTexts is compared with a complete list further down, so boxes from the login must not be
    // left in it.
    ClearBoxes();

    // Main: the first Tab reaches "Send a New Message", never the close button.
    Activate();
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Skin()->Button(BUTTON_EDIT_MSG)->Window());
    Press(Qt::Key_Return);
    ASSERT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
    EXPECT_EQ(Focus(), Skin()->Area(AREA_RECIPIENTS)->Window());
    // A contact from the downloaded book is completed from its first letters.
    Keys("0412 000 111; ali");
    Press(Qt::Key_Return);
    EXPECT_EQ(AreaText(AREA_RECIPIENTS), "0412 000 111; Alice Archer; ");
    EXPECT_EQ(Focus(), Skin()->Area(AREA_RECIPIENTS)->Window());
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Skin()->Area(AREA_MSG_ENTRY)->Window());
    Keys("Sent by keyboard");
    // Ctrl+Enter sends from any part of the screen, here from the recipients.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), Skin()->Area(AREA_RECIPIENTS)->Window());
    Press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
    EXPECT_EQ(W()->Session().MessageRecord().text, "Sent by keyboard");
    // An assertion rather than an expectation, because the next lines index the second recipient.
    ASSERT_EQ(W()->Session().MessageRecord().recipients.size(), 2u);
    EXPECT_EQ(W()->Session().MessageRecord().recipients[1].number, "61412000101");
    EXPECT_EQ(W()->Session().MessageRecord().recipients[1].name, "Alice Archer");
    ASSERT_EQ(W()->CurrentContext(), SCREEN_MAIN);

    // Logout is reached by Tab and pressed with Space.
    ClearBoxes();
    Activate();
    ASSERT_TRUE(TabTo(BUTTON_LOGOUT));
    // The answer is queued before the key: the question comes up while Press is still running, and
    // nothing could answer it afterwards.
    Answer({true});
    Press(Qt::Key_Space);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_LOGOUT_QUESTION)});
    EXPECT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
}

TEST_F(KeyboardTest, EscapeOnTheMessageScreenAsksBeforeTypedWorkGoes) {
    LoginAs(kMobile);
    const QString discardText = LoadString(IDS_DISCARD_MESSAGE_QUESTION);
    const QString discardRecipients = FormatString(IDS_DISCARD_RECIPIENTS_QUESTION, "0412 000 111");
    // Each row types its text and recipients, puts the focus somewhere and presses Escape. The
    // rows show that a typed message decides the question even when recipients are typed too, and
    // that the question about recipients appears only without message text.
    const struct {
        const char* text; // typed into the message, none for the placeholder
        const char* recipients; // typed into the recipients entry, none for the placeholder
        // A negative value selects the Send button, which is looked up as a button and not as an
        // area.
        int focus; // the part that has the focus
        // Without a value no question is expected and no answer is queued; false keeps the message
        // screen, true leaves it for the main screen.
        std::optional<bool> answer;
        int context;
        QString question;
    } cases[] = {
        {nullptr, nullptr, AREA_MSG_ENTRY, std::nullopt, SCREEN_MAIN, {}},
        {"draft", nullptr, AREA_MSG_ENTRY, false, SCREEN_MESSAGE, discardText},
        {"draft", nullptr, AREA_RECIPIENTS, true, SCREEN_MAIN, discardText},
        {"draft", nullptr, -1, true, SCREEN_MAIN, discardText}, // the Send button
        {"draft", "0412 000 111", AREA_MSG_ENTRY, true, SCREEN_MAIN, discardText},
        // Only recipients typed: asked too, naming them.
        {nullptr, "0412 000 111", AREA_RECIPIENTS, false, SCREEN_MESSAGE, discardRecipients},
        {nullptr, "0412 000 111", AREA_MSG_ENTRY, true, SCREEN_MAIN, discardRecipients},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.text ? c.text : "-") + "/" + (c.recipients ? c.recipients : "-");
        Command(ID_ACTIONS_SENDMSG);
        Activate();
        if (c.recipients) {
            Skin()->Area(AREA_RECIPIENTS)->Activate();
            Keys(c.recipients);
        }
        // The entry is activated even when the row types nothing into it, so the first row proves
        // that merely entering the field does not count as work to be discarded.
        Skin()->Area(AREA_MSG_ENTRY)->Activate();
        if (c.text)
            Keys(c.text);
        // The focus is set last, since typing needed it in the entries. This separates where
        // Escape is pressed from where the work was typed.
        if (c.focus >= 0)
            Skin()->Area(c.focus)->Window()->setFocus();
        else
            Skin()->Button(BUTTON_SEND)->Window()->setFocus();
        ClearBoxes();
        if (c.answer)
            Answer({*c.answer});
        Press(Qt::Key_Escape);
        EXPECT_EQ(BoxTexts(), c.question.isEmpty() ? QStringList() : QStringList{c.question}) << what;
        EXPECT_EQ(W()->CurrentContext(), c.context) << what;
        // After a refusal the typed work must still be there. The row with only recipients expects
        // the placeholder in the message entry, although that entry was activated on the way.
        if (c.context == SCREEN_MESSAGE) {
            EXPECT_EQ(AreaText(AREA_MSG_ENTRY), c.text ? c.text : "[Enter Message Text]") << what;
            if (c.recipients) {
                EXPECT_EQ(AreaText(AREA_RECIPIENTS), c.recipients) << what;
            }
            // A refused question leaves the message screen open, so the edit is cancelled before
            // the next row starts a new message.
            Command(ID_CANCEL_EDIT);
        }
    }
    // Recipients picked from the book, with nothing typed, are asked about by name.
    Command(ID_ACTIONS_SENDMSG);
    // The recipient goes straight into the session, past the entry field, and the screen is then
    // set again with it in place. The question must therefore take the name from the picked
    // recipient: "Alice", not the number.
    W()->Session().Recipients() = {CRecipient(RECIPIENT_PICKED, "0412000111", "Alice")};
    W()->SetContext(SCREEN_MESSAGE);
    Activate();
    Skin()->Area(AREA_MSG_ENTRY)->Activate();
    ClearBoxes();
    Answer({false});
    Press(Qt::Key_Escape);
    EXPECT_EQ(BoxTexts(), QStringList{FormatString(IDS_DISCARD_RECIPIENTS_QUESTION, "Alice")});
    EXPECT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
}

TEST_F(KeyboardTest, TheFocusFrameSurroundsTheFocusedPart) {
    LoginAs(kMobile);
    Activate();
    Press(Qt::Key_Tab);
    CFocusFrame* frame = Skin()->FocusFrame();
    ASSERT_NE(frame, nullptr);
    QWidget* button = Skin()->Button(BUTTON_EDIT_MSG)->Window();
    EXPECT_EQ(frame->Target(), button);
    EXPECT_EQ(frame->Colour(), QColor(255, 176, 0)); // the default skin's focusColour
    EXPECT_TRUE(frame->isVisible());
    const int m = CFocusFrame::kMargin;
    // The frame reaches kMargin pixels beyond the button on each side, so it is wider and higher
    // than the button by twice the margin.
    EXPECT_EQ(frame->geometry(), button->geometry().adjusted(-m, -m, m, m));
    // The frame is drawn in its colour on the pixels around the button.
    const QImage shot = W()->grab().toImage();
    // One pixel up and left of the button's corner lies outside the button but inside the frame's
    // margin. The button's geometry serves directly as a position in the grabbed image, which
    // needs both to use the window's coordinates.
    const QPoint corner = button->geometry().topLeft() - QPoint(1, 1);
    EXPECT_EQ(shot.pixelColor(corner), frame->Colour());
    Press(Qt::Key_Return);
    EXPECT_EQ(frame->Target(), Skin()->Area(AREA_RECIPIENTS)->Window());
    // A window the phone window owns (a message box, a dialog) is a window of
    // its own: the frame leaves it alone.
    QWidget owned(W(), Qt::Window);
    auto* field = new QLineEdit(&owned);
    owned.show();
    QApplication::setActiveWindow(&owned);
    field->setFocus();
    QApplication::processEvents();
    // Checked first so that the missing target below comes from the focus being in another window,
    // not from there being no focus at all.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(frame->Target(), nullptr);
    EXPECT_FALSE(frame->isVisible());
}

// Adds a logged-in user to the keyboard fixture, for tests that compose a text, read its counters
// and follow it through sending into the message store.
class SmsAlphabetTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        LoginAs(kMobile);
        ASSERT_TRUE(W()->IsLoggedIn());
        ClearBoxes();
    }
    // The store in use is closed first, and the count is read from one opened afresh for the same
    // number.
    int StoredMessages() {
        CloseMessageStore();
        CMessageStore store(kMobile);
        return store.Count();
    }
};

TEST_F(SmsAlphabetTest, OneCountOnTheCounterItsTooltipTheQuestionAndTheLog) {
    // The setting must be in place before RecomputeLimits, which is called with the message screen
    // open; the edit is then cancelled so that each case starts with its own Compose. The 456
    // allowed are three parts of 152.
    SetSettingInt(kOptions, "LongMessages", 1); // the simulated service allows 456
    Command(ID_ACTIONS_SENDMSG);
    Skin()->MessageArea()->RecomputeLimits();
    Command(ID_CANCEL_EDIT);
    const QString cyr(QChar(0x0434)); // "д"
    const QString emoji = QString::fromUtf8("😀");
    auto repeat = [](const QString& s, int n) { return s.repeated(n); };
    // A single message holds 160 plain units or 70 Unicode ones; split parts hold 152 or 66. So
    // 161 plain leave 2 * 152 - 161 = 143. A euro or bracket takes two units: 81 euros leave 304 -
    // 162 = 142. A pair is not split: after 151 letters the bracket moves to part two, which turns
    // an exact 304 into three parts with 151 left. An emoji after 65 Cyrillic letters does the
    // same at 66.
    const struct {
        const char* what;
        QString text;
        const char* left;
        int parts;
        QString unicode; // the characters the Unicode question names; empty for GSM 7-bit
        int characters;
    } cases[] = {
        {"plain", "plain", "155", 1, {}, 5},
        {"160 plain", QString(160, u'x'), "0", 1, {}, 160},
        {"161 plain", QString(161, u'x'), "143", 2, {}, 161},
        {"305 plain", QString(305, u'x'), "151", 3, {}, 305},
        {"81 euros", QString(81, QChar(0x20AC)), "142", 2, {}, 81},
        {"100 brackets", QString(100, u'['), "104", 2, {}, 100},
        {"bracket at a part edge", QString(151, u'x') + "[" + QString(151, u'x'), "151", 3, {}, 303},
        {"70 Cyrillic", repeat(cyr, 70), "0", 1, {}, 70},
        {"71 Cyrillic", repeat(cyr, 71), "61", 2, cyr, 71},
        {"36 emoji", repeat(emoji, 36), "60", 2, emoji, 36},
        {"emoji at a part edge", repeat(cyr, 65) + emoji + repeat(cyr, 65), "65", 3, cyr + " " + emoji, 131},
        {"mixed", QString(69, u'a') + cyr, "0", 1, {}, 70},
    };
    for (const auto& c : cases) {
        Compose(c.text, kMobile);
        const QString parts = QString::number(c.parts);
        EXPECT_EQ(AreaText(AREA_CHAR_COUNT), c.left) << c.what;
        EXPECT_EQ(AreaText(AREA_PART_COUNT), "(" + parts + ")") << c.what;
        const bool unicode = Skin()->MessageArea()->Sms().IsUnicode();
        EXPECT_EQ(Skin()->Area(AREA_MSG_ENTRY)->CurrentTooltip(),
                  "Message Text\n" + FormatString(unicode ? IDS_TIP_SENT_AS_UCS2 : IDS_TIP_SENT_AS_GSM7, parts))
            << c.what;
        ClearBoxes();
        QStringList expected;
        // Only a text of several parts raises a question, so only then is the unicode column read.
        // The rows "70 Cyrillic" and "mixed" leave it empty because they fit one message.
        if (c.parts > 1) {
            Answer({true});
            expected << (c.unicode.isEmpty() ? FormatString(IDS_LONG_MESSAGE_QUESTION, parts)
                                             : FormatString(IDS_UNICODE_PARTS_QUESTION, parts, c.unicode));
        }
        expected << LoadString(IDS_MESSAGE_SENT);
        Command(ID_SEND);
        EXPECT_EQ(BoxTexts(), expected) << c.what;
        EXPECT_EQ(W()->Session().MessageRecord().parts, c.parts) << c.what;
        // The log keeps the same figure, and its details say so.
        CloseMessageStore();
        CMessageStore store(kMobile);
        CMessageRecord stored;
        // Each case adds one message to the same store, so the last index is the one just sent.
        ASSERT_TRUE(store.GetMessage(store.Count() - 1, &stored)) << c.what;
        EXPECT_EQ(stored.parts, c.parts) << c.what;
        // The two arg calls fill the numbers and leave %3 for the plural ending, as in "161
        // characters in 2 parts". Characters are not units here: 36 emoji use 72 units but are
        // reported as 36 characters.
        const QString length = QStringLiteral("%1 characters in %2 part%3").arg(c.characters).arg(c.parts);
        EXPECT_EQ(CMsgDetailsDlg::LengthText(CMsgDetailsDlg::DetailsText(stored.text), stored.parts),
                  length.arg(c.parts == 1 ? "" : "s"))
            << c.what;
    }
}

TEST_F(SmsAlphabetTest, UnicodeTextIsMarkedAndNamesItsCharactersInTheQuestion) {
    SetSettingInt(kOptions, "LongMessages", 1);
    Command(ID_ACTIONS_SENDMSG);
    Skin()->MessageArea()->RecomputeLimits();
    Command(ID_CANCEL_EDIT);
    const QString cyrillic = QString(80, QChar(0x0434)); // "д"
    // The refusal has to come first: it expects an empty store, and the accepted send after it
    // expects exactly one message.
    for (bool yes : {false, true}) {
        Compose(cyrillic, kMobile);
        // 80 letters need two parts of 66, which leaves 132 - 80 = 52.
        EXPECT_EQ(AreaText(AREA_CHAR_COUNT), "52");
        EXPECT_EQ(AreaText(AREA_PART_COUNT), "(2)");
        ASSERT_NE(Skin()->Area(AREA_CHAR_COUNT)->Badge(), nullptr);
        EXPECT_TRUE(Skin()->Area(AREA_CHAR_COUNT)->Badge()->isVisible());
        EXPECT_EQ(Skin()->Area(AREA_CHAR_COUNT)->Badge()->text(), LoadString(IDS_UNICODE_MARK));
        EXPECT_TRUE(Skin()->Area(AREA_PART_COUNT)->CurrentTooltip().contains(QChar(0x0434)));
        ClearBoxes();
        Answer({yes});
        Command(ID_SEND);
        ASSERT_GE(m_boxes.size(), 1u);
        // The question names the letter once, although the text holds it 80 times.
        EXPECT_EQ(m_boxes[0].text, FormatString(IDS_UNICODE_PARTS_QUESTION, "2", QString(QChar(0x0434))));
        if (!yes) {
            EXPECT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
            EXPECT_EQ(AreaText(AREA_MSG_ENTRY), cyrillic);
            EXPECT_EQ(StoredMessages(), 0);
            Command(ID_CANCEL_EDIT);
        } else {
            EXPECT_EQ(BoxTexts().last(), LoadString(IDS_MESSAGE_SENT));
            EXPECT_EQ(W()->Session().MessageRecord().parts, 2);
            EXPECT_EQ(StoredMessages(), 1);
        }
    }
    // A plain text shows no mark and asks nothing.
    Compose("plain", kMobile);
    // The Unicode sends before this have shown the mark, so this also proves that it is hidden
    // again.
    EXPECT_FALSE(Skin()->Area(AREA_CHAR_COUNT)->Badge()->isVisible());
    ClearBoxes();
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
}

TEST_F(SmsAlphabetTest, WithoutLongMessagesAUnicodeTextStopsAtOneMessage) {
    const QString cyrillic = QString(70, QChar(0x0434));
    Compose(cyrillic, kMobile);
    // 70 letters fill one Unicode message exactly. Without long messages the part counter stays
    // empty.
    EXPECT_EQ(AreaText(AREA_CHAR_COUNT), "0");
    EXPECT_EQ(AreaText(AREA_PART_COUNT), "");
    // A 71st letter pasted in is refused, as a 161st plain letter is.
    ClearBoxes();
    QApplication::clipboard()->setText(QString(QChar(0x0434)));
    auto* edit = qobject_cast<QPlainTextEdit*>(Skin()->Area(AREA_MSG_ENTRY)->Window());
    // The cursor goes to the end so that the paste would append a letter and not replace or split
    // the text.
    edit->moveCursor(QTextCursor::End);
    edit->paste();
    EXPECT_EQ(AreaText(AREA_MSG_ENTRY), cyrillic);
    EXPECT_EQ(m_sounds.played, QStringList{"MsgCharCount.wav"});
    // The refused paste leaves a text that still sends as one part, with no question before the
    // confirmation.
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
    EXPECT_EQ(W()->Session().MessageRecord().parts, 1);
}

} // namespace
