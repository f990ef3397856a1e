// The end of every exchange the phone window starts: the session completes
// it and calls back through the window's session owner interface.
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "window/DesktopNotifier.h"
#include "window/PhoneWnd.h"

// These four contexts and screens have to share their numbers; renumbering one enum alone stops
// the build here.
static_assert(int(CPhoneWnd::CONTEXT_LOGIN) == int(SCREEN_LOGIN) && int(CPhoneWnd::CONTEXT_MAIN) == int(SCREEN_MAIN) &&
              int(CPhoneWnd::CONTEXT_MESSAGE) == int(SCREEN_MESSAGE) &&
              int(CPhoneWnd::CONTEXT_RECIPIENT) == int(SCREEN_RECIPIENT));

void CPhoneWnd::OnActionComplete(int action, bool ok) {
    m_session.OnActionComplete(action, ok);
}

void CPhoneWnd::OnPendingShutdown() {
    m_session.OnPendingShutdown();
}

void CPhoneWnd::GetAddrBook() {
    m_session.GetAddrBook();
}

// ---------------------------------------------------------------- ISessionOwner

QString CPhoneWnd::TypedMobile() const {
    return AreaText(AREA_MOBILE);
}

// Without a skin it returns false and leaves the four outputs untouched, so the caller must test
// the result before it reads them.
bool CPhoneWnd::TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const {
    if (!m_skin)
        return false;
    *save = m_skin->IsChecked(CHECK_SAVE_DETAILS);
    *autoLogin = m_skin->IsChecked(CHECK_AUTO_LOGIN);
    *mobile = AreaText(AREA_MOBILE);
    *password = AreaText(AREA_PASSWORD);
    return true;
}

void CPhoneWnd::ClearPasswordText() {
    if (m_skin)
        m_skin->SetAreaText(AREA_PASSWORD, QString());
}

void CPhoneWnd::OnLoggedOut() {
    // On the login screen only the password is emptied and the typed number stays. From another
    // screen the change of context leads to the login screen.
    if (CurrentContext() == CONTEXT_LOGIN) {
        if (m_skin)
            m_skin->ResetArea(AREA_PASSWORD);
    } else {
        SetContext(CONTEXT_LOGIN);
    }
}

void CPhoneWnd::ShowConnected(bool connected) {
    if (m_skin)
        m_skin->SetIndicatorState(connected ? 1 : 0);
}

// Away means hidden or minimized. A window that is merely covered by others still counts as
// visible, so nothing is notified then.
void CPhoneWnd::NotifyWhileAway(const QString& text, bool failure) {
    if (isVisible() && !isMinimized())
        return;
    CDesktopNotifier::Notify(LoadString(107), text, failure);
}

void CPhoneWnd::StopSendingAnimation() {
    if (m_skin)
        m_skin->Animation(ANIMATION_SENDING)->Stop();
}
