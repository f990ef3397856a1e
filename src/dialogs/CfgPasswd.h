#pragma once
#include "dialogs/HelpPage.h"

class CSession;
class QLineEdit;

// Password: changes the password of the current login through the phone window.
class CCfgPasswd : public CHelpPage {
    Q_OBJECT
public:
    CCfgPasswd(CSession* session, bool configForm);
    void Apply() override {}
    void Enable(bool on) override;
    bool OnKillActive() override;
    // The phone window's answer to the change this page asked for.
    void RequestDone(bool ok);

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLineEdit* VerifyEdit() const { return m_verify; }

protected:
    void OnSetActive() override;

private:
    bool ChangeWanted() const;

    CSession* m_session;
    QLineEdit* m_current;
    QLineEdit* m_new;
    QLineEdit* m_verify;
    // Where to go, or what to press, once the change succeeded.
    int m_gotoPage = -1;
    int m_pressButton = 0;
};
