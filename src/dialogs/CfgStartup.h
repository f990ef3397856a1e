#pragma once
#include "dialogs/HelpPage.h"

class CSession;
class QCheckBox;

// Startup: start with the desktop session, keep the log-in details, log in by itself.
class CCfgStartup : public CHelpPage {
    Q_OBJECT
public:
    CCfgStartup(CSession* session, bool configForm);
    void Apply() override;
    int WizardButtons() const override;

    QCheckBox* AutoStartup() const { return m_autoStartup; }
    QCheckBox* SaveDetails() const { return m_saveDetails; }
    QCheckBox* AutoLogin() const { return m_autoLogin; }

protected:
    void OnInitPage() override;
    void OnSetActive() override;

private:
    void FollowSaveDetails();

    CSession* m_session;
    QCheckBox* m_autoStartup;
    QCheckBox* m_saveDetails;
    QCheckBox* m_autoLogin;
};
