#pragma once
#include <QString>
#include <QWidget>

#include "core/HelpTopic.h"

class COptionsSheet;

// A page of the options sheet: owns its help topic, knows the form of the
// sheet it runs in, reads its settings the first time it is shown and writes
// them in Apply only when it was shown.
class CHelpPage : public QWidget {
    Q_OBJECT
public:
    CHelpPage(int dialogId, const QString& title, const QString& topic, bool configForm);

    const QString& Title() const { return m_title; }
    bool ConfigForm() const { return m_configForm; }
    bool IsInitialised() const { return m_initialised; }
    bool IsPageEnabled() const { return m_enabled; }
    const CHelpTopic& Help() const { return m_help; }
    COptionsSheet* Sheet() const { return m_sheet; }
    void SetSheet(COptionsSheet* sheet) { m_sheet = sheet; }

    // Index of the page the user is switching to while this one is left, -1 otherwise.
    int targetPage = -1;

    // Writes the page's settings.
    virtual void Apply() = 0;
    virtual void Enable(bool on) { m_enabled = on; }

    // The sheet shows the page: the first time its settings are read.
    void Activate();
    // The sheet asks the page to let go; false keeps it.
    virtual bool OnKillActive() { return true; }
    // Configuration form: may the sheet be cancelled?
    bool ConfirmCancel();
    // Configuration form: the wizard buttons while the page is active
    // (COptionsSheet::WIZ_*), and Next and Finish pressed (false stays on the page).
    virtual int WizardButtons() const;
    virtual bool OnWizardNext() { return true; }
    virtual bool OnWizardFinish() { return true; }

protected:
    // Reads the settings into the controls (once).
    virtual void OnInitPage() {}
    // Every time the page becomes the active one.
    virtual void OnSetActive() {}
    // Puts the focus on an edit and selects its text (after a refused entry).
    static void FocusEdit(QWidget* edit);

private:
    QString m_title;
    CHelpTopic m_help;
    bool m_configForm;
    bool m_enabled = true;
    bool m_initialised = false;
    COptionsSheet* m_sheet = nullptr;
};
