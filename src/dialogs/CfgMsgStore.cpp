#include "dialogs/CfgMsgStore.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "resources/StringIds.h"

CCfgMsgStore::CCfgMsgStore(bool configForm)
    : CHelpPage(157, QStringLiteral("Message Store"), QStringLiteral("dlg_cfg_store.htm"), configForm),
      m_save(new QCheckBox(QStringLiteral("Save sent messages"), this)), m_folder(new QLineEdit(this)),
      m_browse(new QPushButton(QStringLiteral("Browse..."), this)) {
    m_save->setObjectName(QStringLiteral("control1031"));
    m_folder->setObjectName(QStringLiteral("control1032"));
    m_browse->setObjectName(QStringLiteral("control1033"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_save);
    layout->addWidget(new QLabel(QStringLiteral("Save in folder:"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(m_folder, 1);
    row->addWidget(m_browse);
    layout->addLayout(row);
    layout->addStretch(1);
    // The signal is clicked, which setChecked does not emit; OnInitPage therefore calls
    // UpdateEnabling itself after loading the tick.
    connect(m_save, &QCheckBox::clicked, this, &CCfgMsgStore::UpdateEnabling);
    connect(m_browse, &QPushButton::clicked, this, &CCfgMsgStore::Browse);
}

void CCfgMsgStore::OnInitPage() {
    m_save->setChecked(GetSettingInt(kOptions, QStringLiteral("SaveMsgs"), 1) != 0);
    m_folder->setText(GetMessageFolder(false));
    UpdateEnabling();
}

void CCfgMsgStore::UpdateEnabling() {
    m_folder->setEnabled(m_save->isChecked());
    m_browse->setEnabled(m_save->isChecked());
}

void CCfgMsgStore::Browse() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Saved messages"), m_folder->text(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the folder entered before then stays.
    if (!chosen.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(chosen));
}

bool CCfgMsgStore::OnKillActive() {
    QString folder = m_folder->text();
    // An empty folder is refused only while saving is on; with the box unticked the page can be
    // left with no folder at all.
    if (m_save->isChecked() && folder.isEmpty()) {
        AnnounceWarning(IDS_CFG_CHOOSE_FOLDER, this);
        FocusEdit(m_folder);
        return false;
    }
    // Text in the field is checked even when saving is off. The slash goes on the local copy only:
    // "/data/sent" is checked as "/data/sent/", while the field, and so the stored setting, keeps
    // what was typed.
    if (!folder.isEmpty()) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (!EnsureFolder(folder, QStringLiteral("message store"), this)) {
            AnnounceWarning(IDS_CFG_VALID_FOLDER, this);
            FocusEdit(m_folder);
            return false;
        }
    }
    return true;
}

void CCfgMsgStore::Apply() {
    SetSettingInt(kOptions, QStringLiteral("SaveMsgs"), m_save->isChecked() ? 1 : 0);
    SetSettingString(kOptions, QStringLiteral("SaveFolder"), m_folder->text());
}
