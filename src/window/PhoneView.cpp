/*
 * Answers the session's requests against the phone window: typed texts come from the skin's areas
 * and results go back onto them. The methods that need the skin fetch it from the window at each
 * call and keep no pointer, so a changed skin is picked up by the next request, and without a skin
 * they return neutral values or do nothing. Questions to the user run as modal dialogs whose
 * outputs are written only on acceptance. Registering the factories for the recipients parts
 * happens at load time, before a skin asks for them.
 */
#include "window/PhoneView.h"

#include <QDialog>

#include "dialogs/GuiSeams.h"
#include "dialogs/ChoosePasswdDlg.h"
#include "dialogs/EnterPINDlg.h"
#include "dialogs/RegoDlg.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "skin/RecipientsEntry.h"
#include "skin/RecipientsList.h"
#include "window/DesktopNotifier.h"
#include "window/PhoneWnd.h"

namespace {
// The phone window's skins make the recipients entry and the recent list of
// their own kinds, tied to the session's recipients list.
struct CRecipientPartKinds {
    CRecipientPartKinds() {
        CPhoneSkin::SetRecipientsAreaFactory([](const CAreaDefinition& d, CPhoneSkin* skin) {
            auto entry = std::make_unique<CRecipientsEntry>(d);
            // A skin with another kind of owner still gets its entry, only without a list. The
            // entry keeps the address of the session's list, so that list has to be changed in
            // place and not replaced by another object.
            if (auto* window = dynamic_cast<CPhoneWnd*>(skin->Owner()))
                entry->SetList(&window->Session().Recipients());
            return std::unique_ptr<CPhoneArea>(std::move(entry));
        });
        CPhoneSkin::SetRecipientsListFactory([](CPhoneSkin* skin) {
            auto* window = dynamic_cast<CPhoneWnd*>(skin->Owner());
            return std::unique_ptr<CChecklist>(
                std::make_unique<CRecipientsList>(skin->Owner(), window ? &window->Session().Recipients() : nullptr));
        });
    }
};
// Exists only for its constructor: static initialisation registers both factories, with no call
// needed from elsewhere.
const CRecipientPartKinds s_recipientPartKinds;
} // namespace

CPhoneSkin* CPhoneView::Skin() const { return m_window.Skin(); }

QString CPhoneView::AreaText(int area) const { return Skin() ? Skin()->AreaText(area) : QString(); }

QObject* CPhoneView::SessionObject() { return &m_window; }

void CPhoneView::PostSessionCommand(int id) { m_window.PostCommand(id); }

bool CPhoneView::SessionShuttingDown() const { return m_window.IsShuttingDown(); }

int CPhoneView::CurrentContext() const { return m_window.CurrentContext(); }

void CPhoneView::SetContext(int index) { m_window.SetContext(index); }

void CPhoneView::EnableControls(int context, bool enable) { m_window.EnableControls(context, enable); }

// ---------------------------------------------------------------- login

QString CPhoneView::TypedMobile() const { return AreaText(AREA_MOBILE); }

bool CPhoneView::TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const {
    CPhoneSkin* skin = Skin();
    // On false the four outputs are untouched, so a caller has to test the result before reading
    // them.
    if (!skin)
        return false;
    *save = skin->IsChecked(CHECK_SAVE_DETAILS);
    *autoLogin = skin->IsChecked(CHECK_AUTO_LOGIN);
    *mobile = AreaText(AREA_MOBILE);
    *password = AreaText(AREA_PASSWORD);
    return true;
}

void CPhoneView::ClearPasswordText() {
    if (CPhoneSkin* skin = Skin())
        skin->SetAreaText(AREA_PASSWORD, QString());
}

void CPhoneView::OnLoggedOut() {
    // On the Login screen only the password goes and the typed number stays. From another screen
    // the switch runs EnterLoginContext, which sets up the fields itself.
    if (CurrentContext() == SCREEN_LOGIN) {
        if (CPhoneSkin* skin = Skin())
            skin->ResetArea(AREA_PASSWORD);
    } else {
        SetContext(SCREEN_LOGIN);
    }
}

void CPhoneView::ShowConnected(bool connected) {
    if (CPhoneSkin* skin = Skin())
        skin->SetIndicatorState(connected ? 1 : 0);
}

void CPhoneView::NotifyWhileAway(const QString& text, bool failure) {
    // Qt still calls a minimised window visible, so both tests are needed. A window hidden in the
    // tray fails the first one and is notified as well.
    if (m_window.isVisible() && !m_window.isMinimized())
        return;
    CDesktopNotifier::Notify(LoadString(IDS_APP_TITLE), text, failure);
}

// ---------------------------------------------------------------- registration

bool CPhoneView::AskRegistrationMobile(const QString& typed, QString* mobile) {
    CRegoDlg dialog(&m_window, typed);
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return false;
    *mobile = dialog.Mobile();
    return true;
}

bool CPhoneView::AskPin(const QString& mobile, QString* pin) {
    CEnterPINDlg dialog(&m_window, mobile);
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return false;
    *pin = dialog.Pin();
    return true;
}

bool CPhoneView::AskNewPassword(QString* password) {
    CChoosePasswdDlg dialog(&m_window);
    if (DoModalBusy(dialog) != QDialog::Accepted)
        return false;
    *password = dialog.Password();
    return true;
}

// ---------------------------------------------------------------- sending and recipients

CRecipientsEntry* CPhoneView::RecipientsEntry() const {
    // Null without a skin, and also when the skin's area is of another kind.
    return Skin() ? dynamic_cast<CRecipientsEntry*>(Skin()->Area(AREA_RECIPIENTS)) : nullptr;
}

void CPhoneView::ReadRecipientsEntry() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        entry->ParseRecipients(m_window.Session().Recipients());
}

void CPhoneView::ShowRecipientsText() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        entry->ShowRecipients();
}

bool CPhoneView::CheckRecipientCount(bool report) {
    // Without a skin there is no limit to compare with, so the count passes.
    return Skin() ? Skin()->CheckRecipientCount(int(m_window.Session().Recipients().size()), report) : true;
}

CTypedMessage CPhoneView::TypedMessage() const {
    CTypedMessage typed;
    const CMessageArea* area = Skin() ? Skin()->MessageArea() : nullptr;
    // No message area gives back the default-constructed value, with none of its fields filled
    // from the screen.
    if (!area)
        return typed;
    typed.typed = area->IsPlaceholderCleared();
    typed.text = area->GetText();
    typed.sms = area->Sms();
    typed.parts = area->Parts();
    return typed;
}

void CPhoneView::StartSendingAnimation() {
    if (CPhoneSkin* skin = Skin())
        skin->Animation(ANIMATION_SENDING)->Play();
}

void CPhoneView::StopSendingAnimation() {
    if (CPhoneSkin* skin = Skin())
        skin->Animation(ANIMATION_SENDING)->Stop();
}
