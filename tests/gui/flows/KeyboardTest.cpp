// The phone window by keyboard alone, and the SMS alphabet checks of a send.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <optional>

#include "FlowFixture.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "session/SessionIds.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "skin/SkinStrings.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

class KeyboardTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        QDir(GetMessageFolder(false)).removeRecursively();
        Create();
        Activate();
    }
    void Activate() {
        W()->activateWindow();
        QApplication::setActiveWindow(W());
        QApplication::processEvents();
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = Focus() ? Focus() : W();
        QTest::keyClick(target, Qt::Key(key), mods);
        QTest::qWait(20); // a default button clicks itself on a short timer
        Drain();
    }
    void Keys(const QString& text) {
        QTest::keyClicks(Focus(), text);
        Drain();
    }
    // Tabs until the button has the focus; false when a whole round missed it.
    bool TabTo(int button) {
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
    ASSERT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_LOGIN);
    ASSERT_EQ(Focus(), Skin()->Area(AREA_MOBILE)->Window());
    Keys(kMobile);
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Skin()->Area(AREA_PASSWORD)->Window());
    Keys("secret");
    Press(Qt::Key_Return);
    ASSERT_TRUE(W()->IsLoggedIn());
    ASSERT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_MAIN);
    ClearBoxes();

    // Main: the first Tab reaches "Send a New Message", never the close button.
    Activate();
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focus(), Skin()->Button(BUTTON_EDIT_MSG)->Window());
    Press(Qt::Key_Return);
    ASSERT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_MESSAGE);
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
    EXPECT_EQ(W()->MessageRecord().text, "Sent by keyboard");
    ASSERT_EQ(W()->MessageRecord().recipients.size(), 2u);
    EXPECT_EQ(W()->MessageRecord().recipients[1].number, "61412000101");
    EXPECT_EQ(W()->MessageRecord().recipients[1].name, "Alice Archer");
    ASSERT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_MAIN);

    // Logout is reached by Tab and pressed with Space.
    ClearBoxes();
    Activate();
    ASSERT_TRUE(TabTo(BUTTON_LOGOUT));
    Answer({true});
    Press(Qt::Key_Space);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_LOGOUT_QUESTION)});
    EXPECT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_LOGIN);
}

TEST_F(KeyboardTest, EscapeOnTheMessageScreenAsksBeforeAWrittenTextGoes) {
    LoginAs(kMobile);
    const struct {
        const char* text; // typed into the message, none for the placeholder
        int focus; // the part that has the focus
        std::optional<bool> answer;
        int context;
    } cases[] = {
        {nullptr, AREA_MSG_ENTRY, std::nullopt, CPhoneWnd::CONTEXT_MAIN},
        {"draft", AREA_MSG_ENTRY, false, CPhoneWnd::CONTEXT_MESSAGE},
        {"draft", AREA_RECIPIENTS, true, CPhoneWnd::CONTEXT_MAIN},
        {"draft", -1, true, CPhoneWnd::CONTEXT_MAIN}, // the Send button
    };
    for (const auto& c : cases) {
        Command(ID_ACTIONS_SENDMSG);
        Activate();
        Skin()->Area(AREA_MSG_ENTRY)->Activate();
        if (c.text)
            Keys(c.text);
        if (c.focus >= 0)
            Skin()->Area(c.focus)->Window()->setFocus();
        else
            Skin()->Button(BUTTON_SEND)->Window()->setFocus();
        ClearBoxes();
        if (c.answer)
            Answer({*c.answer});
        Press(Qt::Key_Escape);
        EXPECT_EQ(BoxTexts(), c.answer ? QStringList{LoadString(IDS_DISCARD_MESSAGE_QUESTION)} : QStringList())
            << c.focus;
        EXPECT_EQ(W()->CurrentContext(), c.context) << c.focus;
        if (c.context == CPhoneWnd::CONTEXT_MESSAGE) {
            EXPECT_EQ(AreaText(AREA_MSG_ENTRY), c.text);
            Command(ID_CANCEL_EDIT);
        }
    }
}

TEST_F(KeyboardTest, TheFocusFrameSurroundsTheFocusedPart) {
    LoginAs(kMobile);
    Activate();
    Press(Qt::Key_Tab);
    CFocusFrame* frame = Skin()->FocusFrame();
    ASSERT_NE(frame, nullptr);
    QWidget* button = Skin()->Button(BUTTON_EDIT_MSG)->Window();
    EXPECT_EQ(frame->Target(), button);
    EXPECT_EQ(frame->Colour(), QColor(255, 176, 0));  // the default skin's focusColour
    EXPECT_TRUE(frame->isVisible());
    const int m = CFocusFrame::kMargin;
    EXPECT_EQ(frame->geometry(), button->geometry().adjusted(-m, -m, m, m));
    // The frame is drawn in its colour on the pixels around the button.
    const QImage shot = W()->grab().toImage();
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
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(frame->Target(), nullptr);
    EXPECT_FALSE(frame->isVisible());
}

class SmsAlphabetTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        LoginAs(kMobile);
        ASSERT_TRUE(W()->IsLoggedIn());
        ClearBoxes();
    }
    int StoredMessages() {
        CloseMessageStore();
        CMessageStore store(kMobile);
        return store.Count();
    }
};

TEST_F(SmsAlphabetTest, UnicodeTextIsMarkedAndAsksWithBothCountsBeforeItGoes) {
    const QString cyrillic = QString(80, QChar(0x0434)); // "д"
    for (bool yes : {false, true}) {
        Compose(cyrillic, kMobile);
        // The figures stay as they are; the mark and the tooltips tell the rest.
        EXPECT_EQ(AreaText(AREA_CHAR_COUNT), "80");
        EXPECT_EQ(AreaText(AREA_PART_COUNT), "");
        ASSERT_NE(Skin()->Area(AREA_CHAR_COUNT)->Badge(), nullptr);
        EXPECT_TRUE(Skin()->Area(AREA_CHAR_COUNT)->Badge()->isVisible());
        EXPECT_EQ(Skin()->Area(AREA_CHAR_COUNT)->Badge()->text(), LoadString(IDS_UNICODE_MARK));
        EXPECT_TRUE(Skin()->Area(AREA_PART_COUNT)->CurrentTooltip().contains(QChar(0x0434)));
        EXPECT_EQ(Skin()->Area(AREA_MSG_ENTRY)->CurrentTooltip(),
                  "Message Text\n" + FormatString(IDS_TIP_SENT_AS_UCS2, "2"));
        ClearBoxes();
        Answer({yes});
        Command(ID_SEND);
        ASSERT_GE(m_boxes.size(), 1u);
        QString question = LoadString(IDS_UNICODE_PARTS_QUESTION);
        question.replace("%3", QString(QChar(0x0434)));
        EXPECT_EQ(m_boxes[0].text, ReplaceInserts(question, "2", "1"));
        if (!yes) {
            EXPECT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_MESSAGE);
            EXPECT_EQ(AreaText(AREA_MSG_ENTRY), cyrillic);
            Command(ID_CANCEL_EDIT);
        } else {
            EXPECT_EQ(BoxTexts().last(), LoadString(IDS_MESSAGE_SENT));
            // The request carries the figures it always did.
            EXPECT_EQ(W()->MessageRecord().parts, 1);
            EXPECT_EQ(StoredMessages(), 1);
        }
    }
    // A plain text shows no mark and asks nothing.
    Compose("plain", kMobile);
    EXPECT_FALSE(Skin()->Area(AREA_CHAR_COUNT)->Badge()->isVisible());
    ClearBoxes();
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
}

TEST_F(SmsAlphabetTest, OurQuestionStandsInForTheLongMessageOneWhenTheNetworkCountsMore) {
    SetSettingInt(kOptions, "LongMessages", 1);
    Command(ID_ACTIONS_SENDMSG);
    Skin()->MessageArea()->RecomputeLimits();
    Command(ID_CANCEL_EDIT);
    const struct {
        QString text;
        QString question;
    } cases[] = {
        // 100 brackets: one part by the figures, 200 septets on the air.
        {QString(100, u'['),
         ReplaceInserts(QString(LoadString(IDS_EXTENSION_PARTS_QUESTION)).replace("%3", "["), "2", "1")},
        // 161 Cyrillic letters: two parts by the figures, three as Unicode.
        {QString(161, QChar(0x0434)),
         ReplaceInserts(QString(LoadString(IDS_UNICODE_PARTS_QUESTION)).replace("%3", QString(QChar(0x0434))), "3",
                        "2")},
        // Where both counts agree the long-message question stays.
        {QString(161, u'x'), FormatString(IDS_LONG_MESSAGE_QUESTION, "2")},
    };
    for (const auto& c : cases) {
        Compose(c.text, kMobile);
        ClearBoxes();
        Answer({false});
        Command(ID_SEND);
        EXPECT_EQ(BoxTexts(), QStringList{c.question});
        EXPECT_EQ(W()->CurrentContext(), CPhoneWnd::CONTEXT_MESSAGE);
        Command(ID_CANCEL_EDIT);
    }
}

} // namespace
