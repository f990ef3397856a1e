/*
 * Declares a settings page whose tick box decides, through UpdateEnabling, whether the folder
 * field and browse button can be used, and whose OnKillActive can hold the user on the page.
 */
#pragma once
#include "dialogs/HelpPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// Message Store: whether sent messages are saved, and where.
class CCfgMsgStore : public CHelpPage {
    Q_OBJECT
public:
    explicit CCfgMsgStore(bool configForm);
    void Apply() override;
    bool OnKillActive() override;

    QCheckBox* SaveMessages() const { return m_save; }
    QLineEdit* FolderEdit() const { return m_folder; }
    QPushButton* BrowseButton() const { return m_browse; }

protected:
    void OnInitPage() override;

private:
    void UpdateEnabling();
    void Browse();

    QCheckBox* m_save;
    QLineEdit* m_folder;
    QPushButton* m_browse;
};
