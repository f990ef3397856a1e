// The session without any widget: a recording owner stands where the phone
// window would, under a QCoreApplication.
#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "resources/Commands.h"
#include "session/Session.h"
#include "support/QtPrinters.h"
#include "support/TestMainObject.h"

class CSessionMainObject : public CTestMainObject {
public:
    void OnCommand(int) override {}
};

class CRecordingOwner : public ISessionOwner {
public:
    QObject* SessionObject() override { return &object; }
    void PostSessionCommand(int id) override {
        commands.append(id);
        posted.append(id);
    }
    bool SessionShuttingDown() const override { return false; }
    int CurrentContext() const override { return context; }
    void SetContext(int index) override {
        context = index;
        if (onContext)
            onContext(index);
    }
    void EnableControls(int, bool enable) override { enabled = enable; }
    QString TypedMobile() const override { return mobile; }
    bool TypedLogin(bool* s, bool* a, QString* m, QString* p) const override {
        *s = save;
        *a = autoLogin;
        *m = mobile;
        *p = password;
        return true;
    }
    void ClearPasswordText() override { password.clear(); }
    void OnLoggedOut() override { ++loggedOut; }
    void ShowConnected(bool on) override { connected = on; }
    void StopSendingAnimation() override { ++animationStops; }
    // The registration's dialogs answer from their queues; an empty queue is a cancel.
    bool AskPin(const QString& m, QString* pin) override {
        pinsAskedFor.append(m);
        if (beforePin)
            beforePin();
        if (pins.empty())
            return false;
        *pin = pins.front();
        pins.pop_front();
        return true;
    }
    bool AskNewPassword(QString* p) override {
        ++newPasswordsAsked;
        if (newPasswords.empty())
            return false;
        *p = newPasswords.front();
        newPasswords.pop_front();
        return true;
    }
    void NotifyWhileAway(const QString& text, bool failure) override {
        notified.append((failure ? "failed: " : "") + text);
    }
    bool AskRegistrationMobile(const QString& typed, QString* m) override {
        registrationTyped.append(typed);
        if (registrationMobiles.empty())
            return false;
        *m = registrationMobiles.front();
        registrationMobiles.pop_front();
        return true;
    }
    void ReadRecipientsEntry() override { ++entryReads; }
    bool CheckRecipientCount(bool report) override {
        countChecks.append(report);
        return !report || !tooManyRecipients;
    }
    CTypedMessage TypedMessage() const override { return message; }
    void StartSendingAnimation() override { ++animationStarts; }

    QObject object;
    QList<int> commands; // posted to the window
    QList<int> posted; // every command posted
    int context = SCREEN_LOGIN;
    bool enabled = true;
    // The Login screen.
    QString mobile, password;
    bool save = true, autoLogin = false;
    int loggedOut = 0;
    bool connected = false;
    int animationStops = 0;
    std::deque<QString> pins, newPasswords;
    QStringList pinsAskedFor;
    std::function<void()> beforePin; // runs while the PIN dialog would be open
    std::function<void(int)> onContext; // runs on every change of screen
    int newPasswordsAsked = 0;
    QStringList notified; // what the window was asked to tell outside itself
    // The Message screen.
    CTypedMessage message;
    bool tooManyRecipients = false; // what the skin's count check finds
    QList<bool> countChecks; // each count check, with its report flag
    int entryReads = 0;
    int animationStarts = 0;
    // The registration dialog's answers; an empty queue is a cancel.
    std::deque<QString> registrationMobiles;
    QStringList registrationTyped;
};

class CSessionSounds : public ISoundPlayer {
public:
    // Keeps the file name alone: a path ending in "/Login.wav" is recorded as "Login.wav".
    void Play(const QString& path, bool) override { played.append(path.section(u'/', -1)); }
    QStringList played;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        CAddressBook::Instance().Clear();
        SetSettingInt(kOptions, "FakeComms", 1);
        SetMainWindow(&main);
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int style) {
            boxes.append(text);
            if (!(style & MB_YESNO) || answers.empty())
                return int(IDOK);
            const bool yes = answers.front();
            answers.pop_front();
            return yes ? int(IDYES) : int(IDNO);
        });
        CSound::SetPlayer(&sounds);
        session = std::make_unique<CSession>(&owner);
    }
    void TearDown() override {
        Settle();
        session.reset();
        CloseMessageStore();
        CSound::SetPlayer(nullptr);
        SetMainWindow(nullptr);
        UseTestMessageBoxes();
    }
    // Runs the event loop (with the commands the session posts to itself) until
    // no exchange is outstanding. Commands for the window stay in the owner's lists.
    void Settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (CAsyncAction::OutstandingCount() == 0)
                return;
        }
        ADD_FAILURE() << "exchanges did not end";
    }
    void LogIn(const QString& mobile, const QString& password) {
        owner.mobile = mobile;
        owner.password = password;
        session->Login(mobile, password, LOGIN_USER);
        Settle();
    }

    CSessionMainObject main;
    CRecordingOwner owner;
    CSessionSounds sounds;
    std::unique_ptr<CSession> session;
    QStringList boxes;
    std::deque<bool> answers; // for the next yes/no questions; none is "no"
};
