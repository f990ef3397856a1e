/*
 * Shows messages and yes/no questions raised on any thread. The Announce functions resolve ids and
 * inserts, log the text and pass it to PopMessage, which shows it at once on the GUI thread or
 * queues it there. PopQuery sends its questions through the main window in the same way and
 * answers with a posted command, while AskYesNo blocks and returns the answer. All of them end in
 * ShowMessageBox, which picks the box function. PopMessage and PopQuery raise the busy count
 * first, so every way out has to lower it once, here or in the event that carries the record.
 */
#include "core/Announce.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/AppEvents.h"
#include "core/StartSwitches.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
// Guards both function slots. It is held only while a slot is read or replaced, never while a box
// is open, because a box can lead to another ShowMessageBox call and this mutex is not recursive.
std::mutex s_boxMutex;
MessageBoxFunction s_boxFunction;
MessageBoxFunction s_realBox;

QString TitleOr107(const QString& title) { return title.isEmpty() ? LoadString(IDS_APP_TITLE) : title; }

void AnnounceWith(int flags, const QString& text, QObject* owner, const QString& insert1, const QString& insert2,
                  const QString& title) {
    Announce(text, flags, owner, insert1, insert2, title);
}
} // namespace

void SetRealMessageBox(MessageBoxFunction fn) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_realBox = std::move(fn);
}

void SetMessageBoxFunction(MessageBoxFunction fn) {
    std::lock_guard<std::mutex> lock(s_boxMutex);
    s_boxFunction = std::move(fn);
}

// A function in s_boxFunction wins and runs on whichever thread asks; the GUI thread check applies
// only to the real box.
int ShowMessageBox(QObject* owner, const QString& text, const QString& title, int style) {
    MessageBoxFunction fn;
    {
        std::lock_guard<std::mutex> lock(s_boxMutex);
        fn = s_boxFunction;
    }
    if (fn)
        return fn(owner, text, title, style);
    {
        std::lock_guard<std::mutex> lock(s_boxMutex);
        fn = s_realBox;
    }
    if (!fn || !IsGuiThread()) {
        LogMessage(LOG_INFO, "Announce", __LINE__, "No message box: %s\n", qUtf8Printable(text));
        // The low four bits tell a question from a plain message: 0x24 (question icon with
        // MB_YESNO) gives 4 and answers IDNO, 0x10 gives 0 and answers IDOK.
        return (style & 0x0F) == MB_YESNO ? IDNO : IDOK;
    }
    return fn(owner, text, title, style);
}

void Announce(const QString& text, int flags, QObject* owner, const QString& insert1, const QString& insert2,
              const QString& title) {
    const QString finished = ReplaceInserts(text, insert1, insert2);
    const QString caption = TitleOr107(title);
    const int level = (flags & MB_ICONERROR) ? LOG_ERR : (flags & MB_ICONQUESTION) ? LOG_WARN : LOG_INFO;
    // The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
    LogMessage(level, "Announce", __LINE__, "%s\n", finished.toUtf8().constData());
    PopMessage(owner, finished, caption, flags);
}

void AnnounceError(int id, QObject* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONERROR, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceWarning(int id, QObject* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONWARNING, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceInfo(int id, QObject* owner, const QString& insert1, const QString& insert2, const QString& title) {
    AnnounceWith(MB_ICONINFORMATION, StringOrId(id), owner, insert1, insert2, title);
}

void AnnounceErrorText(const QString& text, QObject* owner, const QString& insert1, const QString& insert2,
                       const QString& title) {
    AnnounceWith(MB_ICONERROR, text, owner, insert1, insert2, title);
}

void AnnounceWarningText(const QString& text, QObject* owner, const QString& insert1, const QString& insert2,
                         const QString& title) {
    AnnounceWith(MB_ICONWARNING, text, owner, insert1, insert2, title);
}

void AnnounceInfoText(const QString& text, QObject* owner, const QString& insert1, const QString& insert2,
                      const QString& title) {
    AnnounceWith(MB_ICONINFORMATION, text, owner, insert1, insert2, title);
}

void PopMessage(QObject* owner, const QString& text, const QString& title, int style) {
    SetActivity(QStringLiteral("PopMessage"), true);
    if (IsQuiet()) {
        EndActivity();
        return;
    }
    IMainWindow* main = MainWindow();
    if (!main) {
        // With no application object there is no queue to post to, so the call goes straight on to
        // ShowMessageBox.
        if (IsGuiThread() || !QCoreApplication::instance()) {
            ShowMessageBox(owner, text, TitleOr107(title), style);
            EndActivity();
        } else {
            // Before the main window exists a box can only be shown on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [text, title, style] {
                    // The owner is left out because it may be destroyed before the queued call
                    // runs; text, title and style are captured as copies.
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
    // From here on the busy count belongs to the record: whoever shows it or drops it calls
    // EndActivity.
    auto* record = new PopMessageRecord{owner ? owner : main->MainObject(), text, title, style};
    if (IsUiThread()) {
        ShowPopMessageRecord(record);
        return;
    }
    auto* event = new CPopMessageEvent(record);
    // The main window may have gone since it was read above. A failed post leaves the event with
    // this function, and deleting it frees the record too.
    if (!PostToMainWindow(event))
        delete event; // ends the activity
}

// Needs a main window, unlike PopMessage: without one, or during shutdown, the question is dropped
// and neither command is posted.
void PopQuery(QObject* owner, const QString& text, const QString& title, int yesCommand, int noCommand) {
    SetActivity(QStringLiteral("PopQuery"), true);
    IMainWindow* main = MainWindow();
    if (!main || main->IsShuttingDown()) {
        EndActivity();
        return;
    }
    if (!owner)
        owner = main->MainObject();
    if (IsQuiet()) {
        // Quiet mode counts as No, so an owner waiting for the answer still gets its command.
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

void PopQueryId(int id, int yesCommand, int noCommand, QObject* owner, const QString& title) {
    PopQuery(owner, StringOrId(id), TitleOr107(title), yesCommand, noCommand);
}

bool AskYesNo(QObject* owner, int id, const QString& title) { return AskYesNoText(owner, StringOrId(id), title); }

bool AskYesNoText(QObject* owner, const QString& text, const QString& title) {
    return ShowMessageBox(owner, text, TitleOr107(title), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// Takes over the record and ends the activity that PopMessage began, so it must run just once for
// each record.
void ShowPopMessageRecord(PopMessageRecord* record) {
    if (!record)
        return;
    if (IMainWindow* main = MainWindow())
        main->RestoreNormalCursor();
    ShowMessageBox(record->owner, record->text, TitleOr107(record->title), record->style);
    delete record;
    EndActivity();
}

void ShowPopQueryRecord(PopQueryRecord* record) {
    if (!record)
        return;
    if (IMainWindow* main = MainWindow())
        main->RestoreNormalCursor();
    const bool yes = AskYesNoText(record->owner, record->text, record->title);
    const int command = yes ? record->yesCommand : record->noCommand;
    // With yesCommand 500 and noCommand 0, Yes posts 500 and No posts nothing.
    if (command)
        PostCommand(record->owner, command);
    delete record;
    EndActivity();
}
