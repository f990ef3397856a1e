#include "session/Session.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <algorithm>

#include "core/Announce.h"
#include "core/AppEvents.h"
#include "core/DebugLog.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "core/StartSwitches.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "data/MobileNumber.h"
#include "data/NumberIndex.h"
#include "protocol/AccountRequests.h"
#include "protocol/MessageRequests.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "transport/ConnectionSettings.h"

namespace {
// Authentication statuses after which the saved login details are not used any more.
const char* const kForgetDetailsCodes[] = {"4102", "4105", "4201", "4202", "4300"};

// Receives the commands the session posts to itself.
class CSessionCommands : public QObject {
public:
    explicit CSessionCommands(CSession* session) : m_session(session) {}
    bool event(QEvent* e) override {
        if (e->type() != CommandEventType())
            return QObject::event(e);
        const int id = static_cast<CCommandEvent*>(e)->id();
        // The window's trace for its commands, kept for the ones the session now runs itself.
        QTRACE("CPhoneWnd::OnCommand: %d\n", id);
        m_session->OnCommand(id);
        return true;
    }

private:
    CSession* m_session;
};
} // namespace

CSession::CSession(ISessionOwner* owner) : m_owner(owner), m_commands(std::make_unique<CSessionCommands>(this)) {}

CSession::~CSession() = default;

void CSession::PostCommand(int id) { m_owner->PostSessionCommand(id); }

void CSession::PostToSelf(int id) { ::PostCommand(m_commands.get(), id); }

// The activity names are the phone window's: the debug log and the busy
// tracking name these steps CPhoneWnd::..., wherever they run.
bool CSession::OnCommand(int id) {
    switch (id) {
    case ID_ATTEMPT_LOGIN: OnAttemptLogin(); return true;
    case ID_LOGOUT: OnLogout(); return true;
    case ID_ACTUALLY_LOGOUT: OnActuallyLogout(); return true;
    case ID_RESTART_AUTHENT: OnRestartAuthent(); return true;
    case ID_SEND: OnSend(); return true;
    case ID_ACTUALLY_SEND: OnActuallySend(); return true;
    case ID_REGISTER: OnRegister(); return true;
    case ID_ACTUALLY_REGISTER: OnActuallyRegister(); return true;
    case ID_CFG_REGISTER: OnCfgRegister(); return true;
    case ID_CHANGE_PASSWD: OnChangePasswd(); return true;
    default: return false;
    }
}

// Sets the two flags and nothing else; SetLoginState is the one that also clears the address book
// and tells the owner.
void CSession::SetLoginFlags(bool connected, bool loggedIn) {
    m_connected = connected;
    m_loggedIn = loggedIn;
}

// Takes over the request in both outcomes: it is deleted here when no action can be created, and
// handed to the server otherwise, so callers must not use it afterwards. True means only that the
// request was handed over; its result comes later through OnActionComplete.
bool CSession::StartRequest(COrvelXml* request, int action, CServer& server) {
    QTRACE("CAsyncAction::Create: %s\n", qUtf8Printable(request->KindName()));
    CAsyncAction* a = CAsyncAction::Create(this, action);
    if (!a) {
        delete request;
        return false;
    }
    server.Send(request, a);
    return true;
}

// ---------------------------------------------------------------- login

void CSession::OnUserLogin(const QString& mobile, const QString& password) {
    SetActivity(QStringLiteral("CPhoneWnd::OnUserLogin"), false);
    if (!IsValidNumber(mobile)) {
        AnnounceWarning(IDS_ENTER_MOBILE, Owner());
        return;
    }
    Login(mobile, password, LOGIN_USER);
}

void CSession::Login(const QString& mobile, const QString& password, int origin) {
    SetActivity(QStringLiteral("CPhoneWnd::Login"), false);
    // A saved password still being read is not wanted any more.
    m_passwordRead.reset();
    m_pendingPasswordRead = nullptr;
    m_loginOrigin = origin;
    m_loginAttempted = true;
    m_credentials.mobile = mobile;
    m_credentials.password = password;
    PostToSelf(ID_ATTEMPT_LOGIN);
}

void CSession::OnAttemptLogin() {
    SetActivity(QStringLiteral("CPhoneWnd::OnAttemptLogin"), false);
    const int previous = m_owner->CurrentContext();
    m_owner->EnableControls(previous, false);
    QLOG(LOG_INFO, "Attempt Login %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest(
        "SCIDQuery", [this] { return new CSCIDQuery(&m_credentials); }, Owner());
    if (!request) {
        AfterLoginAttempt(false);
        m_owner->SetContext(SCREEN_LOGIN);
        m_owner->EnableControls(previous, true);
        return;
    }
    if (!StartRequest(request, ACTION_SCID_QUERY, m_server)) {
        m_owner->EnableControls(previous, true);
        AfterLoginAttempt(false);
        m_owner->SetContext(SCREEN_LOGIN);
    }
}

void CSession::AuthentScid() {
    SetActivity(QStringLiteral("CPhoneWnd::AuthentScid"), false);
    const int previous = m_owner->CurrentContext();
    QLOG(LOG_INFO, "Authent SCID %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest(
        "AuthenticateSCID", [this] { return new CAuthenticateSCID(&m_credentials); }, Owner());
    if (request && StartRequest(request, ACTION_AUTHENTICATE, m_server))
        return;
    AfterLoginAttempt(false);
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
    m_owner->SetContext(SCREEN_LOGIN);
}

// Logs in at once when the password can be had without the keyring and the proxy needs none.
// Otherwise the reading goes on in the background and CompleteAutoLogin finishes the job, with
// m_loginOrigin left alone until then.
void CSession::StartAutoLogin() {
    QString mobile;
    LoadCredentials(&mobile, nullptr);
    m_loginAttempted = true;
    CStoredConnectionSettings stored;
    const bool proxyPassword = ProxyNeedsPassword(&stored);
    std::optional<CSecretRead> read = SavedPasswordWithoutKeyring(mobile);
    if (read && !proxyPassword) {
        Login(mobile, read->secret, LOGIN_AUTOMATIC);
        return;
    }
    // From the keyring, which may take its time (an unlock prompt) or never answer; the
    // proxy password too, so that the login's exchanges find it.
    QTRACE("CSession::StartAutoLogin: reading the saved passwords\n");
    // The reading may outlast this call, so the work holds copies of the locals and touches no
    // session member. Keeping it in m_passwordRead lets Login or ReadSavedPassword drop it.
    m_passwordRead = CSecretReading::Start(
        [mobile, read, proxyPassword] {
            if (proxyPassword)
                CProxyPasswordCache::Instance().Get(SecretReadLimitMs());
            // When only the proxy password made the detour necessary, the login password found
            // above is used and not read a second time.
            return read ? *read : ::ReadSavedPassword(mobile);
        },
        [this, mobile](const CSecretRead& result) { CompleteAutoLogin(mobile, result); });
}

void CSession::CompleteAutoLogin(const QString& mobile, const CSecretRead& read) {
    // The user went on meanwhile.
    if (m_loginOrigin != LOGIN_NONE || m_loggedIn || m_owner->CurrentContext() != SCREEN_INITIAL)
        return;
    if (read.Known()) {
        Login(mobile, read.secret, LOGIN_AUTOMATIC);
        return;
    }
    // No login with a password that could not be read: the Login screen, and the
    // saved details stay for the next start.
    m_keepAutoLogin = true;
    // Both flags work once: ResetForLoginScreen consumes m_keepAutoLogin and ReadSavedPassword
    // consumes m_passwordUnreadable. They are set before SetContext so that they already hold if
    // showing the Login screen leads to those calls.
    m_passwordUnreadable = true;
    m_owner->SetContext(SCREEN_LOGIN);
    const QString text = FormatString(IDS_SAVED_PASSWORD_UNREADABLE, KeyringFailureText(read));
    m_owner->NotifyWhileAway(text, true);
    AnnounceWarningText(text, Owner());
}

// Reads the password for a number, at once or after the first paint, and drops any earlier read
// first, so at most one is current. When it returns early for an empty number or a keyring failure
// just reported, done is not called. After the first paint callers must pass now as true, because
// AfterFirstPaint starts pending work only once.
void CSession::ReadSavedPassword(const QString& mobile, bool now, CSecretReading::Done done) {
    m_passwordRead.reset();
    m_pendingPasswordRead = nullptr;
    // Just told: the keyring is not asked again at once.
    if (std::exchange(m_passwordUnreadable, false) || mobile.isEmpty())
        return;
    // The callback is moved into the closure because the closure may run long after this call. The
    // leading colons select the free function instead of this method.
    auto start = [this, mobile, done = std::move(done)] {
        m_passwordRead = CSecretReading::Start([mobile] { return ::ReadSavedPassword(mobile); }, done);
    };
    if (now)
        start();
    else
        m_pendingPasswordRead = start;
}

void CSession::AfterFirstPaint() {
    if (!m_painted) {
        m_painted = true;
        CProxyPasswordCache::Instance().Prefetch();
        if (auto start = std::exchange(m_pendingPasswordRead, nullptr))
            start();
    }
    if (m_owner->CurrentContext() == SCREEN_INITIAL && !m_loginAttempted)
        StartAutoLogin();
}

void CSession::EnterInitialScreen() {
    if (IsQuiet())
        StartAutoLogin();
}

// Applies the user's choice to the session, the settings and the stored password together. Without
// save, automatic login is switched off whatever autoLogin says, and mobile and password are
// ignored, so a caller that only wants to forget may pass empty strings.
void CSession::RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password) {
    m_credentials.saveDetails = save;
    SetSettingInt(kOptions, QStringLiteral("SaveDetails"), save ? 1 : 0);
    if (!save) {
        m_credentials.autoLogin = false;
        SetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0);
        // Details that are not used any more leave no password behind, in the
        // keyring or the file; the mobile number stays.
        ForgetSavedPassword();
        return;
    }
    m_credentials.autoLogin = autoLogin;
    SetSettingInt(kOptions, QStringLiteral("AutoLogin"), autoLogin ? 1 : 0);
    m_credentials.mobile = mobile;
    m_credentials.password = password;
    SaveCredentials(mobile, password);
}

// Being connected and being logged in are separate: a login the service rejects gives connected
// true and loggedIn false. Any call with loggedIn false empties the address book and tells the
// owner, even if nobody was logged in before.
void CSession::SetLoginState(bool connected, bool loggedIn) {
    m_connected = connected;
    m_loggedIn = loggedIn;
    if (!loggedIn) {
        // A download still under way belongs to the login that has ended.
        if (m_bookServer.IsExchanging())
            m_bookServer.CloseConnections();
        CAddressBook::Instance().Clear();
        m_owner->OnLoggedOut();
    }
    m_owner->ShowConnected(connected);
}

// Ends a login attempt by resetting the origin, so it must come after all code that still reads
// m_loginOrigin. Only a login typed by the user can open the options sheet, and only if no
// response was received; a rejection is no sign of wrong connection settings.
void CSession::AfterLoginAttempt(bool ok) {
    if (m_loginOrigin == LOGIN_USER && !ok && !m_server.ResponseReceived() && !m_owner->SessionShuttingDown()) {
        // Through a configured proxy without any answer: the user checks the
        // connection settings in the options sheet.
        CConnectionSettings* s = MainConnectionSettings();
        // The SOCKS server counts only while the ordinary proxy is switched off. With ProxyEnable
        // on and its server empty, the result is false even if a SOCKS server is filled in.
        const bool proxy = s && !s->UseWindowsSettings() &&
                           ((s->ProxyEnable() && !s->GetProxyServer().isEmpty()) ||
                            (!s->ProxyEnable() && s->SocksEnable() && !s->GetSocksServer().isEmpty()));
        if (proxy)
            PostCommand(ID_TOOLS_OPTIONS);
    }
    m_loginOrigin = LOGIN_NONE;
}

// Starts the Login screen with fresh credentials, except for newPassword, which is carried over.
// The result is true once after Logout, since reading the flag also clears it.
bool CSession::ResetForLoginScreen() {
    const QString newPassword = m_credentials.newPassword;
    m_credentials = CCredentials();
    m_credentials.newPassword = newPassword;
    // Unset already on most starts: the settings file is not rewritten for nothing.
    // Kept when the saved password could not be read.
    if (!std::exchange(m_keepAutoLogin, false) && GetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0) != 0)
        SetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0);
    return std::exchange(m_logoutPending, false);
}

void CSession::OnLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnLogout"), false);
    PopQueryId(IDS_LOGOUT_QUESTION, ID_ACTUALLY_LOGOUT, 0, Owner());
}

void CSession::OnActuallyLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyLogout"), false);
    Logout();
}

void CSession::Logout() {
    // Set before SetLoginState, which calls the owner, so the flag already stands if the owner
    // reacts by showing the Login screen.
    m_logoutPending = true;
    SetLoginState(false, false);
}

void CSession::OnRestartAuthent() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRestartAuthent"), false);
    m_owner->EnableControls(SCREEN_LOGIN, true);
    m_owner->SetContext(SCREEN_LOGIN);
}

// ---------------------------------------------------------------- sending

void CSession::OnSend() {
    SetActivity(QStringLiteral("CPhoneWnd::OnSend"), false);
    m_owner->ReadRecipientsEntry();
    if (!m_owner->CheckRecipientCount(true))
        return;
    const CTypedMessage typed = m_owner->TypedMessage();
    if (!typed.typed || typed.text.isEmpty()) {
        AnnounceWarning(IDS_NO_MESSAGE_TEXT, Owner());
        return;
    }
    if (m_recipients.empty()) {
        AnnounceWarning(IDS_NO_RECIPIENTS, Owner());
        return;
    }
    QStringList invalid;
    for (const CRecipient& r : m_recipients) {
        if (r.kind == RECIPIENT_TYPED && !IsValidNumber(r.number))
            invalid.append(r.name.isEmpty() ? r.number : r.name);
    }
    if (!invalid.isEmpty()) {
        CSound::Play(SOUND_INVALIDPHONE);
        AnnounceWarning(invalid.size() == 1 ? IDS_INVALID_NUMBER : IDS_INVALID_NUMBERS, Owner(),
                        invalid.join(QStringLiteral(", ")));
        return;
    }
    if (typed.text.contains(QLatin1String("]]>"))) {
        AnnounceWarning(IDS_CDATA_END_IN_TEXT, Owner());
        return;
    }
    // The counter's own count: the question names the messages it shows.
    const CSmsCount& sms = typed.sms;
    if (sms.parts > 1) {
        const QString parts = QString::number(sms.parts);
        const QString question =
            sms.IsUnicode() ? FormatString(IDS_UNICODE_PARTS_QUESTION, parts, sms.culprits.join(QStringLiteral(" ")))
                            : FormatString(IDS_LONG_MESSAGE_QUESTION, parts);
        if (!AskYesNoText(Owner(), question))
            return;
    }
    m_owner->StartSendingAnimation();
    PostToSelf(ID_ACTUALLY_SEND);
}

void CSession::OnActuallySend() {
    m_owner->EnableControls(SCREEN_MESSAGE, false);
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallySend"), false);
    if (m_sending) {
        // A handed-over job's send is under way: this one goes when it is done.
        m_sendWaiting = true;
        return;
    }
    const CTypedMessage typed = m_owner->TypedMessage();
    if (!SendMessage(typed.text, typed.parts)) {
        m_owner->StopSendingAnimation();
        m_owner->EnableControls(SCREEN_MESSAGE, true);
    }
}

bool CSession::SendMessage(const QString& text, int parts) {
    // The record belongs to the send under way until its completion.
    if (m_sending)
        return false;
    m_message = CMessageRecord();
    m_message.text = text;
    m_message.sender = m_credentials.mobile;
    m_message.parts = parts;
    m_message.recipients = m_recipients;
    for (CRecipient& r : m_message.recipients)
        r.status.Clear();
    m_message.status.Clear();
    m_message.status.name.clear();
    m_message.time = QDateTime::currentSecsSinceEpoch();
    COrvelXml* request = BuildRequest(
        "SendMessage", [this] { return new CSendMessage(&m_credentials, &m_message); }, Owner());
    if (!request)
        return false;
    m_sending = true;
    if (StartRequest(request, ACTION_SEND_MESSAGE, m_server))
        return true;
    m_sending = false;
    return false;
}

// ---------------------------------------------------------------- registration and passwords

void CSession::OnRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRegister"), false);
    QString mobile;
    if (!m_owner->AskRegistrationMobile(m_owner->TypedMobile().trimmed(), &mobile))
        return;
    m_credentials.mobile = mobile;
    PopQuery(Owner(), FormatString(IDS_REGISTER_QUESTION, m_credentials.mobile), QString(), ID_ACTUALLY_REGISTER,
             ID_RESTART_AUTHENT);
}

void CSession::OnActuallyRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyRegister"), false);
    StartRegistration(2);
}

void CSession::OnCfgRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnCfgRegister"), false);
    StartRegistration(1);
}

void CSession::OnChangePasswd() {
    SetActivity(QStringLiteral("CPhoneWnd::OnChangePasswd"), false);
    ChangePassword(2);
}

void CSession::OnResendPasswd(const QString& mobile) {
    SetActivity(QStringLiteral("CPhoneWnd::OnResendPasswd"), false);
    if (!IsValidNumber(mobile)) {
        AnnounceWarning(IDS_ENTER_MOBILE, Owner());
        return;
    }
    ResendPassword(mobile, false);
}

void CSession::StartRegistration(int origin) {
    m_registrationOrigin = origin;
    const int previous = m_owner->CurrentContext();
    QLOG(LOG_INFO, "Attempt Register: %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest(
        "CreateAccount", [this] { return new CCreateAccount(&m_credentials); }, Owner());
    if (request && StartRequest(request, ACTION_CREATE_ACCOUNT, m_server))
        return;
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
}

void CSession::RegisterMsisdn() {
    SetActivity(QStringLiteral("CPhoneWnd::RegisterMsisdn"), false);
    const int previous = m_owner->CurrentContext();
    QLOG(LOG_INFO, "Register MSISDN: %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest(
        "RegisterMSISDN", [this] { return new CRegisterMSISDN(&m_credentials); }, Owner());
    if (request && StartRequest(request, ACTION_REGISTER_MSISDN, m_server))
        return;
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
}

// Asks for the PIN and sends it for checking. CompleteValidatePin can come back here, so the
// question may repeat until the PIN is accepted, another error occurs or the user cancels;
// cancelling ends the registration on the Login screen.
void CSession::RequestPin() {
    SetActivity(QStringLiteral("CPhoneWnd::RequestPin"), false);
    const int previous = m_owner->CurrentContext();
    QString pin;
    if (m_owner->AskPin(m_credentials.mobile, &pin)) {
        ValidatePin(pin);
        return;
    }
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
    m_owner->SetContext(SCREEN_LOGIN);
}

void CSession::ValidatePin(const QString& pin) {
    SetActivity(QStringLiteral("CPhoneWnd::ValidatePin"), false);
    const int previous = m_owner->CurrentContext();
    QLOG(LOG_INFO, "Validate PIN %s\n", qUtf8Printable(QString(pin.size(), u'*')));
    COrvelXml* request = BuildRequest(
        "ValidatePIN", [this, &pin] { return new CValidatePIN(&m_credentials, pin); }, Owner());
    if (request && StartRequest(request, ACTION_VALIDATE_PIN, m_server))
        return;
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
}

// Follows the first login after a registration, and comes again if the change is refused. A user
// who declines gets a generated password sent instead, and the completion of that resend also sets
// the session to logged out.
void CSession::ChooseNewPassword() {
    QString password;
    if (m_owner->AskNewPassword(&password)) {
        m_credentials.newPassword = password;
        ChangePassword(1);
        return;
    }
    ResendPassword(m_credentials.mobile, true);
}

void CSession::ChangePassword(int origin) {
    m_passwordChangeOrigin = origin;
    const int previous = m_owner->CurrentContext();
    m_owner->EnableControls(previous, false);
    COrvelXml* request = BuildRequest(
        "ChangePassword", [this] { return new CChangePassword(&m_credentials); }, Owner());
    if (request && StartRequest(request, ACTION_CHANGE_PASSWORD, m_server))
        return;
    NotifyRegistrationPage(false);
    NotifyPasswordPage(false); // the Password page must not wait for a change that never started
    m_owner->EnableControls(previous, true);
}

void CSession::ResendPassword(const QString& mobile, bool afterRegistration) {
    const int previous = m_owner->CurrentContext();
    m_owner->EnableControls(previous, false);
    COrvelXml* request = BuildRequest(
        "ResendPassword", [&mobile] { return new CResendPassword(mobile); }, Owner());
    if (request &&
        StartRequest(request, afterRegistration ? ACTION_RESEND_AFTER_REGISTRATION : ACTION_RESEND_LOGIN, m_server))
        return;
    NotifyRegistrationPage(false);
    m_owner->EnableControls(previous, true);
}

// Tells a waiting page the outcome at most once, because the origin is cleared right after. Paths
// shared with plain logins can therefore call it without checking.
void CSession::NotifyRegistrationPage(bool ok) {
    if (m_registrationOrigin == 1 && m_registrationPageDone)
        m_registrationPageDone(ok);
    m_registrationOrigin = 0;
}

void CSession::NotifyPasswordPage(bool ok) {
    // Origin 1 is left alone here; CompletePasswordChange clears it.
    if (m_passwordChangeOrigin == 2) {
        if (m_passwordPageDone)
            m_passwordPageDone(ok);
        m_passwordChangeOrigin = 0;
    }
}

// ---------------------------------------------------------------- address book and recipients

void CSession::GetAddrBook() {
    COrvelXml* request = BuildRequest(
        "BookQuery", [this] { return new CBookQuery(&m_credentials); }, Owner(), false);
    if (request) {
        // Each download fills the book afresh, for this login only.
        CAddressBook::Instance().Clear();
        StartRequest(request, ACTION_BOOK_QUERY, m_bookServer);
    }
}

bool CSession::CheckBookLoaded() {
    CAddressBook& book = CAddressBook::Instance();
    if (book.IsLoaded())
        return true;
    const QString error = book.ErrorText();
    if (error.isEmpty())
        AnnounceWarning(IDS_BOOK_NOT_YET_DOWNLOADED, Owner());
    else
        AnnounceWarning(IDS_BOOK_DOWNLOAD_ERROR, Owner(), error);
    return false;
}

// Lists the valid recent numbers, each marked as checked if it is already among the chosen
// recipients.
QList<CRecentItem> CSession::RecentItems() const {
    QList<CRecentItem> items;
    CRecipientList recent;
    LoadRecentRecipients(m_credentials.mobile, recent);
    CNumberIndex chosen;
    for (size_t i = 0; i < m_recipients.size(); ++i)
        chosen.Insert(m_recipients[i].number, int(i));
    for (const CRecipient& r : recent) {
        if (!IsValidNumber(r.number))
            continue;
        const bool checked = chosen.Contains(r.number);
        CContact contact;
        // A number without a contact serves as its own label. ApplyRecipientChanges relies on this
        // to tell a real name from a bare number.
        const QString label =
            CAddressBook::Instance().FindContactByNumber(r.number, &contact) ? contact.name : r.number;
        items.append(CRecentItem{label, r.number, checked});
    }
    return items;
}

// Expects only the items whose check mark was changed: a checked one is appended without a test
// for duplicates. A label equal to the number is stored as an empty name, any other label as the
// name.
void CSession::ApplyRecipientChanges(const QList<CRecentChange>& changes) {
    for (const CRecentChange& change : changes) {
        const QString& number = change.number;
        if (change.checked) {
            m_recipients.emplace_back(RECIPIENT_RECENT, number, change.label == number ? QString() : change.label);
            continue;
        }
        // The recipient with this very text goes; failing that, the one that
        // made the item show checked (the same number typed differently).
        auto it = std::find_if(m_recipients.begin(), m_recipients.end(),
                               [&](const CRecipient& r) { return r.number == number; });
        if (it == m_recipients.end())
            it = std::find_if(m_recipients.begin(), m_recipients.end(),
                              [&](const CRecipient& r) { return SameNumber(r.number, number); });
        // One change removes one recipient at most, and a number found by neither search leaves
        // the list as it is.
        if (it != m_recipients.end())
            m_recipients.erase(it);
    }
}

// ---------------------------------------------------------------- completion

void CSession::OnActionComplete(int action, bool ok) {
    QTRACE("CPhoneWnd::OnActionComplete: %d (%s)\n", action, ok ? "OK" : "failed");
    const int previous = m_owner->CurrentContext();
    if (action > ACTION_BOOK_QUERY)
        return;
    const bool connected = (action == ACTION_BOOK_QUERY ? m_bookServer : m_server).ResponseReceived();
    switch (action) {
    case ACTION_RESEND_LOGIN:
    case ACTION_RESEND_AFTER_REGISTRATION:
        if (ok)
            AnnounceInfo(action == ACTION_RESEND_LOGIN ? IDS_PASSWORD_SENT : IDS_GENERATED_PASSWORD_SENT, Owner(),
                         action == ACTION_RESEND_LOGIN ? m_owner->TypedMobile() : m_credentials.mobile);
        else
            AnnounceWarningText(m_server.GetErrorText(), Owner());
        NotifyRegistrationPage(ok);
        SetLoginState(connected, false);
        break;
    case ACTION_SEND_MESSAGE: CompleteSend(ok, previous); return;
    case ACTION_SCID_QUERY:
        if (ok) {
            AuthentScid();
            return;
        }
        CompleteScidQuery(previous);
        return;
    case ACTION_AUTHENTICATE: CompleteAuthentication(ok, previous); return;
    case ACTION_NONE: return;
    case ACTION_CREATE_ACCOUNT:
    case ACTION_REGISTER_MSISDN:
        if (ok) {
            if (action == ACTION_CREATE_ACCOUNT)
                RegisterMsisdn();
            else
                RequestPin();
            return;
        }
        AnnounceWarningText(m_server.GetErrorText(), Owner());
        NotifyRegistrationPage(false);
        SetLoginState(connected, false);
        break;
    case ACTION_VALIDATE_PIN:
        if (ok) {
            m_loginOrigin = LOGIN_REGISTRATION;
            AuthentScid();
            return;
        }
        CompleteValidatePin(previous);
        return;
    case ACTION_CHANGE_PASSWORD: CompletePasswordChange(ok, previous); return;
    case ACTION_BOOK_QUERY:
        if (ok)
            CAddressBook::Instance().MarkLoaded();
        else
            CAddressBook::Instance().SetError(m_bookServer.GetErrorText());
        // The book is in the cache now: its answer need not stay for the session's life.
        m_bookServer.ReleaseResponse();
        return;
    default: break;
    }
    m_owner->EnableControls(previous, true);
}

void CSession::CompleteSend(bool ok, int previous) {
    const QString mobile = m_credentials.mobile;
    QString text = m_server.GetErrorText();
    if (ok && text == QLatin1String("Success"))
        text = LoadString(IDS_MESSAGE_SENT);
    // Before the message box, which waits for its answer.
    m_owner->NotifyWhileAway(text, !ok);
    // Logged before the box too: whoever waits for the result finds it there.
    if (GetSettingInt(kOptions, QStringLiteral("SaveMsgs"), 1)) {
        // The store takes its own copy: the session's record keeps its text as typed.
        CMessageRecord record = m_message;
        if (CMessageStore* store = OpenMessageStore(mobile)) {
            if (store->AddMessage(record))
                store->Save();
        }
    }
    for (const CRecipient& r : m_message.recipients) {
        if (r.status.ReasonText() == QLatin1String("Success"))
            AddRecentRecipient(mobile, r);
    }
    // What the rest needs of this exchange: from here on, while a box waits for
    // its answer, the record and the server may carry a handed-over job's send.
    const bool received = m_server.ResponseReceived();
    const bool accepted = m_server.AuthenticationAccepted();
    m_sending = false;
    // A handed-over job's send leaves the window on its screen: leaving the
    // Message screen would throw away what the user is writing there.
    const bool handedOver = static_cast<bool>(m_sendListener);
    if (std::function<void()> done = std::exchange(m_sendListener, nullptr))
        done();
    if (ok) {
        CSound::Play(SOUND_SENDMSG);
        AnnounceInfoText(text, Owner());
    }
    m_owner->StopSendingAnimation();
    if (!ok)
        AnnounceWarningText(text, Owner());
    else if (!handedOver)
        m_owner->SetContext(SCREEN_MAIN);
    // Only an answer that rejects the authentication ends the login; a send
    // that never reached the service leaves the user logged in.
    SetLoginState(received, !received || accepted);
    m_owner->EnableControls(previous, true);
    if (m_sendWaiting && !m_sending) {
        // The window's send that waited for a handed-over one.
        m_sendWaiting = false;
        if (IsLoggedIn()) {
            // Disabled again before any click can reach the Message screen.
            m_owner->EnableControls(SCREEN_MESSAGE, false);
            m_owner->StartSendingAnimation();
            PostToSelf(ID_ACTUALLY_SEND);
        } else {
            m_owner->EnableControls(SCREEN_MESSAGE, true);
        }
    }
}

// Handles a failed first login step. The origin is needed for the notice at the top, so
// AfterLoginAttempt, which resets it, comes last.
void CSession::CompleteScidQuery(int previous) {
    if (m_loginOrigin == LOGIN_AUTOMATIC)
        m_owner->NotifyWhileAway(m_server.GetErrorText(), true);
    CSound::Play(SOUND_AUTHFAILURE);
    AnnounceWarningText(m_server.GetErrorText(), Owner());
    SetLoginState(m_server.ResponseReceived(), false);
    m_owner->EnableControls(previous, true);
    // On the Login screen only the password is cleared, so the user can try again there; from any
    // other screen the user is taken to it.
    if (previous == SCREEN_LOGIN)
        m_owner->ClearPasswordText();
    else
        m_owner->SetContext(SCREEN_LOGIN);
    AfterLoginAttempt(false);
}

void CSession::CompleteAuthentication(bool ok, int previous) {
    const bool connected = m_server.ResponseReceived();
    if (!ok) {
        m_loggedIn = false;
        // Only these statuses erase the saved password and switch off automatic login. After any
        // other failure, such as no connection, the saved details stay for the next attempt.
        for (const char* code : kForgetDetailsCodes) {
            if (m_server.ChildHasStatus(QStringLiteral("authentication"), QLatin1String(code))) {
                RememberLogin(false, false, QString(), QString());
                break;
            }
        }
        if (m_loginOrigin == LOGIN_AUTOMATIC)
            m_owner->NotifyWhileAway(m_server.GetErrorText(), true);
        CSound::Play(SOUND_AUTHFAILURE);
        AnnounceWarningText(m_server.GetErrorText(), Owner());
        SetLoginState(connected, false);
        AfterLoginAttempt(false);
        NotifyRegistrationPage(false);
        m_owner->EnableControls(previous, true);
        return;
    }
    m_loggedIn = true;
    CSound::Play(SOUND_LOGIN);
    GetAddrBook();
    m_owner->EnableControls(previous, true);
    // The Main screen is shown locked and released at the very end, after the details are saved
    // and the login state is set.
    m_owner->EnableControls(SCREEN_MAIN, false);
    m_owner->SetContext(SCREEN_MAIN);
    // The log is tidied on a worker thread from here on: neither the Main
    // screen nor the address book request waits for it.
    OpenMessageStore(m_credentials.mobile)->StartTidy();
    const QString banner = m_credentials.params[PARAM_BANNER_MESSAGE];
    if (!banner.isEmpty())
        AnnounceInfoText(banner, Owner());
    // After a registration the login is not finished here: SetLoginState and the message to the
    // registration page come when the password change or the resend completes.
    if (m_loginOrigin == LOGIN_REGISTRATION) {
        AfterLoginAttempt(true);
        ChooseNewPassword();
        return;
    }
    bool save = false, autoLogin = false;
    QString mobile, password;
    // Only a login typed by the user has choices to store; an automatic one already came from the
    // saved details. If TypedLogin returns false, nothing is changed.
    if (m_loginOrigin == LOGIN_USER && m_owner->TypedLogin(&save, &autoLogin, &mobile, &password))
        RememberLogin(save, autoLogin, mobile, password);
    // A password still kept the old way goes to the keyring now.
    MoveSavedPasswordsToKeyring();
    SetLoginState(connected, true);
    AfterLoginAttempt(true);
    NotifyRegistrationPage(true);
    m_owner->EnableControls(SCREEN_MAIN, true);
}

// The status sits two levels down, under authentication and then mobile. Code 4205 there asks for
// the PIN again, with the registration still open; anything else, including a missing
// authentication record, ends it.
void CSession::CompleteValidatePin(int previous) {
    AnnounceWarningText(m_server.GetErrorText(), Owner());
    const CStatusRecord* authentication = m_server.StatusRecord().FindChild(QStringLiteral("authentication"));
    if (authentication && authentication->ChildHasStatus(QStringLiteral("mobile"), QStringLiteral("4205"))) {
        RequestPin();
        return;
    }
    m_loginOrigin = LOGIN_NONE;
    NotifyRegistrationPage(false);
    SetLoginState(m_server.ResponseReceived(), false);
    m_owner->EnableControls(previous, true);
}

// A refused change after a registration asks for another password and returns early, so the
// registration page keeps waiting. From the Password page a failure is simply reported.
void CSession::CompletePasswordChange(bool ok, int previous) {
    if (ok) {
        if (GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0))
            SaveCredentials(m_credentials.mobile, m_credentials.password);
        AnnounceInfo(IDS_PASSWORD_CHANGED, Owner());
    } else {
        AnnounceWarningText(m_server.GetErrorText(), Owner());
        if (m_passwordChangeOrigin == 1) {
            ChooseNewPassword();
            return;
        }
    }
    // Only origin 1 is cleared here. A 2 must survive until NotifyPasswordPage, which needs it to
    // know that the page is waiting and then clears it.
    if (m_passwordChangeOrigin == 1)
        m_passwordChangeOrigin = 0;
    NotifyRegistrationPage(ok);
    NotifyPasswordPage(ok);
    // A failed change does not end the login; only the connected state follows the response.
    SetLoginState(m_server.ResponseReceived(), true);
    m_owner->EnableControls(previous, true);
}
