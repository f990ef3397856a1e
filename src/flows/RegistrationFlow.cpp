// Registration with the PIN, the password choice, changing and re-sending the password.
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "dialogs/GuiSeams.h"
#include "data/MobileNumber.h"
#include "dialogs/ChoosePasswdDlg.h"
#include "dialogs/EnterPINDlg.h"
#include "dialogs/RegoDlg.h"
#include "session/SessionIds.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

// Offers the number from the login screen, trimmed, as the dialog's starting value. A cancelled
// dialog leaves the session's credentials unchanged.
void CPhoneWnd::OnRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRegister"), false);
    CRegoDlg dialog(this, AreaText(AREA_MOBILE).trimmed());
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return;
    // Stored before the question is asked, because StartRegistration passes only an origin and no
    // number. The number therefore stays in the credentials whatever the answer is.
    m_session.Credentials().mobile = dialog.Mobile();
    PopQuery(this, FormatString(IDS_REGISTER_QUESTION, m_session.Credentials().mobile), QString(), ID_ACTUALLY_REGISTER,
             ID_RESTART_AUTHENT);
}

// Origin 2 marks the start confirmed through the question; OnCfgRegister passes 1 and asks nothing
// here.
void CPhoneWnd::OnActuallyRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyRegister"), false);
    StartRegistration(2);
}

void CPhoneWnd::OnCfgRegister() {
    SetActivity(QStringLiteral("CPhoneWnd::OnCfgRegister"), false);
    StartRegistration(1);
}

void CPhoneWnd::StartRegistration(int origin) {
    m_session.StartRegistration(origin);
}

void CPhoneWnd::RegisterMsisdn() {
    m_session.RegisterMsisdn();
}

void CPhoneWnd::RequestPin() {
    m_session.RequestPin();
}

void CPhoneWnd::ValidatePin(const QString& pin) {
    m_session.ValidatePin(pin);
}

void CPhoneWnd::ChooseNewPassword() {
    m_session.ChooseNewPassword();
}

void CPhoneWnd::ChangePassword(int origin) {
    m_session.ChangePassword(origin);
}

void CPhoneWnd::OnChangePasswd() {
    SetActivity(QStringLiteral("CPhoneWnd::OnChangePasswd"), false);
    ChangePassword(2);
}

// Makes the same number check as the Login button and leaves the session alone when it fails. The
// false passed on says that this request does not follow a registration.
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
    m_session.ResendPassword(mobile, afterRegistration);
}

void CPhoneWnd::NotifyRegistrationPage(bool ok) {
    m_session.NotifyRegistrationPage(ok);
}

void CPhoneWnd::NotifyPasswordPage(bool ok) {
    m_session.NotifyPasswordPage(ok);
}

// The registration's questions, asked for the session.
bool CPhoneWnd::AskPin(const QString& mobile, QString* pin) {
    // The dialog is modal, so the session gets its answer as the return value. The caller's string
    // is written only on acceptance and keeps its old content when the result is false; the
    // pointer must not be null.
    CEnterPINDlg dialog(this, mobile);
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return false;
    *pin = dialog.Pin();
    return true;
}

// Keeps the same contract as AskPin: false means cancelled, and the password is then not written.
bool CPhoneWnd::AskNewPassword(QString* password) {
    CChoosePasswdDlg dialog(this);
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return false;
    *password = dialog.Password();
    return true;
}
