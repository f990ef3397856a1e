// The menu frame offscreen: enabling rules, where each item's command goes,
// the popups under the menu buttons, the menu bar toggle and the kept position.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/AsyncAction.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "window/PositionKeeper.h"
#include "core/StartSwitches.h"
#include "resources/Commands.h"
#include "window/MenuFrame.h"

namespace {

// The tests run the menu frame against an owner that only records what it is asked, so each
// command, rectangle request and context menu can be checked without a phone window. An action or
// a posted menu command goes into the frame, and the result is read from the owner's lists or from
// the popup itself. Settings, the quiet flag and the activity count are shared by the whole
// process, so the fixture resets them around each test. Posted commands and window moves need a
// round of events before their effect is checked.
class FakeOwner : public IMenuFrameOwner {
public:
    QWidget* OwnerWidget() override { return &widget; }
    void PostPhoneCommand(int id) override { posted.push_back(id); }
    void SendPhoneCommand(int id) override { sent.push_back(id); }
    bool IsLoggedIn() const override { return loggedIn; }
    int CurrentContext() const override { return context; }
    std::optional<QRect> ButtonScreenRect(int index) const override {
        asked.push_back(index);
        // The left edge carries the button's number, so a popup's position tells which button was
        // asked for: button 18 gives left 318, and the lower edge is at 200 + 10 = 210.
        return QRect(300 + index, 200, 20, 10);
    }
    void ShowContextMenu(const QPoint& at) override { contextMenuAt = at; }

    QWidget widget;
    std::vector<int> posted, sent;
    // Mutable because ButtonScreenRect is const in the interface and still has to record the call.
    mutable std::vector<int> asked;
    bool loggedIn = false;
    int context = 1;
    QPoint contextMenuAt;
};

class MenuFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        SetQuiet(false);
        // Activities are counted, so one EndActivity may not be enough to leave the busy state.
        while (IsBusy())
            EndActivity();
    }
    void TearDown() override {
        while (IsBusy())
            EndActivity();
        SetQuiet(false);
    }
};

struct EnableCase {
    bool loggedIn;
    bool busy;
    int context;
    // register, send, view, address book, options
    bool expected[5];
};

TEST_F(MenuFrameTest, EnablingFollowsLoginBusyAndContext) {
    // Being busy wins over everything: the last two rows differ in login and context and still
    // disable all five commands, Options included.
    const EnableCase cases[] = {
        {false, false, 1, {true, false, false, false, true}}, {true, false, 2, {false, true, true, true, true}},
        {true, false, 3, {false, false, true, true, true}}, // no "Send a Message..." while composing
        {true, true, 2, {false, false, false, false, false}}, {false, true, 1, {false, false, false, false, false}},
    };
    const int commands[] = {ID_ACTIONS_REGISTER, ID_ACTIONS_SENDMSG, ID_ACTIONS_VIEWMSGS, ID_TOOLS_EDITADDRBOOK,
                            ID_TOOLS_OPTIONS};
    for (const EnableCase& c : cases) {
        FakeOwner owner;
        owner.loggedIn = c.loggedIn;
        owner.context = c.context;
        CMenuFrame frame(&owner);
        // The activity covers only the two updates. The checks below read the state after it has
        // ended, so they see what the last update stored in the actions.
        if (c.busy)
            SetActivity("test busy", true);
        frame.UpdatePopup(CMenuFrame::POPUP_ACTIONS);
        frame.UpdatePopup(CMenuFrame::POPUP_TOOLS);
        if (c.busy)
            EndActivity();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(frame.ActionFor(commands[i])->isEnabled(), c.expected[i])
                << "command " << commands[i] << " loggedIn " << c.loggedIn << " busy " << c.busy << " context "
                << c.context;
        // Neither the File nor the Help popup is updated here, and their items are usable in each
        // row, busy or not.
        EXPECT_TRUE(frame.ActionFor(ID_APP_CLOSE)->isEnabled());
        EXPECT_TRUE(frame.ActionFor(ID_HELP_INDEX)->isEnabled());
        EXPECT_TRUE(frame.ActionFor(ID_APP_ABOUT)->isEnabled());
    }
}

TEST_F(MenuFrameTest, OpeningAPopupRunsItsEnablingChecks) {
    FakeOwner owner;
    owner.loggedIn = true;
    owner.context = 2;
    CMenuFrame frame(&owner);
    // Disabled by hand first, so finding it enabled afterwards proves that opening the popup ran
    // the checks. Logged in with context 2 is the second row of the table above.
    frame.ActionFor(ID_ACTIONS_SENDMSG)->setEnabled(false);
    frame.ShowMenu(18, CMenuFrame::POPUP_ACTIONS);
    EXPECT_TRUE(frame.PopupMenu(CMenuFrame::POPUP_ACTIONS)->isVisible());
    EXPECT_TRUE(frame.ActionFor(ID_ACTIONS_SENDMSG)->isEnabled());
    frame.PopupMenu(CMenuFrame::POPUP_ACTIONS)->close();
}

TEST_F(MenuFrameTest, ItemsPostOrSendTheirCommands) {
    struct Case {
        int item;
        int posted; // 0: none
        int sent; // 0: none
    };
    // Register is the one item that posts another command than its own: ID_ACTIONS_REGISTER goes
    // out as ID_REGISTER.
    const Case cases[] = {
        {ID_APP_CLOSE, ID_APP_CLOSE, 0},
        {ID_ACTIONS_REGISTER, ID_REGISTER, 0},
        {ID_ACTIONS_SENDMSG, ID_ACTIONS_SENDMSG, 0},
        {ID_ACTIONS_VIEWMSGS, ID_ACTIONS_VIEWMSGS, 0},
        {ID_TOOLS_EDITADDRBOOK, ID_TOOLS_EDITADDRBOOK, 0},
        {ID_TOOLS_OPTIONS, 0, ID_TOOLS_OPTIONS}, // sent: the frame waits for the sheet
        {ID_HELP_INDEX, 0, ID_HELP_INDEX},
        {ID_APP_ABOUT, 0, ID_APP_ABOUT},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        CMenuFrame frame(&owner);
        QAction* action = frame.ActionFor(c.item);
        ASSERT_NE(action, nullptr) << c.item;
        // A disabled action ignores trigger(), and this owner is not logged in, so the item is
        // enabled by hand to test the routing alone.
        action->setEnabled(true);
        action->trigger();
        // The whole list is compared, so a command posted twice, or both posted and sent, fails as
        // well.
        EXPECT_EQ(owner.posted, c.posted ? std::vector<int>{c.posted} : std::vector<int>{}) << c.item;
        EXPECT_EQ(owner.sent, c.sent ? std::vector<int>{c.sent} : std::vector<int>{}) << c.item;
    }
}

TEST_F(MenuFrameTest, MenuBarHoldsTheFourPopupsWithTheirItems) {
    FakeOwner owner;
    CMenuFrame frame(&owner);
    QStringList titles;
    for (QAction* a : frame.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Actions", "&Tools", "&Help"}));
    QStringList items;
    // The items of all popups go into one list, so an item that moves to a neighbouring popup
    // without changing the overall order is not noticed here.
    for (int p = 0; p < CMenuFrame::POPUP_COUNT; ++p)
        for (QAction* a : frame.PopupMenu(p)->actions())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"E&xit", "Register Mobile...", "&Send a Message...", "&View Messages",
                                  "&Edit Address Book", "&Options...", "&Help Topics", "&About Norvane Quillo..."}));
    EXPECT_EQ(frame.windowTitle(), "Norvane Quillo");
    EXPECT_EQ(frame.width(), 200);
    // The frame is nothing but its menu bar: the height is the bar's hint plus one pixel.
    EXPECT_EQ(frame.height(), frame.menuBar()->sizeHint().height() + 1);
}

TEST_F(MenuFrameTest, MenuButtonsDropTheirPopupAtTheButtonsLowerLeftCorner) {
    struct Case {
        int command;
        int button;
        int popup;
    };
    // Each row pairs the menu command with the number of the skin button and the index of the
    // popup.
    const Case cases[] = {
        {ID_FILE_MENU, 17, 0}, {ID_ACTIONS_MENU, 18, 1}, {ID_TOOLS_MENU, 19, 2}, {ID_HELP_MENU, 20, 3}};
    for (const Case& c : cases) {
        FakeOwner owner;
        CMenuFrame frame(&owner); // hidden: the popups drop down all the same
        ::PostCommand(&frame, c.command);
        // The command is posted, so the popup opens only when events are processed.
        QCoreApplication::processEvents();
        QMenu* menu = frame.PopupMenu(c.popup);
        ASSERT_TRUE(menu->isVisible()) << c.command;
        EXPECT_EQ(owner.asked, std::vector<int>{c.button});
        // For button 17 the rectangle is (317, 200) with size 20 x 10, which puts the popup at
        // (317, 210). That is top plus height; QRect::bottom() would give 209.
        EXPECT_EQ(menu->pos(), QPoint(300 + c.button, 210)) << c.command;
        // Closed before the next round, and so that the check for an active popup at the end
        // starts from none.
        menu->close();
    }
    // The Options menu button has no popup of its own.
    FakeOwner owner;
    CMenuFrame frame(&owner);
    ::PostCommand(&frame, ID_OPTIONS_MENU);
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.asked.empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MenuFrameTest, ToggleShowsAndHidesExceptInQuietMode) {
    FakeOwner owner;
    CMenuFrame frame(&owner);
    EXPECT_FALSE(frame.isVisible());
    frame.ToggleMenuBar();
    EXPECT_TRUE(frame.IsMenuBarDisplayed());
    EXPECT_TRUE(frame.isVisible());
    frame.ToggleMenuBar();
    EXPECT_FALSE(frame.IsMenuBarDisplayed());
    EXPECT_FALSE(frame.isVisible());

    SetQuiet(true);
    // The bar was off, so this toggle turns the displayed flag on. Quiet mode holds back only the
    // showing, not the choice.
    frame.ToggleMenuBar();
    EXPECT_TRUE(frame.IsMenuBarDisplayed());
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(MenuFrameTest, ClosingTheFrameExitsAndMinimisingMinimisesThePhone) {
    FakeOwner owner;
    CMenuFrame frame(&owner);
    frame.ToggleMenuBar();
    // close() returns false because the frame refuses the close event. It stays open and leaves
    // the exit to the phone.
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(owner.posted, std::vector<int>{ID_APP_CLOSE});

    owner.posted.clear();
    // The state change is handled inside this call, without a round of events: the frame passes
    // the request on and takes back its own minimised state.
    frame.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(owner.posted, std::vector<int>{ID_MINIMISE});
    EXPECT_FALSE(frame.windowState() & Qt::WindowMinimized);
}

TEST_F(MenuFrameTest, RightClickShowsThePhonesContextMenu) {
    FakeOwner owner;
    CMenuFrame frame(&owner);
    frame.ToggleMenuBar();
    // The two points differ, local (5, 5) and global (405, 305), so the check shows that the owner
    // is given the global one.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(405, 305));
    QApplication::sendEvent(&frame, &e);
    EXPECT_EQ(owner.contextMenuAt, QPoint(405, 305));
}

// Without a kept position both windows would open at the work area's corner,
// the phone covering the menus: the frame opens beside the phone instead.
TEST_F(MenuFrameTest, WithoutAKeptPositionTheFrameOpensBesideThePhone) {
    FakeOwner owner;
    owner.widget.setGeometry(0, 0, 165, 320);
    // The phone has to be on screen first, as its frame geometry is what the menu frame is placed
    // against.
    owner.widget.show();
    const QRect area = owner.widget.screen()->availableGeometry();
    {
        CMenuFrame frame(&owner);
        frame.ToggleMenuBar();
        QCoreApplication::processEvents();
        const QRect outer = frame.frameGeometry();
        EXPECT_FALSE(outer.intersects(owner.widget.frameGeometry()));
        EXPECT_TRUE(area.contains(outer));
        EXPECT_EQ(outer.top(), 0);
        // Placed once: hidden and shown again, it stays where it is.
        frame.move(outer.topLeft() + QPoint(10, 200));
        QCoreApplication::processEvents();
        // Off and on again: the second toggle must not repeat the placing, or the moved frame
        // would jump back beside the phone.
        frame.ToggleMenuBar();
        frame.ToggleMenuBar();
        EXPECT_EQ(frame.pos(), outer.topLeft() + QPoint(10, 200));
    }
    // Pending position writes of the first frame are settled before new values are set for the
    // second.
    FlushSettings();
    // A kept position is where the frame opens, even over the phone.
    SetSettingInt("Menu Position", "x", 20);
    SetSettingInt("Menu Position", "y", 30);
    CMenuFrame frame(&owner);
    frame.ToggleMenuBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.pos(), QPoint(20, 30));
}

TEST(MenuFramePlace, BesidePhoneTakesTheFirstSideWithRoomInsideTheWorkArea) {
    const QRect area(0, 0, 1280, 800);
    const QSize frame(210, 50);
    // The gap is 8 pixels: right is 165 + 8 = 173, left 1115 - 8 - 210 = 897, below 320 + 8 = 328,
    // above 500 - 8 - 50 = 442. The second case has room below too, so left is tried before below.
    // With no room on any side the frame overlaps the phone at 1280 - 210 = 1070.
    const struct {
        const char* name;
        QRect phone;
        QPoint expected;
    } cases[] = {
        {"right", QRect(0, 0, 165, 320), QPoint(173, 0)},
        {"left at the right edge", QRect(1115, 100, 165, 320), QPoint(1115 - 8 - 210, 100)},
        {"below a wide phone", QRect(0, 0, 1200, 320), QPoint(0, 328)},
        {"above a wide, low phone", QRect(0, 500, 1200, 300), QPoint(0, 500 - 8 - 50)},
        {"nowhere: kept inside on the right", QRect(0, 0, 1200, 800), QPoint(1280 - 210, 0)},
    };
    for (const auto& c : cases) {
        const QPoint at = CMenuFrame::BesidePhone(c.phone, frame, area);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_TRUE(area.contains(QRect(at, frame))) << c.name;
    }
}

TEST_F(MenuFrameTest, PositionIsKeptInMenuPosition) {
    {
        FakeOwner owner;
        CMenuFrame frame(&owner);
        frame.ToggleMenuBar();
        frame.move(123, 145);
        QCoreApplication::processEvents();
    }
    FlushSettings();
    FakeOwner owner;
    CMenuFrame frame(&owner);
    // The position is already applied by the constructor; this frame is never shown.
    EXPECT_EQ(frame.pos(), LoadWindowPosition("Menu Position"));
    EXPECT_EQ(frame.pos(), QPoint(123, 145));
}

} // namespace
