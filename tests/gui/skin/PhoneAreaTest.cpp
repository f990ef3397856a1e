// Text areas: placeholder, character filter, message length and parts, counters and clock.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "core/Settings.h"
#include "core/XmlDocument.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

// Drives the text areas of a skin parsed from XML by key presses, by setting text directly and by
// restoring a saved record, then reads the outcome from the area itself, the counter areas, the
// sounds played and the messages shown. SetUp ties host and skin together and parses before it
// fetches the message area. Tests that type a message call EnterMessage first, since the limits
// depend on a setting and a host parameter that it writes. The counters are areas of the same
// skin, so a change in the message shows up in their text and colour.
class Areas : public SkinTest {
protected:
    // Declared before the skin, which is given its address: members are destroyed in reverse
    // order, so the host outlives the skin.
    CTestHost host;
    CPhoneSkin skin{&host};
    // Belongs to the skin; null until SetUp has parsed the document.
    CMessageArea* msg = nullptr;

    void SetUp() override {
        SkinTest::SetUp();
        host.skin = &skin;
        CXmlDocument document;
        document.Parse(SkinXml("Areas"));
        ASSERT_TRUE(skin.Parse(document, m_dir.filePath("Areas.xml")));
        msg = skin.MessageArea();
    }
    // The setting and the maximum are written before RecomputeLimits, so the limits are worked out
    // from the new values. The maximum matters for long messages; with them off the tests below
    // stop at 160 even though 459 is passed.
    void EnterMessage(bool longMessages, const QString& maximum = "459") {
        SetSettingInt(kOptions, "LongMessages", longMessages ? 1 : 0);
        host.parameters[0] = maximum;
        skin.SetContext(SCREEN_MESSAGE);
        host.show();
        QApplication::setActiveWindow(&host);
        msg->RecomputeLimits();
        msg->Activate();
    }
    void Type(const QString& text) { TypeText(msg->Window(), text); }
    QString CharCount() const { return skin.AreaText(AREA_CHAR_COUNT); }
    QString PartCount() const { return skin.AreaText(AREA_PART_COUNT); }
};

TEST_F(Areas, PlaceholderGoesOnTheFirstEditButNotOnCtrlC) {
    EnterMessage(false);
    EXPECT_EQ(msg->GetText(), "[Enter Message Text]");
    // The placeholder is not counted as message text, so all 160 characters are still left.
    EXPECT_EQ(CharCount(), "160");
    msg->Activate();
    QTest::keyClick(msg->Window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "[Enter Message Text]");
    EXPECT_EQ(msg->GetText(), "[Enter Message Text]");
    EXPECT_FALSE(msg->IsPlaceholderCleared());
    // A paste replaces the placeholder.
    QApplication::clipboard()->setText("hi");
    QTest::keyClick(msg->Window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(msg->GetText(), "hi");
    EXPECT_EQ(CharCount(), "158");
    skin.ResetArea(AREA_MSG_ENTRY);
    Type("A");
    EXPECT_EQ(msg->GetText(), "A");
    EXPECT_EQ(CharCount(), "159");
    EXPECT_EQ(PartCount(), "");
    // Reset shows the placeholder again and re-arms its clearing.
    skin.ResetArea(AREA_MSG_ENTRY);
    EXPECT_EQ(msg->GetText(), "[Enter Message Text]");
    EXPECT_FALSE(msg->IsPlaceholderCleared());
    EXPECT_EQ(CharCount(), "160");
    // Backspace is a first edit too: it removes the whole placeholder, not just its last
    // character.
    QTest::keyClick(msg->Window(), Qt::Key_Backspace);
    EXPECT_EQ(msg->GetText(), "");
}

TEST_F(Areas, TextPutInBySomethingOtherThanTheKeyboardReplacesThePlaceholder) {
    // A screen reader or an input method sets the control's text directly.
    EnterMessage(false);
    // No key event takes place here, so the area has to notice the change of text itself. Five
    // letters leave 160 - 5 = 155.
    msg->TextEdit()->setPlainText("Hello");
    EXPECT_TRUE(msg->IsPlaceholderCleared());
    EXPECT_EQ(CharCount(), "155");
    EXPECT_EQ(msg->GetText(), "Hello");
    // The program's own reset still brings the placeholder back.
    skin.ResetArea(AREA_MSG_ENTRY);
    EXPECT_FALSE(msg->IsPlaceholderCleared());
    EXPECT_EQ(CharCount(), "160");
}

TEST_F(Areas, TheCounterMarksUnicodeTextAndItsTooltipsSayWhy) {
    EnterMessage(true);
    CPhoneArea* counter = skin.Area(AREA_CHAR_COUNT);
    // The pointer is tested first because the counter may have no badge.
    auto marked = [&] { return counter->Badge() && counter->Badge()->isVisible(); };
    // A single Unicode message holds 70 characters, so 70 back ticks leave 0 and one Cyrillic
    // letter leaves 69. The 161 brackets count as 322, which takes three parts of 152: 456 - 322 =
    // 134.
    const struct {
        QString text;
        QString charCount;
        bool unicode;
    } cases[] = {
        {"plain", "155", false},
        {QString(70, u'`'), "0", true}, // the back tick is outside the SMS alphabet
        {QString::fromUtf8("\xD0\xB4"), "69", true},
        {QString(161, u'['), "134", false}, // counts twice, yet GSM 7-bit: three parts
    };
    for (const auto& c : cases) {
        msg->TextEdit()->setPlainText(c.text);
        EXPECT_EQ(CharCount(), c.charCount) << c.text.toStdString();
        EXPECT_EQ(marked(), c.unicode) << c.text.toStdString();
        // The reason for the Unicode mark is added to the tooltip as a further line, so a line
        // break is there exactly when the mark is.
        EXPECT_EQ(skin.Area(AREA_PART_COUNT)->CurrentTooltip().contains('\n'), c.unicode);
        EXPECT_EQ(counter->Window()->accessibleDescription().isEmpty(), !c.unicode);
    }
    // The mark sits just left of the counter, clear of the Cancel button, in the
    // counter's colour (red from two parts on).
    msg->TextEdit()->setPlainText(QString(200, u'`'));
    // Three Unicode parts would have to hold 67 characters each to take 200; the fourth shows that
    // a part holds at most 66 here (3 * 66 = 198).
    EXPECT_EQ(PartCount(), "(4)");
    EXPECT_TRUE(counter->CurrentTooltip().startsWith("Characters left in this message\n"));
    ASSERT_TRUE(marked());
    QLabel* badge = counter->Badge();
    const QRect area = counter->Window()->geometry();
    EXPECT_EQ(badge->text(), LoadString(IDS_UNICODE_MARK));
    EXPECT_EQ(badge->accessibleName(), counter->TooltipNote());
    EXPECT_LE(badge->geometry().right(), area.left());
    // The counter's text is aligned right, so its widest value, "160", begins this far from the
    // right edge; the mark must end before it.
    EXPECT_LT(badge->geometry().right(), area.right() - counter->LineEdit()->fontMetrics().horizontalAdvance("160"));
    EXPECT_GT(badge->geometry().left(), skin.Button(BUTTON_CANCEL)->Window()->geometry().right());
    // Only the height is tested: the x is taken just inside the counter so that the result depends
    // on the mark's vertical centre.
    EXPECT_TRUE(area.contains(area.left() + 1, badge->geometry().center().y()));
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Leaving the screen takes the mark along.
    skin.SetContext(SCREEN_MAIN);
    EXPECT_FALSE(badge->isVisible());
    skin.SetContext(SCREEN_MESSAGE);
    EXPECT_TRUE(badge->isVisible());
    // Long messages off: the mark alone, with an empty part count.
    EnterMessage(false);
    msg->TextEdit()->setPlainText("`");
    EXPECT_EQ(PartCount(), "");
    EXPECT_TRUE(marked());
}

TEST_F(Areas, CharacterFilterPerArea) {
    EnterMessage(false);
    // The literal is split because a hex escape takes in every hex digit that follows; "\xA9b"
    // would be read as one escape. The same goes for the "1" further down.
    Type(QString::fromUtf8("a\xC3\xA9"
                           "b"));
    EXPECT_EQ(msg->GetText(), "ab");
    // One sound for the one refused letter; the letters around it go in silently.
    EXPECT_EQ(m_sounds.played, QStringList({"InvalidChar.wav"}));
    // Tab is never typed; it moves on to the next part, the first button after the text areas.
    Type("\t");
    EXPECT_EQ(msg->GetText(), "ab");
    EXPECT_TRUE(skin.Button(BUTTON_RECENT_RECIPIENTS)->Window()->hasFocus());
    // Emptied so that the check after typing into the mobile area sees only that area's sounds.
    m_sounds.played.clear();
    // The same accented letter goes into other areas; tab and DEL never do.
    skin.SetContext(SCREEN_LOGIN);
    CPhoneArea* mobile = skin.Area(AREA_MOBILE);
    mobile->Activate();
    TypeText(mobile->Window(), QString::fromUtf8("\xC3\xA9"
                                                 "1"));
    EXPECT_EQ(mobile->GetText(), QString::fromUtf8("\xC3\xA9"
                                                   "1"));
    EXPECT_TRUE(m_sounds.played.isEmpty());
    for (QChar ch : {QChar(u'\t'), QChar(127)})
        EXPECT_TRUE(mobile->Reject(ch));
    // The control codes for Backspace, Ctrl+C, Ctrl+V and Ctrl+X must pass the filter, or editing
    // and the clipboard would stop working from the keyboard.
    for (QChar ch : {QChar(8), QChar(3), QChar(22), QChar(24), QChar(u'x'), QChar(0xE9)})
        EXPECT_FALSE(mobile->Reject(ch)) << int(ch.unicode());
    // The message area also lets both line break characters through, since its text may have
    // several lines.
    for (QChar ch : {QChar(8), QChar(3), QChar(22), QChar(24), QChar(13), QChar(10), QChar(u' '), QChar(u'~')})
        EXPECT_FALSE(msg->Reject(ch)) << int(ch.unicode());
}

TEST_F(Areas, MessageLengthCountsALineBreakOnce) {
    EnterMessage(false);
    for (const char* text : {"ab\r\ncd", "ab\ncd"}) {
        // The first text has six characters, but "\r\n" counts as one: 2 + 1 + 2 = 5, the same as
        // with a bare "\n".
        msg->TextEdit()->setPlainText(text);
        EXPECT_EQ(msg->Length(), 5) << text;
        EXPECT_EQ(CharCount(), "155") << text;
    }
}

TEST_F(Areas, SingleMessagesStopAt160) {
    EnterMessage(false);
    // The limit is inclusive: character 160 goes in without a sound, and the next one is refused
    // with a sound, leaving the text as it was.
    Type(QString(160, u'x'));
    EXPECT_EQ(CharCount(), "0");
    EXPECT_TRUE(m_sounds.played.isEmpty());
    Type("y");
    EXPECT_EQ(msg->GetText(), QString(160, u'x'));
    EXPECT_EQ(m_sounds.played, QStringList({"MsgCharCount.wav"}));
    EXPECT_EQ(PartCount(), "");
    // There is still one part; its count is blank only because long messages are off.
    EXPECT_EQ(msg->Parts(), 1);
}

TEST_F(Areas, LongMessageCountersFollowTheParts) {
    EnterMessage(true, "459");
    ASSERT_EQ(msg->MaximumLength(), 459);
    // A message of up to 160 is one part; beyond that the counter reckons in parts of 152. So 161
    // leaves 304 - 161 = 143 and 305 leaves 456 - 305 = 151. At 457 a fourth part begins, but the
    // maximum of 459 comes first and leaves 2.
    struct Step {
        int length;
        const char* left;
        const char* parts;
        bool red;
    } steps[] = {{160, "0", "(1)", false},
                 {161, "143", "(2)", true},
                 {304, "0", "(2)", true},
                 {305, "151", "(3)", true},
                 {457, "2", "(4)", true}};
    int typed = 0;
    for (const Step& s : steps) {
        // The text builds up from step to step, so only the difference is typed.
        Type(QString(s.length - typed, u'x'));
        typed = s.length;
        EXPECT_EQ(CharCount(), s.left) << s.length;
        EXPECT_EQ(PartCount(), s.parts) << s.length;
        const QColor colour = ToQColor(skin.Area(AREA_CHAR_COUNT)->TextColour());
        EXPECT_EQ(colour, s.red ? QColor(255, 0, 0) : QColor(255, 255, 255)) << s.length;
        // Both counters change colour together, from the second part on.
        EXPECT_EQ(skin.Area(AREA_PART_COUNT)->TextColour(), skin.Area(AREA_CHAR_COUNT)->TextColour());
    }
    // These two reach 459 exactly and make no sound; the single sound expected below comes from
    // the one after them.
    Type("xx");
    EXPECT_EQ(msg->Length(), 459);
    Type("x");
    EXPECT_EQ(msg->Length(), 459);
    EXPECT_EQ(m_sounds.played, QStringList({"MsgCharCount.wav"}));
}

TEST_F(Areas, RestoredTextIsCutToTheMaximum) {
    EnterMessage(false);
    CPartStateRecord record;
    record.kind = IPartState::KIND_AREA;
    record.name = "MsgEntry";
    record.text = QString(158, u'x') + "\r\nyz"; // 161 by the message rule
    msg->Set(record);
    // 158 + 1 for the line break + 2 makes 161, so the last letter is dropped. The break comes
    // back as a bare "\n".
    EXPECT_EQ(msg->GetText(), QString(158, u'x') + "\ny");
    EXPECT_EQ(msg->Length(), 160);
    EXPECT_EQ(m_sounds.played.count("MsgCharCount.wav"), 1);
    // The placeholder text itself restores nothing.
    record.text = "[Enter Message Text]";
    msg->Set(record);
    // The 160 characters restored before are still there, not replaced by the placeholder's own
    // text.
    EXPECT_EQ(msg->Length(), 160);
}

TEST_F(Areas, RecipientCountTextAndLimit) {
    skin.SetContext(SCREEN_MESSAGE);
    // The most recipients allowed, inclusive: 10 passes and 11 fails.
    host.parameters[2] = "10";
    struct Case {
        int n;
        bool check;
        bool ok;
        const char* text;
    } cases[] = {{0, false, true, "0 recipients"},
                 {1, true, true, "1 recipient"},
                 {10, true, true, "10 recipients"},
                 {11, false, true, "11 recipients"},
                 {11, true, false, "11 recipients"}};
    for (const Case& c : cases) {
        ClearMessages();
        m_sounds.played.clear();
        // The count is written to its area whatever the result. The limit is applied only when the
        // second argument is true, so 11 passes without a check, and with one gives false, a
        // message and a sound.
        EXPECT_EQ(skin.CheckRecipientCount(c.n, c.check), c.ok) << c.n;
        EXPECT_EQ(skin.AreaText(AREA_RECIPIENT_COUNT), c.text);
        if (c.ok) {
            EXPECT_TRUE(Messages().isEmpty());
        } else {
            EXPECT_EQ(Messages(), QStringList({"Too many recipients (11) have been specified. The maximum number "
                                               "allowed is 10."}));
            EXPECT_EQ(m_sounds.played, QStringList({"MsgRecipients.wav"}));
        }
    }
}

TEST_F(Areas, ClockWithAndWithoutSeconds) {
    skin.SetContext(SCREEN_MAIN);
    skin.ShowTime(QTime(9, 5, 0));
    // A one-digit hour is padded with a space, not a zero, which keeps the width steady.
    EXPECT_EQ(skin.AreaText(AREA_TIME), " 9:05");
    SetSettingInt(kOptions, "ShowSeconds", 1);
    // The setting is read on each call, so the same time now shows seconds without the skin being
    // parsed again.
    skin.ShowTime(QTime(9, 5, 0));
    EXPECT_EQ(skin.AreaText(AREA_TIME), " 9:05:00");
    skin.ShowTime(QTime(23, 59, 7));
    EXPECT_EQ(skin.AreaText(AREA_TIME), "23:59:07");
}

TEST_F(Areas, PasswordAndReadOnlyStyles) {
    skin.SetContext(SCREEN_LOGIN);
    EXPECT_EQ(skin.Area(AREA_PASSWORD)->LineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(skin.Area(AREA_MOBILE_LABEL)->LineEdit()->isReadOnly());
    EXPECT_TRUE(skin.Area(AREA_CHAR_COUNT)->LineEdit()->alignment() & Qt::AlignRight);
    // The message entry is a multi-line control, unlike the areas above, which are reached through
    // LineEdit.
    EXPECT_NE(skin.Area(AREA_MSG_ENTRY)->TextEdit(), nullptr);
    // Text set before the window exists becomes the initial text.
    CPhoneSkin fresh(&host);
    fresh.SetAreaText(AREA_RECIPIENT_COUNT, "3 recipients");
    EXPECT_EQ(fresh.Area(AREA_RECIPIENT_COUNT)->InitialText(), "3 recipients");
    EXPECT_EQ(fresh.AreaText(AREA_RECIPIENT_COUNT), "3 recipients");
}
