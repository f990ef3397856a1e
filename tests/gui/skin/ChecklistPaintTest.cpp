/*
 * Draws a checklist with one unticked and one ticked row, then checks in the grabbed picture that
 * each check box stands out from the list's background.
 */
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <gtest/gtest.h>

#include "skin/Checklist.h"

namespace {

// Pixels of the image inside rect that differ from the given colour.
int PixelsOtherThan(const QImage& image, const QRect& rect, QRgb colour) {
    int n = 0;
    // QRect's bottom and right are inclusive, hence <=. Pixels outside the image are skipped, and
    // alpha is masked out of the comparison.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace

// The list is white on black; an unticked box must still show on it.
TEST(ChecklistPaint, UntickedBoxesStayVisibleOnTheSkinBackground) {
    QWidget host;
    host.resize(200, 120);
    CChecklist list("RecentRecipientList", 1002, "Recent Recipients", "scr_recent.htm");
    list.Create(&host);
    list.AddItem(QStringLiteral("0412345678"), QStringLiteral("0412345678"), false);
    list.AddItem(QStringLiteral("0498765432"), QStringLiteral("0498765432"), true);
    list.Place(SkinRect{0, 0, 180, 100});
    QListWidget* view = list.List();
    ASSERT_NE(view, nullptr);
    host.show();
    QApplication::processEvents();

    const QImage image = view->viewport()->grab().toImage();
    const QRgb background = view->palette().color(QPalette::Base).rgb();
    for (int row = 0; row < 2; ++row) {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualItemRect(view->item(row));
        // The style reserves room for a check box only when this feature is set; without it there
        // would be no box to measure.
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        ASSERT_FALSE(box.isEmpty());
        // More than half of the box must differ, so a 10 by 10 box needs at least 51 such pixels.
        EXPECT_GT(PixelsOtherThan(image, box, background), box.width() * box.height() / 2) << "row " << row;
    }
}
