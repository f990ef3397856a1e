// Outline, display and body regions of phone pictures.
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "core/AppException.h"
#include "skin/PhoneImage.h"

namespace {
// Checks the regions that CPhoneImage works out from a picture: the outline, the display, and the
// body, which is the outline without the display. Small pictures are written as rows of characters
// or filled at random, and their outline is compared with a slow pixel by pixel statement of the
// rule. Larger generated pictures serve for the display and body, for loading from a file and for
// shaping a window.
const QRgb K = qRgb(255, 0, 255); // background (top-left) colour
const QRgb B = qRgb(50, 50, 50); // body
const QRgb S = qRgb(0, 200, 0); // screen

// A picture from rows of characters: '.' background, '#' body, 's' screen.
QImage Picture(const std::vector<const char*>& rows) {
    // The first row sets the width, so the others must be at least as long or the loop reads past
    // their end.
    QImage image(int(strlen(rows[0])), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[size_t(y)][x] == '.' ? K : rows[size_t(y)][x] == 's' ? S : B);
    return image;
}

// Independent statement of the outline rule: a pixel is cut away when it and
// every pixel between it and one edge, along its row or column, have the key colour.
std::vector<bool> ExpectedWhole(const QImage& image) {
    const int w = image.width(), h = image.height();
    // The key is whatever colour the top-left pixel has, with alpha masked off.
    const QRgb key = image.pixel(0, 0) & 0xFFFFFF;
    auto isKey = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == key; };
    std::vector<bool> in(size_t(w * h), true);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Walks from the pixel itself to the edge in one direction; a single pixel of another
            // colour on the way ends it. A pixel that is not background fails at once in all four
            // directions and so stays in.
            auto straight = [&](int dx, int dy) {
                for (int px = x, py = y; px >= 0 && py >= 0 && px < w && py < h; px += dx, py += dy)
                    if (!isKey(px, py))
                        return false;
                return true;
            };
            if (straight(-1, 0) || straight(1, 0) || straight(0, -1) || straight(0, 1))
                in[size_t(y * w + x)] = false;
        }
    }
    return in;
}

// ASSERT_EQ leaves only this helper at the first wrong pixel, which keeps the output short; the
// calling test goes on.
void ExpectRegionIs(const QRegion& region, const QImage& image, const std::vector<bool>& expected) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(region.contains(QPoint(x, y)), bool(expected[size_t(y * image.width() + x)]))
                << "pixel " << x << "," << y;
}

QRegion Rects(std::initializer_list<QRect> rects) {
    QRegion r;
    for (const QRect& rect : rects)
        r += rect;
    return r;
}
} // namespace

struct WholeCase {
    const char* what;
    std::vector<const char*> rows;
    std::vector<QPoint> inside; // must stay part of the phone
    std::vector<QPoint> outside; // must be cut away
};

class WholeRegionTest : public ::testing::TestWithParam<WholeCase> {};

// Besides the comparison with the rule, points picked by hand are checked, so a mistake in
// ExpectedWhole itself would not go unnoticed.
TEST_P(WholeRegionTest, FollowsStraightRunsFromTheEdges) {
    const WholeCase& c = GetParam();
    const QImage image = Picture(c.rows);
    const QRegion whole = CPhoneImage::CalcWholeRegion(image);
    ExpectRegionIs(whole, image, ExpectedWhole(image));
    for (const QPoint& p : c.inside)
        EXPECT_TRUE(whole.contains(p)) << c.what << " " << p.x() << "," << p.y();
    for (const QPoint& p : c.outside)
        EXPECT_FALSE(whole.contains(p)) << c.what << " " << p.x() << "," << p.y();
}

// In the notch around a corner, (3,2) has background to its left, but (1,2) is body and blocks the
// way to the edge, so it stays. Test names use the index because gtest allows no spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeRegionTest,
    ::testing::Values(
        WholeCase{"only the corner pixel", {".####", "#####", "#####"}, {{1, 0}, {0, 1}, {4, 2}}, {{0, 0}}},
        WholeCase{"a hole inside the phone stays",
                  {".......", ".#####.", ".#...#.", ".#####.", "......."},
                  {{2, 2}, {3, 2}, {4, 2}},
                  {{0, 2}, {6, 2}, {3, 0}, {3, 4}}},
        WholeCase{"a notch reachable only around a corner stays",
                  {"........", ".######.", ".#..###.", ".#.####.", ".#.#####", ".######."},
                  {{3, 2}, {2, 3}, {2, 4}},
                  {{0, 0}, {7, 5}}},
        WholeCase{"a straight notch is cut",
                  {"......", ".#..#.", ".#..#.", ".####.", "......"},
                  {{1, 1}, {4, 2}},
                  {{2, 1}, {3, 2}}},
        WholeCase{"a background row across the picture",
                  {"....", "####", "....", "####"},
                  {{0, 1}, {3, 3}},
                  {{1, 0}, {2, 2}}}),
    [](const auto& caseInfo) { return "case" + std::to_string(caseInfo.index); });

TEST(PhoneImage, WholeRegionMatchesTheRuleOnRandomPictures) {
    // The fixed seed gives the same pictures on each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int round = 0; round < 40; ++round) {
        // Sides run from 3 to 16 pixels.
        const int w = 3 + int(random.bounded(14)), h = 3 + int(random.bounded(14));
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, random.bounded(3) ? K : B);
        // About two pixels in three are background, but the corner may also come out as body
        // colour, which then becomes the key.
        ExpectRegionIs(CPhoneImage::CalcWholeRegion(image), image, ExpectedWhole(image));
    }
}

TEST(PhoneImage, AlphaPlaysNoPartInColourComparisons) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 255, 255));
    image.setPixel(1, 1, qRgba(60, 60, 60, 255));
    image.setPixel(2, 1, qRgba(60, 60, 60, 255));
    image.setPixel(3, 0, qRgba(255, 0, 255, 0)); // transparent, same colour: still background
    const QRegion whole = CPhoneImage::CalcWholeRegion(image);
    // Only the two grey pixels are left; the transparent one at (3,0) is cut away like its
    // neighbours.
    EXPECT_EQ(whole, QRegion(QRect(1, 1, 2, 1)));
}

TEST(PhoneImage, ScreenOfOneColourGivesColumnsToTheRightEdgeMinusOneAndTheRowAbove) {
    // Screen columns 20..142, rows 128..262.
    const QImage image = MakePhonePicture();
    const QRegion display = CPhoneImage::CalcDisplayRegion(image);
    // A QRect made from two points includes both. The region is therefore columns 20 to 141, one
    // short of the screen's last, and rows 127 to 262, one more than the screen at the top.
    EXPECT_EQ(display, QRegion(QRect(QPoint(20, 127), QPoint(141, 262))));
    CPhoneImage phone(image, std::nullopt);
    EXPECT_EQ(phone.Region(CPhoneImage::BODY), phone.Region(CPhoneImage::WHOLE).subtracted(display));
    EXPECT_FALSE(phone.Contains(CPhoneImage::BODY, 80, 200));
    EXPECT_TRUE(phone.Contains(CPhoneImage::BODY, 10, 200));
    EXPECT_TRUE(phone.Contains(CPhoneImage::BODY, 142, 200)); // the screen's rightmost column is body
    EXPECT_FALSE(phone.Contains(CPhoneImage::WHOLE, 0, 0));
}

TEST(PhoneImage, TwoStackedScreenRectanglesGiveTwoRectangles) {
    // Rows 2..3: screen x 2..7; rows 4..6: screen x 3..6. Picture 11 x 9, centre (5, 4).
    const QImage image = Picture({
        "...........",
        ".#########.",
        ".#ssssss##.",
        ".#ssssss##.",
        ".##ssss###.",
        ".##ssss###.",
        ".##ssss###.",
        ".#########.",
        "...........",
    });
    const QRegion display = CPhoneImage::CalcDisplayRegion(image);
    // Row by row the scan adds (3,3)-(6,4), (2,1)-(7,3), (2,1)-(7,4) and (3,5)-(6,7), right and
    // bottom exclusive; row 4 is left out because its run was added one row too high.
    const QRegion expected = Rects({QRect(QPoint(2, 1), QPoint(6, 3)), QRect(QPoint(3, 5), QPoint(5, 6))});
    // Counted inclusively, the pieces are columns 2 to 6 of rows 1 to 3 and columns 3 to 5 of rows
    // 5 and 6. Row 4 is in neither, although the picture has screen colour there.
    EXPECT_EQ(display, expected);
}

TEST(PhoneImage, SkinGivenDisplayRectangleIsExcludedExactlyFromTheBody) {
    const QImage image = MakePhonePicture(200, 200);
    // A given rectangle replaces the scan of the picture.
    CPhoneImage phone(image, QRect(30, 40, 100, 80));
    EXPECT_EQ(phone.Region(CPhoneImage::DISPLAY), QRegion(QRect(30, 40, 100, 80)));
    const QRegion body = phone.Region(CPhoneImage::BODY);
    EXPECT_TRUE(body.intersected(QRect(30, 40, 100, 80)).isEmpty());
    // The rectangle covers columns 30 to 129 and rows 40 to 119, so these four points lie just
    // outside its left, right, top and bottom edges.
    EXPECT_TRUE(body.contains(QPoint(29, 60)));
    EXPECT_TRUE(body.contains(QPoint(130, 60)));
    EXPECT_TRUE(body.contains(QPoint(60, 39)));
    EXPECT_TRUE(body.contains(QPoint(60, 120)));
}

TEST(PhoneImage, MissingOrUnreadablePictureRaisesMessage5) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath("phone.png");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    // A missing file and one that cannot be decoded raise the same text, each ending with its own
    // path.
    for (const QString& path : {dir.filePath("missing.png"), garbage}) {
        try {
            CPhoneImage image(path, std::nullopt);
            FAIL() << "no exception for " << qPrintable(path);
        } catch (const CAppException& e) {
            EXPECT_EQ(e.Text(), "Skin Error: Norvane Quillo is currently unable to load the specified skin image, "
                                "please check the image path: " +
                                    path);
        }
    }
}

TEST(PhoneImage, IndexedPictureKeepsItsPaletteAndLoads) {
    QTemporaryDir dir;
    QImage image = MakePhonePicture().convertToFormat(QImage::Format_Indexed8);
    ASSERT_TRUE(image.save(dir.filePath("phone.bmp"), "BMP"));
    CPhoneImage phone(dir.filePath("phone.bmp"), std::nullopt);
    EXPECT_EQ(phone.Image().format(), QImage::Format_Indexed8);
    // The same display as from the RGB picture, so the palette does not affect the scan.
    EXPECT_EQ(phone.Region(CPhoneImage::DISPLAY), QRegion(QRect(QPoint(20, 127), QPoint(141, 262))));
}

TEST(PhoneImage, ShapingMovesTheOutlineByTheFrame) {
    QWidget window;
    CPhoneImage phone(MakePhonePicture(), std::nullopt);
    // The four margins differ, so mixed-up sides would show. The window grows by left plus right
    // (3 + 7 = 10) and top plus bottom (5 + 11 = 16), while the mask moves only by left and top.
    ShapePhoneWindow(&window, phone, QMargins(3, 5, 7, 11), false);
    EXPECT_EQ(window.size(), QSize(165 + 10, 320 + 16));
    EXPECT_EQ(window.mask(), phone.Region(CPhoneImage::WHOLE).translated(3, 5));
    // Shaping must not show the window as a side effect.
    EXPECT_FALSE(window.isVisible());
}
