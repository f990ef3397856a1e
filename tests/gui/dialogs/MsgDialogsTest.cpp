// View Messages and Message Details offscreen, on a message store written by
// the test: which records are listed, their row texts, View and Delete with
// their messages, the details' texts and the resizing.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "dialogs/MsgDetailsDlg.h"
#include "dialogs/MsgSummaryDlg.h"
#include "resources/Strings.h"

namespace {
const QString kSender = QStringLiteral("0412345678");

// Builds a one-part record from kSender whose fixed time, 1700000000, is 14-Nov-2023 22:13:20 UTC.
// The row text test expects exactly that minute, so changing the time here breaks it.
CMessageRecord Record(const QString& text,
                      const std::vector<std::pair<QString, QString>>& recipients = {{"Ann", "0412000001"}}) {
    CMessageRecord r;
    r.sender = kSender;
    r.text = text;
    r.parts = 1;
    r.time = 1700000000;
    for (const auto& [name, number] : recipients)
        r.recipients.emplace_back(RECIPIENT_TYPED, number, name);
    return r;
}

// Runs fn once the next modal dialog (other than `except`) is up, then closes it.
void OnNextModal(std::function<void(QWidget*)> fn, QWidget* except = nullptr) {
    // The stored function captures the shared pointer to itself, which keeps it alive between
    // timer shots. Setting *poll to nullptr once a modal was handled breaks that cycle. The timer
    // runs its own copy of the function, so clearing the stored one does not destroy the code
    // being executed.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [fn, except, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != except) {
            // fn runs before accept(), so it still sees the open dialog and can read its texts.
            fn(modal);
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->accept();
            *poll = nullptr;
            return;
        }
        // No modal yet, or only the excepted one: look again in 5 ms.
        QTimer::singleShot(5, *poll);
    };
    // The first look happens only when an event loop runs, which may be the modal dialog's own.
    // Callers must therefore arm this before the action that opens the dialog, as that action may
    // not return until the dialog is closed.
    QTimer::singleShot(0, *poll);
}

// The row must exist, since topLevelItem returns null outside the list. The tests check the row
// count first.
QString Cell(QTreeWidget* list, int row, int column) { return list->topLevelItem(row)->text(column); }

class MsgDialogsTest : public ::testing::Test {
protected:
    // Each test starts with reset program state and no message folder. Message boxes are replaced
    // by a function that notes the text and returns m_answer at once, so no box waits for a user.
    void SetUp() override {
        ResetProgramState();
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_boxes.append(text);
            return m_answer;
        });
    }
    // The message box function set in SetUp captures this fixture, so it has to be replaced before
    // the fixture is destroyed.
    void TearDown() override {
        CloseMessageStore();
        UseTestMessageBoxes();
    }
    // Adds the records to the sender's store and saves it.
    void Store(std::vector<CMessageRecord> records) {
        // A failed ASSERT in this helper leaves only the helper. The test is marked as failed but
        // goes on after the call.
        CMessageStore* store = OpenMessageStore(kSender);
        for (CMessageRecord& r : records)
            ASSERT_TRUE(store->AddMessage(r));
        ASSERT_TRUE(store->Save());
    }
    // Record i has the text "message i", so a test can tell from a text which store index it came
    // from. With n = 0 an empty store is saved.
    void StoreNumbered(int n) {
        std::vector<CMessageRecord> records;
        for (int i = 0; i < n; ++i)
            records.push_back(Record(QStringLiteral("message %1").arg(i)));
        Store(records);
    }
    // The tests read the rows straight after this call without showing the dialog, so records and
    // deletion marks must be in place before it.
    std::unique_ptr<CMsgSummaryDlg> Open() { return std::make_unique<CMsgSummaryDlg>(nullptr, kSender); }
    // Makes the given rows the whole selection; an empty list leaves nothing selected. These are
    // row numbers in the list, not record indexes, which run the other way because the newest
    // record comes first.
    static void Select(QTreeWidget* list, const QList<int>& rows) {
        list->clearSelection();
        for (int r : rows)
            list->topLevelItem(r)->setSelected(true);
    }
    // Controls are found by object name, so id 1046 looks for "control1046". The result is null if
    // the dialog has no such button.
    static QPushButton* ButtonOf(QWidget* dialog, int id) {
        return dialog->findChild<QPushButton*>(QStringLiteral("control%1").arg(id));
    }

    // Texts of the boxes in the order they came up. Tests clear it just before the step whose
    // boxes they compare.
    QStringList m_boxes;
    // The answer every box gets. Yes by default, so a delete goes through unless a test sets IDNO.
    int m_answer = IDYES;
};
} // namespace

// Deleted records do not count towards MaxMsgs: 150 records less 10 deleted leave 140, of which
// the newest 100 are listed, while 109 less 10 leave 99 and stay below the limit. The full text
// shows as soon as the rows reach MaxMsgs, even if nothing was left out (5 of 5) or the limit is
// 0.
TEST_F(MsgDialogsTest, ListsTheNewestUndeletedMessagesUpToMaxMsgs) {
    const struct {
        const char* name;
        int maxMsgs;
        int records;
        QList<int> deleted;
        int rows;
        bool full;
    } cases[] = {
        {"150 with 10 deleted, 100 kept", 100, 150, {149, 148, 140, 120, 100, 80, 60, 40, 20, 0}, 100, true},
        {"99 undeleted", 100, 109, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 99, false},
        {"exactly MaxMsgs", 5, 5, {}, 5, true},
        {"empty log", 100, 0, {}, 0, false},
        {"MaxMsgs 0", 0, 3, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
        SetSettingInt(kOptions, "MaxMsgs", c.maxMsgs);
        StoreNumbered(c.records);
        for (int i : c.deleted)
            OpenMessageStore(kSender)->MarkDeleted(i);
        auto dialog = Open();
        ASSERT_EQ(dialog->List()->topLevelItemCount(), c.rows);
        // isVisibleTo tells whether the label would be visible if the dialog were shown, so this
        // works without showing it.
        EXPECT_EQ(dialog->FullText()->isVisibleTo(dialog.get()), c.full);
        // Newest first, none of the deleted ones.
        QList<int> expected;
        // Walks from the newest index down, skipping deleted ones, until the row count is reached.
        // In the first case 149 and 148 are deleted, so the rows run from 147 down to 43: 105
        // indexes less the deleted 140, 120, 100, 80 and 60.
        for (int i = c.records - 1; i >= 0 && expected.size() < c.rows; --i)
            if (!c.deleted.contains(i))
                expected.append(i);
        EXPECT_EQ(dialog->RowIndexes(), expected);
        // Without rows there is neither a cell to read nor a first expected index.
        if (c.rows > 0) {
            EXPECT_EQ(Cell(dialog->List(), 0, 3), QStringLiteral("message %1").arg(expected.first()));
        }
    }
}

TEST_F(MsgDialogsTest, RowTextsNameThreeRecipientsAndPutTheTextOnOneLine) {
    // A null locale only queries the current one. The result is copied into a string because a
    // later setlocale call may overwrite the buffer it points to.
    const char* previous = std::setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_TIME, "C");
    const QByteArray tz = qgetenv("TZ");
    // The expected "14-Nov-2023 22:13" holds only in UTC and with the C locale's month names.
    // tzset makes the C library take up the changed TZ.
    qputenv("TZ", "UTC");
    tzset();

    const std::vector<std::pair<QString, QString>> five = {{"Ann", "0412000001"},
                                                           {"Bob", "0412000002"},
                                                           {"", "61411111111"},
                                                           {"Dee", "0412000004"},
                                                           {"Eve", "0412000005"}};
    // Up to three recipients are named, by number where the name is empty; from the fourth on
    // "..." stands in, while the count column still gives the full 5. CR LF becomes one space, as
    // does a lone CR or LF. Character references are decoded once, so "&amp;amp;" shows as "&amp;"
    // and "&#xD;" ends up as a space like a typed break.
    const struct {
        const char* name;
        CMessageRecord record;
        const char* destination;
        const char* count;
        QString text;
    } cases[] = {
        {"five recipients", Record("Hi", five), "Ann, Bob, 61411111111, ...", "5", "Hi"},
        {"three recipients", Record("Hi", {five[0], five[2], five[4]}), "Ann, 61411111111, Eve", "3", "Hi"},
        {"line break", Record("Hi\r\nthere & you"), "Ann", "1", "Hi there & you"},
        {"lone breaks", Record("a\rb\nc"), "Ann", "1", "a b c"},
        {"markup stays text", Record("<b>bold</b> &lt;i&gt; <a href='x'>l</a>"), "Ann", "1",
         "<b>bold</b> <i> <a href='x'>l</a>"},
        {"typed sequences", Record("x&#xD;y &amp;amp;"), "Ann", "1", "x y &amp;"},
        {"non-ASCII", Record(QString::fromUtf8("Grüße – 漢字 😀")), "Ann", "1", QString::fromUtf8("Grüße – 漢字 😀")},
        {"very long line", Record(QString(20000, QLatin1Char('w'))), "Ann", "1", QString(20000, QLatin1Char('w'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
        Store({c.record});
        auto dialog = Open();
        ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
        EXPECT_EQ(Cell(dialog->List(), 0, 0), QString::fromUtf8(c.destination));
        EXPECT_EQ(Cell(dialog->List(), 0, 1), QString::fromLatin1(c.count));
        EXPECT_EQ(Cell(dialog->List(), 0, 2), QStringLiteral("14-Nov-2023 22:13"));
        EXPECT_EQ(Cell(dialog->List(), 0, 3), c.text);
    }
    // A time too large for a calendar date gives an empty text.
    EXPECT_EQ(CMsgDetailsDlg::TimeText(std::numeric_limits<qint64>::max()), QString());

    // A null value means TZ was not set at all, which is different from set but empty, so it is
    // removed again rather than set to "".
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();
    std::setlocale(LC_TIME, saved.c_str());
}

TEST_F(MsgDialogsTest, ViewNeedsExactlyOneSelectedRow) {
    // Three records are listed as 2, 1, 0, so row 1 is also record 1, and the details are expected
    // to read "message 1".
    StoreNumbered(3);
    auto dialog = Open();
    QTreeWidget* list = dialog->List();
    const struct {
        QList<int> rows;
        const char* box;
    } cases[] = {
        {{}, "Please select a message."},
        {{0, 2}, "Please select just one message."},
    };
    for (const auto& c : cases) {
        m_boxes.clear();
        Select(list, c.rows);
        ButtonOf(dialog.get(), 1046)->click();
        EXPECT_EQ(m_boxes, QStringList{QString::fromLatin1(c.box)});
    }

    // One row: the details of that record, by the button, Enter and a double click.
    const std::vector<std::pair<const char*, std::function<void()>>> gestures = {
        {"button", [&] { ButtonOf(dialog.get(), 1046)->click(); }},
        {"enter", [&] { QTest::keyClick(list, Qt::Key_Return); }},
        {"double click",
         [&] {
             // An item view takes its mouse input on the viewport, and visualItemRect is in
             // viewport coordinates, so both clicks go there.
             const QRect r = list->visualItemRect(list->topLevelItem(1));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
         }},
    };
    // The click positions and the key press need a dialog that is really laid out on screen.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    for (const auto& [name, gesture] : gestures) {
        SCOPED_TRACE(name);
        m_boxes.clear();
        Select(list, {1});
        // Enter acts on the current item while the View rule is about selected rows, so both are
        // put on row 1.
        list->setCurrentItem(list->topLevelItem(1));
        int shown = 0;
        QString text;
        // Armed before the gesture, since a modal dialog may hold up the gesture until it is
        // closed. If some other modal came up, shown would still be 1 but the text would stay
        // empty.
        OnNextModal([&](QWidget* modal) {
            ++shown;
            if (auto* details = qobject_cast<CMsgDetailsDlg*>(modal))
                text = details->Text();
        });
        gesture();
        // Leaves time for the 5 ms polling if the gesture returned before the dialog was seen.
        QTest::qWait(50);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(text, "message 1");
        EXPECT_TRUE(m_boxes.isEmpty());
    }
}

TEST_F(MsgDialogsTest, DeleteAsksInFourFormsAndStoresTheMarksAtOnce) {
    // The question depends on whether the selection covers the whole list, not on its size alone:
    // one row of one asks about all messages, one row of three about the selected message.
    const struct {
        const char* name;
        int records;
        QList<int> rows; // selected rows; empty with selectAll
        bool selectAll;
        const char* question;
        bool key; // the Delete key on the list instead of the button
    } cases[] = {
        {"the only row", 1, {0}, false, "Delete all messages from the log?", false},
        {"all rows", 3, {}, true, "Delete all messages from the log?", false},
        {"one of several", 3, {1}, false, "Delete selected message from the log?", false},
        {"two of several", 3, {0, 2}, false, "Delete selected messages from the log?", false},
        {"one of several by key", 3, {1}, false, "Delete selected message from the log?", true},
        {"all rows by key", 3, {}, true, "Delete all messages from the log?", true},
    };
    for (const auto& c : cases) {
        for (int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? " yes" : " no"));
            CloseMessageStore();
            QDir(GetMessageFolder(false)).removeRecursively();
            // The marks are kept apart from the message folder, so removing the folder does not
            // clear them. Marks left by the previous round would hide new records with the same
            // indexes.
            SaveDeletedMessages(kSender, {});
            StoreNumbered(c.records);
            auto dialog = Open();
            const QList<int> before = dialog->RowIndexes();
            if (c.selectAll)
                ButtonOf(dialog.get(), 1070)->click();
            else
                Select(dialog->List(), c.rows);
            // Translates selected rows to record indexes while the rows still exist. With three
            // records, before is 2, 1, 0, so rows 0 and 2 give records 2 and 0, and record 1 must
            // remain.
            QList<int> chosen;
            for (int r = 0; r < before.size(); ++r)
                if (dialog->List()->topLevelItem(r)->isSelected())
                    chosen.append(before[r]);
            m_boxes.clear();
            m_answer = answer;
            if (c.key) {
                // The key needs a shown, active window with the focus on the list; the button can
                // be clicked without showing the dialog.
                dialog->show();
                QApplication::setActiveWindow(dialog.get());
                dialog->List()->setFocus();
                QTest::keyClick(dialog->List(), Qt::Key_Delete);
            } else {
                ButtonOf(dialog.get(), 1138)->click();
            }
            EXPECT_EQ(m_boxes, QStringList{QString::fromLatin1(c.question)});
            // After No, neither the list nor the stored marks may have changed.
            if (answer == IDNO) {
                EXPECT_EQ(dialog->RowIndexes(), before);
                EXPECT_TRUE(LoadDeletedMessages(kSender).isEmpty());
                continue;
            }
            QList<int> remaining = before;
            for (int i : chosen)
                remaining.removeAll(i);
            EXPECT_EQ(dialog->RowIndexes(), remaining);
            // Stored at once, before the dialog ends.
            ReopenSettings();
            QList<int> stored = LoadDeletedMessages(kSender);
            // Only which records are marked matters, not the order they were stored in, so both
            // lists are sorted before comparing.
            std::sort(stored.begin(), stored.end());
            std::sort(chosen.begin(), chosen.end());
            EXPECT_EQ(stored, chosen);
        }
    }
    // With nothing selected there is no question to answer, just the request to select a message.
    m_boxes.clear();
    auto dialog = Open();
    dialog->List()->clearSelection();
    ButtonOf(dialog.get(), 1138)->click();
    EXPECT_EQ(m_boxes, QStringList{"Please select a message."});
}

// The settings file cannot be written (a full disk): the delete is told and
// the row stays, rather than going now and coming back at the next login.
TEST_F(MsgDialogsTest, ADeleteThatCannotBeStoredIsToldAndTheRowStays) {
    StoreNumbered(3);
    auto dialog = Open();
    const QList<int> before = dialog->RowIndexes();
    Select(dialog->List(), {1});
    {
        // The settings are unwritable only while this object lives. The block ends before the
        // flush below, so that one can write again.
        CUnwritableSettings full;
        m_boxes.clear();
        ButtonOf(dialog.get(), 1138)->click();
    }
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes[0], "Delete selected message from the log?");
    EXPECT_EQ(m_boxes[1], FormatString(IDS_DELETE_NOT_STORED, SettingsFilePath()));
    EXPECT_EQ(dialog->RowIndexes(), before);
    // A mark still waiting in memory after the failed delete would be written by this flush and
    // turn up after reopening. The empty list shows that it was dropped as well as reported.
    FlushSettings();
    ReopenSettings();
    EXPECT_TRUE(LoadDeletedMessages(kSender).isEmpty());
}

TEST_F(MsgDialogsTest, AStoreThatCannotBeLoadedShowsAnEmptyList) {
    const QString path = GetMessageFolder(false) + "/" + MessageStoreFileName(kSender);
    // SetUp removed the folder, so it has to be made again before the file can be created in it.
    QDir().mkpath(GetMessageFolder(false));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a message store at all");
    f.close();
    auto dialog = Open();
    EXPECT_EQ(dialog->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->FullText()->isVisibleTo(dialog.get()));
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_TRUE(m_boxes.first().contains("verifying the contents of the message store"))
        << m_boxes.first().toStdString();
}

TEST_F(MsgDialogsTest, DetailsShowTheTextLengthResultAndRecipientStatus) {
    // A failure marked on the whole message supplies the result line, and every recipient then
    // reads "aborted".
    CMessageRecord failed = Record("Hi", {{"Ann", "0412000001"}, {"", "0412000002"}});
    failed.status.MarkFailed(QStringLiteral("The connection to the server could not be made."));
    CMessageRecord sent = Record("x", {{"Ann", "0412000001"}, {"Bob", "0412000002"}});
    sent.parts = 2;
    // A failure of one recipient shows its reason in that recipient's row only; the message as a
    // whole still counts as sent.
    sent.recipients[1].status.status = QStringLiteral("3");
    sent.recipients[1].status.reason = QStringLiteral("Invalid destination");
    // The length counts the decoded text with a line break as one character: "Hi", the break and
    // "there & you" make 2 + 1 + 11 = 14. In the last case "&#xD;&#xA;" is a single break, giving
    // 8 + 1 + 3 + 9 = 21.
    const struct {
        const char* name;
        CMessageRecord record;
        const char* lines;
        const char* length;
        const char* result;
        QStringList recipients;
        QStringList statuses;
    } cases[] = {
        {"line break",
         Record("Hi\r\nthere & you"),
         "Hi\nthere & you",
         "14 characters in 1 part",
         "Message sent successfully.",
         {"Ann"},
         {"Success"}},
        {"aborted",
         failed,
         "Hi",
         "2 characters in 1 part",
         "The connection to the server could not be made.",
         {"Ann", "0412000002"},
         {"aborted", "aborted"}},
        {"one character, two parts",
         sent,
         "x",
         "1 character in 2 parts",
         "Message sent successfully.",
         {"Ann", "Bob"},
         {"Success", "Invalid destination"}},
        {"hostile text",
         Record("<script>&#xD;&#xA;&lt;b&gt;</script>"),
         "<script>\n<b></script>",
         "21 characters in 1 part",
         "Message sent successfully.",
         {"Ann"},
         {"Success"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
        Store({c.record});
        CMessageRecord loaded;
        // The record is read back from the store rather than passed on directly, so the texts
        // shown have been through the store's own handling.
        ASSERT_TRUE(OpenMessageStore(kSender)->GetMessage(0, &loaded));
        CMsgDetailsDlg details(nullptr, loaded);
        EXPECT_EQ(details.TextEdit()->toPlainText(), QString::fromUtf8(c.lines));
        EXPECT_EQ(details.findChild<QLineEdit*>("control1052")->text(), c.length);
        EXPECT_EQ(details.findChild<QLineEdit*>("control1065")->text(), c.result);
        EXPECT_EQ(details.findChild<QLineEdit*>("control1048")->text(), kSender);
        QStringList names, statuses;
        for (int i = 0; i < details.RecipientList()->topLevelItemCount(); ++i) {
            names << details.RecipientList()->topLevelItem(i)->text(0);
            statuses << details.RecipientList()->topLevelItem(i)->text(1);
        }
        EXPECT_EQ(names, c.recipients);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_TRUE(details.findChild<QLineEdit*>("control1052")->isReadOnly());
        EXPECT_TRUE(details.TextEdit()->isReadOnly());
    }
}

TEST_F(MsgDialogsTest, LabelsAreBoldAndBothDialogsGrowWithTheirWindow) {
    Store({Record("Hi")});
    CMessageRecord loaded;
    ASSERT_TRUE(OpenMessageStore(kSender)->GetMessage(0, &loaded));
    CMsgDetailsDlg details(nullptr, loaded);
    for (int id : {1056, 1059, 1063, 1060, 1062, 1061})
        EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("control%1").arg(id))->font().weight(), QFont::Bold) << id;
    auto dialog = Open();

    const struct {
        QWidget* dialog;
        QWidget* grows;
        QWidget* corner; // keeps its distance to the bottom right
    } cases[] = {
        {&details, details.TextEdit(), ButtonOf(&details, 1)},
        {dialog.get(), dialog->List(), ButtonOf(dialog.get(), 2)},
    };
    for (const auto& c : cases) {
        c.dialog->show();
        // Lets the first layout finish, so the sizes taken next are the settled ones.
        QApplication::processEvents();
        const QRect grows = c.grows->geometry();
        const QSize cornerSize = c.corner->size();
        // bottomRight() is the last pixel inside the button, one less than left plus width. That
        // offset is the same before and after resizing, so the two distances can be compared
        // directly.
        const QPoint fromCorner = QPoint(c.dialog->width(), c.dialog->height()) - c.corner->geometry().bottomRight();
        c.dialog->resize(c.dialog->width() + 200, c.dialog->height() + 150);
        QApplication::processEvents();
        EXPECT_GT(c.grows->width(), grows.width()) << c.dialog->objectName().toStdString();
        EXPECT_GT(c.grows->height(), grows.height()) << c.dialog->objectName().toStdString();
        EXPECT_EQ(QPoint(c.dialog->width(), c.dialog->height()) - c.corner->geometry().bottomRight(), fromCorner);
        // The distance alone would also hold for a button that stretched towards the corner, so
        // its size is checked too.
        EXPECT_EQ(c.corner->size(), cornerSize);
        c.dialog->hide();
    }
}
