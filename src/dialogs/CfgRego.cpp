#include "dialogs/CfgRego.h"

#include <QFormLayout>
#include <QLineEdit>

#include "core/Announce.h"
#include "dialogs/OptionsSheet.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "session/Session.h"
#include "resources/StringIds.h"

CCfgRego::CCfgRego(CSession* session)
    : CHelpPage(240, QStringLiteral("Registration"), QStringLiteral("dlg_cfg_rego.htm"), true), m_session(session),
      m_mobile(new QLineEdit(this)) {
    m_mobile->setObjectName(QStringLiteral("control1127"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Mobile Number:"), m_mobile);
}

void CCfgRego::OnSetActive() {
    Enable(true);
    m_pressButton = 0;
    // The field is disabled after Enable(true), and a disabled field makes Leave skip the
    // question. When nobody is logged in, the field starts empty on each visit.
    if (m_session->IsLoggedIn())
        m_mobile->setEnabled(false);
    else
        m_mobile->clear();
}

int CCfgRego::WizardButtons() const {
    return IsPageEnabled() ? COptionsSheet::WIZ_BACK | COptionsSheet::WIZ_NEXT | COptionsSheet::WIZ_FINISH
                           : COptionsSheet::WIZ_DISABLED_FINISH;
}

bool CCfgRego::Leave(int button) {
    if (m_pressButton == 0 && m_mobile->isEnabled() && !m_mobile->text().isEmpty()) {
        const QString text = FormatString(IDS_REGISTER_PHONE_QUESTION, m_mobile->text());
        if (AskYesNoText(this, text, LoadString(IDS_APP_TITLE))) {
            Enable(false);
            m_pressButton = button;
            m_session->Credentials().mobile = m_mobile->text();
            m_session->PostCommand(ID_CFG_REGISTER);
            return false;
        }
    }
    m_pressButton = 0;
    return true;
}

void CCfgRego::Enable(bool on) {
    // The base call must come first, because WizardButtons reads IsPageEnabled to choose between
    // the usual buttons and a disabled Finish.
    CHelpPage::Enable(on);
    if (COptionsSheet* sheet = Sheet()) {
        sheet->SetWaitCursor(!on);
        sheet->SetWizardButtons(WizardButtons());
        sheet->EnableButton(2, on);
    }
}

void CCfgRego::RequestDone(bool ok) {
    Enable(true);
    if (ok) {
        // A button is remembered, so no new question is asked.
        Sheet()->PressButton(m_pressButton);
        return;
    }
    // Forgetting the button makes the next press ask and send again, for instance after the number
    // was corrected.
    m_pressButton = 0;
    m_mobile->setFocus();
}
