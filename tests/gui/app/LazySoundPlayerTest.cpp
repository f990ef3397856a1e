#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/PluginFolder.h"
#include "dialogs/LazySoundPlayer.h"
#include "platform/Paths.h"

namespace {

const QString kSound = QStringLiteral("/Startup.wav");

// A sound asked for before any window painted waits for the first paint; the
// module is opened only then, and at once for a sound that must play to its end.
TEST(LazySoundPlayer, OpensTheModuleAfterTheFirstPaintOrForAWaitingSound) {
    const QString sound = ResourceFolder("sounds") + kSound;
    {
        CLazySoundPlayer player(CLazySoundPlayer::ModulePath());
        player.Play(sound, false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(player.IsModuleOpen());
        QWidget window;
        window.resize(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        QTRY_VERIFY_WITH_TIMEOUT(player.IsModuleOpen(), 5000);
        EXPECT_NE(player.Player(), nullptr);
    }
    {
        CLazySoundPlayer player(CLazySoundPlayer::ModulePath());
        player.Play(sound, true);
        EXPECT_TRUE(player.IsModuleOpen());
        EXPECT_NE(player.Player(), nullptr);
    }
    {
        // Without a window ever painting, the sound still comes, a second later.
        CLazySoundPlayer player(CLazySoundPlayer::ModulePath());
        player.Play(sound, false);
        EXPECT_FALSE(player.IsModuleOpen());
        QTRY_VERIFY_WITH_TIMEOUT(player.IsModuleOpen(), 5000);
    }
}

TEST(LazySoundPlayer, WithoutTheModuleNothingPlays) {
    CLazySoundPlayer player("/nonexistent/libquillo-sound.so");
    player.Play(ResourceFolder("sounds") + kSound, true);
    EXPECT_EQ(player.Player(), nullptr);
}

// Qt's only plugin folder: the system's plugin kinds, image formats limited
// to those skins use, and pictures of every such format still read.
TEST(PluginFolder, LinksEveryKindButLimitsImageFormats) {
    const QStringList before = QCoreApplication::libraryPaths();
    QTemporaryDir base;
    EXPECT_FALSE(CPluginFolder::Use(QString()));
    EXPECT_FALSE(CPluginFolder::Use(base.path() + "/missing"));
    EXPECT_FALSE(QFile::exists(base.path() + "/missing"));
    EXPECT_EQ(QCoreApplication::libraryPaths(), before);
    ASSERT_TRUE(CPluginFolder::Use(base.path()));
    ASSERT_TRUE(CPluginFolder::Use(base.path())) << "a second start reuses the folder";
    const QString folder = base.path() + "/quillo-qt-plugins";
    EXPECT_EQ(QCoreApplication::libraryPaths(), QStringList{folder});
    EXPECT_TRUE(QFileInfo(folder + "/platforms").isSymLink());
    // A link gone stale (another Qt, another version) is mended.
    const QString platforms = QFileInfo(folder + "/platforms").symLinkTarget();
    ASSERT_TRUE(QFile::remove(folder + "/platforms"));
    ASSERT_TRUE(QFile::link(base.path(), folder + "/platforms"));
    ASSERT_TRUE(CPluginFolder::Use(base.path()));
    EXPECT_EQ(QFileInfo(folder + "/platforms").symLinkTarget(), platforms);
    QStringList formats = QDir(folder + "/imageformats").entryList(QDir::Files);
    formats.sort();
    for (const QString& f : formats)
        EXPECT_TRUE(CPluginFolder::ImageFormats().contains(f)) << f.toStdString();
    EXPECT_TRUE(formats.contains("libqgif.so"));
    QImage gif(ResourceFolder("skins") + "/default/anim_idle.gif");
    EXPECT_FALSE(gif.isNull());
    QCoreApplication::setLibraryPaths(before);
}

} // namespace
