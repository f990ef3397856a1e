// The parts on a host window: placement per context, keyboard links, buttons,
// check boxes, the check list, the indicator and the animations.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPlainTextEdit>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/XmlDocument.h"

// Runs one CPhoneSkin on a CTestHost window and sends it Qt key, mouse, tooltip and accessibility
// requests, then compares the widgets with the skin's own data and with the command numbers
// collected in host.commands. SetUp links skin and host and parses a small skin. A test then calls
// Switch to place the parts of a context before it sends them input. Clicks started by a key or an
// accessibility action arrive by timer, so Settle has to run before host.commands is read. gtest
// builds a new fixture for each test, so contexts, texts and commands do not carry over.
class SkinParts : public SkinTest {
protected:
    // The host stands before the skin because the skin's initialiser takes its address. Members
    // are destroyed in reverse order, so the skin goes while its host still exists.
    CTestHost host;
    CPhoneSkin skin{&host};

    void SetUp() override {
        SkinTest::SetUp();
        host.skin = &skin;
        // Buttons click themselves at their origin, so those used here get a picture.
        QImage key(16, 12, QImage::Format_RGB32);
        key.fill(Qt::darkGray);
        SavePicture(key, m_dir.filePath("key.png"));
        CXmlDocument document;
        document.Parse(SkinXml("Parts", "<button name=\"Login\" upImage=\"key.png\"/>"
                                        "<button name=\"Cancel\" upImage=\"key.png\"/>"
                                        "<button name=\"RecipientsOk\" upImage=\"key.png\"/>"
                                        "<button name=\"CancelRecipients\" upImage=\"key.png\"/>"));
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a skin that
        // did not parse.
        ASSERT_TRUE(skin.Parse(document, m_dir.filePath("Parts.xml")));
    }
    // Showing and activating the host matters as much as the context: Qt gives keyboard focus only
    // inside the active window, so hasFocus() and focusWidget() would fail without it. The final
    // processEvents delivers the pending show and focus events before the caller looks at the
    // widgets. It can be called repeatedly to move from one context to another.
    void Switch(int context) {
        skin.SetContext(context);
        host.show();
        host.activateWindow();
        QApplication::setActiveWindow(&host);
        QApplication::processEvents();
    }
    // Sends the key straight to the part's own window, whether or not that window has the focus.
    // Tests about focus movement use QApplication::focusWidget() instead.
    void Key(CPhonePart* part, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(part->Window(), Qt::Key(key), mods);
    }
    // Lets posted events and the 1 ms click timers run.
    void Settle() {
        // Several short rounds rather than one long wait: an event handled in one round may post
        // another or start a timer, which the next round picks up. The total is at least 25 ms,
        // well above the 1 ms timers.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(5);
            QApplication::processEvents();
        }
    }
};

TEST_F(SkinParts, EveryContextPlacesItsPartsAndHidesTheOthers) {
    for (int c : {SCREEN_LOGIN, SCREEN_MAIN, SCREEN_MESSAGE, SCREEN_RECIPIENT, SCREEN_INITIAL}) {
        Switch(c);
        const CSkinContext& context = skin.Context(c);
        for (int i = 0; i < CPhoneSkin::kButtons; ++i) {
            CPhoneButton* b = skin.Button(i);
            // A position in the context wins over the one on the button's own element. With
            // neither, the optional is empty and the button must be hidden.
            const OptPoint where = context.buttons[i] ? context.buttons[i] : b->Element().GetPosition();
            // Fatal on purpose, since the next lines dereference the button's window.
            ASSERT_TRUE(b->IsCreated());
            EXPECT_EQ(b->Window()->isVisible(), where.has_value()) << skin.ContextName(c) << " " << b->Name();
            if (where) {
                EXPECT_EQ(b->Window()->pos(), *where) << b->Name();
            }
        }
        for (int i = 0; i < CPhoneSkin::kAreas; ++i) {
            CPhoneArea* a = skin.Area(i);
            // Areas have no second source for their place, unlike buttons: without a rectangle in
            // the context they are hidden. The checks, the check list and the indicator below
            // follow the same rule.
            EXPECT_EQ(a->Window()->isVisible(), context.areas[i].has_value())
                << skin.ContextName(c) << " " << a->Name().toStdString();
            // The optional is tested, not the rectangle, so the geometry is compared only for
            // areas that this context places.
            if (const OptRect& r = context.areas[i]) {
                EXPECT_EQ(a->Window()->geometry(), QRect(r->left, r->top, r->Width(), r->Height()));
            }
        }
        for (int i = 0; i < CPhoneSkin::kChecks; ++i)
            EXPECT_EQ(skin.Check(i)->Window()->isVisible(), context.checks[i].has_value());
        EXPECT_EQ(skin.Checklist()->Window()->isVisible(), context.checklist.has_value());
        EXPECT_EQ(skin.Indicator()->Window()->isVisible(), context.indicator.has_value());
    }
    // Only the first switch shaped the window.
    EXPECT_EQ(host.shapes, 1);
    EXPECT_EQ(host.mask(), skin.Image()->Region(CPhoneImage::WHOLE));
}

TEST_F(SkinParts, BuiltInRectanglesAreOnePixelSmallerOncePlaced) {
    Switch(SCREEN_LOGIN);
    EXPECT_EQ(skin.Area(AREA_MOBILE)->Window()->geometry(), QRect(25, 150, 107, 20));
    EXPECT_EQ(skin.Button(BUTTON_LOGIN)->Window()->pos(), QPoint(40, 263));
    EXPECT_EQ(skin.Button(BUTTON_CLOSE)->Window()->pos(), QPoint(114, 72));
    EXPECT_FALSE(skin.Button(BUTTON_SEND)->Window()->isVisible());
    EXPECT_EQ(skin.Area(AREA_MOBILE_LABEL)->GetText(), "Mobile Number:");
    EXPECT_EQ(skin.Check(CHECK_SAVE_DETAILS)->Box()->text(), "Save details");
    // The initial focus of the Login screen.
    EXPECT_TRUE(skin.Area(AREA_MOBILE)->Window()->hasFocus());
    Switch(SCREEN_MESSAGE);
    // At (9999, 9999) the label lies far outside the window. It is moved out of sight by its
    // position and not by being left unplaced.
    EXPECT_EQ(skin.Area(AREA_RECIPIENT_COUNT)->Window()->pos(), QPoint(9999, 9999));
    EXPECT_TRUE(skin.Area(AREA_RECIPIENTS)->Window()->hasFocus());
}

// The catalogue names of the parts in the keyboard order of the current context.
static QStringList ChainNames(const CPhoneSkin& skin) {
    QStringList names;
    // The focus chain holds bare widgets, so each one is looked up by pointer among the windows of
    // the parts. The name.isEmpty() conditions end the search at the first match. A widget that
    // belongs to none of these parts becomes "?", which keeps its place in the list and makes the
    // comparison fail visibly instead of shortening the order.
    for (QWidget* w : skin.FocusChain()) {
        QString name;
        for (int i = 0; i < CPhoneSkin::kButtons && name.isEmpty(); ++i)
            if (skin.Button(i)->Window() == w)
                name = skin.Button(i)->Name();
        for (int i = 0; i < CPhoneSkin::kAreas && name.isEmpty(); ++i)
            if (skin.Area(i)->Window() == w)
                name = skin.Area(i)->Name();
        for (int i = 0; i < CPhoneSkin::kChecks && name.isEmpty(); ++i)
            if (skin.Check(i)->Window() == w)
                name = skin.Check(i)->Name();
        if (name.isEmpty() && skin.Checklist()->Window() == w)
            name = skin.Checklist()->Name();
        names << (name.isEmpty() ? QStringLiteral("?") : name);
    }
    return names;
}

TEST_F(SkinParts, KeyboardOrderIsTextAreasThenReadingOrderThenTheWindowButtons) {
    // The four orders share one ending: FindHelp, Minimise, Close, ContextHelp, wherever those
    // buttons stand on the screen. Text areas, where the context has them, open the list; the main
    // screen has none and starts with its first button.
    const struct {
        int context;
        QStringList order;
    } cases[] = {
        {SCREEN_LOGIN,
         {"Mobile", "Password", "Register", "SaveDetails", "AutoLogin", "Login", "Resend", "FindHelp", "Minimise",
          "Close", "ContextHelp"}},
        {SCREEN_MAIN,
         {"EditMsg", "ViewMsgs", "EditAddrsBook", "Options", "Logout", "Exit", "FindHelp", "Minimise", "Close",
          "ContextHelp"}},
        // Send stands a pixel higher than Cancel: one row all the same.
        {SCREEN_MESSAGE,
         {"Recipients", "MsgEntry", "RecentRecipients", "Cancel", "Send", "EditAddrsBook", "BookRecipients", "FindHelp",
          "Minimise", "Close", "ContextHelp"}},
        {SCREEN_RECIPIENT,
         {"Recipients", "CloseRecipients", "RecentRecipientList", "RecipientsOk", "CancelRecipients", "FindHelp",
          "Minimise", "Close", "ContextHelp"}},
    };
    for (const auto& c : cases) {
        Switch(c.context);
        EXPECT_EQ(ChainNames(skin), c.order) << skin.ContextName(c.context);
    }
    // Disabled parts are left out.
    Switch(SCREEN_MESSAGE);
    // ChainNames asks the skin for its chain at every call, so disabling a part shows at once,
    // without another Switch.
    skin.EnableButton(BUTTON_SEND, false);
    skin.EnableArea(AREA_RECIPIENTS, false);
    EXPECT_FALSE(ChainNames(skin).contains("Send"));
    EXPECT_FALSE(ChainNames(skin).contains("Recipients"));
}

TEST_F(SkinParts, TabAndShiftTabWalkTheWholeScreenAndSelectTheText) {
    Switch(SCREEN_LOGIN);
    skin.SetAreaText(AREA_MOBILE, "07700900123");
    const QList<QWidget*> chain = skin.FocusChain();
    // Guards the loops below: with an empty or very short chain they would pass while proving next
    // to nothing.
    ASSERT_GE(chain.size(), 3);
    // Forward from the first text area round to it again; Tab is never typed.
    skin.Area(AREA_MOBILE)->Activate();
    // The key goes to whichever widget has the focus, so each step starts where the last one
    // ended. The login screen has 11 stops: i runs from 1 to 11, and the last step expects
    // chain[11 % 11], which is chain[0], the area it started from.
    for (qsizetype i = 1; i <= chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), chain[i % chain.size()]) << i;
    }
    EXPECT_EQ(skin.AreaText(AREA_MOBILE), "07700900123");
    // Coming back to the area by Tab selects its whole text, so typing would replace the number.
    EXPECT_EQ(skin.Area(AREA_MOBILE)->LineEdit()->selectedText(), "07700900123");
    // Backward from the first part goes round to the last.
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), chain[i]) << i;
    }
    // A label focused by a click is no stop of its own, yet Tab goes on from it.
    Switch(SCREEN_MAIN);
    skin.Area(AREA_TIME)->Window()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), skin.Area(AREA_TIME)->Window());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The label has no index in the chain, so Tab goes to the first stop of the main screen,
    // EditMsg.
    EXPECT_EQ(QApplication::focusWidget(), skin.Button(BUTTON_EDIT_MSG)->Window());
}

TEST_F(SkinParts, EnterAndSpacePressAFocusedButtonAndCtrlASelectsAll) {
    Switch(SCREEN_LOGIN);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // Cleared for each key, so the check below proves that this key sent exactly one command
        // and not two.
        host.commands.clear();
        skin.Button(BUTTON_LOGIN)->Window()->setFocus();
        QTest::keyClick(skin.Button(BUTTON_LOGIN)->Window(), key);
        Settle();
        EXPECT_EQ(host.commands, QList<int>({181})) << key;
    }
    Switch(SCREEN_MESSAGE);
    CPhoneArea* msg = skin.Area(AREA_MSG_ENTRY);
    CPhoneArea* recipients = skin.Area(AREA_RECIPIENTS);
    msg->Window()->setFocus();
    TypeText(msg->Window(), "ab");
    // In the multi-line message area Return starts a new line, whereas in a single-line area it
    // clicks the default button.
    QTest::keyClick(msg->Window(), Qt::Key_Return);
    TypeText(msg->Window(), "cd");
    QTest::keyClick(msg->Window(), Qt::Key_A, Qt::ControlModifier);
    // QTextCursor::selectedText() gives a paragraph break as U+2029, not as a newline, so the
    // expected text is put together with that character. GetText() returns the same break as "\n".
    EXPECT_EQ(msg->TextEdit()->textCursor().selectedText(), QString("ab") + QChar(0x2029) + "cd");
    EXPECT_EQ(msg->GetText(), "ab\ncd");
    recipients->Window()->setFocus();
    TypeText(recipients->Window(), "0412");
    QTest::keyClick(recipients->Window(), Qt::Key_A, Qt::ControlModifier);
    // Only the typed digits are selected, so the "[Enter Recipients]" prompt the area starts with
    // is gone by now.
    EXPECT_EQ(recipients->LineEdit()->selectedText(), "0412");
}

TEST_F(SkinParts, EnterClicksTheDefaultButtonAndEscTheCancelButton) {
    Switch(SCREEN_LOGIN);
    // The key goes to the password area, not to the Login button: the click comes from the default
    // button of the context.
    Key(skin.Area(AREA_PASSWORD), Qt::Key_Return);
    Settle();
    EXPECT_EQ(host.commands, QList<int>({181}));
    host.commands.clear();
    Key(skin.Area(AREA_MOBILE), Qt::Key_Escape); // no cancel button: swallowed
    Settle();
    EXPECT_TRUE(host.commands.isEmpty());

    Switch(SCREEN_MESSAGE);
    CPhoneArea* msg = skin.Area(AREA_MSG_ENTRY);
    msg->Activate();
    TypeText(msg->Window(), "ab");
    Key(msg, Qt::Key_Return);
    TypeText(msg->Window(), "cd");
    EXPECT_EQ(msg->GetText(), "ab\ncd");
    // Escape leaves the message area through Cancel, command 104. The list below holds nothing
    // else, which also shows that the Return typed in the message clicked no button.
    Key(msg, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(host.commands, QList<int>({104}));
}

TEST_F(SkinParts, EnterAndEscInTheCheckListClickItsButtons) {
    Switch(SCREEN_RECIPIENT);
    skin.AddChecklistItem("Ann", "07700900001", false);
    EXPECT_TRUE(skin.Checklist()->Window()->hasFocus());
    // Return and Escape are each followed by Settle, so the two clicks are recorded in the order
    // of the keys: 185 first, then 187.
    Key(skin.Checklist(), Qt::Key_Return);
    Settle();
    Key(skin.Checklist(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(host.commands, QList<int>({185, 187}));
}

TEST_F(SkinParts, SpaceTicksTheCurrentItemOfTheCheckList) {
    host.parameters[2] = "10"; // recipients allowed
    Switch(SCREEN_RECIPIENT);
    skin.AddChecklistItem("Ann", "07700900001", false);
    skin.AddChecklistItem("Ben", "07700900002", false);
    auto* list = qobject_cast<QListWidget*>(skin.Checklist()->Window());
    ASSERT_NE(list, nullptr);
    list->setFocus();
    list->setCurrentRow(0);
    // Moves the current row from 0 to 1 before Space is pressed. The unticked row 0 then shows
    // that Space acts on the current item and not on the first one.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    // A second Space on the same row takes the tick away again.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(SkinParts, CtrlShiftDTurnsOnDebugMode) {
    Switch(SCREEN_LOGIN);
    // Debug mode is shared by the whole process and not part of the fixture. It is switched off
    // first so that the shortcut has something to change, and again at the end for the tests that
    // follow. The checks between are EXPECTs, which do not leave the function, so that last reset
    // is reached even when they fail.
    SetDebugMode(false);
    Key(skin.Area(AREA_MOBILE), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(IsDebugMode());
    // The shortcut is swallowed: no "D" ends up in the area that received it.
    EXPECT_EQ(skin.AreaText(AREA_MOBILE), QString());
    SetDebugMode(false);
}

TEST_F(SkinParts, ButtonPicturesFallBackToUpAndToTheBuiltInPicture) {
    QImage up(12, 8, QImage::Format_RGB32), over(12, 8, QImage::Format_RGB32);
    up.fill(Qt::red);
    over.fill(Qt::blue);
    SavePicture(up, m_dir.filePath("up.png"));
    SavePicture(over, m_dir.filePath("over.png"));
    CXmlDocument document;
    document.Parse(SkinXml("Parts", "<button name=\"Send\" upImage=\"up.png\"/>"
                                    "<button name=\"Cancel\" upImage=\"up.png\" overImage=\"over.png\"/>"
                                    "<button name=\"Login\" upImage=\"up.png\" overImage=\"over.png\"/>"));
    // Replaces the skin read in SetUp before the first Switch, so the context is placed with these
    // pictures.
    ASSERT_TRUE(skin.Parse(document, m_dir.filePath("Parts.xml")));
    Switch(SCREEN_MESSAGE);
    CPhoneButton* send = skin.Button(BUTTON_SEND);
    // Send names only an up picture, so each of its slots must show that one.
    for (int slot = 0; slot < CPhoneButton::SLOT_COUNT; ++slot)
        EXPECT_EQ(send->SlotImage(slot), up) << slot;
    EXPECT_EQ(send->Window()->size(), QSize(12, 8));
    // No skin pictures: the built-in picture in every slot, hovered or not.
    CPhoneButton* book = skin.Button(BUTTON_BOOK_RECIPIENTS);
    book->ApplyImages(true);
    for (int slot = 0; slot < CPhoneButton::SLOT_COUNT; ++slot)
        EXPECT_EQ(book->SlotImage(slot), BuiltInImage(191)) << slot;

    // Hovering from one button straight onto another.
    CPhoneButton* cancel = skin.Button(BUTTON_CANCEL);
    CPhoneButton* login = skin.Button(BUTTON_LOGIN);
    // Hovering does not select another slot; it puts the over picture into the NORMAL slot. The
    // skin remembers a single hovered button, so naming the next one gives the previous its up
    // picture back, and nullptr clears the last.
    skin.HoverButton(cancel);
    EXPECT_EQ(cancel->SlotImage(CPhoneButton::NORMAL), over);
    skin.HoverButton(login);
    EXPECT_EQ(cancel->SlotImage(CPhoneButton::NORMAL), up);
    EXPECT_EQ(login->SlotImage(CPhoneButton::NORMAL), over);
    skin.HoverButton(nullptr);
    EXPECT_EQ(login->SlotImage(CPhoneButton::NORMAL), up);
    EXPECT_EQ(skin.HoveredButton(), nullptr);

    // Mouse over a button reports it to the window.
    QTest::mouseMove(cancel->Window(), QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_EQ(skin.HoveredButton(), cancel);
    // A click sends the command; a disabled button draws its disabled slot and sends nothing.
    QTest::mouseClick(cancel->Window(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(host.commands, QList<int>({104}));
    skin.EnableButton(BUTTON_CANCEL, false);
    QTest::mouseClick(cancel->Window(), Qt::LeftButton, {}, QPoint(2, 2));
    // Still the single 104 from the first click; the click on the disabled button added nothing.
    EXPECT_EQ(host.commands, QList<int>({104}));
    EXPECT_EQ(cancel->CurrentSlot(), int(CPhoneButton::DISABLED));
}

TEST_F(SkinParts, SaveDetailsEnablesAutoLoginOnlyWhileChecked) {
    Switch(SCREEN_LOGIN);
    QCheckBox* save = skin.Check(CHECK_SAVE_DETAILS)->Box();
    QCheckBox* autoLogin = skin.Check(CHECK_AUTO_LOGIN)->Box();
    // The click goes near the left edge, where a QCheckBox draws its indicator. The default target
    // is the centre of the widget, which may lie beyond a short caption.
    QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(skin.IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_TRUE(autoLogin->isEnabled());
    QTest::mouseClick(autoLogin, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(skin.IsChecked(CHECK_AUTO_LOGIN));
    QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(skin.IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_FALSE(autoLogin->isEnabled());
    // Unticking "Save details" only disables the other box and leaves its tick in place, so
    // IsChecked(CHECK_AUTO_LOGIN) alone does not tell whether the box is enabled.
    EXPECT_TRUE(skin.IsChecked(CHECK_AUTO_LOGIN));
    // Enter in a check box clicks "Login".
    Key(skin.Check(CHECK_AUTO_LOGIN), Qt::Key_Return);
    Settle();
    EXPECT_EQ(host.commands, QList<int>({181}));
}

TEST_F(SkinParts, ValuesCarryOverToANewSkin) {
    Switch(SCREEN_RECIPIENT);
    skin.AddChecklistItem("Ann", "07700900001", true);
    skin.AddChecklistItem("07700900002", "07700900002", false);
    // The ticks are set opposite to the flags given when the items were added (true, false).
    // AddedFlags() must still return those flags, so flag and tick are kept apart, and the
    // inverted ticks can be recognised later in the new skin.
    skin.Checklist()->SetItemChecked(0, false);
    skin.Checklist()->SetItemChecked(1, true);
    skin.SetChecked(CHECK_SAVE_DETAILS, true);
    skin.SetIndicatorState(1);
    skin.Area(AREA_MSG_ENTRY)->ClearInitialText();
    skin.SetAreaText(AREA_MSG_ENTRY, "hello");
    EXPECT_EQ(skin.Checklist()->AddedFlags(), QList<bool>({true, false}));
    EXPECT_EQ(skin.Checklist()->ItemData(1), "07700900002");

    QList<CPartStateRecord> records;
    // Each part writes its value into a record of its own. The list keeps these records apart from
    // the parts, as a store between the old skin and the new one.
    for (IPartState* part : skin.StatefulParts()) {
        CPartStateRecord r;
        part->Get(r);
        records.append(r);
    }
    CTestHost host2;
    CPhoneSkin other(&host2);
    host2.skin = &other;
    CXmlDocument document;
    document.Parse(SkinXml("Other"));
    ASSERT_TRUE(other.Parse(document, m_dir.filePath("Other.xml")));
    other.SetContext(SCREEN_RECIPIENT);
    // The same rows are added in the same order before the records are applied, so the ticks at
    // index 0 and 1 have items to land on.
    other.AddChecklistItem("Ann", "07700900001", true);
    other.AddChecklistItem("07700900002", "07700900002", false);
    // A record is applied only where both kind and name agree, so parts of different kinds may
    // share a name without taking each other's value.
    for (IPartState* part : other.StatefulParts())
        for (const CPartStateRecord& r : records)
            if (r.kind == part->Kind() && r.name == part->Name())
                part->Set(r);
    EXPECT_EQ(other.AreaText(AREA_MSG_ENTRY), "hello");
    // This area was not touched in the first skin, so it still shows its prompt after the
    // transfer.
    EXPECT_EQ(other.AreaText(AREA_RECIPIENTS), "[Enter Recipients]");
    EXPECT_TRUE(other.IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_EQ(other.Indicator()->State(), 1);
    // False, then true: the ticks come from the records, since the added flags of these rows are
    // the other way round.
    EXPECT_FALSE(other.Checklist()->IsItemChecked(0));
    EXPECT_TRUE(other.Checklist()->IsItemChecked(1));
}

TEST_F(SkinParts, IndicatorStatesPicturesAndTooltips) {
    Switch(SCREEN_MAIN);
    CIndicator* indicator = skin.Indicator();
    EXPECT_EQ(indicator->State(), 0);
    EXPECT_EQ(indicator->CurrentTooltip(), "Not connected");
    EXPECT_EQ(indicator->CurrentImage(), BuiltInImage(161));
    skin.SetIndicatorState(1);
    EXPECT_EQ(indicator->CurrentTooltip(), "Connected");
    EXPECT_EQ(indicator->CurrentImage(), BuiltInImage(160));
    // States outside 0 and 1 are ignored, not clamped. The state is 1 before these calls and stays
    // 1; clamping would turn 2 into 1 and then -1 into 0.
    skin.SetIndicatorState(2);
    skin.SetIndicatorState(-1);
    EXPECT_EQ(indicator->State(), 1);
}

TEST_F(SkinParts, AnimationsPlayOnlyWherePlacedAndStopWhenHidden) {
    // A two-frame GIF written by hand.
    static const unsigned char kGif[] = {
        'G', 'I', 'F', '8', '9', 'a',  2,    0, 2, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4,
        0,   10,  0,   0,   0,   0x2C, 0,    0, 0, 0, 2,    0, 2, 0, 0, 2, 2,    0x44, 0x01, 0,    0x21, 0xF9,
        4,   0,   10,  0,   0,   0,    0x2C, 0, 0, 0, 0,    2, 0, 2, 0, 0, 2,    2,    0x84, 0x51, 0,    0x3B};
    // The length is passed explicitly because the clip contains zero bytes; QByteArray built from
    // the pointer alone would stop at the first of them.
    WriteFile("idle.gif", QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif));
    CXmlDocument document;
    document.Parse(SkinXml("Parts", "<animation name=\"Idle\" image=\"idle.gif\"/>"
                                    "<animation name=\"Sending\" image=\"nothere.gif\"/>"));
    ASSERT_TRUE(skin.Parse(document, m_dir.filePath("Parts.xml")));
    Switch(SCREEN_MAIN);
    CAnimation* idle = skin.Animation(ANIMATION_IDLE);
    EXPECT_FALSE(idle->Window()->isVisible()); // placed, shown only when played
    EXPECT_EQ(idle->Window()->geometry(), QRect(22, 185, 114, 74));
    // Fatal, because the movie is dereferenced just below and needs a clip that has started.
    ASSERT_TRUE(idle->Play());
    EXPECT_TRUE(idle->Window()->isVisible());
    EXPECT_EQ(idle->Movie()->state(), QMovie::Running);
    // This clip names a file the test does not write, and Play() reports that by returning false.
    EXPECT_FALSE(skin.Animation(ANIMATION_SENDING)->Play());
    // Without a clip of the skin the built-in one plays.
    CAnimation* login = skin.Animation(ANIMATION_LOGIN);
    EXPECT_EQ(login->ClipFile(), ":/images/186.gif");
    EXPECT_TRUE(login->Play());
    // Stopped by hand, which leaves the idle clip as the one that the change of context has to
    // stop.
    login->Stop();
    // The change of context must do more than hide the window: IsPlaying() has to turn false too,
    // so that no clip runs on unseen.
    Switch(SCREEN_LOGIN);
    EXPECT_FALSE(idle->IsPlaying());
    EXPECT_FALSE(idle->Window()->isVisible());
}

TEST_F(SkinParts, TooltipsFollowTheOptionAndThePartsState) {
    Switch(SCREEN_MAIN);
    QWidget* indicator = skin.Indicator()->Window();
    auto tipFor = [&](QWidget* w) {
        // The help event is built and sent directly, which avoids waiting for Qt's hover delay. It
        // carries the same point twice, in widget and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &help);
        QApplication::processEvents();
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    };
    // Off first: a hidden tooltip fades out and would still count as shown.
    SetSettingInt(kOptions, "ShowToolTips", 0);
    EXPECT_EQ(tipFor(indicator), QString());
    EXPECT_EQ(tipFor(skin.Button(BUTTON_EXIT)->Window()), QString());
    // The option takes effect at the next help event, without parsing the skin or switching the
    // context again.
    SetSettingInt(kOptions, "ShowToolTips", 1);
    EXPECT_EQ(tipFor(indicator), "Not connected");
    skin.SetIndicatorState(1);
    EXPECT_EQ(tipFor(indicator), "Connected");
    EXPECT_EQ(tipFor(skin.Button(BUTTON_EXIT)->Window()), "Exit application");
}

TEST_F(SkinParts, EveryFocusablePartHasATooltipAndAnAccessibleName) {
    // No Switch has run yet: the tooltips of the buttons are available from the parsed skin alone.
    for (int i = 0; i < CPhoneSkin::kButtons; ++i)
        EXPECT_FALSE(skin.Button(i)->Tooltip().isEmpty()) << skin.Button(i)->Name();
    EXPECT_EQ(skin.Area(AREA_CHAR_COUNT)->Tooltip(), "Characters left in this message");
    // Labels without a tooltip go by their caption.
    Switch(SCREEN_LOGIN);
    EXPECT_EQ(skin.Area(AREA_MOBILE_LABEL)->Window()->accessibleName(), "Mobile Number:");
    for (int c : {SCREEN_LOGIN, SCREEN_MAIN, SCREEN_MESSAGE, SCREEN_RECIPIENT}) {
        Switch(c);
        for (QWidget* w : skin.FocusChain()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // Fatal, since the interface is used on the next line and would be null for a widget
            // Qt cannot describe.
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
        }
    }
}

TEST_F(SkinParts, ButtonsAreAccessiblePushButtonsWithTheirStateAndPressAction) {
    Switch(SCREEN_LOGIN);
    QWidget* login = skin.Button(BUTTON_LOGIN)->Window();
    // Qt keeps the interface in its own cache, so it is not deleted here, and the same pointer
    // serves for the later checks while the button exists.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(login);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    // The accessible name is the descriptive phrase, not the part name "Login" used in the skin.
    EXPECT_EQ(a->text(QAccessible::Name), "Attempt to login");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(skin.Button(BUTTON_CLOSE)->Window())->text(QAccessible::Name),
              "Close");
    login->setFocus();
    EXPECT_TRUE(a->state().focused);
    EXPECT_FALSE(a->state().disabled);
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press action sends the same command 181 as Return or Space on the button, and also
    // through the click timer, hence Settle.
    actions->doAction(QAccessibleActionInterface::pressAction());
    Settle();
    EXPECT_EQ(host.commands, QList<int>({181}));
    // A disabled button says so and cannot be pressed.
    host.commands.clear();
    skin.EnableButton(BUTTON_LOGIN, false);
    EXPECT_TRUE(a->state().disabled);
    // The list of actions is worked out at each call: the same interface offered the press action
    // while the button was enabled.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The action is called although it is no longer listed, because a client may hold on to the
    // name. The button itself has to refuse it.
    actions->doAction(QAccessibleActionInterface::pressAction());
    Settle();
    EXPECT_TRUE(host.commands.isEmpty());
    // The check boxes and the indicator: roles, names and states.
    QAccessibleInterface* save = QAccessible::queryAccessibleInterface(skin.Check(CHECK_SAVE_DETAILS)->Window());
    EXPECT_EQ(save->role(), QAccessible::CheckBox);
    EXPECT_EQ(save->text(QAccessible::Name), "Remember login details?");
    skin.SetChecked(CHECK_SAVE_DETAILS, true);
    EXPECT_TRUE(save->state().checked);
    Switch(SCREEN_MAIN);
    QAccessibleInterface* indicator = QAccessible::queryAccessibleInterface(skin.Indicator()->Window());
    EXPECT_EQ(indicator->text(QAccessible::Name), "Not connected");
    skin.SetIndicatorState(1);
    // The interface fetched before the change already gives the new name, so the name is read from
    // the indicator's current state.
    EXPECT_EQ(indicator->text(QAccessible::Name), "Connected");
}

TEST_F(SkinParts, TheFocusFrameTakesTheSkinsColourOrADefault) {
    Switch(SCREEN_LOGIN);
    ASSERT_NE(skin.FocusFrame(), nullptr);
    EXPECT_FALSE(skin.FocusColour().has_value());
    // Kept for the comparison at the end: without a focus colour in the skin, the frame still
    // needs a valid colour to draw with.
    const QColor fallback = skin.FocusFrame()->Colour();
    EXPECT_TRUE(fallback.isValid());

    CPhoneSkin coloured(&host);
    CXmlDocument document;
    QByteArray xml = SkinXml("Coloured");
    // Adds the attribute by replacing the opening tag as text. This works only while SkinXml
    // writes exactly that tag; otherwise replace changes nothing and the has_value() check below
    // ends the test.
    xml.replace("<skin name=\"Coloured\">", "<skin name=\"Coloured\" focusColour=\"(0,128,255)\">");
    document.Parse(xml);
    ASSERT_TRUE(coloured.Parse(document, m_dir.filePath("Coloured.xml")));
    ASSERT_TRUE(coloured.FocusColour().has_value());
    host.skin = &coloured;
    coloured.SetContext(SCREEN_LOGIN);
    ASSERT_NE(coloured.FocusFrame(), nullptr);
    EXPECT_EQ(coloured.FocusFrame()->Colour(), *coloured.FocusColour());
    // Proves that the skin's colour was really used: a frame that kept its default would fail
    // here.
    EXPECT_NE(coloured.FocusFrame()->Colour(), fallback);
    // The second skin is local and is destroyed when the test ends, before the host, so the host
    // is pointed back at the fixture's skin.
    host.skin = &skin;
}
