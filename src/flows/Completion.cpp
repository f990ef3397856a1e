// The end of every exchange the phone window starts.
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/MessageStore.h"
#include "dialogs/Sound.h"
#include "flows/FlowIds.h"
#include "protocol/MessageRequests.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "window/DesktopNotifier.h"
#include "window/PhoneWnd.h"

namespace {
// Authentication statuses after which the saved login details are not used any more.
const char* const kForgetDetailsCodes[] = {"4102", "4105", "4201", "4202", "4300"};
} // namespace

void CPhoneWnd::OnActionComplete(int action, bool ok) {
    QTRACE("CPhoneWnd::OnActionComplete: %d (%s)\n", action, ok ? "OK" : "failed");
    const int previous = CurrentContext();
    if (action > ACTION_BOOK_QUERY)
        return;
    const bool connected = (action == ACTION_BOOK_QUERY ? m_bookServer : m_server).ResponseReceived();
    switch (action) {
    case ACTION_RESEND_LOGIN:
    case ACTION_RESEND_AFTER_REGISTRATION:
        if (ok)
            AnnounceInfo(action == ACTION_RESEND_LOGIN ? IDS_PASSWORD_SENT : IDS_GENERATED_PASSWORD_SENT, this,
                         action == ACTION_RESEND_LOGIN ? AreaText(AREA_MOBILE) : m_credentials.mobile);
        else
            AnnounceWarningText(m_server.GetErrorText(), this);
        NotifyRegistrationPage(ok);
        SetLoginState(connected, false);
        break;
    case ACTION_SEND_MESSAGE:
        CompleteSend(ok, previous);
        return;
    case ACTION_SCID_QUERY:
        if (ok) {
            AuthentScid();
            return;
        }
        CompleteScidQuery(previous);
        return;
    case ACTION_AUTHENTICATE:
        CompleteAuthentication(ok, previous);
        return;
    case ACTION_NONE:
        return;
    case ACTION_CREATE_ACCOUNT:
    case ACTION_REGISTER_MSISDN:
        if (ok) {
            if (action == ACTION_CREATE_ACCOUNT)
                RegisterMsisdn();
            else
                RequestPin();
            return;
        }
        AnnounceWarningText(m_server.GetErrorText(), this);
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
    case ACTION_CHANGE_PASSWORD:
        CompletePasswordChange(ok, previous);
        return;
    case ACTION_BOOK_QUERY:
        if (ok)
            CAddressBook::Instance().MarkLoaded();
        else
            CAddressBook::Instance().SetError(m_bookServer.GetErrorText());
        return;
    default:
        break;
    }
    EnableControls(previous, true);
}

bool CPhoneWnd::NotifyWhileAway(const QString& text, bool failure) {
    if (isVisible() && !isMinimized())
        return false;
    return CDesktopNotifier::Notify(LoadString(107), text, failure);
}

void CPhoneWnd::CompleteSend(bool ok, int previous) {
    const QString mobile = m_credentials.mobile;
    QString text = m_server.GetErrorText();
    if (ok && text == QLatin1String("Success"))
        text = LoadString(IDS_MESSAGE_SENT);
    // Before the message box, which waits for its answer.
    NotifyWhileAway(text, !ok);
    if (ok) {
        CSound::Play(SOUND_SENDMSG);
        AnnounceInfoText(text, this);
    }
    if (GetSettingInt(kOptions, QStringLiteral("SaveMsgs"), 1)) {
        // The store takes its own copy: the window's record keeps its text as typed.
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
    if (m_skin)
        m_skin->Animation(ANIMATION_SENDING)->Stop();
    if (ok)
        SetContext(CONTEXT_MAIN);
    else
        AnnounceWarningText(text, this);
    // Only an answer that rejects the authentication ends the login; a send
    // that never reached the service leaves the user logged in.
    const bool received = m_server.ResponseReceived();
    SetLoginState(received, !received || m_server.AuthenticationAccepted());
    EnableControls(previous, true);
}

void CPhoneWnd::CompleteScidQuery(int previous) {
    if (m_loginOrigin == LOGIN_AUTOMATIC)
        NotifyWhileAway(m_server.GetErrorText(), true);
    CSound::Play(SOUND_AUTHFAILURE);
    AnnounceWarningText(m_server.GetErrorText(), this);
    SetLoginState(m_server.ResponseReceived(), false);
    EnableControls(previous, true);
    if (previous == CONTEXT_LOGIN) {
        if (m_skin)
            m_skin->SetAreaText(AREA_PASSWORD, QString());
    } else {
        SetContext(CONTEXT_LOGIN);
    }
    AfterLoginAttempt(false);
}

void CPhoneWnd::CompleteAuthentication(bool ok, int previous) {
    const bool connected = m_server.ResponseReceived();
    if (!ok) {
        m_loggedIn = false;
        for (const char* code : kForgetDetailsCodes) {
            if (m_server.ChildHasStatus(QStringLiteral("authentication"), QLatin1String(code))) {
                RememberLogin(false, false, QString(), QString());
                break;
            }
        }
        if (m_loginOrigin == LOGIN_AUTOMATIC)
            NotifyWhileAway(m_server.GetErrorText(), true);
        CSound::Play(SOUND_AUTHFAILURE);
        AnnounceWarningText(m_server.GetErrorText(), this);
        SetLoginState(connected, false);
        AfterLoginAttempt(false);
        NotifyRegistrationPage(false);
        EnableControls(previous, true);
        return;
    }
    m_loggedIn = true;
    CSound::Play(SOUND_LOGIN);
    if (CMessageStore* store = OpenMessageStore(m_credentials.mobile))
        store->Tidy();
    GetAddrBook();
    EnableControls(previous, true);
    EnableControls(CONTEXT_MAIN, false);
    SetContext(CONTEXT_MAIN);
    const QString banner = m_credentials.params[PARAM_BANNER_MESSAGE];
    if (!banner.isEmpty())
        AnnounceInfoText(banner, this);
    if (m_loginOrigin == LOGIN_REGISTRATION) {
        AfterLoginAttempt(true);
        ChooseNewPassword();
        return;
    }
    if (m_loginOrigin == LOGIN_USER && m_skin)
        RememberLogin(m_skin->IsChecked(CHECK_SAVE_DETAILS), m_skin->IsChecked(CHECK_AUTO_LOGIN),
                      AreaText(AREA_MOBILE), AreaText(AREA_PASSWORD));
    // A password still kept the old way goes to the keyring now.
    MoveSavedPasswordsToKeyring();
    SetLoginState(connected, true);
    AfterLoginAttempt(true);
    NotifyRegistrationPage(true);
    EnableControls(CONTEXT_MAIN, true);
}

void CPhoneWnd::CompleteValidatePin(int previous) {
    AnnounceWarningText(m_server.GetErrorText(), this);
    const CStatusRecord* authentication = m_server.StatusRecord().FindChild(QStringLiteral("authentication"));
    if (authentication && authentication->ChildHasStatus(QStringLiteral("mobile"), QStringLiteral("4205"))) {
        RequestPin();
        return;
    }
    m_loginOrigin = LOGIN_NONE;
    NotifyRegistrationPage(false);
    SetLoginState(m_server.ResponseReceived(), false);
    EnableControls(previous, true);
}

void CPhoneWnd::CompletePasswordChange(bool ok, int previous) {
    if (ok) {
        if (GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0))
            SaveCredentials(m_credentials.mobile, m_credentials.password);
        AnnounceInfo(IDS_PASSWORD_CHANGED, this);
    } else {
        AnnounceWarningText(m_server.GetErrorText(), this);
        if (m_passwordChangeOrigin == 1) {
            ChooseNewPassword();
            return;
        }
    }
    if (m_passwordChangeOrigin == 1)
        m_passwordChangeOrigin = 0;
    NotifyRegistrationPage(ok);
    NotifyPasswordPage(ok);
    SetLoginState(m_server.ResponseReceived(), true);
    EnableControls(previous, true);
}

void CPhoneWnd::GetAddrBook() {
    COrvelXml* request =
        BuildRequest("BookQuery", [this] { return new CBookQuery(&m_credentials); }, this, false);
    if (request) {
        // Each download fills the book afresh, for this login only.
        CAddressBook::Instance().Clear();
        StartRequest(request, ACTION_BOOK_QUERY, m_bookServer);
    }
}
