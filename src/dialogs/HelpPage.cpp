/*
 * Drives the life of an options page: Activate runs the one-time OnInitPage and then OnSetActive,
 * which derived pages override.
 */
#include "dialogs/HelpPage.h"

#include <QLineEdit>

#include "core/Announce.h"
#include "dialogs/CfgStrings.h"
#include "dialogs/OptionsSheet.h"
#include "resources/Strings.h"

namespace {
constexpr int kAppTitle = 107;
} // namespace

CHelpPage::CHelpPage(int dialogId, const QString& title, const QString& topic, bool configForm)
    : m_title(title), m_help(this, topic), m_configForm(configForm) {
    setObjectName(QStringLiteral("dialog%1").arg(dialogId));
}

void CHelpPage::Activate() {
    if (!m_initialised) {
        // Set before the call, so IsInitialised is already true inside OnInitPage and a nested
        // Activate cannot initialise twice.
        m_initialised = true;
        OnInitPage();
    }
    OnSetActive();
}

bool CHelpPage::ConfirmCancel() {
    // A disabled page refuses the cancel without asking.
    if (!m_enabled)
        return false;
    return AskYesNo(this, IDS_CFG_CANCEL_CONFIGURATION, LoadString(kAppTitle));
}

void CHelpPage::FocusEdit(QWidget* edit) {
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->selectAll();
}

int CHelpPage::WizardButtons() const {
    return COptionsSheet::WIZ_BACK | COptionsSheet::WIZ_NEXT | COptionsSheet::WIZ_FINISH;
}
