// The phone window's login: the Login button, automatic login, the login
// state, remembering the details, logout.
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "data/AddressBook.h"
#include "data/MobileNumber.h"
#include "flows/FlowIds.h"
#include "protocol/AccountRequests.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "transport/ConnectionSettings.h"
#include "window/PhoneWnd.h"

QString CPhoneWnd::AreaText(int area) const {
    return m_skin ? m_skin->AreaText(area) : QString();
}

bool CPhoneWnd::StartRequest(COrvelXml* request, int action, CServer& server) {
    QTRACE("CAsyncAction::Create: %s\n", qUtf8Printable(request->KindName()));
    CAsyncAction* a = CAsyncAction::Create(this, action);
    if (!a) {
        delete request;
        return false;
    }
    server.Send(request, a);
    return true;
}

void CPhoneWnd::OnUserLogin() {
    SetActivity(QStringLiteral("CPhoneWnd::OnUserLogin"), false);
    const QString mobile = AreaText(AREA_MOBILE);
    const QString password = AreaText(AREA_PASSWORD);
    if (!IsValidNumber(mobile)) {
        AnnounceWarning(IDS_ENTER_MOBILE, this);
        return;
    }
    Login(mobile, password, LOGIN_USER);
}

void CPhoneWnd::Login(const QString& mobile, const QString& password, int origin) {
    SetActivity(QStringLiteral("CPhoneWnd::Login"), false);
    m_loginOrigin = origin;
    m_loginAttempted = true;
    m_credentials.mobile = mobile;
    m_credentials.password = password;
    PostCommand(ID_ATTEMPT_LOGIN);
}

void CPhoneWnd::OnAttemptLogin() {
    SetActivity(QStringLiteral("CPhoneWnd::OnAttemptLogin"), false);
    const int previous = CurrentContext();
    EnableControls(previous, false);
    QLOG(LOG_INFO, "Attempt Login %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest("SCIDQuery", [this] { return new CSCIDQuery(&m_credentials); }, this);
    if (!request) {
        AfterLoginAttempt(false);
        SetContext(CONTEXT_LOGIN);
        EnableControls(previous, true);
        return;
    }
    if (!StartRequest(request, ACTION_SCID_QUERY, m_server)) {
        EnableControls(previous, true);
        AfterLoginAttempt(false);
        SetContext(CONTEXT_LOGIN);
    }
}

void CPhoneWnd::AuthentScid() {
    SetActivity(QStringLiteral("CPhoneWnd::AuthentScid"), false);
    const int previous = CurrentContext();
    QLOG(LOG_INFO, "Authent SCID %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request =
        BuildRequest("AuthenticateSCID", [this] { return new CAuthenticateSCID(&m_credentials); }, this);
    if (request && StartRequest(request, ACTION_AUTHENTICATE, m_server))
        return;
    AfterLoginAttempt(false);
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
    SetContext(CONTEXT_LOGIN);
}

void CPhoneWnd::RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password) {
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

void CPhoneWnd::SetLoginState(bool connected, bool loggedIn) {
    m_connected = connected;
    m_loggedIn = loggedIn;
    if (!loggedIn) {
        // A download still under way belongs to the login that has ended.
        if (m_bookServer.IsExchanging())
            m_bookServer.CloseConnections();
        CAddressBook::Instance().Clear();
        if (CurrentContext() == CONTEXT_LOGIN) {
            if (m_skin)
                m_skin->ResetArea(AREA_PASSWORD);
        } else {
            SetContext(CONTEXT_LOGIN);
        }
    }
    if (m_skin)
        m_skin->SetIndicatorState(connected ? 1 : 0);
}

void CPhoneWnd::AfterLoginAttempt(bool ok) {
    if (m_loginOrigin == LOGIN_USER && !ok && !m_server.ResponseReceived() && !IsShuttingDown()) {
        // Through a configured proxy without any answer: the user checks the
        // connection settings in the options sheet.
        CConnectionSettings* s = MainConnectionSettings();
        const bool proxy = s && !s->UseWindowsSettings() &&
                           ((s->ProxyEnable() && !s->GetProxyServer().isEmpty()) ||
                            (!s->ProxyEnable() && s->SocksEnable() && !s->GetSocksServer().isEmpty()));
        if (proxy)
            PostCommand(ID_TOOLS_OPTIONS);
    }
    m_loginOrigin = LOGIN_NONE;
}

void CPhoneWnd::EnterInitialContext() {
    if (IsQuiet())
        StartAutoLogin();
}

void CPhoneWnd::AfterFirstPaint() {
    if (m_skin && CurrentContext() == CONTEXT_INITIAL && !m_loginAttempted)
        StartAutoLogin();
}

void CPhoneWnd::StartAutoLogin() {
    QString mobile, password;
    LoadCredentials(&mobile, &password);
    Login(mobile, password, LOGIN_AUTOMATIC);
}

void CPhoneWnd::EnterLoginContext() {
    const QString newPassword = m_credentials.newPassword;
    m_credentials = CCredentials();
    m_credentials.newPassword = newPassword;
    SetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0);
    if (!m_skin)
        return;
    m_skin->SetChecked(CHECK_AUTO_LOGIN, false);
    if (m_logoutPending) {
        m_skin->SetChecked(CHECK_SAVE_DETAILS, false);
        m_skin->EnableCheck(CHECK_AUTO_LOGIN, false);
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
        RememberLogin(false, false, QString(), QString());
        m_logoutPending = false;
        return;
    }
    const bool save = GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0) != 0;
    m_skin->SetChecked(CHECK_SAVE_DETAILS, save);
    m_skin->EnableCheck(CHECK_AUTO_LOGIN, save);
    if (save) {
        if (AreaText(AREA_MOBILE).isEmpty()) {
            QString mobile, password;
            LoadCredentials(&mobile, &password);
            m_skin->SetAreaText(AREA_MOBILE, mobile);
            m_skin->SetAreaText(AREA_PASSWORD, password);
        }
    } else {
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
    }
}

void CPhoneWnd::OnLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnLogout"), false);
    PopQueryId(IDS_LOGOUT_QUESTION, ID_ACTUALLY_LOGOUT, 0, this);
}

void CPhoneWnd::OnActuallyLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyLogout"), false);
    m_logoutPending = true;
    SetLoginState(false, false);
}

void CPhoneWnd::OnRestartAuthent() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRestartAuthent"), false);
    EnableControls(CONTEXT_LOGIN, true);
    SetContext(CONTEXT_LOGIN);
}
