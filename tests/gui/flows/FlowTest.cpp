// The phone window's flows against the simulated service, driven through
// commands and text areas: login, completion of every exchange, sending with
// its checks, the Recipient screen, registration and passwords, logout.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "FlowFixture.h"
#include "CommandRecorder.h"
#include "resources/StringIds.h"
#include "TestEnv.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "window/MainWindow.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "skin/RecipientsEntry.h"
#include "peers/ServiceDouble.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"

namespace {

const QString kMobile = QStringLiteral("0412345678");

// The window is not created in SetUp, so each test can first store the settings and credentials
// that the window reads when it starts.
class LoginFlowTest : public FlowTest {};

TEST_F(LoginFlowTest, LoginButtonPaths) {
    struct Row {
        const char* mobile;
        const char* password;
        int context;
        const char* box; // the one message box shown (a part of its text)
        const char* sound; // the sound played, "" for none
        bool loggedIn;
    };
    // The first three rows reach the simulated service: one success and two refusals. The last two
    // stop at the number check, where "04+12", with a plus sign inside, gets the same box as an
    // empty field.
    const Row rows[] = {
        {"0412345678", "secret", SCREEN_MAIN, "Fake welcome...", "Login.wav", true},
        {"0419000000", "secret", SCREEN_LOGIN, "The nominated mobile number is not valid", "AuthFailure.wav", false},
        {"0412345678", "badpass", SCREEN_LOGIN, "Invalid password", "AuthFailure.wav", false},
        {"", "secret", SCREEN_LOGIN, "Please enter a mobile number.", "", false},
        {"04+12", "secret", SCREEN_LOGIN, "Please enter a mobile number.", "", false},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.mobile) + "/" + row.password;
        Create();
        // Recorded boxes and sounds outlive the window, so without this the second row would count
        // the first row's welcome box too.
        ClearBoxes();
        LoginAs(QString::fromUtf8(row.mobile), QString::fromUtf8(row.password));
        EXPECT_EQ(W()->CurrentContext(), row.context) << what;
        EXPECT_EQ(W()->IsLoggedIn(), row.loggedIn) << what;
        ASSERT_EQ(m_boxes.size(), 1u) << what << ": " << BoxTexts().join("|").toStdString();
        EXPECT_TRUE(m_boxes[0].text.contains(QString::fromUtf8(row.box)))
            << what << ": " << m_boxes[0].text.toStdString();
        EXPECT_EQ(m_boxes[0].style, row.loggedIn ? int(MB_ICONINFORMATION) : int(MB_ICONWARNING)) << what;
        // The sound also marks the rows that got as far as the service; the `else if` below relies
        // on that to leave out the two numbers stopped locally.
        if (*row.sound)
            EXPECT_EQ(m_sounds.played, QStringList{row.sound}) << what;
        else
            EXPECT_TRUE(m_sounds.played.isEmpty()) << what;
        if (row.loggedIn) {
            EXPECT_EQ(W()->Session().Credentials().scid, "lpnkAkpo");
            EXPECT_EQ(W()->Session().Credentials().params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS], "10");
            // The download is a further exchange that the login sets off. It has ended by now
            // because LoginAs drains the event loop.
            EXPECT_TRUE(CAddressBook::Instance().IsLoaded()); // downloaded after login
            EXPECT_EQ(CAddressBook::Instance().Count(), 11);
            EXPECT_EQ(Skin()->Indicator()->State(), 1); // the service answered
        } else if (*row.sound) {
            EXPECT_EQ(Skin()->Indicator()->State(), 1) << what; // refused, but the service answered
            EXPECT_EQ(AreaText(AREA_PASSWORD), "") << what; // emptied for the next try
            EXPECT_EQ(AreaText(AREA_MOBILE), QString::fromUtf8(row.mobile)) << what;
            // The first row left 11 contacts loaded, so for the refused rows this also shows that
            // the address book does not carry over from one window to the next.
            EXPECT_FALSE(CAddressBook::Instance().IsLoaded());
        }
        m_window.reset();
    }
}

TEST_F(LoginFlowTest, TheLoginControlsAreDisabledWhileTheAttemptRuns) {
    Create();
    // A refused number keeps the window on the Login screen, so the same controls can be seen
    // enabled again at the end.
    SetArea(AREA_MOBILE, "0419000000");
    SetArea(AREA_PASSWORD, "secret");
    // OnCommand is called directly because the fixture's Command would drain the event loop and
    // the attempt would be over before the checks.
    W()->OnCommand(ID_USER_LOGIN);
    // Only posted command events are delivered. The exchange has then started, but its result has
    // not been handled yet.
    QCoreApplication::sendPostedEvents(nullptr, CommandEventType()); // command 108 starts the exchange
    EXPECT_FALSE(Skin()->Button(BUTTON_LOGIN)->Window()->isEnabled());
    EXPECT_FALSE(Skin()->Area(AREA_MOBILE)->Window()->isEnabled());
    Drain();
    EXPECT_TRUE(Skin()->Button(BUTTON_LOGIN)->Window()->isEnabled());
    EXPECT_TRUE(Skin()->Area(AREA_MOBILE)->Window()->isEnabled());
}

TEST_F(LoginFlowTest, SavedDetailsFollowTheCheckBoxesAndAreForgottenOnRejection) {
    Create();
    Skin()->SetChecked(CHECK_SAVE_DETAILS, true);
    // Automatic login depends on saved details, so its check box is enabled before it is ticked.
    Skin()->EnableCheck(CHECK_AUTO_LOGIN, true);
    Skin()->SetChecked(CHECK_AUTO_LOGIN, true);
    LoginAs(kMobile, "secret");
    ASSERT_TRUE(W()->IsLoggedIn());
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), 1);
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(mobile, kMobile);
    EXPECT_EQ(password, "secret");

    // A rejected password ("4202") stops the saved details from being used.
    m_window.reset();
    // With automatic login still on, the new window would log in by itself and the filled Login
    // screen could not be checked.
    SetSettingInt(kOptions, "AutoLogin", 0);
    Create();
    EXPECT_TRUE(Skin()->IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_EQ(AreaText(AREA_MOBILE), kMobile); // filled from the saved details
    SetArea(AREA_PASSWORD, "badpass");
    Command(ID_USER_LOGIN);
    EXPECT_FALSE(W()->IsLoggedIn());
    // The default is the opposite of the expected value, so a setting that is merely missing fails
    // the check; the 0 must have been stored.
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);

    // A failure outside the five codes leaves them alone.
    SetSettingInt(kOptions, "SaveDetails", 1);
    // The simulated service refuses this number for another reason than a bad password, and the
    // details saved just above must survive it.
    LoginAs("0419000000", "secret");
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
}

TEST_F(LoginFlowTest, AutomaticLoginAfterThePaintOrAtOnceWhenQuiet) {
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    for (bool quiet : {false, true}) {
        SetQuiet(quiet);
        // The window is made by hand because the fixture's Create drains the event loop, and the
        // state between creation and the first paint would be lost.
        m_window = std::make_unique<CPhoneWnd>();
        SetMainWindow(m_window.get());
        ASSERT_TRUE(m_window->Create());
        if (quiet) {
            // No event loop has run since Create, so the attempt must have been started inside it.
            // A hidden or minimised window cannot count on a paint to set it off.
            EXPECT_TRUE(W()->Session().LoginAttempted()); // before any paint
            // Out of sight: in the tray, or minimised on this desktop without one.
            EXPECT_TRUE(!W()->isVisible() || W()->isMinimized());
        } else {
            // Until the paint the window stays on its initial screen and the login has not begun;
            // the repaint below is what lets it start.
            EXPECT_EQ(W()->CurrentContext(), SCREEN_INITIAL);
            W()->repaint();
        }
        Drain();
        EXPECT_EQ(W()->CurrentContext(), SCREEN_MAIN) << quiet;
        EXPECT_TRUE(W()->IsLoggedIn()) << quiet;
        // An automatic login does not rewrite the saved details.
        EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1);
        EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 0), 1);
        // The window must end before the next round, which starts a new one from the same saved
        // details.
        m_window.reset();
        SetQuiet(false);
    }
}

TEST_F(LoginFlowTest, LogoutAsksAndForgetsTheSavedDetails) {
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    SetSettingInt(kOptions, "AutoLogin", 1);
    Create();
    W()->repaint();
    Drain();
    ASSERT_TRUE(W()->IsLoggedIn());
    ClearBoxes();
    // The first answer is no: the question appears and nothing else changes. Only the second
    // round, answered yes, may log out.
    Answer({false});
    Command(ID_LOGOUT);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_LOGOUT_QUESTION)});
    EXPECT_TRUE(W()->IsLoggedIn());
    Answer({true});
    Command(ID_LOGOUT);
    EXPECT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    // Both defaults are 1, so these checks pass only if the logout really wrote 0.
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 1), 0);
    EXPECT_EQ(GetSettingInt(kOptions, "AutoLogin", 1), 0);
    EXPECT_EQ(AreaText(AREA_MOBILE), "");
    EXPECT_FALSE(Skin()->IsChecked(CHECK_SAVE_DETAILS));
    EXPECT_FALSE(CAddressBook::Instance().IsLoaded());
    // No password stays behind (the keyring case runs in DesktopSessionTest).
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, "");
    // The next start shows the Login screen with empty fields.
    m_window.reset();
    Create();
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_EQ(AreaText(AREA_MOBILE), "");
}

TEST_F(LoginFlowTest, ResendFromTheLoginScreen) {
    Create();
    // A second plus sign makes the number invalid, so the only box is the one asking for a number,
    // and nothing is reported as sent.
    SetArea(AREA_MOBILE, "+61+4");
    Command(ID_RESEND_PASSWD);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_ENTER_MOBILE)});
    ClearBoxes();
    SetArea(AREA_MOBILE, kMobile);
    Command(ID_RESEND_PASSWD);
    EXPECT_EQ(BoxTexts(), QStringList{FormatString(IDS_PASSWORD_SENT, kMobile)});
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_TRUE(Skin()->Area(AREA_MOBILE)->Window()->isEnabled());
}

TEST_F(LoginFlowTest, ExitAsksFirst) {
    Create();
    Answer({false});
    Command(ID_SHUTDOWN);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_EXIT_QUESTION)});
    // The test stops at "no", so the window is still there for TearDown to end in the usual way.
    EXPECT_FALSE(W()->IsShuttingDown());
}

// ---------------------------------------------------------------- sending

class SendFlowTest : public FlowTest {
protected:
    // Each test starts logged in on an empty message folder. The folder lies on disk and would
    // otherwise bring messages from earlier tests into the counts. The box of the login is
    // cleared, so tests see just their own.
    void SetUp() override {
        FlowTest::SetUp();
        QDir(GetMessageFolder(false)).removeRecursively();
        Create();
        LoginAs(kMobile);
        ASSERT_TRUE(W()->IsLoggedIn());
        ClearBoxes();
    }
    // The shared store is closed and a separate one opened on the same number, so the count comes
    // from what was really written and not from the window's own copy.
    int StoredMessages() {
        CloseMessageStore();
        CMessageStore store(kMobile);
        return store.Count();
    }
};

TEST_F(SendFlowTest, ChecksStopTheSendWithTheirMessage) {
    QStringList eleven;
    // This gives 0412345000 to 0412345010, eleven valid numbers, one more than the 10 the service
    // allowed at login.
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("04123450%1").arg(i, 2, 10, QChar('0'));
    struct Row {
        QString text;
        QString recipients;
        QString box;
        QString sound;
    };
    // The rows also fix the order of the checks: with both fields empty, the missing text is
    // reported and not the missing recipients. Commas and semicolons both separate numbers, and
    // several invalid ones are named in a single box. The last text contains the mark that ends a
    // CDATA section in XML.
    const Row rows[] = {
        {"hello", eleven.join(", "), FormatString(IDS_TOO_MANY_RECIPIENTS, "11", "10"), "MsgRecipients.wav"},
        {"", "", LoadString(IDS_NO_MESSAGE_TEXT), ""},
        {"", kMobile, LoadString(IDS_NO_MESSAGE_TEXT), ""},
        {"hello", "", LoadString(IDS_NO_RECIPIENTS), ""},
        {"hello", "0412345678, 61+412", FormatString(IDS_INVALID_NUMBER, "61+412"), "InvalidPhone.wav"},
        {"hello", "61+412; 0412345678; 1234567890123456789012",
         FormatString(IDS_INVALID_NUMBERS, "61+412, 1234567890123456789012"), "InvalidPhone.wav"},
        {"a ]]> b", kMobile, LoadString(IDS_CDATA_END_IN_TEXT), ""},
    };
    for (const Row& row : rows) {
        Compose(row.text, row.recipients);
        // Composing may show boxes or play sounds of its own; just those of the send are compared.
        ClearBoxes();
        Command(ID_SEND);
        EXPECT_EQ(BoxTexts(), QStringList{row.box}) << row.recipients.toStdString();
        EXPECT_EQ(m_sounds.played, row.sound.isEmpty() ? QStringList() : QStringList{row.sound});
        EXPECT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
        // Leaving the edit lets the next row start afresh, since Compose types recipients after
        // whatever the area already holds.
        Command(ID_CANCEL_EDIT);
    }
    EXPECT_EQ(StoredMessages(), 0);
}

TEST_F(SendFlowTest, ASentMessageIsLoggedAndItsRecipientsBecomeRecent) {
    // One recipient is a number typed with spaces, the other a contact's name that has to be
    // resolved through the address book downloaded at login.
    Compose("Hello there", "0412 000 111; Alice Archer");
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
    EXPECT_EQ(m_sounds.played, QStringList{"SendMsg.wav"});
    EXPECT_EQ(W()->CurrentContext(), SCREEN_MAIN);
    EXPECT_TRUE(W()->IsLoggedIn());
    const CMessageRecord& sent = W()->Session().MessageRecord();
    EXPECT_EQ(sent.text, "Hello there");
    EXPECT_EQ(sent.sender, kMobile);
    ASSERT_EQ(sent.recipients.size(), 2u);
    EXPECT_EQ(sent.recipients[1].number, "61412000101"); // the contact's number
    EXPECT_EQ(sent.recipients[1].name, "Alice Archer");

    CloseMessageStore();
    CMessageStore store(kMobile);
    ASSERT_EQ(store.Count(), 1);
    CMessageRecord stored;
    ASSERT_TRUE(store.GetMessage(0, &stored));
    EXPECT_EQ(stored.text, "Hello there");
    EXPECT_EQ(stored.recipients.size(), 2u);
    // The latest recipient comes first, so the second one typed leads the list. The contact is
    // kept by number, while the typed number keeps its spaces.
    EXPECT_EQ(LoadRecentRecipientTexts(kMobile), (QStringList{"61412000101", "0412 000 111"}));

    // With SaveMsgs off nothing more is stored.
    SetSettingInt(kOptions, "SaveMsgs", 0);
    Compose("Again", "0412 000 222");
    Command(ID_SEND);
    EXPECT_EQ(StoredMessages(), 1);
    // The recent list still takes the new number, so switching off message storage does not switch
    // off this list.
    EXPECT_EQ(LoadRecentRecipientTexts(kMobile).first(), "0412 000 222");
}

TEST_F(SendFlowTest, NumbersPickedFromAListAreNotCheckedAgain) {
    Compose("picked", "");
    // As the address book recipients dialog leaves the list: a name standing for an odd number.
    W()->Session().Recipients() = {CRecipient(RECIPIENT_PICKED, "61+412", "Odd Entry")};
    // Setting the context again makes the screen show the session's list, which was changed behind
    // its back.
    W()->SetContext(SCREEN_MESSAGE);
    EXPECT_EQ(AreaText(AREA_RECIPIENTS), "Odd Entry");
    // Typed by hand, this number is refused, as the checks above show. It goes through here
    // because the recipient is marked as picked, and it is sent unchanged.
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MESSAGE_SENT)});
    ASSERT_EQ(W()->Session().MessageRecord().recipients.size(), 1u);
    EXPECT_EQ(W()->Session().MessageRecord().recipients[0].number, "61+412");
}

TEST_F(SendFlowTest, ALongMessageAsksFirst) {
    SetSettingInt(kOptions, "LongMessages", 1);
    Command(ID_ACTIONS_SENDMSG);
    // The window was created in SetUp, before LongMessages was set, so the area has to work out
    // its limits again.
    Skin()->MessageArea()->RecomputeLimits();
    // A single SMS holds 160 characters of the basic alphabet, so 161 is the shortest such text
    // that needs two parts.
    const QString text(161, u'x');
    for (bool yes : {false, true}) {
        Compose(text, kMobile);
        ASSERT_EQ(Skin()->MessageArea()->Parts(), 2);
        ClearBoxes();
        Answer({yes});
        Command(ID_SEND);
        // After a yes the send goes on and may show further boxes, so the exact number is checked
        // only for a no.
        ASSERT_GE(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, FormatString(IDS_LONG_MESSAGE_QUESTION, "2"));
        if (!yes) {
            EXPECT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
            EXPECT_EQ(AreaText(AREA_MSG_ENTRY), text); // text and recipients untouched
            EXPECT_EQ(AreaText(AREA_RECIPIENTS), kMobile);
            EXPECT_EQ(StoredMessages(), 0);
            // The refused text is still on the screen and must go before the next round composes
            // it again.
            Command(ID_CANCEL_EDIT);
        } else {
            EXPECT_EQ(W()->CurrentContext(), SCREEN_MAIN);
            EXPECT_EQ(W()->Session().MessageRecord().parts, 2);
            EXPECT_EQ(StoredMessages(), 1);
        }
    }
}

TEST_F(SendFlowTest, TheRecipientScreenOffersRecentNumbersTicked) {
    // Four texts are stored and three are offered: "04+12" is dropped, which moves the later two
    // up to positions 1 and 2.
    SaveRecentRecipientTexts(kMobile, {"0412000111", "04+12", "61412000202", "0412000333"});
    Compose("hi", "0412 000 111");
    Command(ID_RECENT_RECIPIENTS);
    ASSERT_EQ(W()->CurrentContext(), SCREEN_RECIPIENT);
    CChecklist* list = Skin()->Checklist();
    ASSERT_EQ(list->Count(), 3); // the invalid number is not offered
    EXPECT_EQ(list->ItemLabel(0), "0412000111");
    // The stored text has no spaces and the typed one has, yet it is ticked: the two are compared
    // as numbers and not letter by letter.
    EXPECT_TRUE(list->IsItemChecked(0));
    EXPECT_EQ(list->ItemLabel(1), "Ben Bishop"); // named from the address book
    EXPECT_FALSE(list->IsItemChecked(1));
    // Ticking one entry and clearing the other means the OK has to add a recipient and also remove
    // the one that was typed.
    list->SetItemChecked(1, true);
    list->SetItemChecked(0, false);
    Command(ID_RECIPIENTS_OK);
    ASSERT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
    EXPECT_EQ(AreaText(AREA_RECIPIENTS), "Ben Bishop");
    ASSERT_EQ(W()->Session().Recipients().size(), 1u);
    EXPECT_EQ(W()->Session().Recipients()[0].kind, RECIPIENT_RECENT);
    EXPECT_EQ(W()->Session().Recipients()[0].number, "61412000202");
    // The context menu's Cut takes the whole name.
    QWidget* entry = Skin()->Area(AREA_RECIPIENTS)->Window();
    // Cut acts on the widget that has the focus, and a widget gets the focus only in the active
    // window, so both are set up before the command.
    QApplication::setActiveWindow(W());
    entry->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), entry);
    // The selection covers just "n B" in the middle of "Ben Bishop". A recipient's name counts as
    // one piece, so the cut must take all of it.
    Skin()->Area(AREA_RECIPIENTS)->LineEdit()->setSelection(2, 3);
    Command(ID_EDIT_CUT);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ben Bishop");
    EXPECT_EQ(AreaText(AREA_RECIPIENTS), "");
    Command(ID_EDIT_PASTE);
    EXPECT_EQ(AreaText(AREA_RECIPIENTS), "Ben Bishop"); // plain text now
    // Opening the Recipient screen parses the pasted text. The name no longer has a recipient
    // behind it, so its number must be found in the address book again.
    Command(ID_RECENT_RECIPIENTS);
    Command(ID_RECIPIENTS_OK); // parsed, unchanged: the name is the contact's
    ASSERT_EQ(W()->Session().Recipients().size(), 1u);
    EXPECT_EQ(W()->Session().Recipients()[0].number, "61412000202");
    // Cancel keeps what was parsed.
    Command(ID_RECENT_RECIPIENTS);
    // This tick is thrown away by the cancel; had it been taken over, there would be two
    // recipients.
    Skin()->Checklist()->SetItemChecked(2, true);
    Command(ID_CANCEL_RECIPIENTS);
    EXPECT_EQ(W()->Session().Recipients().size(), 1u);
    EXPECT_EQ(IsBusy(), 0);
    Command(ID_SEND);
    EXPECT_EQ(BoxTexts().last(), LoadString(IDS_MESSAGE_SENT));
    EXPECT_EQ(W()->Session().MessageRecord().recipients[0].name, "Ben Bishop");
}

// ---------------------------------------------------------------- registration and passwords

class RegistrationFlowTest : public FlowTest {
protected:
    // The window opens without a login, because registration starts from the Login screen.
    void SetUp() override {
        FlowTest::SetUp();
        Create();
    }
    void RegoDialog(const QString& mobile) {
        // The script is only queued here and runs later, when a command opens the dialog. The
        // number is therefore captured by value.
        OnDialog([mobile](QDialog* d) {
            EXPECT_EQ(d->objectName(), "dialog268");
            SetDialogEdit(d, 1011, mobile);
            d->accept();
        });
    }
    void PinDialog(const QString& pin) {
        OnDialog([pin](QDialog* d) {
            EXPECT_EQ(d->objectName(), "dialog242");
            SetDialogEdit(d, 1135, pin);
            d->accept();
        });
    }
    void PasswordDialog(const QString& a, const QString& b) {
        // The two edits take the new password and its repetition. Matching texts pass the dialog's
        // own checks; whether the password is acceptable is decided later by the service.
        OnDialog([a, b](QDialog* d) {
            EXPECT_EQ(d->objectName(), "dialog238");
            SetDialogEdit(d, 1137, a);
            SetDialogEdit(d, 1121, b);
            d->accept();
            if (d->isVisible())
                d->reject(); // refused: the test moves on
        });
    }
};

// Four scripts are queued in the order the dialogs appear: the number, a wrong PIN, the right PIN,
// and the password. The PIN dialog comes back after the wrong PIN without the number being asked
// for again.
TEST_F(RegistrationFlowTest, AWrongPinThenTheRightOneThenAPasswordChoice) {
    RegoDialog(" 0412 555 666 ");
    PinDialog("9999");
    PinDialog("1234");
    OnDialog([](QDialog* d) {
        SetDialogEdit(d, 1137, "");
        SetDialogEdit(d, 1121, "");
        d->accept();
        // The dialog refuses two empty fields, and then two different ones, with a box each time
        // and stays open. The third accept, after the second field has been corrected, closes it.
        EXPECT_TRUE(d->isVisible());
        SetDialogEdit(d, 1137, "one");
        SetDialogEdit(d, 1121, "two");
        d->accept();
        EXPECT_TRUE(d->isVisible());
        SetDialogEdit(d, 1121, "one");
        d->accept();
    });
    Answer({true}); // 122
    Command(ID_REGISTER);
    EXPECT_EQ(DialogsShown(), 4);
    const QStringList boxes = BoxTexts();
    // The six boxes are the question, the wrong PIN, the welcome, the two refusals by the password
    // dialog, and the confirmation. The blanks around the number are gone from the question, but
    // those inside it remain.
    ASSERT_EQ(boxes.size(), 6) << boxes.join("|").toStdString();
    EXPECT_EQ(boxes[0], FormatString(IDS_REGISTER_QUESTION, "0412 555 666"));
    EXPECT_TRUE(boxes[1].contains("The PIN entered was invalid"));
    EXPECT_EQ(boxes[2], "Fake welcome...");
    EXPECT_EQ(boxes[3], LoadString(IDS_DIALOG_PASSWORD_BOTH));
    EXPECT_EQ(boxes[4], LoadString(IDS_DIALOG_PASSWORD_SAME));
    EXPECT_EQ(boxes[5], LoadString(IDS_PASSWORD_CHANGED));
    EXPECT_TRUE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), SCREEN_MAIN);
    // This differs from the value of a normal login only in the case of its last letters, so the
    // exact comparison shows that it came from the registration.
    EXPECT_EQ(W()->Session().Credentials().scid, "lpnkAKPO");
    EXPECT_EQ(W()->Session().Credentials().password, "one");
    EXPECT_TRUE(Skin()->Button(BUTTON_LOGOUT)->Window()->isEnabled());
}

// The endings run one after another in the same window, so each also depends on the one before
// having left the Login screen ready for a new registration.
TEST_F(RegistrationFlowTest, EndingsOfTheRegistration) {
    // "no" to the question: back to Login without a request.
    RegoDialog(kMobile);
    Answer({false});
    Command(ID_REGISTER);
    EXPECT_EQ(BoxTexts(), QStringList{FormatString(IDS_REGISTER_QUESTION, kMobile)});
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    // No account was created, so the credentials hold no SCID.
    EXPECT_TRUE(W()->Session().Credentials().scid.isEmpty());

    // An empty number keeps the dialog open with message 106.
    ClearBoxes();
    OnDialog([](QDialog* d) {
        // Blanks alone count as an empty number.
        SetDialogEdit(d, 1011, "   ");
        d->accept();
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    Command(ID_REGISTER);
    EXPECT_EQ(BoxTexts(), QStringList{LoadString(IDS_MOBILE_NOT_SPECIFIED)});

    // Cancelling the PIN asks first; only "yes" ends the registration.
    ClearBoxes();
    RegoDialog(kMobile);
    OnDialog([](QDialog* d) {
        d->reject();
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    // The first yes starts the registration, the no keeps the PIN dialog open after its first
    // reject, and the last yes lets the second reject close it.
    Answer({true, false, true});
    Command(ID_REGISTER);
    EXPECT_EQ(BoxTexts().mid(1),
              (QStringList{LoadString(IDS_DIALOG_CANCEL_REGISTRATION), LoadString(IDS_DIALOG_CANCEL_REGISTRATION)}));
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_FALSE(W()->IsLoggedIn());

    // Declining the password choice sends a generated one and logs out.
    ClearBoxes();
    RegoDialog(kMobile);
    PinDialog("1234");
    // Unlike the PIN dialog, this one closes at the first reject without a question, so one answer
    // is enough for the whole run.
    OnDialog([](QDialog* d) { d->reject(); });
    Answer({true});
    Command(ID_REGISTER);
    EXPECT_EQ(BoxTexts().last(), FormatString(IDS_GENERATED_PASSWORD_SENT, kMobile));
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_FALSE(W()->IsLoggedIn());
}

TEST_F(RegistrationFlowTest, ARefusedPasswordAfterRegisteringAsksAgain) {
    RegoDialog(kMobile);
    PinDialog("1234");
    // Both fields match, so the dialog accepts them and it is the service that refuses. That opens
    // the password dialog a second time, for which the next script is queued.
    PasswordDialog("badpass", "badpass");
    PasswordDialog("good", "good");
    Answer({true});
    Command(ID_REGISTER);
    const QStringList boxes = BoxTexts();
    ASSERT_GE(boxes.size(), 2);
    // The boxes are counted from the end: the refusal comes right before the confirmation,
    // whatever was shown earlier.
    EXPECT_TRUE(boxes[boxes.size() - 2].contains("Invalid password"));
    EXPECT_EQ(boxes.last(), LoadString(IDS_PASSWORD_CHANGED));
    EXPECT_EQ(W()->Session().Credentials().password, "good");
    EXPECT_TRUE(W()->IsLoggedIn());
}

TEST_F(RegistrationFlowTest, OnlyTheOptionsSheetsPagesHearTheOutcome) {
    QList<bool> registrationPage, passwordPage;
    // Each listener appends to a list, so the checks below see how often a page was told as well
    // as the result.
    W()->Session().SetRegistrationPageListener([&](bool ok) { registrationPage << ok; });
    W()->Session().SetPasswordPageListener([&](bool ok) { passwordPage << ok; });

    // From the phone window: the page hears nothing.
    RegoDialog(kMobile);
    PinDialog("1234");
    PasswordDialog("pw1", "pw1");
    Answer({true});
    Command(ID_REGISTER);
    EXPECT_TRUE(registrationPage.isEmpty());
    // The origin is back to 0 once the registration has ended, so nothing is left over that could
    // lead a later outcome to a page.
    EXPECT_EQ(W()->Session().RegistrationOrigin(), 0);

    // From the Password page: a refusal only reports the error and keeps the login.
    SetSettingInt(kOptions, "SaveDetails", 1);
    ClearBoxes();
    // The new password is handed over in the credentials, as no dialog is involved on this way,
    // and the command then sends it.
    W()->Session().Credentials().newPassword = "badpass";
    Command(ID_CHANGE_PASSWD);
    EXPECT_EQ(passwordPage, QList<bool>{false});
    EXPECT_TRUE(BoxTexts().value(0).contains("Invalid password"));
    EXPECT_TRUE(W()->IsLoggedIn());
    W()->Session().Credentials().newPassword = "pw2";
    Command(ID_CHANGE_PASSWD);
    // The list grows by one entry with each attempt: the earlier refusal, then this success.
    EXPECT_EQ(passwordPage, (QList<bool>{false, true}));
    EXPECT_EQ(W()->Session().Credentials().password, "pw2");
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    EXPECT_EQ(password, "pw2"); // the saved password follows

    // From the Registration page (configuration form).
    Answer({true});
    Command(ID_ACTUALLY_LOGOUT);
    // No dialog asks for the number on this way in, so it is put into the credentials first, and
    // only the PIN and the password dialogs are scripted.
    W()->Session().Credentials().mobile = kMobile;
    PinDialog("1234");
    PasswordDialog("pw3", "pw3");
    Command(ID_CFG_REGISTER);
    EXPECT_EQ(registrationPage, QList<bool>{true});
}

} // namespace

namespace {

class ProxyLoginTest : public FlowTest {
protected:
    // The service and the proxy are a closed loopback port: nothing ever answers.
    void Unreachable(bool proxy) {
        // The real exchange code is switched on, without HTTPS. The proxy address is stored in
        // either case, and ProxyEnable alone decides whether it is used.
        SetSettingInt(kOptions, "FakeComms", 0);
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", "127.0.0.1:9");
        SetSettingInt(kOptions, "ProxyEnable", proxy ? 1 : 0);
        SetSettingString(kOptions, "ProxyServer", "127.0.0.1:9");
    }
};

TEST_F(ProxyLoginTest, AFailedLoginThroughAProxyOpensTheOptionsOnlyWhenTheUserStartedIt) {
    struct Row {
        bool proxy;
        bool automatic;
        bool options;
    };
    // Only a login started by the user through a proxy may open the options. The other two rows
    // each change one condition: no proxy, or an automatic login.
    for (const Row& row : {Row{true, false, true}, Row{false, false, false}, Row{true, true, false}}) {
        Unreachable(row.proxy);
        Create();
        CCommandRecorder spy(W());
        // The options sheet that command 32776 opens is dismissed.
        if (row.options)
            OnDialog([](QDialog* d) {
                // In the rows without this script, an options sheet that opened after all would be
                // reported by the fixture as an unexpected dialog.
                EXPECT_EQ(d->objectName(), "optionsSheet");
                d->done(QDialog::Rejected);
            });
        // Origin 2 stands for the automatic login. Calling the session directly spares the test
        // the saved details and the paint that a real automatic start needs.
        if (row.automatic)
            W()->Session().Login(kMobile, "secret", 2);
        else
            LoginAs(kMobile, "secret");
        // The direct Login call does not drain the event loop as LoginAs does, so the attempt has
        // to be waited for here.
        Drain();
        EXPECT_FALSE(W()->IsLoggedIn());
        EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
        EXPECT_EQ(spy.ids.contains(ID_TOOLS_OPTIONS), row.options) << row.proxy << row.automatic;
        // The origin must be cleared after a failure, or the next login could be treated as one of
        // the wrong kind.
        EXPECT_EQ(W()->Session().LoginOrigin(), 0);
        EXPECT_TRUE(Skin()->Button(BUTTON_LOGIN)->Window()->isEnabled());
        m_window.reset();
    }
}

} // namespace

// ---------------------------------------------------------------- failures from a real exchange

namespace {

// Logged in on the simulated service, then the exchanges go to the service
// double on loopback, which answers what the test sets.
class ServiceFailureTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        QDir(GetMessageFolder(false)).removeRecursively();
        // The double starts before the settings are written because its port is known only then.
        // FakeComms is still on from the base SetUp, so a login at this point uses the simulated
        // service.
        ASSERT_TRUE(m_service.Start(false)) << m_service.Error().toStdString();
        SetSettingInt(kOptions, "UseHTTPS", 0);
        SetSettingString(kOptions, "OrvelServer", QStringLiteral("127.0.0.1:%1").arg(m_service.Port()));
        Create();
    }
    void TearDown() override {
        // The window and its exchanges end first, while the double can still answer them.
        FlowTest::TearDown();
        m_service.Stop();
    }
    void UseDouble(const QByteArray& body) {
        ServiceBehaviour b;
        b.body = body;
        m_service.SetBehaviour(b);
        // This is the switch from the simulated service to the double: exchanges started before it
        // are simulated, those after it go to the loopback port.
        SetSettingInt(kOptions, "FakeComms", 0);
    }
    CMessageRecord StoredMessage() {
        // The message is read back from disk through a store of its own, as in the send tests, and
        // exactly one is expected.
        CloseMessageStore();
        CMessageStore store(kMobile);
        CMessageRecord record;
        EXPECT_EQ(store.Count(), 1);
        store.GetMessage(0, &record);
        return record;
    }
    CServiceDouble m_service;
};

TEST_F(ServiceFailureTest, ASendWithTheLoginRefusedLogsOutButKeepsTheMessageAndTheSavedDetails) {
    LoginAs(kMobile);
    ASSERT_TRUE(W()->IsLoggedIn());
    SaveCredentials(kMobile, "secret");
    SetSettingInt(kOptions, "SaveDetails", 1);
    // The reply contradicts itself on purpose: the login is refused while the message has status
    // 0. The refusal must win, so no success is shown and the user is logged out.
    UseDouble("<sms><authentication status=\"4202\" reason=\"Invalid password\"><product/></authentication>"
              "<message status=\"0\"><message status=\"0\"/></message></sms>");
    Compose("refused", "0412000555");
    ClearBoxes();
    Command(ID_SEND);
    // One request shows that the refused send was not tried again.
    ASSERT_EQ(m_service.RequestCount(), 1);
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(BoxTexts().value(0).contains("Invalid password"));
    EXPECT_EQ(m_boxes[0].style, int(MB_ICONWARNING));
    EXPECT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1); // only a refused login forgets them
    const CMessageRecord stored = StoredMessage();
    EXPECT_EQ(stored.text, "refused");
    EXPECT_EQ(stored.recipients.size(), 1u);
}

TEST_F(ServiceFailureTest, AMessageThatNeverReachedTheServiceIsLoggedWithTheReason) {
    LoginAs(kMobile);
    ASSERT_TRUE(W()->IsLoggedIn());
    // The body is never delivered; the call is made to turn the simulated service off.
    UseDouble("<sms/>");
    m_service.Stop(); // nothing listens any more
    Compose("lost", "0412000555");
    ClearBoxes();
    Command(ID_SEND);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].text.startsWith("Communications Error")) << m_boxes[0].text.toStdString();
    EXPECT_EQ(m_boxes[0].style, int(MB_ICONWARNING));
    EXPECT_TRUE(m_sounds.played.contains("CommsFailure.wav"));
    // The exchange failed, the login did not: the message and its recipients stay.
    EXPECT_TRUE(W()->IsLoggedIn());
    EXPECT_EQ(W()->CurrentContext(), SCREEN_MESSAGE);
    EXPECT_EQ(AreaText(AREA_MSG_ENTRY), "lost");
    EXPECT_TRUE(Skin()->Area(AREA_MSG_ENTRY)->Window()->isEnabled());
    const CMessageRecord stored = StoredMessage();
    // No reply came that could give a status, so the record carries -1 and the window's own text
    // as the reason.
    EXPECT_EQ(stored.status.status, "-1");
    EXPECT_EQ(stored.status.reason, LoadString(IDS_MESSAGE_NOT_SENT)); // "Message not sent to server."
}

TEST_F(ServiceFailureTest, SavedDetailsAreForgottenForEveryRefusalThatNamesThem) {
    // The SCID query is answered; the authentication is refused with the code.
    const QByteArray scid = "<sms><authentication status=\"0\"/><status status=\"0\"><account user=\"scid42\"/>"
                            "</status></sms>";
    // The first five codes make the window forget the saved details. 4203 is the counterexample:
    // the login fails there too, but the details stay.
    const struct {
        const char* code;
        bool forgotten;
    } rows[] = {{"4102", true}, {"4105", true}, {"4201", true}, {"4202", true}, {"4300", true}, {"4203", false}};
    SetSettingInt(kOptions, "FakeComms", 0);
    for (const auto& row : rows) {
        // The details are saved again for each code, since the round before may have removed them.
        SaveCredentials(kMobile, "secret");
        SetSettingInt(kOptions, "SaveDetails", 1);
        ServiceBehaviour first, second;
        first.body = scid;
        second.body = "<sms><authentication status=\"" + QByteArray(row.code) + "\" reason=\"Refused\"/></sms>";
        // One login makes two requests, so two replies are queued in that order; the SCID reply
        // succeeds and the code arrives with the second.
        m_service.QueueBehaviours({first, second});
        LoginAs(kMobile, "secret");
        EXPECT_FALSE(W()->IsLoggedIn()) << row.code;
        EXPECT_EQ(Skin()->Indicator()->State(), 1) << row.code; // the service answered
        // The default of -1 matches neither outcome, so a setting that has disappeared is not
        // taken for a forgotten one.
        EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", -1), row.forgotten ? 0 : 1) << row.code;
    }
}

TEST_F(ServiceFailureTest, RefusedAccountRequestsShowTheReasonOnTheLoginScreen) {
    // Resending the password (0) and creating the account (6) refused by the service.
    UseDouble("<sms><authentication status=\"4101\" reason=\"Service closed\"/></sms>");
    SetArea(AREA_MOBILE, kMobile);
    Command(ID_RESEND_PASSWD);
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(BoxTexts().value(0).contains("Service closed"));
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_TRUE(Skin()->Button(BUTTON_RESEND)->Window()->isEnabled());

    ClearBoxes();
    OnDialog([](QDialog* d) {
        SetDialogEdit(d, 1011, kMobile);
        d->accept();
    });
    Answer({true});
    Command(ID_REGISTER);
    // The count runs over the whole test. Resending opened no dialog, so the 1 is the dialog for
    // the number.
    EXPECT_EQ(DialogsShown(), 1); // no PIN dialog
    EXPECT_TRUE(BoxTexts().last().contains("Service closed"));
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_EQ(W()->Session().RegistrationOrigin(), 0);
    // One request each for the resend and the account: neither refusal led to a second try.
    EXPECT_EQ(m_service.RequestCount(), 2);
}

TEST_F(ServiceFailureTest, ARefusedPinOtherThanAWrongOneEndsTheRegistration) {
    OnDialog([](QDialog* d) {
        SetDialogEdit(d, 1011, kMobile);
        d->accept();
    });
    // The switch happens inside the PIN script so that the simulated service still creates the
    // account and the double sees only what follows the PIN.
    OnDialog([this](QDialog* d) {
        // From here on the double answers: the account is locked.
        UseDouble("<sms><authentication status=\"4300\" reason=\"Account locked\"/></sms>");
        SetDialogEdit(d, 1135, "1234");
        d->accept();
    });
    Answer({true});
    Command(ID_REGISTER);
    // A wrong PIN would bring the dialog back, as in the registration tests above. A locked
    // account cannot be cured by another PIN, so the count stays at the number and one PIN.
    EXPECT_EQ(DialogsShown(), 2); // no second PIN dialog
    EXPECT_TRUE(BoxTexts().last().contains("Account locked"));
    EXPECT_EQ(W()->CurrentContext(), SCREEN_LOGIN);
    EXPECT_FALSE(W()->IsLoggedIn());
    EXPECT_EQ(W()->Session().LoginOrigin(), 0);
}

} // namespace
