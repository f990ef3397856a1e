#include "dialogs/CfgPasswd.h"

#include <QFormLayout>
#include <QLineEdit>

#include "core/Announce.h"
#include "resources/StringIds.h"
#include "dialogs/OptionsSheet.h"
#include "resources/Commands.h"
#include "session/Session.h"

CCfgPasswd::CCfgPasswd(CSession* session, bool configForm)
    : CHelpPage(241, QStringLiteral("Password"), QStringLiteral("dlg_cfg_passwd.htm"), configForm), m_session(session),
      m_current(new QLineEdit(this)), m_new(new QLineEdit(this)), m_verify(new QLineEdit(this)) {
    auto* form = new QFormLayout(this);
    const struct {
        QLineEdit* edit;
        int id;
        const char* label;
    } edits[] = {
        {m_current, 1130, "Current Password:"}, {m_new, 1131, "New Password:"}, {m_verify, 1132, "Verify Password:"}};
    for (const auto& e : edits) {
        e.edit->setObjectName(QStringLiteral("control%1").arg(e.id));
        e.edit->setEchoMode(QLineEdit::Password);
        form->addRow(QString::fromLatin1(e.label), e.edit);
    }
}

void CCfgPasswd::OnSetActive() {
    // Page numbers start at 0, so -1 stands for no target page; for the button, 0 means none. A
    // target left from an earlier visit would make OnKillActive skip the change.
    m_gotoPage = -1;
    m_pressButton = 0;
    Enable(true);
}

bool CCfgPasswd::ChangeWanted() const {
    const bool allEmpty = m_current->text().isEmpty() && m_new->text().isEmpty() && m_verify->text().isEmpty();
    // With only the current password filled in, the empty new one differs from a non-empty session
    // password, so this returns true and OnKillActive complains about the missing fields. A new
    // password equal to the session's counts as no change.
    return !allEmpty && m_new->text() != m_session->Credentials().password;
}

bool CCfgPasswd::OnKillActive() {
    if (m_gotoPage < 0 && m_pressButton == 0 && ChangeWanted()) {
        int refusal = 0;
        // The order decides which message is shown: missing fields come first, then a wrong
        // current password, then two new entries that differ.
        if (m_current->text().isEmpty() || m_new->text().isEmpty() || m_verify->text().isEmpty())
            refusal = IDS_CFG_PASSWORD_ALL_THREE;
        else if (m_current->text() != m_session->Credentials().password)
            refusal = IDS_CFG_PASSWORD_CURRENT;
        else if (m_new->text() != m_verify->text())
            refusal = IDS_CFG_PASSWORD_VERIFY;
        if (refusal) {
            AnnounceWarning(refusal, this);
            setFocus();
            return false;
        }
        if (targetPage >= 0)
            m_gotoPage = targetPage;
        else
            m_pressButton = 1;
        // The page and the sheet's buttons are locked until RequestDone, so no second request can
        // start from here meanwhile.
        Enable(false);
        m_session->Credentials().newPassword = m_new->text();
        m_session->PostCommand(ID_CHANGE_PASSWD);
        return false;
    }
    m_pressButton = 0;
    return true;
}

void CCfgPasswd::Enable(bool on) {
    // The page may have no sheet yet, in which case only the page itself is switched.
    if (COptionsSheet* sheet = Sheet()) {
        sheet->SetWaitCursor(!on);
        sheet->EnableButton(1, on);
        sheet->EnableButton(2, on);
    }
    CHelpPage::Enable(on);
}

void CCfgPasswd::RequestDone(bool ok) {
    Enable(true);
    if (ok) {
        // The remembered button must still be set during this call, as it is what lets the
        // repeated OnKillActive through; that method then clears it.
        if (m_pressButton)
            Sheet()->PressButton(m_pressButton);
        else if (m_gotoPage >= 0)
            Sheet()->SetActivePage(m_gotoPage);
        return;
    }
    m_gotoPage = -1;
    m_pressButton = 0;
    setFocus();
}
