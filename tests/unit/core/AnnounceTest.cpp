/*
 * Checks how announcements and questions reach the message box, the debug log and the command list
 * of the owning window. The fixture puts in a box function that records each call in boxes and
 * returns the answer member, so a test sets answer, makes its calls and compares boxes, commands
 * and the busy counter. On the GUI thread the box appears inside the call, while a worker's box
 * and the command chosen by an answer come through the event queue, so Pump must run before they
 * are checked.
 */
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CoreTestWindow.h"
#include "TestEnv.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/StartSwitches.h"
#include "resources/StringIds.h"

namespace {
struct Box {
    QObject* owner;
    QString text;
    QString title;
    int style;
};

// Handling one event may post another, such as the command that follows a worker's question, so
// the queue is run three times.
void Pump() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class AnnounceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CAsyncAction::ResetRegistryForTests();
        ClearUserSettings();
        SetQuiet(false);
        window = std::make_unique<CTestMainWindow>();
        SetMainWindow(window.get());
        // The function captures the fixture, so TearDown has to put the standard test box back
        // before the fixture goes.
        SetMessageBoxFunction([this](QObject* owner, const QString& text, const QString& title, int style) {
            boxes.push_back({owner, text, title, style});
            // Read at the time of the call, so a test can change answer between two questions.
            return answer;
        });
    }
    void TearDown() override {
        // Leftover events are handled while the window and the recording box still exist, so none
        // reaches the next test.
        Pump();
        CloseDebugLog();
        UseTestMessageBoxes();
        window.reset();
        SetQuiet(false);
    }
    QString Log() {
        // The path is taken before the close, because DebugLogPath() is empty once the log is off.
        const QString path = DebugLogPath();
        CloseDebugLog();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::unique_ptr<CTestMainWindow> window;
    std::vector<Box> boxes;
    int answer = IDOK;
};
} // namespace

TEST_F(AnnounceTest, LevelFollowsTheIconAndTextGetsInsertsAndTitle) {
    ASSERT_TRUE(SetDebugMode(true));
    AnnounceError(IDS_FILE_OPEN_FAILED, nullptr, "debug log", "No such file");
    AnnounceWarningText("warn %1", nullptr, "x");
    Announce("question?", MB_ICONQUESTION, nullptr);
    // The title string has no place for an insert, so the extra text disappears from the box.
    AnnounceInfo(IDS_APP_TITLE, nullptr, "ignored");
    // No string has this id, so the box and the log show the number itself.
    AnnounceInfo(999999, nullptr, QString(), QString(), "My title");
    const QString log = Log();
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].text,
              "Error: Norvane Quillo encountered an error when trying to open a file: debug log (No such "
              "file)\nPlease ensure that the file location is correct.");
    EXPECT_EQ(boxes[0].title, "Norvane Quillo");
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, window.get());
    EXPECT_EQ(boxes[1].text, "warn x");
    EXPECT_EQ(boxes[1].style, MB_ICONWARNING);
    EXPECT_EQ(boxes[3].text, "Norvane Quillo");
    EXPECT_EQ(boxes[4].text, "999999");
    EXPECT_EQ(boxes[4].title, "My title");
    EXPECT_TRUE(log.contains(" ERR [") && log.contains(":Announce:")) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(" ERR \\[\\d+:Announce:\\d+\\] warn x\n")));
    // The level comes from the icon: the warning above is logged as ERR, a question as WARN and
    // information as INFO.
    EXPECT_TRUE(log.contains(QRegularExpression(" WARN \\[\\d+:Announce:\\d+\\] question\\?\n")));
    EXPECT_TRUE(log.contains(QRegularExpression(" INFO \\[\\d+:Announce:\\d+\\] 999999\n")));
    // The cursor is restored once for each of the five boxes.
    EXPECT_EQ(window->cursorRestores, 5);
}

TEST_F(AnnounceTest, FromAnotherThreadTheBoxWaitsForTheQueueAndTheLogLineDoesNot) {
    ASSERT_TRUE(SetDebugMode(true));
    // After the join the worker has finished, so a box shown directly from it would already be in
    // boxes.
    std::thread([] { AnnounceError(IDS_NETWORK_INIT_FAILED); }).join();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(IsBusy(), 1); // the queued box keeps the activity raised
    const QString path = DebugLogPath();
    QFile f(path);
    // The log is read while still open, so the line must have reached the file before the GUI
    // thread handles the queued box.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("network initialisation failed"));
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(IsBusy(), 0);
}

TEST_F(AnnounceTest, QuestionsPostTheAnswerCommandToTheOwner) {
    CTestMainWindow other;
    answer = IDYES;
    PopQuery(&other, "Sure?", "T", 11, 12);
    // The first box was already answered yes inside PopQuery. If boxes waited for Pump, all three
    // would see the last answer, and other would receive 12 instead of 11.
    answer = IDNO;
    PopQueryId(IDS_EXIT_QUESTION, 21, 22);
    answer = IDNO;
    // The command for "no" is 0, which means that nothing is posted for that answer.
    PopQuery(nullptr, "no command", "T", 31, 0);
    Pump();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].style, MB_ICONQUESTION | MB_YESNO);
    EXPECT_EQ(boxes[1].text, "Are you sure you want to exit Norvane Quillo?");
    EXPECT_EQ(boxes[1].title, "Norvane Quillo");
    EXPECT_EQ(other.commands, QList<int>{11});
    EXPECT_EQ(window->commands, QList<int>{22});
    EXPECT_EQ(IsBusy(), 0);

    // Asked from a worker: the answer still arrives as a command.
    answer = IDYES;
    std::thread([] { PopQuery(nullptr, "from worker", "T", 41, 42); }).join();
    Pump();
    EXPECT_EQ(window->commands, (QList<int>{22, 41}));
}

TEST_F(AnnounceTest, QuietModeShowsNothingAndAnswersNo) {
    SetQuiet(true);
    AnnounceError(IDS_NETWORK_INIT_FAILED);
    PopMessage(nullptr, "x", "t", MB_ICONINFORMATION);
    // An unseen question counts as answered no, so 160 is posted; the next one has 0 for no and
    // posts nothing.
    PopQuery(nullptr, "register?", "t", 158, 160);
    PopQuery(nullptr, "logout?", "t", 155, 0);
    Pump();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->commands, QList<int>{160});
    EXPECT_EQ(IsBusy(), 0);
}

TEST_F(AnnounceTest, ShuttingDownDropsEverything) {
    window->SetShuttingDown(true);
    AnnounceError(IDS_NETWORK_INIT_FAILED);
    PopQuery(nullptr, "q", "t", 1, 2);
    // A worker's announcement is dropped too, and must not leave the busy counter raised.
    std::thread([] { AnnounceInfo(IDS_APP_TITLE); }).join();
    Pump();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->commands.isEmpty());
    EXPECT_EQ(IsBusy(), 0);
}

TEST_F(AnnounceTest, WithoutAMainWindowMessagesShowAtOnceAndQuestionsAreDropped) {
    SetMainWindow(nullptr);
    AnnounceWarning(IDS_CANNOT_CREATE_FOLDER, nullptr, "a", "b");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't create folder for a: b");
    // An answer would have no window to go to, so the question is not even shown and the count of
    // boxes stays at 1.
    PopQuery(nullptr, "q", "t", 1, 2);
    EXPECT_EQ(boxes.size(), 1u);
    // From a worker before any window: shown later on the GUI thread.
    std::thread([] { AnnounceInfo(IDS_APP_TITLE); }).join();
    EXPECT_EQ(boxes.size(), 1u);
    Pump();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(IsBusy(), 0);
}

TEST_F(AnnounceTest, AskYesNoIsModalOnTheCallingThread) {
    answer = IDYES;
    EXPECT_TRUE(AskYesNo(nullptr, IDS_EXIT_QUESTION));
    answer = IDNO;
    EXPECT_FALSE(AskYesNoText(nullptr, "x", "T"));
    ASSERT_EQ(boxes.size(), 2u);
    // No title was given, so the application's name is used.
    EXPECT_EQ(boxes[0].title, "Norvane Quillo");
    EXPECT_EQ(boxes[1].title, "T");
}

TEST_F(AnnounceTest, QueuedBoxForADeletedOwnerGoesToTheMainWindow) {
    auto owner = std::make_unique<CTestMainWindow>();
    QObject* raw = owner.get();
    std::thread([raw] { PopMessage(raw, "late", "t", MB_ICONINFORMATION); }).join();
    // The box is still queued when its owner goes, so the queue must not rely on the raw pointer
    // it was given.
    owner.reset();
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window.get());
}
