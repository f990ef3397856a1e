/*
 * Holds what the pages of the options sheet have in common: first-time setup, the cancel question,
 * focus on an edit and the default wizard buttons.
 */
#include "dialogs/HelpPage.h"

#include <QLineEdit>

#include "core/Announce.h"
#include "resources/StringIds.h"
#include "dialogs/OptionsSheet.h"
#include "resources/Strings.h"

CHelpPage::CHelpPage(int dialogId, const QString& title, const QString& topic, bool configForm)
    : m_title(title), m_help(this, topic), m_configForm(configForm) {
    setObjectName(QStringLiteral("dialog%1").arg(dialogId));
}

void CHelpPage::Activate() {
    if (!m_initialised) {
        // Set before the call, so that an Activate from within OnInitPage does not start it again.
        m_initialised = true;
        OnInitPage();
    }
    OnSetActive();
}

// A disabled page refuses without asking.
bool CHelpPage::ConfirmCancel() {
    if (!m_enabled)
        return false;
    return AskYesNo(this, IDS_CFG_CANCEL_CONFIGURATION, LoadString(IDS_APP_TITLE));
}

void CHelpPage::FocusEdit(QWidget* edit) {
    edit->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->selectAll();
}

int CHelpPage::WizardButtons() const {
    return COptionsSheet::WIZ_BACK | COptionsSheet::WIZ_NEXT | COptionsSheet::WIZ_FINISH;
}
