/*
 * Declares a settings page on the CHelpPage base with one line edit and one check box, whose
 * overrides split the work into filling, checking on leave and storing.
 */
#pragma once
#include "dialogs/HelpPage.h"

class QCheckBox;
class QLineEdit;

// Message Sending: the number of recent recipients and long messages.
class CCfgMsgSend : public CHelpPage {
    Q_OBJECT
public:
    explicit CCfgMsgSend(bool configForm);
    void Apply() override;
    bool OnKillActive() override;

    QLineEdit* MaxRecentEdit() const { return m_maxRecent; }
    QCheckBox* LongMessages() const { return m_long; }

protected:
    void OnInitPage() override;

private:
    QLineEdit* m_maxRecent;
    QCheckBox* m_long;
    int m_maxRecentValue = 10;
};
