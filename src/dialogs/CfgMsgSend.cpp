#include "dialogs/CfgMsgSend.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "core/Settings.h"
#include "resources/StringIds.h"

namespace {
constexpr int kMaxRecentLimit = 10;
}

CCfgMsgSend::CCfgMsgSend(bool configForm)
    : CHelpPage(106, QStringLiteral("Message Sending"), QStringLiteral("dlg_cfg_send.htm"), configForm),
      m_maxRecent(new QLineEdit(this)), m_long(new QCheckBox(QStringLiteral("Allow long SMS messages"), this)) {
    m_maxRecent->setObjectName(QStringLiteral("control1015"));
    m_long->setObjectName(QStringLiteral("control1017"));
    m_maxRecent->setMaxLength(6);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Number of recent recipients:"), m_maxRecent);
    layout->addLayout(form);
    layout->addWidget(m_long);
    layout->addStretch(1);
}

void CCfgMsgSend::OnInitPage() {
    m_maxRecentValue = GetSettingInt(kOptions, QStringLiteral("MaxRecent"), 10);
    m_maxRecent->setText(QString::number(m_maxRecentValue));
    m_long->setChecked(GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0);
}

bool CCfgMsgSend::OnKillActive() {
    bool ok = false;
    // Blanks around the number are fine. Empty text or letters make ok false and get a message of
    // their own, apart from the range.
    const int value = m_maxRecent->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        AnnounceWarning(IDS_CFG_ENTER_INTEGER, this);
        FocusEdit(m_maxRecent);
        return false;
    }
    // Both ends are allowed, 0 and 10. A larger stored number is shown as it is and refused here.
    if (value < 0 || value > kMaxRecentLimit) {
        AnnounceWarning(IDS_CFG_INTEGER_RANGE, this, QStringLiteral("0"), QString::number(kMaxRecentLimit));
        FocusEdit(m_maxRecent);
        return false;
    }
    m_maxRecentValue = value;
    return true;
}

void CCfgMsgSend::Apply() {
    // The last accepted number, whereas the check box needs no checking and is read directly.
    SetSettingInt(kOptions, QStringLiteral("MaxRecent"), m_maxRecentValue);
    SetSettingInt(kOptions, QStringLiteral("LongMessages"), m_long->isChecked() ? 1 : 0);
}
