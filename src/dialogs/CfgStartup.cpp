#include "dialogs/CfgStartup.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "dialogs/OptionsSheet.h"
#include "session/Session.h"

CCfgStartup::CCfgStartup(CSession* session, bool configForm)
    : CHelpPage(164, QStringLiteral("Startup"), QStringLiteral("dlg_cfg_login.htm"), configForm), m_session(session),
      m_autoStartup(new QCheckBox(QStringLiteral("Auto-startup"), this)),
      m_saveDetails(new QCheckBox(QStringLiteral("Save details"), this)),
      m_autoLogin(new QCheckBox(QStringLiteral("Auto-login"), this)) {
    m_autoStartup->setObjectName(QStringLiteral("control1124"));
    m_saveDetails->setObjectName(QStringLiteral("control1022"));
    m_autoLogin->setObjectName(QStringLiteral("control1122"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_autoStartup);
    layout->addWidget(m_saveDetails);
    layout->addWidget(m_autoLogin);
    layout->addStretch(1);
    connect(m_saveDetails, &QCheckBox::clicked, this, &CCfgStartup::FollowSaveDetails);
}

void CCfgStartup::OnInitPage() {
    m_autoStartup->setChecked(GetSettingInt(kOptions, QStringLiteral("AutoStartup"), 1) != 0);
    // A stored 1 shows as ticked only while logged in, as there are no current details to save
    // otherwise.
    const bool save = m_session->IsLoggedIn() && GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0) != 0;
    m_saveDetails->setChecked(save);
    m_autoLogin->setChecked(save && GetSettingInt(kOptions, QStringLiteral("AutoLogin"), 0) != 0);
}

void CCfgStartup::OnSetActive() {
    const bool loggedIn = m_session->IsLoggedIn();
    if (!loggedIn)
        m_saveDetails->setChecked(false);
    m_saveDetails->setEnabled(loggedIn);
    // The clicked signal comes from the user's clicks and not from setChecked, so the dependent
    // box has to be updated by hand here.
    FollowSaveDetails();
}

void CCfgStartup::FollowSaveDetails() {
    // The tick is removed before the box is disabled; a disabled box that stayed ticked would
    // still read as a wish for automatic log-in.
    if (!m_saveDetails->isChecked())
        m_autoLogin->setChecked(false);
    m_autoLogin->setEnabled(m_saveDetails->isChecked());
}

void CCfgStartup::Apply() {
    SetAutoStartup(m_autoStartup->isChecked());
    SetSettingInt(kOptions, QStringLiteral("SaveDetails"), m_saveDetails->isChecked() ? 1 : 0);
    // AutoLogin is written only together with saved details; otherwise its stored value stays, and
    // OnInitPage ignores it while SaveDetails is 0.
    if (m_saveDetails->isChecked()) {
        const CCredentials& c = m_session->Credentials();
        SaveCredentials(c.mobile, c.password);
        // A disabled box was unticked by OnSetActive because nobody is logged in, which is no
        // choice of the user, so the branch below requires an enabled one before it drops the
        // password.
        SetSettingInt(kOptions, QStringLiteral("AutoLogin"), m_autoLogin->isChecked() ? 1 : 0);
    } else if (m_saveDetails->isEnabled()) {
        // The user unticked the details: no password stays behind.
        ForgetSavedPassword();
    }
}

int CCfgStartup::WizardButtons() const { return COptionsSheet::WIZ_BACK | COptionsSheet::WIZ_FINISH; }
