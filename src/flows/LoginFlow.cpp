// The phone window's login: the Login button, automatic login, the login
// screen, logout. The exchanges and their state belong to the session.
#include "core/Announce.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "data/MobileNumber.h"
#include "resources/Strings.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

// Gives an empty text without a skin, so callers need no check of their own.
QString CPhoneWnd::AreaText(int area) const {
    return m_skin ? m_skin->AreaText(area) : QString();
}

// Only the number is checked here. The password goes to the session as typed, even when it is
// empty.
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
    m_session.Login(mobile, password, origin);
}

void CPhoneWnd::OnAttemptLogin() {
    m_session.AttemptLogin();
}

void CPhoneWnd::AuthentScid() {
    m_session.AuthentScid();
}

void CPhoneWnd::RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password) {
    m_session.RememberLogin(save, autoLogin, mobile, password);
}

void CPhoneWnd::SetLoginState(bool connected, bool loggedIn) {
    m_session.SetLoginState(connected, loggedIn);
}

void CPhoneWnd::AfterLoginAttempt(bool ok) {
    m_session.AfterLoginAttempt(ok);
}

// The automatic login starts here only in quiet mode; otherwise it is left to AfterFirstPaint.
void CPhoneWnd::EnterInitialContext() {
    if (IsQuiet())
        StartAutoLogin();
}

// The session hears of the paint before any login starts. The conditions keep the automatic login
// to a window that still shows the initial context, and LoginAttempted keeps an earlier attempt
// from being followed by a second one.
void CPhoneWnd::AfterFirstPaint() {
    m_session.AfterFirstPaint();
    if (m_skin && CurrentContext() == CONTEXT_INITIAL && !m_session.LoginAttempted())
        StartAutoLogin();
}

void CPhoneWnd::StartAutoLogin() {
    m_session.StartAutoLogin();
}

// Resets the session even without a skin. Its answer then chooses between a cleared screen after a
// logout and one filled from the saved details.
void CPhoneWnd::EnterLoginContext() {
    const bool afterLogout = m_session.ResetForLoginScreen();
    if (!m_skin)
        return;
    m_skin->SetChecked(CHECK_AUTO_LOGIN, false);
    // After a logout the boxes and both fields are cleared and RememberLogin gets false and empty
    // texts. The return keeps the saved details below from filling the screen again.
    if (afterLogout) {
        m_skin->SetChecked(CHECK_SAVE_DETAILS, false);
        m_skin->EnableCheck(CHECK_AUTO_LOGIN, false);
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
        RememberLogin(false, false, QString(), QString());
        return;
    }
    // A missing setting counts as 0, that is, details not saved.
    const bool save = GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0) != 0;
    m_skin->SetChecked(CHECK_SAVE_DETAILS, save);
    // Automatic login depends on saved details: with SaveDetails 0 and AutoLogin 1 the box is both
    // disabled and unchecked.
    m_skin->EnableCheck(CHECK_AUTO_LOGIN, save);
    // Still set when the saved password could not be read for the automatic login.
    m_skin->SetChecked(CHECK_AUTO_LOGIN, save && GetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0) != 0);
    if (save) {
        // Only an empty number field is filled, so a number already on the screen stays, together
        // with its password.
        if (AreaText(AREA_MOBILE).isEmpty()) {
            QString mobile;
            LoadCredentials(&mobile, nullptr);
            m_skin->SetAreaText(AREA_MOBILE, mobile);
            // A password that can be had without the keyring is filled in at once; an empty
            // optional leads to the keyring request below.
            if (std::optional<CSecretRead> read = SavedPasswordWithoutKeyring(mobile)) {
                m_skin->SetAreaText(AREA_PASSWORD, read->secret);
            } else {
                // From the keyring, never before the first paint; the user may have typed meanwhile.
                m_session.ReadSavedPassword(mobile, m_paintedOnce, [this, mobile](const CSecretRead& answer) {
                    // The answer can arrive after the screen has changed. It is dropped unless the
                    // login screen is still shown with the same number and an empty password
                    // field, so it can neither overwrite typing nor join another number. The
                    // number is captured by value because the local variable may be gone by then.
                    if (!m_skin || CurrentContext() != CONTEXT_LOGIN || AreaText(AREA_MOBILE) != mobile ||
                        !AreaText(AREA_PASSWORD).isEmpty())
                        return;
                    if (answer.Known())
                        m_skin->SetAreaText(AREA_PASSWORD, answer.secret);
                    else
                        AnnounceWarningText(FormatString(IDS_SAVED_PASSWORD_UNREADABLE, KeyringFailureText(answer)),
                                            this);
                });
            }
        }
    } else {
        m_skin->ResetArea(AREA_MOBILE);
        m_skin->ResetArea(AREA_PASSWORD);
    }
}

// Only asks the question; the session is left alone until OnActuallyLogout.
void CPhoneWnd::OnLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnLogout"), false);
    PopQueryId(IDS_LOGOUT_QUESTION, ID_ACTUALLY_LOGOUT, 0, this);
}

void CPhoneWnd::OnActuallyLogout() {
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallyLogout"), false);
    m_session.Logout();
}

void CPhoneWnd::OnRestartAuthent() {
    SetActivity(QStringLiteral("CPhoneWnd::OnRestartAuthent"), false);
    EnableControls(CONTEXT_LOGIN, true);
    SetContext(CONTEXT_LOGIN);
}
