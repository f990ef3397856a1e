// The anchor rules of resizable dialogs, on a plain widget with child controls.
#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "dialogs/DialogLayout.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << "," << p.y() << ")"; }
QT_END_NAMESPACE

namespace {
using L = CDialogLayout;

// A dialog shaped like the address book pickers: two group boxes sharing the
// width, a list in each, a button at each group's bottom right, OK at the
// dialog's bottom right.
struct CPickerDialog {
    std::unique_ptr<QWidget> dialog = std::make_unique<QWidget>();
    QGroupBox* leftGroup = new QGroupBox(dialog.get());
    QTreeWidget* leftList = new QTreeWidget(dialog.get());
    QPushButton* add = new QPushButton(dialog.get());
    QGroupBox* rightGroup = new QGroupBox(dialog.get());
    QTreeWidget* rightList = new QTreeWidget(dialog.get());
    QPushButton* remove = new QPushButton(dialog.get());
    QPushButton* ok = new QPushButton(dialog.get());
    CDialogLayout* layout = new CDialogLayout(dialog.get());

    CPickerDialog() {
        dialog->resize(400, 300);
        leftGroup->setGeometry(10, 10, 180, 240);
        leftList->setGeometry(20, 30, 160, 180);
        add->setGeometry(110, 215, 75, 25);
        rightGroup->setGeometry(210, 10, 180, 240);
        rightList->setGeometry(220, 30, 160, 180);
        remove->setGeometry(310, 215, 75, 25);
        ok->setGeometry(315, 265, 75, 25);
        layout->Add(leftGroup, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Proportional(),
                    L::Dialog(L::SIDE_BOTTOM), false);
        layout->Add(leftList, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Control(leftGroup, L::SIDE_RIGHT),
                    L::Dialog(L::SIDE_BOTTOM), true);
        layout->Add(add, L::Control(leftGroup, L::SIDE_RIGHT), L::Control(leftGroup, L::SIDE_BOTTOM), L::SizeKept(),
                    L::SizeKept(), true);
        layout->Add(rightGroup, L::Proportional(), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                    L::Dialog(L::SIDE_BOTTOM), false);
        layout->Add(rightList, L::Control(rightGroup, L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                    L::Dialog(L::SIDE_BOTTOM), true);
        layout->Add(remove, L::Control(rightGroup, L::SIDE_RIGHT), L::Control(rightGroup, L::SIDE_BOTTOM),
                    L::SizeKept(), L::SizeKept(), true);
        layout->Add(ok, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
        layout->Capture();
        dialog->show(); // resize events reach a shown window at once
    }
};

struct CResizeCase {
    const char* what;
    QSize size;
    QRect leftGroup, leftList, add, rightGroup, rightList, remove, ok;
};

class DialogLayoutResize : public ::testing::TestWithParam<CResizeCase> {};

TEST_P(DialogLayoutResize, PlacesEveryControlByItsRules) {
    const CResizeCase& c = GetParam();
    SCOPED_TRACE(c.what);
    CPickerDialog d;
    d.dialog->resize(c.size); // the resize event runs the layout
    EXPECT_EQ(d.leftGroup->geometry(), c.leftGroup) << c.what;
    EXPECT_EQ(d.leftList->geometry(), c.leftList) << c.what;
    EXPECT_EQ(d.add->geometry().topLeft(), c.add.topLeft()) << c.what;
    EXPECT_EQ(d.add->size(), c.add.size()) << c.what;
    EXPECT_EQ(d.rightGroup->geometry(), c.rightGroup) << c.what;
    EXPECT_EQ(d.rightList->geometry(), c.rightList) << c.what;
    EXPECT_EQ(d.remove->geometry().topLeft(), c.remove.topLeft()) << c.what;
    EXPECT_EQ(d.remove->size(), c.remove.size()) << c.what;
    EXPECT_EQ(d.ok->geometry(), c.ok) << c.what;
    EXPECT_EQ(d.layout->Placement(d.ok), c.ok) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DialogLayoutResize,
    ::testing::Values(CResizeCase{"initial size", QSize(400, 300), QRect(10, 10, 180, 240), QRect(20, 30, 160, 180),
                                  QRect(110, 215, 75, 25), QRect(210, 10, 180, 240), QRect(220, 30, 160, 180),
                                  QRect(310, 215, 75, 25), QRect(315, 265, 75, 25)},
                      // Twice the width: each group keeps its share (190/400 and 210/400), lists follow their group's
                      // edges, the buttons move with the group's right and bottom edges and keep their size.
                      CResizeCase{"wider and taller", QSize(800, 400), QRect(10, 10, 370, 340), QRect(20, 30, 350, 280),
                                  QRect(300, 315, 75, 25), QRect(420, 10, 370, 340), QRect(430, 30, 350, 280),
                                  QRect(710, 315, 75, 25), QRect(715, 365, 75, 25)},
                      CResizeCase{"narrower", QSize(300, 300), QRect(10, 10, 133, 240), QRect(20, 30, 113, 180),
                                  QRect(63, 215, 75, 25), QRect(158, 10, 132, 240), QRect(168, 30, 112, 180),
                                  QRect(210, 215, 75, 25), QRect(215, 265, 75, 25)},
                      // Shorter: the lists lose height, the buttons move up with their groups' bottoms.
                      CResizeCase{"shorter", QSize(400, 200), QRect(10, 10, 180, 140), QRect(20, 30, 160, 80),
                                  QRect(110, 115, 75, 25), QRect(210, 10, 180, 140), QRect(220, 30, 160, 80),
                                  QRect(310, 115, 75, 25), QRect(315, 165, 75, 25)},
                      // Too small: the lists get no height and vanish; Remove would overlap Add (placed
                      // earlier, blocking) and collapses; OK still has room.
                      CResizeCase{"tiny", QSize(120, 80), QRect(10, 10, 47, 20), QRect(20, 30, 0, 0),
                                  QRect(-23, -5, 75, 25), QRect(63, 10, 47, 20), QRect(73, 30, 0, 0),
                                  QRect(30, -5, 0, 0), QRect(35, 45, 75, 25)}));

// The collapsing rule on its own: a button whose place meets an earlier
// blocking control disappears and comes back when the dialog shrinks again; a
// hidden control or a non-blocking one (the box, placed first) collapses nothing.
TEST(DialogLayout, BlockedControlCollapsesUntilThereIsRoomAgain) {
    QWidget dialog;
    dialog.resize(300, 200);
    auto* list = new QTreeWidget(&dialog);
    auto* box = new QGroupBox(&dialog);
    auto* button = new QPushButton(&dialog);
    list->setGeometry(10, 10, 200, 150); // follows the bottom right corner
    box->setGeometry(0, 0, 300, 200); // covers everything, blocks nothing
    button->setGeometry(220, 165, 70, 25);
    CDialogLayout layout(&dialog);
    layout.Add(box, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
               L::Dialog(L::SIDE_BOTTOM), false);
    layout.Add(list, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
               L::Dialog(L::SIDE_BOTTOM), true);
    // Kept at the dialog's left and top, so it does not move out of the list's way.
    layout.Add(button, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
    layout.Capture();
    dialog.show();

    struct Step {
        QSize size;
        bool buttonShown;
    } steps[] = {{QSize(300, 200), true},
                 {QSize(400, 300), false},
                 {QSize(300, 200), true},
                 {QSize(305, 206), true}, // rows overlap, columns do not yet
                 {QSize(311, 206), false}}; // the list's last column reaches the button's first
    for (const Step& s : steps) {
        dialog.resize(s.size);
        EXPECT_EQ(!button->geometry().isEmpty(), s.buttonShown) << s.size.width() << "x" << s.size.height();
        EXPECT_EQ(button->geometry().topLeft(), QPoint(220, 165));
        EXPECT_FALSE(box->geometry().isEmpty());
    }
    list->hide();
    dialog.resize(400, 300);
    EXPECT_EQ(button->geometry(), QRect(220, 165, 70, 25)) << "a hidden control blocks nothing";
}

// A control inside a group box is placed in dialog coordinates all the same.
TEST(DialogLayout, NestedControlIsPlacedInDialogCoordinates) {
    QWidget dialog;
    dialog.resize(200, 100);
    auto* group = new QGroupBox(&dialog);
    group->setGeometry(10, 10, 180, 80);
    auto* inner = new QPushButton(group);
    inner->setGeometry(100, 50, 70, 20); // dialog (110, 60)
    CDialogLayout layout(&dialog);
    layout.Add(group, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
               L::Dialog(L::SIDE_BOTTOM), false);
    layout.Add(inner, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    layout.Capture();
    dialog.show();
    dialog.resize(300, 150);
    EXPECT_EQ(group->geometry(), QRect(10, 10, 280, 130));
    EXPECT_EQ(inner->geometry(), QRect(200, 100, 70, 20));
    EXPECT_EQ(layout.Placement(inner), QRect(210, 110, 70, 20));
}

// A kept size on the left or top edge follows the right or bottom edge.
TEST(DialogLayout, KeptSizeFromTheFarEdge) {
    QWidget dialog;
    dialog.resize(200, 100);
    auto* status = new QPushButton(&dialog);
    status->setGeometry(150, 10, 40, 20);
    CDialogLayout layout(&dialog);
    layout.Add(status, L::SizeKept(), L::SizeKept(), L::Dialog(L::SIDE_RIGHT), L::Proportional(), true);
    layout.Capture();
    dialog.show();
    dialog.resize(300, 200);
    EXPECT_EQ(status->geometry(), QRect(250, 40, 40, 20));
}

// A control kept in size on both sides of one direction stays where it was in
// that direction; the other direction follows its rules.
TEST(DialogLayout, BothSidesKeptStayWhereTheyWere) {
    QWidget dialog;
    dialog.resize(200, 100);
    auto* column = new QPushButton(&dialog);
    column->setGeometry(50, 10, 40, 80);
    CDialogLayout layout(&dialog);
    layout.Add(column, L::SizeKept(), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::Dialog(L::SIDE_BOTTOM), true);
    layout.Capture();
    dialog.show();
    dialog.resize(300, 150);
    EXPECT_EQ(column->geometry(), QRect(50, 10, 40, 130));
}

// A control that collapsed blocks nothing: a later one that would meet only
// its place keeps its own.
TEST(DialogLayout, ACollapsedControlBlocksNothing) {
    QWidget dialog;
    dialog.resize(300, 200);
    auto* list = new QTreeWidget(&dialog);
    auto* first = new QPushButton(&dialog);
    auto* second = new QPushButton(&dialog);
    list->setGeometry(10, 10, 100, 100); // grows with the dialog
    first->setGeometry(150, 150, 60, 25); // fixed: the grown list reaches it
    second->setGeometry(190, 150, 60, 25); // fixed: meets the first's place, not the list
    CDialogLayout layout(&dialog);
    layout.Add(list, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
               L::Dialog(L::SIDE_BOTTOM), true);
    layout.Add(first, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
    layout.Add(second, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
    layout.Capture();
    dialog.show();
    dialog.resize(350, 250); // the list now ends at 160, 160
    EXPECT_TRUE(first->geometry().isEmpty());
    EXPECT_EQ(second->geometry(), QRect(190, 150, 60, 25));
}

} // namespace
