// The options sheet offscreen, opened through command 32776 of a phone window
// on the bundled skins: what OK, Cancel and unvisited pages write, switching
// skins, the leave-page rules of the tabs and of every page.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "window/MainWindow.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "dialogs/CfgComms.h"
#include "dialogs/CfgLookAndFeel.h"
#include "dialogs/CfgMsgSend.h"
#include "dialogs/CfgMsgStore.h"
#include "dialogs/CfgPasswd.h"
#include "dialogs/CfgRego.h"
#include "dialogs/CfgStartup.h"
#include "dialogs/OptionsSheet.h"
#include "core/Sound.h"
#include "platform/Paths.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "transport/ConnectionSettings.h"
#include "window/PhoneWnd.h"

namespace {

// SetUp registers the bundled skins under these two names, and the tests compare them with
// Skin()->Name(), the texts of the skin list and the stored SkinName. One spelling has to fit all
// of these places.
const char* const kDefault = "Norvane - Default";
const char* const kGraphite = "Norvane - Graphite";

// Does nothing for any sound. CSound is given a bare pointer to the fixture's instance in SetUp,
// so TearDown has to take it back before the fixture goes away.
class SilentPlayer : public ISoundPlayer {
public:
    void Play(const QString&, bool) override {}
};

// Returns -1 when the key is absent, which is how the tests tell "never written" from a stored 0.
// A stored -1 would look the same, so use it for options that cannot hold that value.
int OptionInt(const char* key) { return GetSettingInt(kOptions, QLatin1String(key), -1); }
QString OptionText(const char* key) { return GetSettingString(kOptions, QLatin1String(key), QStringLiteral("<none>")); }

// PATH holds one folder, with a stand-in for a desktop proxy settings program
// (it records how it was started) or with none.
class CFakeSettingsPath {
public:
    // Saves the old PATH in the initialiser, before the body overwrites it. PATH is replaced and
    // not extended, so a settings program installed on the build machine cannot be found by
    // accident; with a null program the folder stays empty.
    explicit CFakeSettingsPath(const char* program = "gnome-control-center") : m_oldPath(qgetenv("PATH")) {
        if (program) {
            QFile script(m_bin.path() + "/" + program);
            script.open(QIODevice::WriteOnly);
            // $0 is the path the script was started by and $* its arguments, so starting
            // gnome-control-center with "network" records "<folder>/gnome-control-center network".
            // The script names /bin/sh in full because PATH no longer holds the system folders.
            script.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1'\n").arg(Record()).toUtf8());
            script.close();
            // setPermissions replaces the whole set, so read and write are listed again next to
            // the execute bit. Without that bit a search for a program on PATH passes the file
            // over.
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", m_bin.path().toUtf8());
    }
    // Runs before the members are destroyed, so PATH no longer points at the temporary folder when
    // QTemporaryDir deletes it.
    ~CFakeSettingsPath() { qputenv("PATH", m_oldPath); }
    QString Folder() const { return m_bin.path(); }
    QString Record() const { return m_bin.path() + "/started.txt"; }

private:
    // Deleted together with the object, script and record included: read Record() while the object
    // is still alive.
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};

// Holds what the tests share: a phone window with both skins registered, message boxes that answer
// themselves, and RunSheet, which drives the modal sheet from inside its own event loop. Tests of
// a single page build the page directly and need neither the window nor the sheet.
class OptionsSheetTest : public ::testing::Test {
protected:
    // gtest calls this once per test, but one test also calls it by hand for each of its rows, so
    // it must work repeatedly on the same fixture. It does not clear m_boxes or reset m_answerYes.
    void SetUp() override {
        ResetProgramState();
        CSound::SetPlayer(&m_player);
        // Stands in for real message boxes, which would block the test. The text is logged first;
        // a yes/no box is then answered from m_answerYes as it is at that moment, and other boxes
        // get OK. The lambda holds this, so TearDown has to replace it.
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
            m_boxes << text;
            if (!(style & MB_YESNO))
                return int(IDOK);
            return m_answerYes ? int(IDYES) : int(IDNO);
        });
        const QString skins = ResourceFolder("skins");
        // A fatal failure here makes gtest skip the test body. When a test calls SetUp itself, the
        // assertion only returns from SetUp.
        ASSERT_TRUE(QFile::exists(skins + "/default/Default.dat"))
            << "the build has no skins in " << skins.toStdString();
        ASSERT_TRUE(QFile::exists(skins + "/graphite/Graphite.dat"));
        // The page lists the skins from these entries, name to file. With both registered, Default
        // comes out at index 0 and Graphite at index 1, which the wizard test relies on when it
        // selects by index.
        SetSettingString("Skins", kDefault, skins + "/default/Default.dat");
        SetSettingString("Skins", kGraphite, skins + "/graphite/Graphite.dat");
    }
    void TearDown() override {
        // The global pointer is cleared while the window still exists, so code running during its
        // destruction cannot find a half-destroyed main window. After a TearDown by hand m_window
        // is null and the second call skips this.
        if (m_window)
            SetMainWindow(nullptr);
        m_window.reset();
        // Both the message box function and the sound player refer to this fixture, which gtest
        // destroys after the test; they have to be detached here.
        UseTestMessageBoxes();
        CSound::SetPlayer(nullptr);
        // The busy state is global. Activities a failed test left open are ended here, or the
        // IsBusy() check in RunSheet would fail in the tests that follow.
        while (IsBusy())
            EndActivity();
    }

    // The fixture owns the window; the returned pointer is borrowed and valid until TearDown.
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. The events queued by the creation are handled before the test goes on.
    CPhoneWnd* Create() {
        m_window = std::make_unique<CPhoneWnd>();
        SetMainWindow(m_window.get());
        EXPECT_TRUE(m_window->Create());
        QCoreApplication::processEvents();
        return m_window.get();
    }

    // Opens the sheet with command 32776 and runs the script on it once it is
    // showing; a sheet the script left open is cancelled.
    void RunSheet(const std::function<void(COptionsSheet*)>& script, bool configForm = false) {
        // The lambda below captures this and the script by reference. That works because the call
        // that opens the sheet blocks, so this frame is still there when the timer fires.
        bool ran = false;
        // Queued before the sheet opens, because opening it does not return until it closes. The
        // zero timer fires in the sheet's modal event loop, the first moment at which
        // activeModalWidget() can return it.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<COptionsSheet*>(QApplication::activeModalWidget());
            // Set before the assertion, so that a script that was never reached and a missing
            // sheet give different failures.
            ran = true;
            ASSERT_NE(sheet, nullptr) << "no options sheet is showing";
            script(sheet);
            // An ASSERT that fails in the script returns from the script alone, so control still
            // arrives here. Without this close the modal loop would keep running and the test
            // would hang.
            if (sheet->isVisible())
                sheet->done(QDialog::Rejected);
        });
        // The result of the sheet is kept for the configuration form only; through the menu
        // command m_result stays at -1.
        if (configForm)
            m_result = OpenOptionsSheet(m_window.get(), true);
        else
            m_window->OnCommand(ID_TOOLS_OPTIONS);
        EXPECT_TRUE(ran);
        // Whatever the sheet counted as activity while it was open has to be balanced once it is
        // closed, however it was closed.
        EXPECT_EQ(IsBusy(), 0);
    }

    // Returns the first page of type T, or null. The index is written only on a match, so callers
    // preset it to -1. The page is not activated, and a page that was not shown before may still
    // be uninitialised.
    template <typename T>
    static T* FindPage(COptionsSheet* sheet, int* index = nullptr) {
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (auto* page = qobject_cast<T*>(sheet->Page(i))) {
                if (index)
                    *index = i;
                return page;
            }
        return nullptr;
    }
    // Activates the page before handing it out, since pages other than the first are not
    // initialised until they are shown and their controls should not be used earlier. The current
    // page must agree to be left, otherwise SetActivePage fails the expectation.
    template <typename T>
    static T* ShowPage(COptionsSheet* sheet) {
        int index = -1;
        T* page = FindPage<T>(sheet, &index);
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(sheet->SetActivePage(index));
        }
        return page;
    }
    // Clicks the middle of the tab like a user, so the page shown now can refuse. Nothing is
    // checked here: callers compare ActiveIndex() afterwards.
    static void ClickTab(COptionsSheet* sheet, int index) {
        QTest::mouseClick(sheet->Tab(), Qt::LeftButton, {}, sheet->Tab()->tabRect(index).center());
    }

    SilentPlayer m_player;
    // The texts of the message boxes in the order they appeared. They pile up over a test, so
    // loops that count boxes per row clear the list first.
    QStringList m_boxes;
    // Read when a box appears, not when the function is installed, so a script can change the
    // answer halfway.
    bool m_answerYes = true;
    int m_result = -1;
    std::unique_ptr<CPhoneWnd> m_window;
};

TEST_F(OptionsSheetTest, PagesInOrderAndThePasswordPageOnlyWhileLoggedIn) {
    CPhoneWnd* w = Create();
    for (bool loggedIn : {false, true}) {
        // Set before the sheet is opened, since the login decides which pages it gets: five when
        // logged out, six when logged in, with Password at index 1.
        w->Session().SetLoginFlags(loggedIn, loggedIn);
        QStringList titles;
        RunSheet([&](COptionsSheet* sheet) {
            EXPECT_EQ(sheet->windowTitle(), "Options");
            for (int i = 0; i < sheet->PageCount(); ++i) {
                titles << sheet->Page(i)->Title();
                const QString topic = sheet->Page(i)->Help().Topic();
                // Topic() is a file name relative to the help folder; a renamed help file or a
                // mistyped topic shows up here.
                EXPECT_TRUE(QFile::exists(QStringLiteral(QUILLO_SOURCE_DIR "/help/") + topic)) << topic.toStdString();
            }
            EXPECT_EQ(sheet->ActiveIndex(), 0);
            EXPECT_TRUE(sheet->Page(0)->IsInitialised());
            // Pages are initialised on first showing. This lateness is what lets OK leave the
            // settings of unvisited pages alone, as the next test checks.
            for (int i = 1; i < sheet->PageCount(); ++i)
                EXPECT_FALSE(sheet->Page(i)->IsInitialised()) << i;
            // While the sheet is open, exchanges ask the Communications page.
            EXPECT_EQ(MainConnectionSettings(), static_cast<CConnectionSettings*>(FindPage<CCfgComms>(sheet)));
        });
        QStringList expected{"Communications", "Look and Feel", "Message Sending", "Message Store", "Startup"};
        if (loggedIn)
            expected.insert(1, "Password");
        EXPECT_EQ(titles, expected);
        // The sheet is closed and its pages must no longer be consulted. If the Communications
        // page were still registered, later exchanges would use a page that may already be gone.
        EXPECT_EQ(dynamic_cast<CCfgComms*>(MainConnectionSettings()), nullptr);
    }
    w->Session().SetLoginFlags(false, false);
}

// Runs three cases with fresh settings and a fresh window each: visit and OK, visit and Cancel, OK
// without a visit. Only the first may write; the last shows that OK alone does not store the
// defaults of pages nobody opened.
TEST_F(OptionsSheetTest, OkWritesTheShownPagesCancelAndUnvisitedPagesWriteNothing) {
    struct Row {
        bool visit;
        bool ok;
        bool written;
    };
    for (const Row& row : {Row{true, true, true}, Row{true, false, false}, Row{false, true, false}}) {
        // gtest has already called SetUp once, and will call TearDown once more after the last
        // row. The calls by hand in between give each row its own window and cleared settings.
        ClearUserSettings();
        SetUp();
        // A stored 4 differs both from the 10 the page shows by default and from the 7 typed
        // below, so the checks can tell "untouched" from "default written" and from "edit
        // written".
        SetSettingInt(kOptions, "MaxRecent", 4);
        CPhoneWnd* w = Create();
        // Kept as a pointer, because a skin that was loaded again under the same name would pass a
        // comparison by name.
        CPhoneSkin* before = w->Skin();
        RunSheet([&](COptionsSheet* sheet) {
            if (row.visit) {
                auto* look = ShowPage<CCfgLookAndFeel>(sheet);
                look->Switch(1084)->setChecked(true);
                look->Switch(1107)->setChecked(false);
                look->HoverInterval()->setValue(1200);
                look->SkinList()->setCurrentIndex(look->SkinList()->findText(kGraphite));
                auto* send = ShowPage<CCfgMsgSend>(sheet);
                send->MaxRecentEdit()->setText("7");
                send->LongMessages()->setChecked(true);
            }
            // 1 is OK and 2 is Cancel, the same numbers that Button() takes.
            sheet->PressButton(row.ok ? 1 : 2);
            EXPECT_FALSE(sheet->isVisible());
        });
        const char* const lookKeys[] = {"IsMenuBarDisplayed", "IsHoverRestore", "ShowSeconds", "ShowToolTips",
                                        "UseSounds",          "HoverInterval",  "LongMessages"};
        if (row.written) {
            EXPECT_EQ(OptionInt("ShowSeconds"), 1);
            EXPECT_EQ(OptionInt("ShowToolTips"), 0);
            EXPECT_EQ(OptionInt("UseSounds"), 1);
            EXPECT_EQ(OptionInt("HoverInterval"), 1200);
            EXPECT_EQ(OptionInt("MaxRecent"), 7);
            EXPECT_EQ(OptionInt("LongMessages"), 1);
            EXPECT_EQ(OptionText("SkinName"), kGraphite);
            EXPECT_EQ(w->Skin()->Name(), kGraphite);
        } else {
            // -1 means that the key does not exist: a cancelled or unvisited page must not even
            // write the values it would have shown.
            for (const char* key : lookKeys)
                EXPECT_EQ(OptionInt(key), -1) << key << " visit " << row.visit;
            EXPECT_EQ(OptionInt("MaxRecent"), 4);
            EXPECT_EQ(w->Skin(), before) << "the skin was replaced";
            EXPECT_EQ(w->Skin()->Name(), kDefault);
        }
        // Store settings are written only by their page.
        EXPECT_EQ(OptionText("SaveFolder"), "<none>");
        EXPECT_EQ(OptionInt("AutoStartup"), -1);
        EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(" | ").toStdString();
        TearDown();
    }
}

// The typed texts and the check box live in the skin, so a switch has to carry them over to the
// new one. The window is the same for both rows, and the second row therefore tests the way back.
TEST_F(OptionsSheetTest, SwitchingSkinsKeepsTheContextAndTheTypedTexts) {
    CPhoneWnd* w = Create();
    ASSERT_EQ(w->Skin()->Name(), kDefault);
    struct Row {
        int context;
        int area;
        const char* text;
    };
    const char* skins[] = {kGraphite, kDefault};
    // Picks the skin that is not in use: turn 0 goes from Default to Graphite, turn 1 from
    // Graphite back to Default.
    int turn = 0;
    for (const Row& row :
         {Row{SCREEN_LOGIN, AREA_MOBILE, "07700900123"}, Row{SCREEN_MESSAGE, AREA_MSG_ENTRY, "See you at eight"}}) {
        w->SetContext(row.context);
        w->Skin()->SetAreaText(row.area, row.text);
        if (row.context == SCREEN_LOGIN)
            w->Skin()->SetChecked(CHECK_SAVE_DETAILS, true);
        const QString target = skins[turn++ % 2];
        const QSize oldSize = w->size();
        RunSheet([&](COptionsSheet* sheet) {
            auto* look = ShowPage<CCfgLookAndFeel>(sheet);
            // The list must open on the skin in use. In the first row no SkinName is stored yet,
            // in the second it is the Graphite written by the first.
            EXPECT_EQ(look->SkinList()->currentText(), w->Skin()->Name());
            look->SkinList()->setCurrentIndex(look->SkinList()->findText(target));
            sheet->PressButton(1);
        });
        // The skin is fetched from the window again after the switch; a pointer taken before the
        // sheet opened could be stale.
        EXPECT_EQ(w->Skin()->Name(), target);
        EXPECT_EQ(w->CurrentContext(), row.context);
        EXPECT_EQ(w->Skin()->AreaText(row.area), row.text);
        if (row.context == SCREEN_LOGIN) {
            EXPECT_TRUE(w->Skin()->IsChecked(CHECK_SAVE_DETAILS));
        }
        EXPECT_EQ(w->size(), oldSize) << "both skins share one phone outline";
    }
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(" | ").toStdString();
}

TEST_F(OptionsSheetTest, SkinListSelection) {
    struct Row {
        QStringList skins;
        const char* current;
        int selected;
    };
    // The last number is the index expected to be selected. A stored name that is not in the list,
    // also one that differs only in case, falls back to the first entry; an empty list has no
    // selection, which Qt reports as -1.
    const Row rows[] = {
        {{kDefault, kGraphite}, kGraphite, 1},
        {{kDefault, kGraphite}, "norvane - graphite", 0}, // exact text only
        {{kGraphite}, kDefault, 0},
        {{}, kGraphite, -1},
    };
    for (const Row& row : rows) {
        ClearUserSettings();
        // The paths are made up: filling the list must depend on the registered names and not on
        // the files behind them.
        for (const QString& s : row.skins)
            SetSettingString("Skins", s, "/skins/" + s + ".dat");
        SetSettingString(kOptions, "SkinName", row.current);
        CCfgLookAndFeel page(false);
        page.Activate();
        EXPECT_EQ(page.SkinList()->count(), row.skins.size());
        EXPECT_EQ(page.SkinList()->currentIndex(), row.selected) << row.current;
        EXPECT_EQ(page.ChosenSkin(), row.selected < 0 ? QString() : row.skins[row.selected]);
        // Changed behind the page's back so that a write by Apply() can be seen. With an empty
        // list nothing is chosen and "kept" survives; otherwise the selected name replaces it,
        // even when it equals the name stored at the start.
        SetSettingString(kOptions, "SkinName", "kept");
        page.Apply();
        EXPECT_EQ(OptionText("SkinName"), row.selected < 0 ? "kept" : row.skins[row.selected]);
    }
}

TEST_F(OptionsSheetTest, TabsAskThePageToLetGoAndMoveByKeyboard) {
    Create();
    RunSheet([&](COptionsSheet* sheet) {
        const int last = sheet->PageCount() - 1;
        // The arrow keys go to the tab control and stop at the ends. The Ctrl combinations below
        // go to the sheet itself and wrap around.
        QTest::keyClick(sheet->Tab(), Qt::Key_Left);
        EXPECT_EQ(sheet->ActiveIndex(), 0) << "Left does not wrap";
        QTest::keyClick(sheet->Tab(), Qt::Key_Right);
        EXPECT_EQ(sheet->ActiveIndex(), 1);
        QTest::keyClick(sheet, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(sheet->ActiveIndex(), 2);
        // From index 2 the three steps lead to 1, then 0, then around to the last page, so the
        // wrap is the third press.
        QTest::keyClick(sheet, Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(sheet, Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(sheet, Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(sheet->ActiveIndex(), last) << "Ctrl+Page Up wraps";
        QTest::keyClick(sheet, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(sheet->ActiveIndex(), 0) << "Ctrl+Page Down wraps";
        // A page that refuses keeps the tab, whether by mouse or by OK.
        int sendIndex = -1;
        auto* send = FindPage<CCfgMsgSend>(sheet, &sendIndex);
        ClickTab(sheet, sendIndex);
        ASSERT_EQ(sheet->ActiveIndex(), sendIndex);
        // 11 is one above the accepted range of 0 to 10, so the page refuses to be left until the
        // text is corrected.
        send->MaxRecentEdit()->setText("11");
        ClickTab(sheet, 0);
        EXPECT_EQ(sheet->ActiveIndex(), sendIndex);
        sheet->PressButton(1);
        EXPECT_TRUE(sheet->isVisible());
        // One box for the click on the tab and one for OK: each attempt to leave checks the page
        // again.
        EXPECT_EQ(m_boxes.size(), 2);
        send->MaxRecentEdit()->setText("3");
        ClickTab(sheet, 0);
        EXPECT_EQ(sheet->ActiveIndex(), 0);
        sheet->PressButton(2);
    });
    // The 3 passed the check and the page was left, yet Cancel followed. Leaving a page validates
    // it; writing is a separate step that belongs to OK.
    EXPECT_EQ(OptionInt("MaxRecent"), -1);
}

TEST_F(OptionsSheetTest, MessageSendingAcceptsZeroToTen) {
    // An empty message means that the text is accepted. "-1" is a valid integer outside the range
    // and gets the range message, while "ten" and an empty field get the request for an integer.
    const struct {
        const char* text;
        QString message;
    } rows[] = {{"0", {}},
                {"10", {}},
                {"11", FormatString(IDS_CFG_INTEGER_RANGE, "0", "10")},
                {"-1", FormatString(IDS_CFG_INTEGER_RANGE, "0", "10")},
                {"ten", LoadString(IDS_CFG_ENTER_INTEGER)},
                {"", LoadString(IDS_CFG_ENTER_INTEGER)}};
    for (const auto& row : rows) {
        m_boxes.clear();
        CCfgMsgSend page(false);
        page.Activate();
        // With nothing stored the page shows 10. No row calls Apply(), so this holds for each new
        // page without clearing the settings.
        EXPECT_EQ(page.MaxRecentEdit()->text(), "10");
        page.MaxRecentEdit()->setText(row.text);
        EXPECT_EQ(page.OnKillActive(), row.message.isEmpty()) << row.text;
        EXPECT_EQ(m_boxes, row.message.isEmpty() ? QStringList() : QStringList{row.message}) << row.text;
    }
}

TEST_F(OptionsSheetTest, CommunicationsSplitsAndJoinsTheProxyServers) {
    struct Row {
        const char* stored;
        const char* server;
        const char* port;
        const char* newPort;
        const char* written;
    };
    // Columns: stored text, the server and port shown for it, the port typed, the text written
    // back. A server without a port is shown with 8080 and then saved as "gateway:8080"; clearing
    // the port saves the bare name without a colon.
    const Row rows[] = {{"gateway:3128", "gateway", "3128", "3128", "gateway:3128"},
                        {"gateway", "gateway", "8080", "8080", "gateway:8080"},
                        {"gateway:3128", "gateway", "3128", "", "gateway"},
                        {"gateway:3128", "gateway", "3128", "65535", "gateway:65535"}};
    for (const Row& row : rows) {
        ClearUserSettings();
        SetSettingInt(kOptions, "ProxyEnable", 1);
        SetSettingString(kOptions, "ProxyServer", row.stored);
        // Stored without a port while SOCKS is switched off. The page still shows the default port
        // 1080 and writes "socks.example:1080", so Apply() covers the proxy that is not in use
        // too.
        SetSettingString(kOptions, "SocksServer", "socks.example");
        CCfgComms page(false);
        // Checked before Activate(): the getters answer from the settings although the controls
        // have not been filled yet. The sheet needs this when an exchange asks the page before it
        // is shown.
        EXPECT_EQ(page.GetProxyServer(), row.stored) << "fields start from the settings";
        page.Activate();
        auto* server = qobject_cast<QLineEdit*>(page.Control(1090));
        auto* port = qobject_cast<QLineEdit*>(page.Control(1042));
        EXPECT_EQ(server->text(), row.server);
        EXPECT_EQ(port->text(), row.port);
        EXPECT_EQ(qobject_cast<QLineEdit*>(page.Control(1043))->text(), "1080");
        port->setText(row.newPort);
        // Leaving the page copies the controls into its fields, which GetProxyServer() then
        // returns. Apply() comes after it and writes the fields to the settings.
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(page.GetProxyServer(), row.written);
        page.Apply();
        EXPECT_EQ(OptionText("ProxyServer"), row.written);
        EXPECT_EQ(OptionText("SocksServer"), "socks.example:1080");
    }
}

// A keyring that holds the proxy password but does not give it (locked).
class LockedKeyring : public ISecretStore {
public:
    bool IsAvailable() override { return true; }
    bool Store(const QString&, const Attributes&, const QString& secret) override {
        stored = secret;
        ++stores;
        return true;
    }
    CSecretRead Lookup(const Attributes&, int) override {
        // LOCKED tells the caller that the password exists but cannot be read, which has to be
        // treated differently from an empty or missing one.
        return locked ? CSecretRead{CSecretRead::LOCKED, {}} : CSecretRead::Found(stored);
    }
    bool Remove(const Attributes&) override {
        stored.clear();
        // Counted, because a removal followed by a new Store would not show in the stored text.
        ++removes;
        return true;
    }
    void CancelCalls() override {}
    bool locked = true;
    QString stored = QStringLiteral("proxy-secret");
    int stores = 0;
    int removes = 0;
};

TEST_F(OptionsSheetTest, CommunicationsKeepsAProxyPasswordTheKeyringCouldNotGive) {
    LockedKeyring keyring;
    SetSecretStore(&keyring);
    struct Row {
        int authentication;
        const char* typed; // nullptr: the field is left as it opened
        const char* kept;
    };
    // Authentication off leaves the page without asking for the password.
    const Row rows[] = {{0, nullptr, "proxy-secret"}, {1, "typed-anew", "typed-anew"}};
    for (const Row& row : rows) {
        ClearUserSettings();
        // The previous row may have replaced the password, so both the keyring and the settings
        // start afresh for each row.
        keyring.stored = QStringLiteral("proxy-secret");
        SetSettingInt(kOptions, "ProxyEnable", 1);
        SetSettingString(kOptions, "ProxyServer", "gateway:3128");
        SetSettingInt(kOptions, "ProxyAuthentication", row.authentication);
        SetSettingString(kOptions, "ProxyUsername", "me");
        {
            // The inner block destroys the page before the keyring is examined, so a change made
            // while the page goes away would be noticed as well.
            CCfgComms page(false);
            page.Activate();
            auto* password = qobject_cast<QLineEdit*>(page.Control(1102));
            // The lookup reported LOCKED, so the field opens empty. Empty here means "not known"
            // and must not be taken as the wish to delete the password; only a typed text may
            // replace it.
            EXPECT_TRUE(password->text().isEmpty());
            if (row.typed)
                password->setText(row.typed);
            ASSERT_TRUE(page.OnKillActive());
            page.Apply();
        }
        // Changes to the keyring are carried out after Apply() returns. Wait for them, for five
        // seconds at most, before looking at the stored text.
        ASSERT_TRUE(WaitForSecretChanges(5000));
        EXPECT_EQ(keyring.stored, row.kept) << (row.typed ? row.typed : "untouched");
        if (!row.typed) {
            EXPECT_EQ(keyring.removes, 0) << "the stored password was removed";
        }
        keyring.removes = 0;
    }
    // The keyring is a local variable, so the program has to let go of it before it leaves scope.
    SetSecretStore(nullptr);
}

TEST_F(OptionsSheetTest, CommunicationsEnablingRules) {
    // Clicks in order, then which of the controls are enabled.
    struct Row {
        std::vector<int> clicks;
        std::vector<int> enabled;
        std::vector<int> disabled;
    };
    // 1085 is the system proxy, 1088 HTTP, 1093 SOCKS, 1098 and 1099 SOCKS versions 4 and 5, 1100
    // authentication with its name 1101 and password 1102. Version 4 disables the authentication;
    // going back to version 5 enables 1101 and 1102 again without another click on 1100, so its
    // tick must survive.
    const Row rows[] = {
        {{}, {1088, 1093}, {1086, 1090, 1042, 1095, 1043, 1098, 1099, 1100, 1101, 1102}},
        {{1085}, {1086, 1100}, {1088, 1093, 1090, 1095, 1098, 1101, 1102}},
        {{1085, 1100}, {1100, 1101, 1102}, {1088, 1093}},
        {{1088}, {1088, 1090, 1042, 1100}, {1093, 1095, 1098}},
        {{1088, 1088}, {1088, 1093}, {1090, 1100}},
        {{1093}, {1093, 1095, 1043, 1098, 1099, 1100}, {1088, 1090}},
        {{1093, 1100, 1098}, {1095}, {1100, 1101, 1102}},
        {{1093, 1100, 1098, 1099}, {1100, 1101, 1102}, {1088}},
    };
    const CFakeSettingsPath path; // "Internet Options ..." also needs a program to start
    for (const Row& row : rows) {
        ClearUserSettings();
        CCfgComms page(false);
        page.Activate();
        // click() on a disabled button does nothing in Qt, so each click in a row must be possible
        // in the state left by the one before.
        for (int id : row.clicks)
            qobject_cast<QAbstractButton*>(page.Control(id))->click();
        for (int id : row.enabled)
            EXPECT_TRUE(page.Control(id)->isEnabled()) << id << " after " << row.clicks.size() << " clicks";
        for (int id : row.disabled)
            EXPECT_FALSE(page.Control(id)->isEnabled()) << id << " after " << row.clicks.size() << " clicks";
    }
    // The proxies exclude each other.
    CCfgComms page(false);
    page.Activate();
    auto* http = qobject_cast<QAbstractButton*>(page.Control(1088));
    auto* socks = qobject_cast<QAbstractButton*>(page.Control(1093));
    socks->click();
    EXPECT_TRUE(socks->isChecked());
    EXPECT_FALSE(http->isEnabled());
}

TEST_F(OptionsSheetTest, CommunicationsRequiresTheEnabledFieldsInOrder) {
    struct Row {
        std::vector<int> clicks;
        std::vector<std::pair<int, const char*>> texts;
        int message;
        int focused;
    };
    // The first HTTP rows fill one more field each time: server, then name, then password. The
    // page reports the first gap it meets and puts the focus there. Message 0 stands for a page
    // that may be left.
    const Row rows[] = {
        {{1088, 1100}, {}, 133, 1090},
        {{1093, 1100}, {}, 134, 1095},
        {{1088, 1100}, {{1090, "proxy"}}, 135, 1101},
        {{1088, 1100}, {{1090, "proxy"}, {1101, "me"}}, 9101, 1102},
        {{1088, 1100}, {{1090, "proxy"}, {1101, "me"}, {1102, "pw"}}, 0, 0},
        {{1093, 1098}, {{1095, "socks"}}, 0, 0}, // Version 4: no credentials asked
        {{}, {}, 0, 0},
    };
    for (const Row& row : rows) {
        ClearUserSettings();
        m_boxes.clear();
        CCfgComms page(false);
        page.show();
        page.Activate();
        // The clicks come before the texts, because the server and credential fields are disabled
        // until their boxes are ticked.
        for (int id : row.clicks)
            qobject_cast<QAbstractButton*>(page.Control(id))->click();
        for (const auto& [id, text] : row.texts)
            qobject_cast<QLineEdit*>(page.Control(id))->setText(text);
        EXPECT_EQ(page.OnKillActive(), row.message == 0) << row.message;
        if (row.message) {
            // Exactly one box: the check stops at the first missing field. It is an ASSERT because
            // the next line indexes the list.
            ASSERT_EQ(m_boxes.size(), 1);
            EXPECT_EQ(m_boxes[0], LoadString(row.message));
            EXPECT_EQ(page.focusWidget(), page.Control(row.focused)) << row.message;
        } else {
            EXPECT_TRUE(m_boxes.isEmpty());
        }
    }
}

TEST_F(OptionsSheetTest, CommunicationsRefusesPortsOutsideOneTo65535) {
    struct Row {
        int proxy; // check box of the proxy
        int port; // its port edit
        const char* text;
        bool accepted;
    };
    // The limits are tested from both sides: 0 and 65536 are refused, 1 and 65535 accepted. An
    // empty port is accepted as well, since the port is optional.
    const Row rows[] = {
        {1088, 1042, "99999", false}, {1088, 1042, "0", false},     {1088, 1042, "80a", false},
        {1088, 1042, "-1", false},    {1093, 1043, "65536", false}, {1093, 1043, "socks", false},
        {1088, 1042, "1", true},      {1093, 1043, "65535", true},  {1088, 1042, "", true},
    };
    for (const Row& row : rows) {
        ClearUserSettings();
        // Known values for both proxies, so that a refused page can be shown to have copied
        // nothing, neither from the proxy being edited nor from the other one.
        SetSettingString(kOptions, "ProxyServer", "kept:3128");
        SetSettingString(kOptions, "SocksServer", "kept:1080");
        m_boxes.clear();
        CCfgComms page(false);
        page.show();
        page.Activate();
        qobject_cast<QAbstractButton*>(page.Control(row.proxy))->click();
        // The server is filled in so that the port is the one remaining reason for a refusal.
        qobject_cast<QLineEdit*>(page.Control(row.proxy == 1088 ? 1090 : 1095))->setText("proxy.lan");
        qobject_cast<QLineEdit*>(page.Control(row.port))->setText(row.text);
        EXPECT_EQ(page.OnKillActive(), row.accepted) << row.text;
        if (row.accepted) {
            EXPECT_TRUE(m_boxes.isEmpty()) << row.text;
            continue;
        }
        EXPECT_EQ(m_boxes, QStringList{LoadString(IDS_CFG_PORT_RANGE)}) << row.text;
        EXPECT_EQ(page.focusWidget(), page.Control(row.port)) << row.text;
        EXPECT_EQ(page.GetProxyServer(), "kept:3128") << "a refused page keeps its fields";
        EXPECT_EQ(page.GetSocksServer(), "kept:1080");
    }
    // A port of a proxy that is switched off is not looked at.
    ClearUserSettings();
    // 99999 would be refused for an enabled proxy, but ProxyEnable is not set here. Otherwise a
    // bad stored value would hold the user on a page where the field cannot be edited.
    SetSettingString(kOptions, "ProxyServer", "gateway:99999");
    CCfgComms page(false);
    page.Activate();
    EXPECT_TRUE(page.OnKillActive());
}

// "Internet Options ..." starts the desktop's proxy settings found on PATH and
// is greyed out, with a tooltip, where there is none.
TEST_F(OptionsSheetTest, InternetOptionsOpensTheDesktopsProxySettings) {
    struct Row {
        const char* program;
        const char* argument;
    };
    // Each desktop's program takes its own argument for the proxy page. The null row leaves the
    // folder on PATH empty.
    for (const Row& row : {Row{"gnome-control-center", "network"}, Row{"systemsettings", "kcm_proxy"},
                           Row{"kcmshell5", "proxy"}, Row{nullptr, nullptr}}) {
        // Created before the page, so that PATH already points at the prepared folder when the
        // page looks for a program, and restored after the page is gone.
        CFakeSettingsPath path(row.program);
        CCfgComms page(false);
        page.Activate();
        auto* useSystem = qobject_cast<QAbstractButton*>(page.Control(1085));
        auto* options = qobject_cast<QPushButton*>(page.Control(1086));
        EXPECT_EQ(useSystem->text(), "Use System Proxy Settings");
        // The button stays grey until the system settings are chosen, so this click comes first.
        // In the null row it must stay grey even then.
        useSystem->click();
        if (!row.program) {
            EXPECT_FALSE(options->isEnabled());
            EXPECT_EQ(options->toolTip(), LoadString(IDS_CFG_NO_PROXY_SETTINGS_TOOL));
            continue;
        }
        EXPECT_TRUE(options->isEnabled()) << row.program;
        EXPECT_TRUE(options->toolTip().isEmpty());
        options->click();
        QFile started(path.Record());
        // The program runs as a separate process and leaves its record some time after the click.
        // Look for the file every 50 ms, up to 100 times, about five seconds in all.
        for (int i = 0; i < 100 && !started.exists(); ++i)
            QTest::qWait(50);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << row.program << " was not started";
        // The record holds the full path, which shows that the program from the prepared folder
        // was started and with which argument.
        EXPECT_EQ(started.readAll().trimmed(),
                  QStringLiteral("%1/%2 %3").arg(path.Folder(), row.program, row.argument).toUtf8());
    }
}

TEST_F(OptionsSheetTest, HoverTimeKeepsAStoredValueTheUserDidNotTouch) {
    struct Row {
        int stored; // -1: none
        int typed; // -1: untouched
        int written;
    };
    // A QSpinBox forces values into its range, so writing back what it shows could change a stored
    // value the user never touched. Untouched values must survive as they are, and with nothing
    // stored nothing is written; a typed value replaces either.
    const Row rows[] = {{50, -1, 50},       {9000, -1, 9000}, {800, -1, 800}, {-1, -1, -1},
                        {9000, 1500, 1500}, {50, 300, 300},   {-1, 700, 700}};
    for (const Row& row : rows) {
        ClearUserSettings();
        if (row.stored >= 0)
            SetSettingInt(kOptions, "HoverInterval", row.stored);
        CCfgLookAndFeel page(false);
        page.Activate();
        if (row.typed >= 0)
            page.HoverInterval()->setValue(row.typed);
        page.Apply();
        EXPECT_EQ(OptionInt("HoverInterval"), row.written) << row.stored << " " << row.typed;
    }
}

TEST_F(OptionsSheetTest, CommunicationsApplyWritesItsFieldsAndThePassword) {
    CCfgComms page(false);
    page.Activate();
    qobject_cast<QAbstractButton*>(page.Control(1093))->click();
    qobject_cast<QLineEdit*>(page.Control(1095))->setText("socks.lan");
    qobject_cast<QLineEdit*>(page.Control(1043))->setText("1081");
    qobject_cast<QAbstractButton*>(page.Control(1100))->click();
    qobject_cast<QLineEdit*>(page.Control(1101))->setText("ann");
    qobject_cast<QLineEdit*>(page.Control(1102))->setText("s3cret");
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.SocksEnable(), 1);
    // No version was clicked: 5 is what the page starts with when nothing is stored, and the
    // version that allows the authentication ticked above.
    EXPECT_EQ(page.SocksVersion(), 5);
    EXPECT_EQ(page.GetSocksServer(), "socks.lan:1081");
    EXPECT_EQ(page.GetProxyPassword(), "s3cret");
    EXPECT_EQ(page.UseHTTPS(), 1);
    EXPECT_EQ(page.GetServer(), QString::fromLatin1(kDefaultOrvelServer));
    page.Apply();
    EXPECT_EQ(OptionInt("SocksEnable"), 1);
    // The proxy that is not used is written as 0, not left out, so an earlier setting for it
    // cannot stay in force beside SOCKS.
    EXPECT_EQ(OptionInt("ProxyEnable"), 0);
    EXPECT_EQ(OptionInt("SocksVersion"), 5);
    EXPECT_EQ(OptionInt("ProxyAuthentication"), 1);
    EXPECT_EQ(OptionText("ProxyUsername"), "ann");
    // Read back through the program's own function, which shows that the password was stored
    // somewhere it can be fetched from. The check of the settings file below then shows that the
    // plain text is not there.
    EXPECT_EQ(GetProxyPassword(), "s3cret");
    // The password is not kept in the clear.
    QFile conf(SettingsFilePath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(conf.readAll().contains("s3cret"));
}

TEST_F(OptionsSheetTest, MessageStoreFolderRules) {
    const QString root = TestRoot() + "/store-folders";
    // Leftovers of an earlier run would make the folder "new/deeper" exist already, and the test
    // has to see the page create it.
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    // A plain file at a place where a folder is wanted: neither the file itself nor a path below
    // it can be made a folder, whatever rights the user running the test has.
    QFile blocker(root + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Row {
        bool save;
        QString folder;
        QList<int> messages;
    };
    // The numbers are the strings of the expected boxes, in order. An empty folder is refused only
    // while messages are saved, but a folder that cannot be made is refused even with saving off,
    // and then two boxes follow each other.
    const Row rows[] = {
        {true, "", {112}},
        {false, "", {}},
        {true, root + "/new/deeper", {}},
        {false, root + "/file/below", {170, 113}},
        {true, root + "/file", {170, 113}},
    };
    for (const Row& row : rows) {
        m_boxes.clear();
        CCfgMsgStore page(false);
        page.Activate();
        // The settings are not cleared between rows, so the expected folder is asked for anew;
        // after an accepted row it is the one just stored.
        EXPECT_EQ(page.FolderEdit()->text(), GetMessageFolder(false));
        // The tick starts from what an earlier row saved, so it is compared and not assumed.
        // click() goes the way of the user and also emits clicked(), which setChecked() does not.
        if (page.SaveMessages()->isChecked() != row.save)
            page.SaveMessages()->click();
        EXPECT_EQ(page.FolderEdit()->isEnabled(), row.save);
        EXPECT_EQ(page.BrowseButton()->isEnabled(), row.save);
        page.FolderEdit()->setText(row.folder);
        EXPECT_EQ(page.OnKillActive(), row.messages.isEmpty()) << row.folder.toStdString();
        ASSERT_EQ(m_boxes.size(), row.messages.size()) << m_boxes.join(" | ").toStdString();
        for (int i = 0; i < row.messages.size(); ++i) {
            // Takes the text in front of the first placeholder, since what is filled in differs
            // from row to row.
            const QString pattern = LoadString(row.messages[i]).section('%', 0, 0);
            EXPECT_TRUE(m_boxes[i].startsWith(pattern)) << m_boxes[i].toStdString();
        }
        if (row.messages.isEmpty()) {
            if (!row.folder.isEmpty()) {
                EXPECT_TRUE(QFileInfo(row.folder).isDir());
                // Masks out the read rights of the group and of others and expects none of them to
                // be left on the new folder.
                EXPECT_EQ(QFileInfo(row.folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                          QFileDevice::Permissions())
                    << "the message folder is private";
            }
            page.Apply();
            // The row with the empty folder runs before any folder was stored, and Apply() must
            // not create an empty SaveFolder entry for it.
            EXPECT_EQ(OptionText("SaveFolder"), row.folder.isEmpty() ? "<none>" : row.folder);
            EXPECT_EQ(OptionInt("SaveMsgs"), row.save ? 1 : 0);
        }
    }
}

TEST_F(OptionsSheetTest, StartupFollowsTheLogin) {
    CPhoneWnd* w = Create();
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    SetSettingInt(kOptions, "AutoStartup", 0);
    {
        // Not logged in: the details cannot be kept from here.
        CCfgStartup page(&w->Session(), false);
        page.Activate();
        EXPECT_FALSE(page.AutoStartup()->isChecked());
        // Stored as 1 above but shown unticked: without a login there are no details to keep, so
        // the stored value is not offered.
        EXPECT_FALSE(page.SaveDetails()->isChecked());
        EXPECT_FALSE(page.SaveDetails()->isEnabled());
        EXPECT_FALSE(page.AutoLogin()->isChecked());
        EXPECT_FALSE(page.AutoLogin()->isEnabled());
        page.AutoStartup()->click();
        page.Apply();
        EXPECT_EQ(OptionInt("SaveDetails"), 0);
        EXPECT_EQ(OptionInt("AutoLogin"), 1) << "kept while Save details is off";
        // Apply() does more than store the option: ticking the box also has to create the
        // desktop's autostart entry.
        EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
    }
    w->Session().SetLoginFlags(true, true);
    w->Session().Credentials().mobile = "07700900123";
    w->Session().Credentials().password = "pw1";
    // Set again because the page above wrote 0. AutoLogin still holds the 1 that page left alone,
    // so this page should open with both ticked.
    SetSettingInt(kOptions, "SaveDetails", 1);
    {
        CCfgStartup page(&w->Session(), false);
        page.Activate();
        EXPECT_TRUE(page.SaveDetails()->isChecked());
        EXPECT_TRUE(page.AutoLogin()->isChecked());
        // Unticking clears and greys the dependent box. Ticking again enables it but does not
        // bring its tick back, which is why AutoLogin needs a click of its own before Apply().
        page.SaveDetails()->click();
        EXPECT_FALSE(page.AutoLogin()->isChecked());
        EXPECT_FALSE(page.AutoLogin()->isEnabled());
        page.SaveDetails()->click();
        page.AutoLogin()->click();
        page.Apply();
        QString mobile, password;
        LoadCredentials(&mobile, &password);
        EXPECT_EQ(mobile, "07700900123");
        EXPECT_EQ(password, "pw1");
        EXPECT_EQ(OptionInt("AutoLogin"), 1);
        EXPECT_EQ(OptionInt("SaveDetails"), 1);
    }
    {
        // Unticked by the user: the saved password goes, the number stays.
        CCfgStartup page(&w->Session(), false);
        page.Activate();
        // The block before stored the details, so the box opens ticked and a single click removes
        // the tick.
        page.SaveDetails()->click();
        page.Apply();
        QString mobile, password;
        LoadCredentials(&mobile, &password);
        EXPECT_EQ(mobile, "07700900123");
        EXPECT_EQ(password, "");
        EXPECT_EQ(OptionInt("SaveDetails"), 0);
    }
    w->Session().SetLoginFlags(false, false);
}

TEST_F(OptionsSheetTest, PasswordPageRefusals) {
    CPhoneWnd* w = Create();
    w->Session().Credentials().password = "old";
    struct Row {
        const char* current;
        const char* fresh;
        const char* verify;
        int message;
    };
    // The cases are an empty current password, a wrong one, and a verification that differs from
    // the new one. With nothing typed, or a new password equal to the one in use, there is nothing
    // to change: the page may be left although "x" is wrong.
    const Row rows[] = {{"", "new", "", 110},
                        {"wrong", "new", "new", 163},
                        {"old", "new", "newer", 162},
                        {"", "", "", 0},
                        {"x", "old", "", 0}}; // the login's password: no change wanted
    for (const Row& row : rows) {
        m_boxes.clear();
        COptionsSheet sheet(w, false);
        auto* page = new CCfgPasswd(&w->Session(), false);
        sheet.AddPage(page);
        page->Activate();
        page->CurrentEdit()->setText(row.current);
        page->NewEdit()->setText(row.fresh);
        page->VerifyEdit()->setText(row.verify);
        EXPECT_EQ(page->OnKillActive(), row.message == 0) << row.current << "/" << row.fresh;
        EXPECT_EQ(m_boxes, row.message ? QStringList{LoadString(row.message)} : QStringList());
        // Neither a refusal nor a page without a change may start an exchange: no new password is
        // left waiting in the session and the page is not disabled.
        EXPECT_TRUE(w->Session().Credentials().newPassword.isEmpty());
        EXPECT_TRUE(page->IsPageEnabled());
    }
}

// The change itself runs on the simulated service: the sheet waits, disabled,
// and then closes by itself (OK) or moves to the clicked tab.
TEST_F(OptionsSheetTest, PasswordChangeThroughTheSheet) {
    SetSettingInt(kOptions, "FakeComms", 1);
    CPhoneWnd* w = Create();
    for (bool byOk : {true, false}) {
        // Set up for each round, since a successful first round leaves "fresh" as the password and
        // the second types "old" again.
        w->Session().SetLoginFlags(true, true);
        w->Session().Credentials().mobile = "07700900123";
        w->Session().Credentials().password = "old";
        w->Session().Credentials().newPassword.clear();
        int lookIndex = -1;
        bool waited = false;
        RunSheet([&](COptionsSheet* sheet) {
            auto* page = ShowPage<CCfgPasswd>(sheet);
            // Looks up the index without activating the page; the click on the tab below is what
            // should lead there.
            FindPage<CCfgLookAndFeel>(sheet, &lookIndex);
            page->CurrentEdit()->setText("old");
            page->NewEdit()->setText("fresh");
            page->VerifyEdit()->setText("fresh");
            if (byOk)
                sheet->PressButton(1);
            else
                ClickTab(sheet, lookIndex);
            // OK and the tab click return at once while the service is still working. The sheet
            // has to stay, with page and buttons disabled, and the wanted password is held in
            // newPassword until the answer comes.
            ASSERT_TRUE(sheet->isVisible());
            EXPECT_FALSE(page->IsPageEnabled());
            EXPECT_FALSE(sheet->Button(1)->isEnabled());
            EXPECT_FALSE(sheet->Button(2)->isEnabled());
            EXPECT_EQ(w->Session().Credentials().newPassword, "fresh");
            // While it waits the page cannot be left.
            const int waiting = sheet->ActiveIndex();
            QTest::keyClick(sheet, Qt::Key_Tab, Qt::ControlModifier);
            ClickTab(sheet, 0);
            EXPECT_EQ(sheet->ActiveIndex(), waiting);
            // The exchange ends on another thread: wait for it by time, not by loop count.
            waited = !page->IsPageEnabled();
            // qWaitFor handles events while it polls, so the answer from the other thread can be
            // delivered. The page being enabled again is the sign that it has arrived.
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->IsPageEnabled(); }, 10000));
            if (!byOk) {
                EXPECT_TRUE(sheet->isVisible());
                EXPECT_EQ(sheet->ActiveIndex(), lookIndex);
                EXPECT_TRUE(sheet->Button(1)->isEnabled());
            }
        });
        EXPECT_TRUE(waited);
        // The new password becomes the current one only through the answer, so this shows that the
        // exchange was completed. An origin of 0 means that no page is waiting for one any more.
        EXPECT_EQ(w->Session().Credentials().password, "fresh") << byOk;
        EXPECT_EQ(w->Session().PasswordChangeOrigin(), 0);
    }
    w->Session().SetLoginFlags(false, false);
}

// A change that could not even be started gives the page back at once.
TEST_F(OptionsSheetTest, PasswordChangeThatNeverStartedEnablesThePageAgain) {
    SetSettingInt(kOptions, "FakeComms", 1);
    CPhoneWnd* w = Create();
    w->Session().SetLoginFlags(true, true);
    w->Session().Credentials().password = "old";
    RunSheet([&](COptionsSheet* sheet) {
        auto* page = ShowPage<CCfgPasswd>(sheet);
        page->CurrentEdit()->setText("old");
        page->NewEdit()->setText("fresh");
        page->VerifyEdit()->setText("fresh");
        // Done after the page is filled and just before OK, so that the request itself is what
        // fails. The state is global and holds until the registry is reset below.
        ASSERT_TRUE(CAsyncAction::BeginShutdown()); // no request can start now
        sheet->PressButton(1);
        // The page is disabled first, and the failure reaches it through the event queue. Until
        // processEvents() runs, it looks like a change under way.
        EXPECT_FALSE(page->IsPageEnabled());
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->IsPageEnabled());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->Button(2)->isEnabled());
        sheet->PressButton(2);
        EXPECT_FALSE(sheet->isVisible());
    });
    // Undoes the shutdown for the whole process; without it no later test could start a request.
    CAsyncAction::ResetRegistryForTests();
    EXPECT_EQ(w->Session().Credentials().password, "old");
    w->Session().SetLoginFlags(false, false);
}

// ---------------------------------------------------------------- configuration form

// Records the commands posted to the window and keeps the ones listed from it.
class CCommandTrap : public QObject {
public:
    // As an event filter it sees the events before the target does. Qt drops the filter when this
    // object is destroyed, so it may go away before the window.
    CCommandTrap(QObject* target, QList<int> swallow) : m_swallow(std::move(swallow)) {
        target->installEventFilter(this);
    }
    QList<int> ids;

protected:
    // Returning true keeps the event from the window. Commands outside the list are noted and
    // still delivered, and other events pass without a trace. The type check has to come before
    // the cast.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != CommandEventType())
            return false;
        const int id = static_cast<CCommandEvent*>(e)->id();
        ids << id;
        return m_swallow.contains(id);
    }

private:
    QList<int> m_swallow;
};

TEST_F(OptionsSheetTest, ConfigurationWizardWalksThePagesAndFinishWritesWhatWasShown) {
    CPhoneWnd* w = Create();
    CPhoneSkin* skin = w->Skin();
    QStringList titles;
    RunSheet(
        [&](COptionsSheet* sheet) {
            for (int i = 0; i < sheet->PageCount(); ++i)
                titles << sheet->Page(i)->Title();
            // Gives the state of Back, Next and Finish as three digits, 1 for enabled: "011" on
            // the first page, where there is no way back, "101" on the last, where there is no
            // next.
            auto buttons = [sheet] {
                QString b;
                for (int id : {COptionsSheet::ID_WIZBACK, COptionsSheet::ID_WIZNEXT, COptionsSheet::ID_WIZFINISH})
                    b += sheet->findChild<QPushButton*>(QStringLiteral("control%1").arg(id))->isEnabled() ? '1' : '0';
                return b;
            };
            EXPECT_FALSE(sheet->Tab()->isVisible());
            EXPECT_FALSE(sheet->windowIcon().isNull()) << "the wizard has the program's icon";
            EXPECT_EQ(buttons(), "011");
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            EXPECT_EQ(sheet->ActivePage()->Title(), "Registration");
            EXPECT_EQ(buttons(), "111");
            sheet->PressButton(COptionsSheet::ID_WIZNEXT); // an empty number: no question
            EXPECT_TRUE(m_boxes.isEmpty());
            EXPECT_EQ(sheet->ActivePage()->Title(), "Look and Feel");
            // Index 1 is Graphite. The page is then left by Back and passed again, so the choice
            // must survive until Finish.
            qobject_cast<CCfgLookAndFeel*>(sheet->ActivePage())->SkinList()->setCurrentIndex(1);
            sheet->PressButton(COptionsSheet::ID_WIZBACK);
            EXPECT_EQ(sheet->ActivePage()->Title(), "Registration");
            // One press more than needed: four lead from Registration to Startup, and the fifth
            // has to do nothing on the last page.
            for (int i = 0; i < 5; ++i)
                sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            EXPECT_EQ(sheet->ActivePage()->Title(), "Startup");
            EXPECT_EQ(buttons(), "101");
            sheet->PressButton(COptionsSheet::ID_WIZFINISH);
            EXPECT_FALSE(sheet->isVisible());
        },
        true);
    EXPECT_EQ(m_result, QDialog::Accepted);
    EXPECT_EQ(titles, QStringList({"Communications", "Registration", "Look and Feel", "Message Sending",
                                   "Message Store", "Startup"}));
    EXPECT_EQ(OptionText("SkinName"), kGraphite);
    // The same object as before: the choice is stored in SkinName, but the running window keeps
    // its skin, unlike with the normal sheet.
    EXPECT_EQ(w->Skin(), skin) << "the configuration form does not switch skins";
    // None of these was edited. Walking through a page is enough for Finish to write the values it
    // showed.
    EXPECT_EQ(OptionInt("MaxRecent"), 10);
    EXPECT_EQ(OptionInt("SaveMsgs"), 1);
    EXPECT_EQ(OptionInt("AutoStartup"), 1);
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(" | ").toStdString();
}

TEST_F(OptionsSheetTest, ConfigurationCancelAsksFirst) {
    Create();
    RunSheet(
        [&](COptionsSheet* sheet) {
            m_answerYes = false;
            // Two steps forward bring up Look and Feel, so there are visited pages whose values a
            // wrong Cancel could write.
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            // Escape must ask the same question as the Cancel button pressed further down; "no"
            // keeps the wizard open.
            QTest::keyClick(sheet, Qt::Key_Escape);
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(m_boxes, QStringList{LoadString(IDS_CFG_CANCEL_CONFIGURATION)});
            m_answerYes = true;
            sheet->PressButton(2);
            EXPECT_FALSE(sheet->isVisible());
        },
        true);
    EXPECT_EQ(m_result, QDialog::Rejected);
    EXPECT_EQ(OptionInt("ShowToolTips"), -1);
    EXPECT_EQ(OptionInt("UseWindowsSettings"), -1);
}

TEST_F(OptionsSheetTest, RegistrationPageWaitsForTheRegistration) {
    CPhoneWnd* w = Create();
    // Keeps the registration command from the window, so no exchange starts and the script can
    // play both answers itself through RequestDone().
    CCommandTrap trap(w, {ID_CFG_REGISTER});
    RunSheet(
        [&](COptionsSheet* sheet) {
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            auto* rego = qobject_cast<CCfgRego*>(sheet->ActivePage());
            ASSERT_NE(rego, nullptr);
            rego->MobileEdit()->setText("07700900123");
            // "No": the wizard moves on without registering.
            m_answerYes = false;
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            EXPECT_EQ(sheet->ActivePage()->Title(), "Look and Feel");
            EXPECT_EQ(m_boxes, QStringList{FormatString(IDS_REGISTER_PHONE_QUESTION, "07700900123")});
            // A posted command would arrive only now, so the check below means something only
            // after the events were handled.
            QCoreApplication::processEvents();
            EXPECT_FALSE(trap.ids.contains(ID_CFG_REGISTER));
            // Back on the page the number is emptied; "yes" starts the registration.
            sheet->PressButton(COptionsSheet::ID_WIZBACK);
            EXPECT_TRUE(rego->MobileEdit()->text().isEmpty());
            rego->MobileEdit()->setText("07700900124");
            m_answerYes = true;
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            EXPECT_EQ(sheet->ActivePage(), rego);
            EXPECT_FALSE(rego->IsPageEnabled());
            EXPECT_FALSE(sheet->Button(2)->isEnabled());
            // Tries the ways out one after another: Back, Next, Cancel, Ctrl+Tab and Escape. The
            // casts give the list a single type, as the loop needs.
            for (int id : {int(COptionsSheet::ID_WIZBACK), int(COptionsSheet::ID_WIZNEXT), 2})
                sheet->PressButton(id);
            QTest::keyClick(sheet, Qt::Key_Tab, Qt::ControlModifier);
            QTest::keyClick(sheet, Qt::Key_Escape);
            EXPECT_EQ(sheet->ActivePage(), rego) << "the page is kept while it waits";
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_FALSE(sheet->findChild<QPushButton*>("control12324")->isEnabled());
            EXPECT_FALSE(sheet->findChild<QPushButton*>("control12325")->isEnabled());
            EXPECT_EQ(w->Session().Credentials().mobile, "07700900124");
            QCoreApplication::processEvents();
            // The command was posted and reaches the trap only once events are handled. The count
            // of one also shows that the presses made while waiting did not start a second
            // registration.
            EXPECT_EQ(trap.ids.count(ID_CFG_REGISTER), 1);
            // A refusal leaves the page active and usable.
            rego->RequestDone(false);
            EXPECT_TRUE(rego->IsPageEnabled());
            EXPECT_EQ(sheet->ActivePage(), rego);
            EXPECT_TRUE(sheet->Button(2)->isEnabled());
            // A success finishes what the user pressed, without a new question.
            sheet->PressButton(COptionsSheet::ID_WIZFINISH);
            // Counted after Finish was pressed, so a question asked by that press is included. The
            // success must add none: it carries on with Finish and closes the wizard.
            const int questions = m_boxes.size();
            rego->RequestDone(true);
            EXPECT_EQ(m_boxes.size(), questions);
            EXPECT_FALSE(sheet->isVisible());
        },
        true);
    EXPECT_EQ(m_result, QDialog::Accepted);
}

// The window's own answer reaches the page: a registration that cannot start
// gives the page back at once.
TEST_F(OptionsSheetTest, RegistrationThatNeverStartedGivesThePageBack) {
    // No trap here: the window handles the command itself, so its real answer to a failed start is
    // what gives the page back.
    CPhoneWnd* w = Create();
    RunSheet(
        [&](COptionsSheet* sheet) {
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            auto* rego = qobject_cast<CCfgRego*>(sheet->ActivePage());
            ASSERT_NE(rego, nullptr);
            rego->MobileEdit()->setText("07700900123");
            // Called after the number was typed and before Next, so the question is still answered
            // and the start of the request is the step that fails.
            ASSERT_TRUE(CAsyncAction::BeginShutdown());
            sheet->PressButton(COptionsSheet::ID_WIZNEXT);
            EXPECT_FALSE(rego->IsPageEnabled());
            QCoreApplication::processEvents();
            EXPECT_TRUE(rego->IsPageEnabled());
            EXPECT_EQ(sheet->ActivePage(), rego);
            // No page is noted as waiting any more, so a late answer could not be taken for this
            // page's.
            EXPECT_EQ(w->Session().RegistrationOrigin(), 0);
        },
        true);
    CAsyncAction::ResetRegistryForTests();
}

// The phone in its second skin differs from the default, and the sheet renders.
// With QUILLO_SCREENSHOT_DIR set, the pictures are written there
// (docs/screenshots/options-*.png, taken under Xvfb).
TEST_F(OptionsSheetTest, ScreenshotsOfTheSheetAndTheSecondSkin) {
    const QString out = qEnvironmentVariable("QUILLO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        QDir().mkpath(out);
    CPhoneWnd* w = Create();
    w->SetContext(SCREEN_LOGIN);
    w->Skin()->SetAreaText(AREA_MOBILE, "07700900123");
    // Draws the window through its mask onto a transparent image, so that pixels outside the
    // phone's outline count neither in the comparison nor in the saved picture. The image is
    // filled first because a new QImage has undefined contents.
    auto phoneShot = [w] {
        const QImage content = w->grab().toImage();
        QImage shot(content.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        QPainter p(&shot);
        p.setClipRegion(w->mask());
        p.drawImage(0, 0, content);
        return shot;
    };
    const QImage before = phoneShot();
    RunSheet([&](COptionsSheet* sheet) {
        sheet->resize(sheet->sizeHint());
        // Lets the layout follow the new size before the picture is taken.
        QCoreApplication::processEvents();
        const QImage comms = sheet->grab().toImage();
        auto* look = ShowPage<CCfgLookAndFeel>(sheet);
        look->SkinList()->setCurrentIndex(look->SkinList()->findText(kGraphite));
        QCoreApplication::processEvents();
        const QImage lookShot = sheet->grab().toImage();
        EXPECT_FALSE(comms.isNull());
        EXPECT_NE(comms, lookShot);
        if (!out.isEmpty()) {
            comms.save(out + "/options-comms.png");
            lookShot.save(out + "/options-look.png");
        }
        sheet->PressButton(1);
    });
    // Comparing the pictures makes sense only if the switch took place, so the test stops here if
    // it did not.
    ASSERT_EQ(w->Skin()->Name(), kGraphite);
    const QImage after = phoneShot();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    if (!out.isEmpty())
        after.save(out + "/options-graphite-login.png");
}

} // namespace
