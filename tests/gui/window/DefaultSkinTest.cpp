// The phone window on the bundled default skin: every context lays out
// without a message and renders. With QUILLO_SCREENSHOT_DIR set, the pictures
// of the five screens are written there (docs/screenshots/window-*.png).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/Sound.h"
#include "platform/Paths.h"
#include "skin/PhoneButton.h"
#include "skin/PhoneImage.h"
#include "skin/PhoneSkin.h"
#include "skin/SkinElement.h"
#include "window/PhoneWnd.h"

namespace {

// Two tests drive the skin shipped with the build through the same settings entry a user's skin
// would have. The first walks a real window through its contexts and compares the pictures it
// draws; the second loads a skin object without a window and looks at which images it holds.
// Message box function, sound player and main window are process-wide, so the first test sets them
// before the window works and clears them at the end.
class SilentPlayer : public ISoundPlayer {
public:
    void Play(const QString&, bool) override {}
};

TEST(DefaultSkinTest, EveryContextOfTheBundledSkinRenders) {
    ClearUserSettings();
    SetQuiet(false);
    const QString path = ResourceFolder("skins") + "/default/Default.dat";
    ASSERT_TRUE(QFile::exists(path)) << "the build has no default skin at " << path.toStdString();
    SetSettingString("Skins", "Norvane - Default", path);
    QStringList boxes;
    SetMessageBoxFunction([&](QObject*, const QString& text, const QString&, int) {
        boxes << text;
        return IDOK;
    });
    SilentPlayer player;
    // Only the address is handed over, so the player is declared outside the window's block and
    // outlives it.
    CSound::SetPlayer(&player);
    {
        CPhoneWnd w;
        SetMainWindow(&w);
        ASSERT_TRUE(w.Create());
        const QString out = qEnvironmentVariable("QUILLO_SCREENSHOT_DIR");
        if (!out.isEmpty())
            QDir().mkpath(out);
        // The order matters: names[c] is indexed with the context value itself.
        const char* names[] = {"initial", "login", "main", "message", "recipient"};
        QList<QImage> shots;
        for (int c = SCREEN_INITIAL; c <= SCREEN_RECIPIENT; ++c) {
            w.SetContext(c);
            if (c == SCREEN_RECIPIENT)
                w.Skin()->AddChecklistItem("07700900123", "07700900123", true);
            ASSERT_FALSE(w.mask().contains(QPoint(0, 0))) << names[c];
            // What the screen shows: the window's content inside its shape.
            const QImage content = w.grab().toImage();
            // grab() delivers device pixels, so this equality also relies on a screen ratio of 1.
            ASSERT_EQ(content.size(), QSize(w.Skin()->Image()->Width(), w.Skin()->Image()->Height()));
            QImage shot(content.size(), QImage::Format_ARGB32);
            // Pixels outside the mask are never painted and stay transparent, which gives the
            // saved picture the phone's outline.
            shot.fill(Qt::transparent);
            {
                // The painter's own block ends the painting before the image is compared, copied
                // and saved.
                QPainter p(&shot);
                p.setClipRegion(w.mask());
                p.drawImage(0, 0, content);
            }
            // Each picture is compared with all before it: none for the first, four for the fifth.
            for (const QImage& earlier : shots)
                EXPECT_NE(shot, earlier) << names[c] << " looks like an earlier screen";
            shots << shot;
            if (!out.isEmpty())
                shot.save(out + "/window-" + names[c] + ".png");
        }
        SetMainWindow(nullptr);
    }
    // Checked after the window is gone, so a message shown while it is destroyed counts too.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    SetMessageBoxFunction({});
    CSound::SetPlayer(nullptr);
}

} // namespace

// On screens of ratio 1 the bundled skin's companions are not loaded at all.
TEST(DefaultSkinTest, AtRatioOneTheCompanionsStayOnDisk) {
    ClearUserSettings();
    ASSERT_EQ(qApp->devicePixelRatio(), 1.0);
    ASSERT_FALSE(ScreensWantCompanions());
    const QString folder = ResourceFolder("skins") + "/default";
    ASSERT_TRUE(QFile::exists(folder + "/phone@2x.png"));
    SetSettingString("Skins", "Norvane - Default", folder + "/Default.dat");
    CPhoneSkin skin(nullptr);
    ASSERT_TRUE(skin.Load("Norvane - Default"));
    EXPECT_TRUE(skin.Image()->Large().isNull());
    // The ordinary picture is there, so the empty large one below cannot come from a button that
    // failed to load.
    EXPECT_FALSE(skin.Button(BUTTON_LOGIN)->Element().Image(CButtonElement::UP).isNull());
    EXPECT_TRUE(skin.Button(BUTTON_LOGIN)->Element().Large(CButtonElement::UP).isNull());
}
