// The phone window offscreen, on a skin made by the test: creation with the
// skin fallback, the context machine, enabling, replacing the skin with the
// values carried over, the command dispatch, mouse handling and dropped skins.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWhatsThis>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "TestSkin.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "window/PositionKeeper.h"
#include "core/StartSwitches.h"
#include "core/Sound.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "window/MenuFrame.h"
#include "window/PhoneWnd.h"
#include "dialogs/MsgSummaryDlg.h"
#include "dialogs/WndDebug.h"
#include <QTreeWidget>

namespace {

// The tests run a complete phone window on small skins written to disk for each test. The fixture
// replaces the message box and the sound player with recorders, and its Create() makes the window,
// registers it as the main window and loads the skin named in the settings. Tests then drive the
// window through SetContext, OnCommand or mouse and key events, and read the result from the
// skin's parts, the settings and the recorded boxes. Settings and the busy, quiet and debug states
// are process-wide, so anything that must count at start is set before Create().
const char* const kDefault = "Norvane - Default";

// One message box as the window asked for it; the caption is not kept.
struct Box {
    QString text;
    int style;
};

// Makes no sound and keeps the paths it was asked to play.
class NullPlayer : public ISoundPlayer {
public:
    void Play(const QString& path, bool) override { played << path; }
    QStringList played;
};

// Owns the window and everything the process-wide hooks point to. A test that needs a second
// window resets m_window first, because Create() builds the new window before the old one is
// released.
class PhoneWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        CSound::SetPlayer(&m_player);
        // The function captures the fixture, so TearDown must remove it. m_answer is read at each
        // call, which lets a test change its reply between two questions.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
            m_boxes.push_back({text, style});
            return m_answer;
        });
        // The counter gives each test its own folder, skins-1 for the first, so no skin file is
        // left over from an earlier test.
        m_skinDir = TestRoot() + "/skins-" + QString::number(++s_run);
        MakeTestSkin(m_skinDir + "/default", kDefault);
    }
    void TearDown() override {
        // The window goes first, while the message box function and the player it may still use
        // are in place.
        m_window.reset();
        SetMessageBoxFunction({});
        CSound::SetPlayer(nullptr);
        // A test may end, or stop at a failed assertion, with activities still open; they would
        // make the next test start busy.
        while (IsBusy())
            EndActivity();
        SetQuiet(false);
    }

    CPhoneWnd* Create() {
        m_window = std::make_unique<CPhoneWnd>();
        // Registered before Create(), so the window is already the main window while it loads its
        // skin.
        SetMainWindow(m_window.get());
        EXPECT_TRUE(m_window->Create());
        return m_window.get();
    }
    // Asks the window each time, because ChangeSkin replaces the object. A pointer kept across a
    // change is good only for comparing.
    CPhoneSkin* Skin() { return m_window->Skin(); }
    // Asking for an area this way can make one that does not exist yet; a test that wants to see
    // whether it was made must look at the skin's parts instead.
    QWidget* AreaWindow(int area) { return Skin()->Area(area)->Window(); }
    QWidget* ButtonWindow(int button) { return Skin()->Button(button)->Window(); }
    // A point of the body region (outside the screen and the buttons).
    QPoint BodyPoint() {
        // Searches a band above the screen, rows 100 to 124 and columns 10 to 149, for a point
        // that is in the body region and not covered by a child widget. If there is none, the test
        // is marked as failed and a null point is returned.
        for (int y = 100; y < 125; ++y)
            for (int x = 10; x < 150; ++x)
                if (m_window->InBody(QPoint(x, y)) && !m_window->childAt(QPoint(x, y)))
                    return QPoint(x, y);
        ADD_FAILURE() << "no body point";
        return QPoint();
    }
    // Sends the event straight to the phone window, even where a child lies at that point. The
    // global position is worked out from where the window is now, so the same local point means
    // another screen position once the window has moved.
    void SendMouse(QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons,
                   Qt::MouseButton button = Qt::LeftButton) {
        const QPoint global = m_window->mapToGlobal(local);
        QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &e);
    }

    static int s_run;
    NullPlayer m_player;
    std::vector<Box> m_boxes;
    int m_answer = IDOK;
    QString m_skinDir;
    std::unique_ptr<CPhoneWnd> m_window;
};
int PhoneWndTest::s_run = 0;

TEST_F(PhoneWndTest, CreationLoadsTheSkinShapesTheWindowAndEntersLogin) {
    CPhoneWnd* w = Create();
    EXPECT_EQ(w->CurrentContext(), SCREEN_LOGIN);
    EXPECT_EQ(w->size(), QSize(165, 320));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Shape().contains(QPoint(0, 0))); // background corner cut away
    EXPECT_TRUE(w->Shape().contains(QPoint(82, 160))); // the screen is part of the phone
    EXPECT_FALSE(w->InBody(QPoint(82, 160))); // ... but not of the body
    EXPECT_EQ(GetSettingString(kOptions, "SkinName"), kDefault);
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_FALSE(w->windowIcon().isNull()); // the skin's icon file
    EXPECT_EQ(w->CurrentIcon().pixmap(32, 32).toImage().pixelColor(5, 5), QColor(90, 90, 100));
    // Equal cache keys mean that the menu frame uses the same icon, not one loaded a second time.
    EXPECT_EQ(w->MenuFrame()->windowIcon().cacheKey(), w->CurrentIcon().cacheKey());
    ASSERT_NE(w->MenuFrame(), nullptr);
    EXPECT_FALSE(w->MenuFrame()->isVisible());
}

// The first paint needs only the first screen's areas: the others are made right after it, under
// the parts made after the areas as before, or at once when something asks for one earlier.
TEST_F(PhoneWndTest, AreasOfOtherScreensAreMadeAfterTheFirstPaint) {
    // Relies on the areas standing first in StatefulParts, in the order of their numbers. The cast
    // gives null if another kind of part is found at that index.
    auto peek = [this](int area) { // without making it
        return dynamic_cast<CPhoneArea*>(Skin()->StatefulParts().at(area));
    };
    CPhoneWnd* w = Create();
    // The object exists from the start; only its widget is made later.
    ASSERT_NE(peek(AREA_MSG_ENTRY), nullptr);
    EXPECT_TRUE(peek(AREA_MOBILE)->IsCreated());
    EXPECT_FALSE(peek(AREA_MSG_ENTRY)->IsCreated());
    EXPECT_FALSE(peek(AREA_TIME)->IsCreated());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Exposure alone does not promise that the remaining areas are done, so the event loop gets
    // another 50 ms.
    QTest::qWait(50);
    for (int a = 0; a < CPhoneSkin::kAreas; ++a) {
        ASSERT_TRUE(peek(a)->IsCreated()) << "area " << a;
        EXPECT_EQ(peek(a)->Window()->parentWidget(), w) << "area " << a;
    }
    EXPECT_FALSE(AreaWindow(AREA_MSG_ENTRY)->isVisible());
    const QObjectList children = w->children();
    // The order of the children is their stacking order in Qt. An area made late must still come
    // before the check box, or it would cover it.
    EXPECT_LT(children.indexOf(AreaWindow(AREA_MSG_ENTRY)), children.indexOf(Skin()->Check(0)->Window()));
    w->SetContext(SCREEN_MESSAGE);
    EXPECT_TRUE(AreaWindow(AREA_MSG_ENTRY)->isVisible());

    // A fresh window is needed, since in the first one all areas are made by now. No events run
    // between Create() and the text below, so only the request itself can make the area.
    m_window.reset();
    w = Create();
    ASSERT_FALSE(peek(AREA_MSG_ENTRY)->IsCreated());
    Skin()->SetAreaText(AREA_MSG_ENTRY, "typed early");
    EXPECT_TRUE(peek(AREA_MSG_ENTRY)->IsCreated());
    EXPECT_EQ(Skin()->AreaText(AREA_MSG_ENTRY), "typed early");
}

TEST_F(PhoneWndTest, ThePointerOverAButtonKeepsItHoveredUntilItLeaves) {
    CPhoneWnd* w = Create();
    CPhoneButton* close = Skin()->Button(BUTTON_CLOSE);
    // The move reaches the button first; the phone under it must not take it as
    // leaving (which pictures a hovered button draws is the skin's test).
    QTest::mouseMove(close->Window(), QPoint(3, 3));
    QApplication::processEvents();
    EXPECT_EQ(w->HoveredButton(), close);
    // Over the body no button lies under the pointer, so here it is the phone that ends the
    // hovering.
    QTest::mouseMove(w, BodyPoint());
    QApplication::processEvents();
    EXPECT_EQ(w->HoveredButton(), nullptr);
    // Leaving the button straight off the phone un-hovers it as well.
    QTest::mouseMove(close->Window(), QPoint(3, 3));
    QApplication::processEvents();
    ASSERT_EQ(w->HoveredButton(), close);
    // The event goes to the button alone and the phone sees no mouse move, as when the pointer
    // leaves the button directly for the desktop.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close->Window(), &leave);
    EXPECT_EQ(w->HoveredButton(), nullptr);
}

TEST_F(PhoneWndTest, UnknownSkinFallsBackToTheDefault) {
    SetSettingString(kOptions, "SkinName", "No Such Skin");
    CPhoneWnd* w = Create();
    EXPECT_EQ(Skin()->Name(), kDefault);
    // The fallback is written back to the settings, replacing the unknown name.
    EXPECT_EQ(GetSettingString(kOptions, "SkinName"), kDefault);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "No path is defined for skin No Such Skin.");
    EXPECT_EQ(w->CurrentContext(), SCREEN_LOGIN);
}

TEST_F(PhoneWndTest, CreationFailsWhenNoSkinLoadsAtAll) {
    // This removes the default skin's path as well, so the fallback fails like the named skin.
    DeleteSection("Skins");
    SetSettingString(kOptions, "SkinName", "No Such Skin");
    // A local window instead of the fixture's Create(), which expects success.
    CPhoneWnd w;
    EXPECT_FALSE(w.Create());
    EXPECT_EQ(m_boxes.size(), 2u); // warning 164 for the named skin and for the default
    EXPECT_EQ(w.Skin(), nullptr);
}

TEST_F(PhoneWndTest, SavedDetailsWithAutoLoginStartInTheInitialContext) {
    // Both switches and stored credentials are in place before the window is created, because its
    // first context is chosen during creation.
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    SaveCredentials("07700900123", "secret");
    CPhoneWnd* w = Create();
    EXPECT_EQ(w->CurrentContext(), SCREEN_INITIAL);
    EXPECT_TRUE(Skin()->Animation(ANIMATION_LOGIN)->Window()->isVisible());
}

TEST_F(PhoneWndTest, EachContextShowsItsPartsAndHidesTheOthers) {
    struct Case {
        int context;
        std::vector<int> shownButtons, hiddenButtons, shownAreas, hiddenAreas;
    };
    // The lists are samples, not the full set of parts. The hidden ones are mostly parts of the
    // neighbouring screens, which would show if a context only added its own parts.
    const Case cases[] = {
        {SCREEN_LOGIN,
         {BUTTON_LOGIN, BUTTON_RESEND, BUTTON_REGISTER, BUTTON_CLOSE},
         {BUTTON_SEND, BUTTON_EDIT_MSG},
         {AREA_MOBILE, AREA_PASSWORD, AREA_MOBILE_LABEL},
         {AREA_MSG_ENTRY, AREA_TIME}},
        {SCREEN_MAIN,
         {BUTTON_EDIT_MSG, BUTTON_LOGOUT, BUTTON_EXIT},
         {BUTTON_LOGIN, BUTTON_SEND},
         {AREA_TIME},
         {AREA_MOBILE, AREA_MSG_ENTRY}},
        {SCREEN_MESSAGE,
         {BUTTON_SEND, BUTTON_CANCEL, BUTTON_RECENT_RECIPIENTS},
         {BUTTON_LOGIN, BUTTON_EDIT_MSG},
         {AREA_MSG_ENTRY, AREA_RECIPIENTS, AREA_CHAR_COUNT},
         {AREA_TIME, AREA_MOBILE}},
        {SCREEN_RECIPIENT,
         {BUTTON_RECIPIENTS_OK, BUTTON_CANCEL_RECIPIENTS},
         {BUTTON_SEND},
         {AREA_RECIPIENTS, AREA_RECIPIENTS_LABEL},
         {AREA_MSG_ENTRY}},
    };
    // One window goes through all the cases, so each step also has to hide what the step before
    // had shown.
    CPhoneWnd* w = Create();
    for (const Case& c : cases) {
        w->SetContext(c.context);
        EXPECT_EQ(w->CurrentContext(), c.context);
        for (int b : c.shownButtons)
            EXPECT_TRUE(ButtonWindow(b)->isVisible()) << "context " << c.context << " button " << b;
        for (int b : c.hiddenButtons)
            EXPECT_FALSE(ButtonWindow(b)->isVisible()) << "context " << c.context << " button " << b;
        for (int a : c.shownAreas)
            EXPECT_TRUE(AreaWindow(a)->isVisible()) << "context " << c.context << " area " << a;
        for (int a : c.hiddenAreas)
            EXPECT_FALSE(AreaWindow(a)->isVisible()) << "context " << c.context << " area " << a;
    }
    // The last case leaves the window in the recipient context, the one this check is about.
    EXPECT_EQ(Skin()->Checklist()->Window()->isVisible(), true);
}

TEST_F(PhoneWndTest, EnteringMainStartsTheClockOnceAndResetsTheMessage) {
    CPhoneWnd* w = Create();
    // Zero stands for no timer running.
    EXPECT_EQ(w->TickTimerId(), 0);
    w->SetContext(SCREEN_MAIN);
    const int timer = w->TickTimerId();
    EXPECT_NE(timer, 0);
    EXPECT_FALSE(Skin()->AreaText(AREA_TIME).trimmed().isEmpty());
    w->SetContext(SCREEN_MESSAGE);
    // The entry area starts with its prompt in place; that is cleared first so that the draft
    // counts as typed text.
    Skin()->Area(AREA_MSG_ENTRY)->ClearInitialText();
    Skin()->SetAreaText(AREA_MSG_ENTRY, "draft");
    w->SetContext(SCREEN_MAIN);
    // The same id shows that coming back to the main screen did not start a second timer.
    EXPECT_EQ(w->TickTimerId(), timer);
    // The prompts are back, so the draft is gone: entering the main screen always begins a new
    // message.
    EXPECT_EQ(Skin()->AreaText(AREA_MSG_ENTRY), "[Enter Message Text]");
    EXPECT_EQ(Skin()->AreaText(AREA_RECIPIENTS), "[Enter Recipients]");
}

TEST_F(PhoneWndTest, MessageAndRecipientContextsSwitchTheRecipientsArea) {
    CPhoneWnd* w = Create();
    // Both screens show the same area. It is disabled while recipients are picked from the list
    // and must be enabled again for the message.
    w->SetContext(SCREEN_RECIPIENT);
    EXPECT_FALSE(AreaWindow(AREA_RECIPIENTS)->isEnabled());
    w->SetContext(SCREEN_MESSAGE);
    EXPECT_TRUE(AreaWindow(AREA_RECIPIENTS)->isEnabled());
    // Out of sight at (9999, 9999), yet it follows the (empty) recipient list.
    EXPECT_EQ(Skin()->AreaText(AREA_RECIPIENT_COUNT), "0 recipients");
    EXPECT_GE(AreaWindow(AREA_RECIPIENT_COUNT)->x(), 9999);
}

TEST_F(PhoneWndTest, EnableControlsSwitchesTheContextsControlsAndTheWaitCursor) {
    struct Case {
        int context;
        std::vector<int> areas, buttons;
    };
    // These lists are narrower than what each screen shows. The recipient screen has no row,
    // because for it only the cursor changes.
    const Case cases[] = {
        {SCREEN_LOGIN, {AREA_PASSWORD, AREA_MOBILE}, {BUTTON_LOGIN, BUTTON_RESEND}},
        {SCREEN_MAIN, {}, {BUTTON_EDIT_MSG, BUTTON_EDIT_ADDRS_BOOK, BUTTON_OPTIONS, BUTTON_LOGOUT}},
        {SCREEN_MESSAGE,
         {AREA_MSG_ENTRY, AREA_RECIPIENTS},
         {BUTTON_SEND, BUTTON_CANCEL, BUTTON_BOOK_RECIPIENTS, BUTTON_RECENT_RECIPIENTS, BUTTON_EDIT_ADDRS_BOOK,
          BUTTON_OPTIONS, BUTTON_LOGOUT}},
    };
    CPhoneWnd* w = Create();
    for (int c = 1; c <= 4; ++c)
        w->SetContext(c); // every part gets its window
    for (const Case& c : cases) {
        w->SetContext(c.context);
        w->EnableControls(c.context, false);
        EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
        for (int a : c.areas)
            EXPECT_FALSE(AreaWindow(a)->isEnabled()) << c.context << " area " << a;
        for (int b : c.buttons)
            EXPECT_FALSE(Skin()->Button(b)->IsEnabled()) << c.context << " button " << b;
        // Controls of the other contexts stay as they were.
        EXPECT_TRUE(Skin()->Button(BUTTON_EXIT)->IsEnabled());
        // Exit is shown on the main screen and Register on the login screen, yet both stay enabled
        // even while the controls of their own screen are off.
        EXPECT_TRUE(Skin()->Button(BUTTON_REGISTER)->IsEnabled());
        w->EnableControls(c.context, true);
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
        for (int a : c.areas)
            EXPECT_TRUE(AreaWindow(a)->isEnabled()) << c.context << " area " << a;
        for (int b : c.buttons)
            EXPECT_TRUE(Skin()->Button(b)->IsEnabled()) << c.context << " button " << b;
    }
    // Contexts without controls of their own only switch the cursor.
    w->EnableControls(SCREEN_RECIPIENT, false);
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    // The counterpart to the line above the check: it brings back the arrow without touching any
    // control.
    w->RestoreNormalCursor();
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PhoneWndTest, ChangingTheSkinKeepsContextAndValues) {
    // Another size as well as another name, so the window must take its new shape from the new
    // picture.
    MakeTestSkin(m_skinDir + "/other", "Other Phone", QColor(200, 30, 30), 181, 330);
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MESSAGE);
    Skin()->Area(AREA_MSG_ENTRY)->ClearInitialText();
    Skin()->SetAreaText(AREA_MSG_ENTRY, "See you at eight");
    Skin()->Area(AREA_RECIPIENTS)->ClearInitialText();
    Skin()->SetAreaText(AREA_RECIPIENTS, "07700900123");
    // The check box and the indicator are not on the message screen. Their values must be carried
    // over as well, not only those of visible parts.
    Skin()->SetChecked(CHECK_SAVE_DETAILS, true);
    Skin()->SetIndicatorState(1);
    // Kept only to compare addresses; the object must not be used after the change.
    CPhoneSkin* old = Skin();

    // ChangeSkin takes no name. It reads the one in the settings, so the setting has to be written
    // first.
    SetSettingString(kOptions, "SkinName", "Other Phone");
    ASSERT_TRUE(w->ChangeSkin());
    EXPECT_NE(Skin(), old);
    EXPECT_EQ(Skin()->Name(), "Other Phone");
    EXPECT_EQ(w->CurrentContext(), SCREEN_MESSAGE);
    EXPECT_EQ(Skin()->AreaText(AREA_MSG_ENTRY), "See you at eight");
    EXPECT_EQ(Skin()->AreaText(AREA_RECIPIENTS), "07700900123");
    EXPECT_TRUE(Skin()->IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_EQ(Skin()->Indicator()->State(), 1);
    EXPECT_EQ(w->size(), QSize(181, 330)); // re-shaped for the new picture
    EXPECT_EQ(GetSettingString(kOptions, "SkinName"), "Other Phone");
    EXPECT_TRUE(AreaWindow(AREA_MSG_ENTRY)->isVisible());

    // The same name again changes nothing.
    CPhoneSkin* current = Skin();
    // The result is false here because there is nothing to do, and also false when loading fails;
    // callers cannot tell the two apart by it.
    EXPECT_FALSE(w->ChangeSkin());
    EXPECT_EQ(Skin(), current);
}

TEST_F(PhoneWndTest, AFailedSkinChangeKeepsTheOldSkin) {
    QDir().mkpath(m_skinDir + "/broken");
    QFile bad(m_skinDir + "/broken/Broken.dat");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an enciphered skin at all");
    bad.close();
    // The file exists and its path is registered, so the failure comes from reading the
    // definition, not from looking it up.
    SetSettingString("Skins", "Broken", bad.fileName());
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MESSAGE);
    Skin()->Area(AREA_MSG_ENTRY)->ClearInitialText();
    Skin()->SetAreaText(AREA_MSG_ENTRY, "keep me");
    CPhoneSkin* old = Skin();
    SetSettingString(kOptions, "SkinName", "Broken");
    EXPECT_FALSE(w->ChangeSkin());
    EXPECT_EQ(Skin(), old);
    EXPECT_EQ(w->CurrentContext(), SCREEN_MESSAGE);
    EXPECT_EQ(Skin()->AreaText(AREA_MSG_ENTRY), "keep me");
    ASSERT_FALSE(m_boxes.empty());
    // The message names the file. Only the last box and the start of its text are checked, as the
    // details of the parse error follow.
    EXPECT_TRUE(m_boxes.back().text.startsWith("Error parsing skin definition: " + bad.fileName()));
}

TEST_F(PhoneWndTest, CommandsMoveBetweenTheScreens) {
    struct Step {
        int command;
        int context;
        int busy;
    };
    // Opening the recipient list holds one activity until the user leaves it. The list is opened
    // twice so that both ways out, Cancel and OK, are seen to release it.
    const Step steps[] = {
        {ID_ACTIONS_SENDMSG, SCREEN_MESSAGE, 0},   {ID_RECENT_RECIPIENTS, SCREEN_RECIPIENT, 1},
        {ID_CANCEL_RECIPIENTS, SCREEN_MESSAGE, 0}, {ID_RECENT_RECIPIENTS, SCREEN_RECIPIENT, 1},
        {ID_RECIPIENTS_OK, SCREEN_MESSAGE, 0},     {ID_CANCEL_EDIT, SCREEN_MAIN, 0},
    };
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MAIN);
    for (const Step& s : steps) {
        w->OnCommand(s.command);
        EXPECT_EQ(w->CurrentContext(), s.context) << s.command;
        // The count itself is compared, so an activity that is left open on one step shows up in
        // the next.
        EXPECT_EQ(IsBusy(), s.busy) << s.command;
    }
}

TEST_F(PhoneWndTest, SkinButtonsSendTheirCommandsToTheWindow) {
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MAIN);
    auto* editMsg = qobject_cast<QAbstractButton*>(ButtonWindow(BUTTON_EDIT_MSG));
    ASSERT_NE(editMsg, nullptr);
    editMsg->click();
    // The button's command may arrive as a posted event, so events are processed before the
    // context is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->CurrentContext(), SCREEN_MESSAGE);
}

TEST_F(PhoneWndTest, ViewMessagesRunsTheSummaryWhileBusyAndStoresTheFolder) {
    CPhoneWnd* w = Create();
    bool shown = false;
    int busyDuring = 0;
    // Queued before the command, because OnCommand does not return until the dialog is closed. The
    // timer fires in the dialog's own event loop and closes it from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CMsgSummaryDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        shown = true;
        busyDuring = IsBusy();
        // Nobody is logged in: no store is opened.
        EXPECT_EQ(dialog->List()->topLevelItemCount(), 0);
        dialog->reject();
    });
    w->OnCommand(ID_ACTIONS_VIEWMSGS);
    EXPECT_TRUE(shown);
    EXPECT_GT(busyDuring, 0);
    EXPECT_EQ(IsBusy(), 0);
    // The folder is stored even though nobody is logged in and the list stayed empty.
    EXPECT_EQ(GetSettingString(kOptions, "SaveFolder"), GetMessageFolder(false));
    EXPECT_FALSE(GetSettingString(kOptions, "SaveFolder").isEmpty());
}

TEST_F(PhoneWndTest, ContextMenuReflectsTheStateAndTogglesIt) {
    CPhoneWnd* w = Create();
    auto items = [](QMenu* menu) {
        // Maps the command id kept in each action to the action. Separators have none and are left
        // out. Looking up an id that is not in the menu would add a null entry, hence the size
        // check before the first use.
        std::map<int, QAction*> m;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                m[a->data().toInt()] = a;
        return m;
    };
    {
        // BuildContextMenu hands the menu over to the caller, and each call builds a new one from
        // the state at that moment.
        std::unique_ptr<QMenu> menu(w->BuildContextMenu());
        auto m = items(menu.get());
        ASSERT_EQ(m.size(), 6u);
        EXPECT_FALSE(m[ID_POPUP_SHOWMENU]->isChecked());
        EXPECT_FALSE(m[ID_ALWAYS_ON_TOP]->isChecked());
        EXPECT_TRUE(m[ID_TOOLS_OPTIONS]->isEnabled());
        // On the login screen the clipboard items are off; the second menu below, built on the
        // message screen, has them on.
        for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
            EXPECT_FALSE(m[id]->isEnabled()) << id;
    }
    w->OnCommand(ID_POPUP_SHOWMENU);
    w->OnCommand(ID_ALWAYS_ON_TOP);
    w->SetContext(SCREEN_MESSAGE);
    EXPECT_TRUE(w->IsMenuBarDisplayed());
    EXPECT_TRUE(w->MenuFrame()->isVisible());
    EXPECT_TRUE(w->IsAlwaysOnTop());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The fallback value is the opposite of the expected one, so a setting that was never written
    // fails here, and likewise in the check for 0 further down.
    EXPECT_EQ(GetSettingInt(kOptions, "IsAlwaysOnTop", 0), 1);
    // Qt hides a window when its flags are changed, so it has to be shown again after the stacking
    // switch.
    EXPECT_TRUE(w->isVisible());
    {
        std::unique_ptr<QMenu> menu(w->BuildContextMenu());
        auto m = items(menu.get());
        EXPECT_TRUE(m[ID_POPUP_SHOWMENU]->isChecked());
        EXPECT_TRUE(m[ID_ALWAYS_ON_TOP]->isChecked());
        for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
            EXPECT_TRUE(m[id]->isEnabled()) << id;
    }
    w->OnCommand(ID_ALWAYS_ON_TOP);
    EXPECT_EQ(GetSettingInt(kOptions, "IsAlwaysOnTop", 1), 0);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(PhoneWndTest, ContextMenuIsBusyWhileOpenAndRunsTheChosenItem) {
    CPhoneWnd* w = Create();
    // Stays at -1 if the menu never opens, which neither the idle nor the busy value could be
    // mistaken for.
    int busyWhileOpen = -1;
    QTimer::singleShot(0, [&] {
        busyWhileOpen = IsBusy();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // The item is found by its command id, so the test does not depend on the item's text or
        // place in the menu.
        for (QAction* a : menu->actions())
            if (a->data().toInt() == ID_POPUP_SHOWMENU)
                menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Returns only after the menu has closed; the timer above makes the choice while it is open.
    w->OnContextMenu(w->mapToGlobal(QPoint(40, 40)));
    EXPECT_EQ(busyWhileOpen, 1);
    EXPECT_EQ(IsBusy(), 0);
    EXPECT_TRUE(w->IsMenuBarDisplayed());
}

TEST_F(PhoneWndTest, ClipboardItemsWorkOnTheFocusedArea) {
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MESSAGE);
    auto* recipients = qobject_cast<QLineEdit*>(AreaWindow(AREA_RECIPIENTS));
    ASSERT_NE(recipients, nullptr);
    Skin()->Area(AREA_RECIPIENTS)->ClearInitialText();
    recipients->setText("07700900123");
    recipients->setFocus();
    QApplication::setActiveWindow(w);
    // Cut and paste go to the widget with the keyboard focus, so without focus the test has
    // nothing to act on and is skipped.
    if (QApplication::focusWidget() != recipients)
        GTEST_SKIP() << "no keyboard focus on this platform";
    recipients->selectAll();
    w->OnCommand(ID_EDIT_CUT);
    EXPECT_EQ(recipients->text(), "");
    w->OnCommand(ID_EDIT_PASTE);
    // The text can come back only through the clipboard, which shows that the cut had put it
    // there.
    EXPECT_EQ(recipients->text(), "07700900123");
}

TEST_F(PhoneWndTest, MenuButtonsDropTheFramesPopups) {
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_MAIN);
    // The built-in layout places no menu buttons; give "HelpMenu" a place of its own.
    Skin()->Context(SCREEN_MAIN).buttons[BUTTON_HELP_MENU] = QPoint(30, 290);
    // Entering the same context again applies the changed layout; until then the button has no
    // place on the screen.
    w->SetContext(SCREEN_MAIN);
    ASSERT_TRUE(ButtonWindow(BUTTON_HELP_MENU)->isVisible());
    w->OnCommand(ID_HELP_MENU);
    QCoreApplication::processEvents();
    QMenu* help = w->MenuFrame()->PopupMenu(CMenuFrame::POPUP_HELP);
    ASSERT_TRUE(help->isVisible()); // even with the menu bar hidden
    const std::optional<QRect> button = w->ButtonScreenRect(BUTTON_HELP_MENU);
    ASSERT_TRUE(button);
    // The lower edge is top plus height, one more than QRect::bottom() returns.
    EXPECT_EQ(help->pos(), QPoint(button->left(), button->top() + button->height()));
    help->close();
}

TEST_F(PhoneWndTest, ExitAsksAndClosingRunsTheShutdownOrder) {
    CPhoneWnd* w = Create();
    m_answer = IDNO;
    w->OnCommand(ID_SHUTDOWN);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Are you sure you want to exit Norvane Quillo?");
    // The answer No leaves the window as it was, so the same command can ask again.
    EXPECT_FALSE(w->IsShuttingDown());

    m_answer = IDYES;
    w->OnCommand(ID_SHUTDOWN);
    QCoreApplication::processEvents();
    // A second round delivers what the handling of the first may have posted, as the shutdown runs
    // through commands.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->IsShuttingDown());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->TickTimerId(), 0);
}

TEST_F(PhoneWndTest, ClosingWaitsForOutstandingActions) {
    // The callbacks do nothing. The test itself decides when the action completes.
    struct Owner : CAsyncActionOwner {
        void OnActionComplete(int, bool) override {}
        void OnPendingShutdown() override {}
    } owner;
    CPhoneWnd* w = Create();
    // As long as this action is outstanding, the shutdown may begin but not finish.
    CAsyncAction* action = CAsyncAction::Create(&owner, 5);
    ASSERT_NE(action, nullptr);
    w->close(); // the system close is deferred into command 101
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->IsShuttingDown());
    // Shutting down and still visible is the waiting state this test is about.
    EXPECT_TRUE(w->isVisible());
    // The last outstanding action is done, so the shutdown can go on; it takes some rounds of
    // events until the window is gone.
    action->Complete(true);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PhoneWndTest, MinimiseWithoutATrayNeverHidesTheWindow) {
    CPhoneWnd* w = Create();
    ASSERT_EQ(w->TrayIcon(), nullptr); // the offscreen desktop has no tray
    w->OnCommand(ID_MINIMISE);
    QCoreApplication::processEvents();
    // isHidden() is the right question here: a minimised window is still shown as far as Qt is
    // concerned.
    EXPECT_FALSE(w->isHidden());
    w->OnCommand(ID_TRAY_RESTORE);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
}

// Without a tray the desktop (task bar, window list) gives the minimised
// phone back, not Restore: the debug window hidden with it comes back too.
TEST_F(PhoneWndTest, RestoredByTheDesktopTheDebugWindowComesBackWithThePhone) {
    CPhoneWnd* w = Create();
    ASSERT_EQ(w->TrayIcon(), nullptr);
    ASSERT_TRUE(SetDebugMode(true));
    // A guarded pointer, because the debug window is owned elsewhere and goes away when debug mode
    // ends.
    QPointer<CWndDebug> debug = CWndDebug::Instance();
    ASSERT_TRUE(debug);
    EXPECT_TRUE(debug->isVisible());
    w->OnCommand(ID_MINIMISE);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMinimized());
    EXPECT_FALSE(debug->isVisible());
    // Clears only the minimised bit and keeps the rest of the state, without using the program's
    // own Restore command.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(debug->isVisible());
    // Without debug mode nothing comes along.
    SetDebugMode(false);
    ASSERT_EQ(CWndDebug::Instance(), nullptr);
    // The same round trip again, to see that restoring the phone does not create a debug window of
    // its own accord.
    w->OnCommand(ID_MINIMISE);
    QCoreApplication::processEvents();
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_EQ(CWndDebug::Instance(), nullptr);
}

// The offscreen desktop has no tray: a quiet start never leaves a program with
// nothing on screen, it starts minimised (the tray case runs under Xvfb).
TEST_F(PhoneWndTest, QuietStartWithoutATrayStaysMinimisedUntilRestored) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    SetQuiet(true);
    CPhoneWnd* w = Create();
    // isVisible() stays true for a minimised window in Qt, so both checks hold at once.
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isMinimized());
    // The wish is recorded but the frame stays hidden during a quiet start. It appears at the end
    // of this part, when Restore ends the quiet mode.
    w->OnCommand(ID_POPUP_SHOWMENU);
    EXPECT_TRUE(w->IsMenuBarDisplayed());
    EXPECT_FALSE(w->MenuFrame()->isVisible());

    w->Session().SetLoginOrigin(2); // an automatic login is running
    // With a login origin of 2 Restore has no effect: the quiet mode and the minimised state both
    // stay.
    w->OnCommand(ID_TRAY_RESTORE);
    EXPECT_TRUE(IsQuiet());
    EXPECT_TRUE(w->isMinimized());

    w->Session().SetLoginOrigin(0);
    w->OnCommand(ID_TRAY_RESTORE);
    EXPECT_FALSE(IsQuiet());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_EQ(w->size(), QSize(165, 320));
    // The shape must survive the way through the minimised state; an empty region would mean that
    // the outline was lost.
    EXPECT_FALSE(w->Shape().isEmpty());
    EXPECT_TRUE(w->MenuFrame()->isVisible());

    // Restored from the task bar instead: the quiet start ends there too.
    m_window.reset();
    // Restore has switched the quiet mode off, so it is set again, and before the window is
    // created.
    SetQuiet(true);
    w = Create();
    ASSERT_TRUE(w->isMinimized());
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // No events are processed in between: the end of the quiet start happens within the state
    // change itself.
    EXPECT_FALSE(IsQuiet());
}

TEST_F(PhoneWndTest, DraggingTheBodyMovesTheWindowAndKeepsThePosition) {
    CPhoneWnd* w = Create();
    w->move(100, 80);
    const QPoint body = BodyPoint();
    SendMouse(QEvent::MouseButtonPress, body, Qt::LeftButton);
    // The press alone does not start a drag; it takes a move with the button held.
    EXPECT_FALSE(w->IsDragging());
    SendMouse(QEvent::MouseMove, body + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(w->IsDragging());
    EXPECT_EQ(IsBusy(), 1);
    // The window follows the pointer's screen position: (100, 80) plus the move of (30, 20) gives
    // (130, 100).
    EXPECT_EQ(w->pos(), QPoint(130, 100));
    // The window has moved by now, so this local point lies another (30, 20) further on the
    // screen. The release must not move the window, as the kept position below confirms.
    SendMouse(QEvent::MouseButtonRelease, body + QPoint(30, 20), Qt::NoButton);
    EXPECT_FALSE(w->IsDragging());
    EXPECT_EQ(IsBusy(), 0);
    // Settles pending settings writes before the position is read back.
    FlushSettings();
    EXPECT_EQ(LoadWindowPosition("Phone Position"), QPoint(130, 100));

    // A press on the screen does not drag.
    SendMouse(QEvent::MouseButtonPress, QPoint(82, 200), Qt::LeftButton);
    SendMouse(QEvent::MouseMove, QPoint(122, 230), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(w->IsDragging());
    SendMouse(QEvent::MouseButtonRelease, QPoint(122, 230), Qt::NoButton);
    // Still the position of the first drag: the move of (40, 30) that began on the screen had no
    // effect.
    EXPECT_EQ(w->pos(), QPoint(130, 100));
}

TEST_F(PhoneWndTest, DoubleClickOnTheBodyTogglesTheMenuBar) {
    CPhoneWnd* w = Create();
    SendMouse(QEvent::MouseButtonDblClick, QPoint(82, 200), Qt::LeftButton); // the screen
    EXPECT_FALSE(w->IsMenuBarDisplayed());
    SendMouse(QEvent::MouseButtonDblClick, BodyPoint(), Qt::LeftButton);
    EXPECT_TRUE(w->IsMenuBarDisplayed());
    EXPECT_TRUE(w->MenuFrame()->isVisible());
    SendMouse(QEvent::MouseButtonDblClick, BodyPoint(), Qt::LeftButton);
    EXPECT_FALSE(w->IsMenuBarDisplayed());
}

TEST_F(PhoneWndTest, MenuBarAndStackingComeFromTheSettingsAtStart) {
    // Both values are written before the window exists, since the window reads them while it is
    // created.
    SetSettingInt(kOptions, "IsMenuBarDisplayed", 1);
    SetSettingInt(kOptions, "IsAlwaysOnTop", 1);
    CPhoneWnd* w = Create();
    EXPECT_TRUE(w->IsMenuBarDisplayed());
    EXPECT_TRUE(w->IsAlwaysOnTop());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(PhoneWndTest, DroppedSkinFilesAreEnciphered) {
    const QString dir = m_skinDir + "/dropped";
    MakeTestSkin(dir, "Dropped One"); // leaves the picture beside it
    const QString plain = dir + "/dropped.xml";
    QFile xml(plain);
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    // Plain XML that names the picture by file name alone, so the picture has to lie in the same
    // folder as the definition.
    xml.write("<skin name=\"Dropped One\"><phoneImage>Dropped_One.png</phoneImage></skin>");
    xml.close();
    CPhoneWnd* w = Create();
    // Puts the file on the list that a real drop would fill; the command below works through that
    // list and empties it.
    w->AddDroppedFile(plain);
    w->OnCommand(ID_ENCRYPT_SKINS);
    EXPECT_TRUE(w->DroppedFiles().isEmpty());
    // The enciphered skin is written next to the plain one, with the same base name and the ending
    // .dat.
    EXPECT_TRUE(QFile::exists(dir + "/dropped.dat"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Saved the following encrypted skins\n\nDropped One");
}

} // namespace

namespace {

TEST_F(PhoneWndTest, DebugKeyAndContextHelpMode) {
    CPhoneWnd* w = Create();
    ASSERT_FALSE(IsDebugMode());
    QTest::keyClick(w, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(IsDebugMode());
    // Switched off again, so that the next check can succeed only through the key on the menu
    // frame.
    SetDebugMode(false);
    QTest::keyClick(w->MenuFrame(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(IsDebugMode()) << "Ctrl+Shift+D on the menu frame";
    SetDebugMode(false);

    w->OnCommand(ID_CONTEXT_HELP);
    // The help mode is entered while events are processed, not within OnCommand as far as this
    // test relies on it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    // The mode belongs to the whole application and would otherwise outlast this test.
    QWhatsThis::leaveWhatsThisMode();
}

} // namespace
