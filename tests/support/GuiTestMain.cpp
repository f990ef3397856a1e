// Test entry point of the GUI layer: a QApplication on the offscreen platform
// (unless the test environment says otherwise) with the program's widget seams
// installed, and private XDG folders, so that no test touches the real user's
// settings or data.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "dialogs/GuiSeams.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    SetUpPrivateXdg(home.path());
    QApplication app(argc, argv);
    InstallGuiSeams();
    UseTestMessageBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
