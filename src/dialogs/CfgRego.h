#pragma once
#include "dialogs/HelpPage.h"
#include "dialogs/OptionsSheet.h"

class CSession;
class QLineEdit;

// Registration (configuration form only): registers a mobile number through
// the phone window before the wizard moves on.
class CCfgRego : public CHelpPage {
    Q_OBJECT
public:
    explicit CCfgRego(CSession* session);
    void Apply() override {}
    void Enable(bool on) override;
    int WizardButtons() const override;
    bool OnWizardNext() override { return Leave(COptionsSheet::ID_WIZNEXT); }
    bool OnWizardFinish() override { return Leave(COptionsSheet::ID_WIZFINISH); }
    // The phone window's answer to the registration this page asked for.
    void RequestDone(bool ok);

    QLineEdit* MobileEdit() const { return m_mobile; }

protected:
    void OnSetActive() override;

private:
    bool Leave(int button);

    CSession* m_session;
    QLineEdit* m_mobile;
    int m_pressButton = 0;
};
