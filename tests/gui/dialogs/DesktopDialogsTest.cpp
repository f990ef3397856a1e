// Message boxes and the help window as a desktop user meets them: a box wide
// enough for its title, a help window titled after its page that closes with
// Escape or Ctrl+W.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/HelpTopic.h"
#include "dialogs/HelpWindow.h"

namespace {

TEST(MessageBox, HasRoomForItsTitle) {
    SetMessageBoxFunction({}); // the real box
    struct Row {
        const char* text;
        const char* title;
    };
    for (const Row& row : {Row{"OK", "Norvane Quillo"}, Row{"x", "Address Book Recipients - Norvane Quillo"}}) {
        int width = 0, titleWidth = 0;
        QString shownTitle;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            width = box->width();
            shownTitle = box->windowTitle();
            QFont bold = box->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(shownTitle);
            box->accept();
        });
        ShowMessageBox(nullptr, row.text, row.title, MB_ICONINFORMATION);
        EXPECT_EQ(shownTitle, row.title);
        // The title and the title bar's icon and buttons fit.
        EXPECT_GE(width, titleWidth + 120) << row.title;
    }
    UseTestMessageBoxes();
}

TEST(HelpWindow, TitledAfterItsPageAndClosedByEscapeOrCtrlW) {
    struct Row {
        const char* topic;
        const char* title;
        QKeyCombination close;
    };
    const Row rows[] = {
        {"dlg_cfg_comms.htm", "Options: Communications - Norvane Quillo", QKeyCombination(Qt::Key_Escape)},
        {"index.htm", "Norvane Quillo Help - Norvane Quillo", QKeyCombination(Qt::CTRL, Qt::Key_W)},
        {"no_such_page.htm", "Norvane Quillo", QKeyCombination(Qt::Key_Escape)},
    };
    for (const Row& row : rows) {
        QWidget owner;
        CHelpTopic(&owner, row.topic).ShowTopic();
        QPointer<CHelpWindow> window = CHelpWindow::Current();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), row.title);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->Browser(), row.close.key(), row.close.keyboardModifiers());
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isNull() || !window->isVisible()) << row.topic << " still open";
        delete window.data();
    }
    // A link to another page retitles the window.
    QWidget owner;
    CHelpTopic(&owner, "index.htm").ShowTopic();
    CHelpWindow* window = CHelpWindow::Current();
    window->Browser()->setSource(QUrl::fromLocalFile(CHelpTopic::HelpFolder() + "/dlg_cfg_look.htm"));
    EXPECT_TRUE(window->windowTitle().startsWith("Options: Look and Feel - ")) << window->windowTitle().toStdString();
    delete window;
}

} // namespace
