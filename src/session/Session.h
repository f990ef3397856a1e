#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/AsyncAction.h"
#include "core/SecretStore.h"
#include "data/MessageRecord.h"
#include "data/Recipient.h"
#include "protocol/OrvelXml.h"
#include "session/SessionIds.h"
#include "transport/Server.h"

class QObject;

// What the session needs of the window that shows it.
class ISessionOwner {
public:
    virtual ~ISessionOwner() = default;
    // The owner of the session's announcements and the target of its commands.
    virtual QObject* SessionObject() = 0;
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
    // Shows a result also outside the window (a desktop notification) while
    // the window is in the tray or minimised.
    virtual void NotifyWhileAway(const QString& text, bool failure) = 0;
};

// One entry of the Recipient screen's list.
struct CRecentItem {
    QString label;   // the contact's name, else the number
    QString number;
    bool checked = false;
};
// A ticked or unticked entry of the Recipient screen.
struct CRecentChange {
    QString number;
    QString label;
    bool checked = false;
};

// The phone window's exchanges with the service and their state: the login
// credentials, the window's two servers, the recipients and the message in
// progress, and the completion of every exchange.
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
    void PostCommand(int id);

    // Login and logout.
    void Login(const QString& mobile, const QString& password, int origin);
    void AttemptLogin();
    void AuthentScid();
    // Logs in with the saved details: at once when the settings file holds the
    // password, else once the keyring has given it; a password the keyring could
    // not give leads to the Login screen with a message, the details kept.
    void StartAutoLogin();
    // The saved password for the Login screen, read from the keyring in the
    // background (now, or after the first paint); `done` is not called once a
    // login has begun.
    void ReadSavedPassword(const QString& mobile, bool now, CSecretReading::Done done);
    // The window has been painted: the keyring may be asked.
    void AfterFirstPaint();
    void SetLoginState(bool connected, bool loggedIn);
    void RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password);
    void AfterLoginAttempt(bool ok);
    // The Login screen is entered: the credentials start afresh (the chosen
    // new password stays). True once after a logout, whose details go.
    bool ResetForLoginScreen();
    void Logout();

    // Sending: the record of the message in progress and its request; false
    // while another send has not completed.
    bool SendMessage(const QString& text, int parts);
    // From SendMessage until its completion has run to the end.
    bool IsSending() const { return m_sending; }
    // Called once when the send under way has its result, in the log and the
    // recent list already, before the window shows it.
    void SetSendListener(std::function<void()> done) { m_sendListener = std::move(done); }

    // Registration and passwords.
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

    // The Recipient screen: the recent numbers of the logged-in user with
    // their names and whether they are recipients already, and the changes
    // the user made there.
    QList<CRecentItem> RecentItems() const;
    void ApplyRecipientChanges(const QList<CRecentChange>& changes);

    // CAsyncActionOwner
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override {}

private:
    bool StartRequest(COrvelXml* request, int action, CServer& server);
    void CompleteAutoLogin(const QString& mobile, const CSecretRead& read);
    void CompleteSend(bool ok, int previous);
    void CompleteAuthentication(bool ok, int previous);
    void CompleteScidQuery(int previous);
    void CompletePasswordChange(bool ok, int previous);
    void CompleteValidatePin(int previous);
    QObject* Owner() const { return m_owner->SessionObject(); }

    ISessionOwner* m_owner;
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
    std::function<void()> m_sendListener;
};
