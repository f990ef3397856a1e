#pragma once
#include "dialogs/HelpPage.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

// Look and Feel: the skin and the window's switches.
class CCfgLookAndFeel : public CHelpPage {
    Q_OBJECT
public:
    explicit CCfgLookAndFeel(bool configForm);
    void Apply() override;

    // The skin chosen in the list; empty when there is none to choose.
    const QString& ChosenSkin() const { return m_skinName; }
    QComboBox* SkinList() const { return m_skins; }
    QCheckBox* Switch(int id) const;
    QSpinBox* HoverInterval() const { return m_hover; }

protected:
    void OnInitPage() override;

private:
    QComboBox* m_skins;
    QSpinBox* m_hover;
    int m_hoverShown = 0; // the value the box showed when the page was read
    QList<QCheckBox*> m_switches;
    QString m_skinName;
};
