/*
 * Puts the global state back to a known start before each window test, then drives the window by
 * commands, area texts and key strokes. Message boxes and modal dialogs are answered by callbacks
 * that take from the fixture's queues, so a test must queue its answers and scripts before the
 * command that needs them. Commands end by running the event loop until the asynchronous exchanges
 * are over, which lets a test check results on the next line. The callbacks and the sound player
 * point into the fixture, so TearDown detaches them before it ends.
 */
#include "FlowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "TestEnv.h"
#include "app/VelmoraApp.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"

namespace {
// Hands every dialog that shows to the running test's next script.
class CDialogWatcher : public QObject {
public:
    explicit CDialogWatcher(FlowTest* test, std::function<void(QDialog*)> run) : m_run(std::move(run)) {
        (void)test;
        qApp->installEventFilter(this);
    }
    ~CDialogWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(o)) {
                QPointer<QDialog> d(dialog);
                // The script runs from the event loop, after the Show event has been dealt with,
                // so it may accept or reject the dialog. By then the dialog may be hidden or gone,
                // hence the guarded pointer and the second look at its visibility.
                QTimer::singleShot(0, dialog, [this, d] {
                    if (d && d->isVisible())
                        m_run(d);
                });
            }
        }
        return false;
    }

private:
    std::function<void(QDialog*)> m_run;
};
std::unique_ptr<CDialogWatcher> s_watcher;
} // namespace

void SetDialogEdit(QDialog* dialog, int id, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("control%1").arg(id));
    ASSERT_NE(edit, nullptr) << "no edit " << id << " in " << qPrintable(dialog->objectName());
    edit->setText(text);
}

void FlowTest::SetUp() {
    ClearUserSettings();
    CAsyncAction::ResetRegistryForTests();
    CloseMessageStore();
    CAddressBook::Instance().Clear();
    SetQuiet(false);
    while (IsBusy())
        EndActivity();
    CSound::SetPlayer(&m_sounds);
    CVelmoraApp::RegisterDefaultSkin();
    SetSettingInt(kOptions, "FakeComms", 1);
    SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
        m_boxes.push_back({text, style});
        // Only yes/no questions use up an answer; a plain box returns IDOK and leaves the queue
        // alone.
        if (!(style & MB_YESNO))
            return int(IDOK);
        bool yes = true;
        if (!m_answers.empty()) {
            yes = m_answers.front();
            m_answers.pop_front();
        }
        return yes ? int(IDYES) : int(IDNO);
    });
    s_watcher = std::make_unique<CDialogWatcher>(this, [this](QDialog* d) {
        ++m_dialogsShown;
        // A dialog nobody expected is closed as well as reported, otherwise its modal loop would
        // keep the test hanging.
        if (m_dialogs.empty()) {
            ADD_FAILURE() << "unexpected dialog " << qPrintable(d->objectName());
            d->done(QDialog::Rejected);
            return;
        }
        // The script leaves the queue before it runs, so a dialog that shows while it is still
        // running gets the next script and not the same one again.
        auto script = std::move(m_dialogs.front());
        m_dialogs.pop_front();
        script(d);
    });
}

void FlowTest::TearDown() {
    // Exchanges still running are finished while the window that receives their results exists.
    Drain();
    m_window.reset();
    s_watcher.reset();
    UseTestMessageBoxes();
    CSound::SetPlayer(nullptr);
    while (IsBusy())
        EndActivity();
    SetQuiet(false);
    CloseMessageStore();
    EXPECT_TRUE(m_dialogs.empty()) << "dialog scripts left over";
}

CPhoneWnd* FlowTest::Create() {
    m_window = std::make_unique<CPhoneWnd>();
    SetMainWindow(m_window.get());
    EXPECT_TRUE(m_window->Create());
    Drain();
    return m_window.get();
}

void FlowTest::Command(int id) {
    m_window->OnCommand(id);
    Drain();
}

void FlowTest::Drain() {
    QElapsedTimer timer;
    timer.start();
    int idle = 0;
    // One idle round proves little, because a posted command may start an exchange in the next.
    // Five in a row are required, any outstanding exchange sets the count back to 0, and 10
    // seconds is the limit.
    while (timer.elapsed() < 10000 && idle < 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        idle = CAsyncAction::OutstandingCount() == 0 ? idle + 1 : 0;
        if (CAsyncAction::OutstandingCount())
            QTest::qWait(5);
    }
    EXPECT_EQ(CAsyncAction::OutstandingCount(), 0) << "an exchange did not end";
}

void FlowTest::SetArea(int area, const QString& text) {
    CPhoneArea* a = Skin()->Area(area);
    a->ClearInitialText();
    a->SetText(text);
}

QString FlowTest::AreaText(int area) { return Skin()->AreaText(area); }

void FlowTest::Type(int area, const QString& text) { QTest::keyClicks(Skin()->Area(area)->Window(), text); }

void FlowTest::LoginAs(const QString& mobile, const QString& password) {
    SetArea(AREA_MOBILE, mobile);
    SetArea(AREA_PASSWORD, password);
    Command(ID_USER_LOGIN);
}

// The text is set in one go, but the recipients are typed key by key and so add to what the area
// holds. An empty argument leaves its area as it is.
void FlowTest::Compose(const QString& text, const QString& recipients) {
    Command(ID_ACTIONS_SENDMSG);
    ASSERT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
    if (!text.isEmpty()) {
        auto* edit = qobject_cast<QPlainTextEdit*>(Skin()->Area(AREA_MSG_ENTRY)->Window());
        ASSERT_NE(edit, nullptr);
        Skin()->Area(AREA_MSG_ENTRY)->ClearInitialText();
        edit->setPlainText(text);
    }
    if (!recipients.isEmpty())
        Type(AREA_RECIPIENTS, recipients);
}

QStringList FlowTest::BoxTexts() const {
    QStringList texts;
    for (const CShownBox& b : m_boxes)
        texts << b.text;
    return texts;
}
