/*
 * Gives the core code its widget-based message boxes, sound player and help viewer, which
 * InstallGuiSeams registers as callbacks and objects. Owners arrive as plain QObject pointers and
 * are cast to widgets here. The two DoModal functions run a dialog between a matching pair of
 * activity calls.
 */
#include "dialogs/GuiSeams.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/HelpTopic.h"
#include "core/Sound.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/LazySoundPlayer.h"

namespace {
// A message box sizes itself by its text only; a short text would leave the
// window manager too little room for the title. A spacer below the buttons
// widens it to the title's length plus the title bar's buttons.
void GiveRoomForTitle(QMessageBox& box, const QString& title) {
    // Relies on the message box using a grid layout; with another layout, or no title, the box
    // keeps its own width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || title.isEmpty())
        return;
    QFont font = box.font();
    font.setBold(true);
    // A title of 200 pixels gives 200 * 5 / 4 + 160 = 410; the screen then limits this to three
    // quarters of its width, 1440 of 1920.
    int width = QFontMetrics(font).horizontalAdvance(title) * 5 / 4 + 160;
    if (const QScreen* screen = box.screen())
        width = qMin(width, screen->availableGeometry().width() * 3 / 4);
    // Height 0 in a new row across all columns: the spacer affects the width only.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int RealMessageBox(QObject* ownerObject, const QString& text, const QString& title, int style) {
    // An owner that is null or no widget casts to null, and the box then has no parent.
    QMessageBox box(qobject_cast<QWidget*>(ownerObject));
    box.setText(text);
    box.setWindowTitle(title);
    // The style packs the icon into the bits of 0x70 and the button set into those of 0x0F, so
    // each is masked out before comparing.
    switch (style & 0x70) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const bool yesNo = (style & 0x0F) == MB_YESNO;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    GiveRoomForTitle(box, title);
    const int answer = box.exec();
    // With OK alone the way the box was closed does not matter, Escape included.
    if (!yesNo)
        return IDOK;
    // Anything but Yes counts as No, so closing the box never confirms.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

} // namespace

void InstallGuiSeams() {
    SetRealMessageBox(RealMessageBox);
    CSound::SetRealPlayer(&CLazySoundPlayer::Instance());
    CHelpTopic::SetViewer(
        [](const QString& topic, QObject* owner) { CHelpWindow::ShowPage(topic, qobject_cast<QWidget*>(owner)); });
}

// exec() returns only when the dialog closes, so the activity lasts as long as the dialog is open.
int DoModalBusy(QDialog& dialog) {
    SetActivity(QStringLiteral("modal dialog"), true);
    const int result = dialog.exec();
    EndActivity();
    return result;
}

int DoModalSheetBusy(QDialog& sheet) {
    SetActivity(QStringLiteral("property sheet"), true);
    const int result = sheet.exec();
    EndActivity();
    return result;
}
