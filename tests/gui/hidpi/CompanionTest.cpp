// Skin pictures on a screen of device pixel ratio 2 (this program runs with
// QT_SCALE_FACTOR=2): the twice-size companions "name@2x.png" are drawn, while
// the window's shape, its size and every part's place come from the normal
// pictures; a skin without companions looks as before, only doubled.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "platform/Paths.h"
#include "skin/Indicator.h"
#include "skin/PhoneButton.h"
#include "skin/PhoneImage.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

namespace {

// Before main() makes the application.
const bool kScaled = (qputenv("QT_SCALE_FACTOR", "2"), true);

const char* const kDefault = "Norvane - Default";
const char* const kGraphite = "Norvane - Graphite";

class SilentPlayer : public ISoundPlayer {
public:
    void Play(const QString&, bool) override {}
};

QImage Argb(const QImage& image) {
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    copy.setDevicePixelRatio(1.0);
    return copy;
}

// Same size and the same colour and alpha in every pixel (formats and colour
// spaces aside).
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    const QImage x = Argb(a), y = Argb(b);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != y.pixel(col, row))
                return false;
    return true;
}

// The phone as the screen shows it: the window's pixels inside its shape.
QImage PhoneShot(QWidget* w) {
    const QImage content = w->grab().toImage();
    QImage shot(content.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    p.scale(content.devicePixelRatio(), content.devicePixelRatio());
    p.setClipRegion(w->mask());
    p.drawImage(QRect(QPoint(0, 0), w->size()), content);
    return shot;
}

TEST(Companion, PathAndLoading) {
    struct Row {
        const char* path;
        const char* companion;
    };
    for (const Row& row : {Row{"/s/phone.png", "/s/phone@2x.png"}, Row{"a.b/key", "a.b/key@2x"},
                           Row{"skin/button_up.gif", "skin/button_up@2x.gif"}})
        EXPECT_EQ(CompanionPath(row.path), row.companion);

    QTemporaryDir dir;
    QImage normal(10, 6, QImage::Format_RGB32);
    normal.fill(Qt::red);
    ASSERT_TRUE(normal.save(dir.filePath("ok.png")));
    ASSERT_TRUE(normal.save(dir.filePath("odd.png")));
    ASSERT_TRUE(normal.save(dir.filePath("alone.png")));
    QImage big(20, 12, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(dir.filePath("ok@2x.png")));
    ASSERT_TRUE(big.copy(0, 0, 19, 12).save(dir.filePath("odd@2x.png")));
    QFile::copy(dir.filePath("ok@2x.png"), dir.filePath("broken.png"));
    QFile broken(dir.filePath("broken@2x.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // A companion that is a link to a picture outside its folder is not used.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(big.save(elsewhere.filePath("outside.png")));
    ASSERT_TRUE(normal.save(dir.filePath("linked.png")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("outside.png"), dir.filePath("linked@2x.png")));

    const QImage ok = LoadSkinCompanion(dir.filePath("ok.png"), normal.size());
    EXPECT_EQ(ok.size(), QSize(20, 12));
    EXPECT_EQ(ok.devicePixelRatio(), 2.0);
    EXPECT_EQ(ok.deviceIndependentSize(), QSizeF(10, 6));
    for (const char* name : {"odd.png", "alone.png", "broken.png", "linked.png"})
        EXPECT_TRUE(LoadSkinCompanion(dir.filePath(name), normal.size()).isNull()) << name;
    // The normal picture is drawn at ratio 1, and when there is no companion.
    EXPECT_EQ(&PictureForRatio(normal, ok, 1.0), &normal);
    EXPECT_EQ(&PictureForRatio(normal, ok, 2.0), &ok);
    EXPECT_EQ(&PictureForRatio(normal, QImage(), 2.0), &normal);
}

class CompanionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        CSound::SetPlayer(&m_player);
        m_skins = ResourceFolder("skins");
        ASSERT_TRUE(QFile::exists(m_skins + "/default/phone@2x.png")) << "the build's skins have no companions";
        SetSettingString("Skins", kDefault, m_skins + "/default/Default.dat");
        SetSettingString("Skins", kGraphite, m_skins + "/graphite/Graphite.dat");
    }
    void TearDown() override {
        SetMainWindow(nullptr);
        m_window.reset();
        CSound::SetPlayer(nullptr);
    }
    CPhoneWnd* Open(const char* skin) {
        SetSettingString(kOptions, "SkinName", skin);
        m_window = std::make_unique<CPhoneWnd>();
        SetMainWindow(m_window.get());
        EXPECT_TRUE(m_window->Create());
        m_window->SetContext(SCREEN_LOGIN);
        QCoreApplication::processEvents();
        return m_window.get();
    }
    // The bundled default skin without its companions.
    QString PlainCopy(const QTemporaryDir& dir) {
        const QDir from(m_skins + "/default");
        for (const QString& name : from.entryList(QDir::Files))
            if (!name.contains("@2x"))
                QFile::copy(from.filePath(name), dir.filePath(name));
        return dir.filePath("Default.dat");
    }

    SilentPlayer m_player;
    QString m_skins;
    std::unique_ptr<CPhoneWnd> m_window;
};

TEST_F(CompanionWindowTest, CompanionsAreDrawnAndShapeAndPlacesStay) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 did not take";
    // The same skin with and without its companions.
    QTemporaryDir plainDir;
    const QString plain = PlainCopy(plainDir);
    struct Seen {
        QSize size;
        QRegion mask;
        QRect login, indicator;
        QImage loginPicture, phone;
    } seen[2];
    for (int withCompanions = 1; withCompanions >= 0; --withCompanions) {
        SetSettingString("Skins", kDefault, withCompanions ? m_skins + "/default/Default.dat" : plain);
        CPhoneWnd* w = Open(kDefault);
        CPhoneSkin* skin = w->Skin();
        const CPhoneImage* image = skin->Image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Large().isNull(), !withCompanions);
        CPhoneButton* login = skin->Button(BUTTON_LOGIN);
        ASSERT_TRUE(login->Window() && login->Window()->isVisible());
        EXPECT_EQ(login->SlotLarge(CPhoneButton::NORMAL).isNull(), !withCompanions);
        EXPECT_EQ(skin->Indicator()->CurrentLarge().isNull(), !withCompanions);

        Seen& s = seen[withCompanions];
        s.size = w->size();
        s.mask = w->mask();
        s.login = login->Window()->geometry();
        s.indicator = skin->Indicator()->Window()->geometry();
        s.loginPicture = Argb(login->Window()->grab().toImage());
        s.phone = PhoneShot(w);

        // Shape, size and places are those of the normal pictures.
        EXPECT_EQ(s.size, image->Image().size());
        EXPECT_EQ(s.mask, image->Region(CPhoneImage::WHOLE));
        EXPECT_EQ(s.login.size(), login->Element().Image(CButtonElement::UP).size());
        const OptPoint place = skin->Context(SCREEN_LOGIN).buttons[BUTTON_LOGIN];
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(s.login.topLeft(), *place);
        EXPECT_EQ(s.loginPicture.size(), s.login.size() * 2) << "drawn at the screen's resolution";
        if (withCompanions) {
            // Pixel for pixel the companion of the slot on show, not the normal picture doubled.
            EXPECT_TRUE(SamePixels(s.loginPicture, Argb(login->SlotLarge(login->CurrentSlot()))));
        }
        const QPixmap indicator = qobject_cast<QLabel*>(skin->Indicator()->Window())->pixmap();
        EXPECT_EQ(indicator.devicePixelRatio(), withCompanions ? 2.0 : 1.0);
        SetMainWindow(nullptr);
        m_window.reset();
    }
    EXPECT_EQ(seen[0].size, seen[1].size);
    EXPECT_EQ(seen[0].mask, seen[1].mask);
    EXPECT_EQ(seen[0].login, seen[1].login);
    EXPECT_EQ(seen[0].indicator, seen[1].indicator);
    EXPECT_FALSE(SamePixels(seen[0].loginPicture, seen[1].loginPicture));
    EXPECT_FALSE(SamePixels(seen[0].phone, seen[1].phone));

    const QString out = qEnvironmentVariable("QUILLO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QDir().mkpath(out);
        seen[1].phone.save(out + "/hidpi-scale2-default-login.png");
        seen[0].phone.save(out + "/hidpi-scale2-without-companions.png");
    }
}

// Graphite's keys carry their own transparency: around a rounded key the
// phone's own body shows, with no square of another colour.
TEST_F(CompanionWindowTest, GraphiteKeysShowThePhoneAroundThem) {
    CPhoneWnd* w = Open(kGraphite);
    CPhoneSkin* skin = w->Skin();
    const QImage phone = Argb(skin->Image()->Image());
    const QImage phoneLarge = Argb(skin->Image()->Large());
    ASSERT_FALSE(phoneLarge.isNull());
    for (int index : {int(BUTTON_LOGIN), int(BUTTON_CLOSE), int(BUTTON_REGISTER)}) {
        CPhoneButton* button = skin->Button(index);
        if (!button->Window() || !button->Window()->isVisible())
            continue;
        const QImage up = Argb(button->Element().Image(CButtonElement::UP));
        ASSERT_FALSE(up.isNull()) << button->Name();
        EXPECT_TRUE(up.hasAlphaChannel()) << button->Name();
        EXPECT_EQ(qAlpha(up.pixel(0, 0)), 0) << button->Name() << ": the corner is see-through";
        const QImage large = Argb(button->Element().Large(CButtonElement::UP));
        EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0) << button->Name();
        // On screen the corner is the phone's body under it.
        const QPoint corner = button->Window()->geometry().topLeft();
        const QImage shot = Argb(w->grab(QRect(corner, QSize(1, 1))).toImage());
        EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, phoneLarge.pixel(corner * 2) & 0xFFFFFF) << button->Name();
    }
    // The labels are painted in the skin's colour of the screen.
    EXPECT_EQ(phone.pixel(phone.width() / 2, phone.height() / 2) & 0xFFFFFF, 0u);

    const QString out = qEnvironmentVariable("QUILLO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        w->Skin()->SetAreaText(AREA_MOBILE, "07700900123");
        QDir().mkpath(out);
        PhoneShot(w).save(out + "/hidpi-scale2-graphite-login.png");
    }
}

} // namespace
