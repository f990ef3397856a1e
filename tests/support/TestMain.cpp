// Test entry point of the base layer: a QCoreApplication (no display, no Qt
// Gui) and private XDG folders, so that no test touches the real user's
// settings or data.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
    QTemporaryDir home;
    SetUpPrivateXdg(home.path());
    QCoreApplication app(argc, argv);
    UseTestMessageBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
