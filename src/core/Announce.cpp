#include "core/Announce.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QMetaObject>

#include <mutex>

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/MainWindow.h"
#include "core/StartSwitches.h"
#include "resources/Strings.h"

namespace {
std::mutex s_boxMutex;
MessageBoxFunction s_boxFunction;

QString TitleOr107(const QString& title) {
    return title.isEmpty() ? LoadString(107) : title;
}

// A message box sizes itself by its text only; a short text would leave the
// window manager too little room for the title. A spacer below the buttons
// widens it to the title's length plus the title bar's buttons.
void GiveRoomForTitle(QMessageBox& box, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || title.isEmpty())
        return;
    QFont font = box.font();
    font.setBold(true);
    int width = QFontMetrics(font).horizontalAdvance(title) * 5 / 4 + 160;
    if (const QScreen* screen = box.screen())
        width = qMin(width, screen->availableGeometry().width() * 3 / 4);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int RealMessageBox(QWidget* owner, const QString& text, const QString& title, int style) {
    QMessageBox box(owner);
    box.setText(text);
    box.setWindowTitle(title);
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
    if (!yesNo)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

void AnnounceWith(int flags, const QString& text, QWidget* owner, const QString& insert1, const QString& insert2,
                  const QString& title) {
    Announce(text, flags, owner, insert1, insert2, title);
}
} // namespace

void SetMessageBoxFunction(MessageBoxFunction fn) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_boxFunction = std::move(fn);
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& title, int style) {
    MessageBoxFunction fn;
    {
        std::lock_guard<std::mutex> lock(s_boxMutex);
        fn = s_boxFunction;
    }
    if (fn)
        return fn(owner, text, title, style);
    if (!IsGuiThread())
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    return RealMessageBox(owner, text, title, style);
}

void Announce(const QString& text, int flags, QWidget* owner, const QString& insert1, const QString& insert2,
              const QString& title) {
    const QString finished = ReplaceInserts(text, insert1, insert2);
    const QString caption = TitleOr107(title);
    const int level = (flags & MB_ICONERROR) ? LOG_ERR : (flags & MB_ICONQUESTION) ? LOG_WARN : LOG_INFO;
    LogMessage(level, "Announce", __LINE__, "%s\n", finished.toUtf8().constData());
    PopMessage(owner, finished, caption, flags);
}

void AnnounceError(int id, QWidget* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONERROR, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceWarning(int id, QWidget* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONWARNING, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceInfo(int id, QWidget* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONINFORMATION, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceErrorText(const QString& text, QWidget* owner, const QString& insert1, const QString& insert2,
                       const QString& title) {
    AnnounceWith(MB_ICONERROR, text, owner, insert1, insert2, title);
}

void AnnounceWarningText(const QString& text, QWidget* owner, const QString& insert1, const QString& insert2,
                         const QString& title) {
    AnnounceWith(MB_ICONWARNING, text, owner, insert1, insert2, title);
}

void AnnounceInfoText(const QString& text, QWidget* owner, const QString& insert1, const QString& insert2,
                      const QString& title) {
    AnnounceWith(MB_ICONINFORMATION, text, owner, insert1, insert2, title);
}

void PopMessage(QWidget* owner, const QString& text, const QString& title, int style) {
    SetActivity(QStringLiteral("PopMessage"), true);
    if (IsQuiet()) {
        EndActivity();
        return;
    }
    CMainWindowBase* main = MainWindow();
    if (!main) {
        if (IsGuiThread() || !QCoreApplication::instance()) {
            ShowMessageBox(owner, text, TitleOr107(title), style);
            EndActivity();
        } else {
            // Before the main window exists a box can only be shown on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [text, title, style] {
                    ShowMessageBox(nullptr, text, TitleOr107(title), style);
                    EndActivity();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (main->IsShuttingDown()) {
        EndActivity();
        return;
    }
    auto* record = new PopMessageRecord{owner ? owner : main, text, title, style};
    if (IsUiThread()) {
        ShowPopMessageRecord(record);
        return;
    }
    auto* event = new CPopMessageEvent(record);
    if (!PostToMainWindow(event))
        delete event;  // ends the activity
}

void PopQuery(QWidget* owner, const QString& text, const QString& title, int yesCommand, int noCommand) {
    SetActivity(QStringLiteral("PopQuery"), true);
    CMainWindowBase* main = MainWindow();
    if (!main || main->IsShuttingDown()) {
        EndActivity();
        return;
    }
    if (!owner)
        owner = main;
    if (IsQuiet()) {
        if (noCommand)
            PostCommand(owner, noCommand);
        EndActivity();
        return;
    }
    auto* record = new PopQueryRecord{owner, text, title, yesCommand, noCommand};
    if (IsUiThread()) {
        ShowPopQueryRecord(record);
        return;
    }
    auto* event = new CPopQueryEvent(record);
    if (!PostToMainWindow(event))
        delete event;
}

void PopQueryId(int id, int yesCommand, int noCommand, QWidget* owner, const QString& title) {
    PopQuery(owner, StringOrId(id), TitleOr107(title), yesCommand, noCommand);
}

bool AskYesNo(QWidget* owner, int id, const QString& title) {
    return AskYesNoText(owner, StringOrId(id), title);
}

bool AskYesNoText(QWidget* owner, const QString& text, const QString& title) {
    return ShowMessageBox(owner, text, TitleOr107(title), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void ShowPopMessageRecord(PopMessageRecord* record) {
    if (!record)
        return;
    if (CMainWindowBase* main = MainWindow())
        main->RestoreNormalCursor();
    ShowMessageBox(record->owner, record->text, TitleOr107(record->title), record->style);
    delete record;
    EndActivity();
}

void ShowPopQueryRecord(PopQueryRecord* record) {
    if (!record)
        return;
    if (CMainWindowBase* main = MainWindow())
        main->RestoreNormalCursor();
    const bool yes = AskYesNoText(record->owner, record->text, record->title);
    const int command = yes ? record->yesCommand : record->noCommand;
    if (command)
        PostCommand(record->owner, command);
    delete record;
    EndActivity();
}
