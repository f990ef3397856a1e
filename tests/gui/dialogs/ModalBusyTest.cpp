#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/AsyncAction.h"
#include "dialogs/GuiSeams.h"

// A modal dialog counts as busy while it runs, and only then.
TEST(ModalBusy, DialogIsBusyWhileItRuns) {
    EXPECT_EQ(IsBusy(), 0);
    QDialog dialog;
    int busyInside = -1;
    QTimer::singleShot(0, &dialog, [&] {
        busyInside = IsBusy();
        dialog.accept();
    });
    EXPECT_EQ(DoModalBusy(dialog), QDialog::Accepted);
    EXPECT_EQ(busyInside, 1);
    EXPECT_EQ(IsBusy(), 0);
}
