#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/AsyncAction.h"
#include "core/SecretStore.h"
#include "data/MessageRecord.h"
#include "data/Recipient.h"
#include "data/SmsCount.h"
#include "protocol/OrvelXml.h"
#include "session/SessionIds.h"
#include "transport/Server.h"

class QObject;

// The message as typed on the Message screen.
struct CTypedMessage {
    bool typed = false; // the placeholder has gone: the text is the user's
    QString text;
    CSmsCount sms; // the counter's own count
    int parts = 1;
};

// What the session needs of the window that shows it.
class ISessionOwner {
public:
    virtual ~ISessionOwner() = default;
    // The owner of the session's announcements and questions (whose answers
    // come back as commands through the window).
    virtual QObject* SessionObject() = 0;
    // A command of the window itself (the options sheet, for example).
    virtual void PostSessionCommand(int id) = 0;
    virtual bool SessionShuttingDown() const = 0;

    virtual int CurrentContext() const = 0;
    virtual void SetContext(int index) = 0;
    virtual void EnableControls(int context, bool enable) = 0;

    // The mobile number typed on the Login screen.
    virtual QString TypedMobile() const = 0;
    // The Login screen's number, password and check boxes; false without a screen.
    virtual bool TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const = 0;
    // Empties the password typed on the Login screen.
    virtual void ClearPasswordText() = 0;
    // The login has ended: the Login screen comes back.
    virtual void OnLoggedOut() = 0;
    virtual void ShowConnected(bool connected) = 0;
    virtual void StopSendingAnimation() = 0;

    // The registration's questions; false when the user cancelled.
    virtual bool AskPin(const QString& mobile, QString* pin) = 0;
    virtual bool AskNewPassword(QString* password) = 0;
    // The number to register, starting from the typed one; false when the user cancelled.
    virtual bool AskRegistrationMobile(const QString& typed, QString* mobile) {
        (void)typed;
        (void)mobile;
        return false;
    }

    // Sending. The recipients entry is read into the session's recipients list.
    virtual void ReadRecipientsEntry() {}
    // Shows the recipient count; with report, warns of too many and gives false.
    virtual bool CheckRecipientCount(bool report) {
        (void)report;
        return true;
    }
    virtual CTypedMessage TypedMessage() const { return {}; }
    virtual void StartSendingAnimation() {}
    // Shows a result also outside the window (a desktop notification) while
    // the window is in the tray or minimised.
    virtual void NotifyWhileAway(const QString& text, bool failure) = 0;
};

// One entry of the Recipient screen's list.
struct CRecentItem {
    QString label; // the contact's name, else the number
    QString number;
    bool checked = false;
};
// A ticked or unticked entry of the Recipient screen.
struct CRecentChange {
    QString number;
    QString label;
    bool checked = false;
};

// The phone's flows and their state: the login credentials, the two servers,
// the recipients and the message in progress; the commands of login, logout,
// sending, registration and passwords with their checks and questions, and the
// completion of every exchange. What it shows goes through its owner.
class CSession : public CAsyncActionOwner {
public:
    explicit CSession(ISessionOwner* owner);
    ~CSession() override;

    CCredentials& Credentials() { return m_credentials; }
    CRecipientList& Recipients() { return m_recipients; }
    const CRecipientList& Recipients() const { return m_recipients; }
    const CMessageRecord& MessageRecord() const { return m_message; }
    CServer& Server() { return m_server; }
    CServer& BookServer() { return m_bookServer; }

    bool IsConnected() const { return m_connected; }
    bool IsLoggedIn() const { return m_loggedIn; }
    bool LoginAttempted() const { return m_loginAttempted; }
    int LoginOrigin() const { return m_loginOrigin; }
    void SetLoginOrigin(int origin) { m_loginOrigin = origin; }
    int RegistrationOrigin() const { return m_registrationOrigin; }
    int PasswordChangeOrigin() const { return m_passwordChangeOrigin; }
    // Sets the flags alone, without the consequences of SetLoginState.
    void SetLoginFlags(bool connected, bool loggedIn);

    // The session's commands without input of their own (logout, sending,
    // registration, passwords, the login's second step), from the window or
    // posted by the session to itself; false for a command that is not the session's.
    bool OnCommand(int id);
    // Posts a command to the window, as a button would (the options sheet's
    // pages start a registration or a password change this way).
    void PostCommand(int id);

    // Login and logout.
    // The Login button with the typed number and password: a login once the number is valid.
    void OnUserLogin(const QString& mobile, const QString& password);
    void Login(const QString& mobile, const QString& password, int origin);
    // Command 108: starts the SCID query.
    void OnAttemptLogin();
    void AuthentScid();
    // Logs in with the saved details: at once when the settings file holds the
    // password, else once the keyring has given it; a password the keyring could
    // not give leads to the Login screen with a message, the details kept.
    void StartAutoLogin();
    // The saved password for the Login screen, read from the keyring in the
    // background (now, or after the first paint); `done` is not called once a
    // login has begun.
    void ReadSavedPassword(const QString& mobile, bool now, CSecretReading::Done done);
    // The window has been painted: the keyring may be asked, and the automatic
    // login starts on the Initial screen when no login has been tried yet.
    void AfterFirstPaint();
    // The Initial screen is entered: a quiet start logs in at once.
    void EnterInitialScreen();
    void SetLoginState(bool connected, bool loggedIn);
    void RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password);
    void AfterLoginAttempt(bool ok);
    // The Login screen is entered: the credentials start afresh (the chosen
    // new password stays). True once after a logout, whose details go.
    bool ResetForLoginScreen();
    void OnLogout();
    void OnActuallyLogout();
    void Logout();
    void OnRestartAuthent();

    // Sending: the checks of the Send button, then the request (command 127).
    void OnSend();
    void OnActuallySend();
    // The record of the message in progress, to the session's recipients, and its
    // request; false while another send has not completed.
    bool SendMessage(const QString& text, int parts);
    // From SendMessage until its completion has run to the end.
    bool IsSending() const { return m_sending; }
    // Called once when the send under way has its result, in the log and the
    // recent list already, before the window shows it.
    void SetSendListener(std::function<void()> done) { m_sendListener = std::move(done); }
    // An object that lives exactly as long as the session: the context of timers and
    // connections that must end with it.
    QObject* Lifetime() const { return m_commands.get(); }

    // Registration and passwords.
    void OnRegister();
    void OnActuallyRegister();
    void OnCfgRegister();
    void OnChangePasswd();
    // The Resend button with the typed number.
    void OnResendPasswd(const QString& mobile);
    void StartRegistration(int origin);
    void RegisterMsisdn();
    void RequestPin();
    void ValidatePin(const QString& pin);
    void ChooseNewPassword();
    void ChangePassword(int origin);
    void ResendPassword(const QString& mobile, bool afterRegistration);
    void NotifyRegistrationPage(bool ok);
    void NotifyPasswordPage(bool ok);
    void SetRegistrationPageListener(std::function<void(bool)> done) { m_registrationPageDone = std::move(done); }
    void SetPasswordPageListener(std::function<void(bool)> done) { m_passwordPageDone = std::move(done); }

    // The address book download.
    void GetAddrBook();
    // True when the address book has been downloaded; else warns why not.
    bool CheckBookLoaded();

    // The Recipient screen: the recent numbers of the logged-in user with
    // their names and whether they are recipients already, and the changes
    // the user made there.
    QList<CRecentItem> RecentItems() const;
    void ApplyRecipientChanges(const QList<CRecentChange>& changes);

    // CAsyncActionOwner
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override {}

private:
    // Posts one of the session's commands to the session itself: it runs once
    // the current event has been handled.
    void PostToSelf(int id);
    bool StartRequest(COrvelXml* request, int action, CServer& server);
    void CompleteAutoLogin(const QString& mobile, const CSecretRead& read);
    void CompleteSend(bool ok, int previous);
    void CompleteAuthentication(bool ok, int previous);
    void CompleteScidQuery(int previous);
    void CompletePasswordChange(bool ok, int previous);
    void CompleteValidatePin(int previous);
    QObject* Owner() const { return m_owner->SessionObject(); }

    ISessionOwner* m_owner;
    // The target of the commands the session posts to itself.
    std::unique_ptr<QObject> m_commands;
    CCredentials m_credentials;
    CServer m_server;
    // The address book download runs beside the window's own exchanges.
    CServer m_bookServer;
    CRecipientList m_recipients;
    CMessageRecord m_message;
    bool m_connected = false;
    bool m_loggedIn = false;
    int m_loginOrigin = LOGIN_NONE;
    bool m_loginAttempted = false;
    bool m_logoutPending = false;
    int m_registrationOrigin = 0;
    int m_passwordChangeOrigin = 0;
    std::function<void(bool)> m_registrationPageDone;
    std::function<void(bool)> m_passwordPageDone;
    std::unique_ptr<CSecretReading> m_passwordRead;
    std::function<void()> m_pendingPasswordRead; // started by the first paint
    bool m_painted = false;
    bool m_keepAutoLogin = false; // for the next Login screen
    bool m_passwordUnreadable = false; // the user has just been told
    bool m_sending = false;
    // The window's Send came while a handed-over send was under way.
    bool m_sendWaiting = false;
    std::function<void()> m_sendListener;
};
