#pragma once
#include <QString>

#include "session/Session.h"

class CPhoneSkin;
class CPhoneWnd;
class CRecipientsEntry;

// What the session shows and asks on the phone window: the session's owner,
// held by the window. It reads the typed texts from the skin's parts and puts
// the session's results on them; it decides nothing.
class CPhoneView : public ISessionOwner {
public:
    explicit CPhoneView(CPhoneWnd& window) : m_window(window) {}

    // ISessionOwner
    QObject* SessionObject() override;
    void PostSessionCommand(int id) override;
    bool SessionShuttingDown() const override;
    int CurrentContext() const override;
    void SetContext(int index) override;
    void EnableControls(int context, bool enable) override;
    QString TypedMobile() const override;
    bool TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const override;
    void ClearPasswordText() override;
    void OnLoggedOut() override;
    void ShowConnected(bool connected) override;
    void StopSendingAnimation() override;
    bool AskPin(const QString& mobile, QString* pin) override;
    bool AskNewPassword(QString* password) override;
    bool AskRegistrationMobile(const QString& typed, QString* mobile) override;
    void NotifyWhileAway(const QString& text, bool failure) override;
    void ReadRecipientsEntry() override;
    bool CheckRecipientCount(bool report) override;
    CTypedMessage TypedMessage() const override;
    void StartSendingAnimation() override;

    // The recipients entry of the skin, if it has one, and its text rebuilt
    // from the session's recipients.
    CRecipientsEntry* RecipientsEntry() const;
    void ShowRecipientsText();
    QString AreaText(int area) const;

private:
    CPhoneSkin* Skin() const;

    CPhoneWnd& m_window;
};
