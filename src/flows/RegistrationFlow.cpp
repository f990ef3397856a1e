// Registration with the PIN, the password choice, changing and re-sending the password.
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "data/MobileNumber.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/PinDlg.h"
#include "dialogs/RegisterDlg.h"
#include "flows/FlowIds.h"
#include "protocol/AccountRequests.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

void CPhoneWnd::OnRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRegister"), false);
    CRegoDlg dialog(this, AreaText(AREA_MOBILE).trimmed());
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return;
    m_credentials.mobile = dialog.Mobile();
    PopQuery(this, FormatString(IDS_REGISTER_QUESTION, m_credentials.mobile), QString(), ID_ACTUALLY_REGISTER,
             ID_RESTART_AUTHENT);
}

void CPhoneWnd::OnActuallyRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyRegister"), false);
    StartRegistration(2);
}

void CPhoneWnd::OnCfgRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnCfgRegister"), false);
    StartRegistration(1);
}

void CPhoneWnd::StartRegistration(int origin) {
    m_registrationOrigin = origin;
    const int previous = CurrentContext();
    QLOG(LOG_INFO, "Attempt Register: %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request = BuildRequest("CreateAccount", [this] { return new CCreateAccount(&m_credentials); }, this);
    if (request && StartRequest(request, ACTION_CREATE_ACCOUNT, m_server))
        return;
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
}

void CPhoneWnd::RegisterMsisdn() {
    SetActivity(QStringLiteral("CPhoneWnd::RegisterMsisdn"), false);
    const int previous = CurrentContext();
    QLOG(LOG_INFO, "Register MSISDN: %s\n", qUtf8Printable(m_credentials.mobile));
    COrvelXml* request =
        BuildRequest("RegisterMSISDN", [this] { return new CRegisterMSISDN(&m_credentials); }, this);
    if (request && StartRequest(request, ACTION_REGISTER_MSISDN, m_server))
        return;
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
}

void CPhoneWnd::RequestPin() {
    SetActivity(QStringLiteral("CPhoneWnd::RequestPin"), false);
    const int previous = CurrentContext();
    CEnterPINDlg dialog(this, m_credentials.mobile);
    if (DoModalBusy(dialog) == QDialog::Accepted) {
        ValidatePin(dialog.Pin());
        return;
    }
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
    SetContext(CONTEXT_LOGIN);
}

void CPhoneWnd::ValidatePin(const QString& pin) {
    SetActivity(QStringLiteral("CPhoneWnd::ValidatePin"), false);
    const int previous = CurrentContext();
    QLOG(LOG_INFO, "Validate PIN %s\n", qUtf8Printable(QString(pin.size(), u'*')));
    COrvelXml* request =
        BuildRequest("ValidatePIN", [this, &pin] { return new CValidatePIN(&m_credentials, pin); }, this);
    if (request && StartRequest(request, ACTION_VALIDATE_PIN, m_server))
        return;
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
}

void CPhoneWnd::ChooseNewPassword() {
    CChoosePasswdDlg dialog(this);
    if (DoModalBusy(dialog) == QDialog::Accepted) {
        m_credentials.newPassword = dialog.Password();
        ChangePassword(1);
        return;
    }
    ResendPassword(m_credentials.mobile, true);
}

void CPhoneWnd::ChangePassword(int origin) {
    m_passwordChangeOrigin = origin;
    const int previous = CurrentContext();
    EnableControls(previous, false);
    COrvelXml* request =
        BuildRequest("ChangePassword", [this] { return new CChangePassword(&m_credentials); }, this);
    if (request && StartRequest(request, ACTION_CHANGE_PASSWORD, m_server))
        return;
    NotifyRegistrationPage(false);
    NotifyPasswordPage(false); // Options sheet: the Password page must not wait for a change that never started
    EnableControls(previous, true);
}

void CPhoneWnd::OnChangePasswd() {
    SetActivity(QStringLiteral("CPhoneWnd::OnChangePasswd"), false);
    ChangePassword(2);
}

void CPhoneWnd::OnResendPasswd() {
    SetActivity(QStringLiteral("CPhoneWnd::OnResendPasswd"), false);
    const QString mobile = AreaText(AREA_MOBILE);
    if (!IsValidNumber(mobile)) {
        AnnounceWarning(IDS_ENTER_MOBILE, this);
        return;
    }
    ResendPassword(mobile, false);
}

void CPhoneWnd::ResendPassword(const QString& mobile, bool afterRegistration) {
    const int previous = CurrentContext();
    EnableControls(previous, false);
    COrvelXml* request = BuildRequest("ResendPassword", [&mobile] { return new CResendPassword(mobile); }, this);
    if (request &&
        StartRequest(request, afterRegistration ? ACTION_RESEND_AFTER_REGISTRATION : ACTION_RESEND_LOGIN, m_server))
        return;
    NotifyRegistrationPage(false);
    EnableControls(previous, true);
}

void CPhoneWnd::NotifyRegistrationPage(bool ok) {
    if (m_registrationOrigin == 1 && m_registrationPageDone)
        m_registrationPageDone(ok);
    m_registrationOrigin = 0;
}

void CPhoneWnd::NotifyPasswordPage(bool ok) {
    if (m_passwordChangeOrigin == 2) {
        if (m_passwordPageDone)
            m_passwordPageDone(ok);
        m_passwordChangeOrigin = 0;
    }
}
