#pragma once
#include <QDialog>
#include <QList>
#include <QTabBar>

class CHelpPage;
class COptionsSheet;
class CSession;

// The window an options sheet belongs to.
class IOptionsSheetOwner {
public:
    virtual ~IOptionsSheetOwner() = default;
    virtual QWidget* SheetParent() = 0;
    virtual CSession& SheetSession() = 0;
    // After OK: the Look and Feel page changed the stacking or the skin.
    virtual void ApplyLookAndFeel() = 0;
    // After OK: the Message Sending page changed the limits of the message area.
    virtual void ApplyMessageSending() = 0;
};
class QLabel;
class QPushButton;
class QStackedWidget;

// The sheet's tab bar: every change of tab, by mouse or keyboard, first asks
// the current page to let go.
class COptionsTab : public QTabBar {
    Q_OBJECT
public:
    explicit COptionsTab(COptionsSheet* sheet);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    COptionsSheet* m_sheet;
};

// The "Options" dialog holding the pages. Normal form: tabs, OK (1), Cancel (2)
// and Help. Configuration form: a wizard with Back, Next, Finish, Cancel and Help.
class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    // Wizard buttons to enable; Finish is always present.
    enum { WIZ_BACK = 1, WIZ_NEXT = 2, WIZ_FINISH = 4, WIZ_DISABLED_FINISH = 8 };
    enum { ID_WIZBACK = 12323, ID_WIZNEXT = 12324, ID_WIZFINISH = 12325 };
    COptionsSheet(QWidget* parent, bool configForm);

    void AddPage(CHelpPage* page);
    int PageCount() const { return int(m_pages.size()); }
    CHelpPage* Page(int index) const { return m_pages.value(index); }
    int ActiveIndex() const;
    CHelpPage* ActivePage() const { return Page(ActiveIndex()); }
    // Leaves the current page (it may refuse) and shows the page at index.
    bool SetActivePage(int index);
    // Next or previous page, wrapping around or not.
    bool StepPage(int delta, bool wrap);
    bool ConfigForm() const { return m_configForm; }

    COptionsTab* Tab() const { return m_tab; }
    QPushButton* Button(int id) const;
    void EnableButton(int id, bool on);
    // Presses OK (1), Cancel (2), or a wizard button (ID_WIZ*).
    void PressButton(int id);
    void SetWizardButtons(int flags);
    void SetWaitCursor(bool on);

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ShowPage(int index);
    void WizardNext();
    void WizardFinish();

    bool m_configForm;
    COptionsTab* m_tab;
    QStackedWidget* m_stack;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_help;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QLabel* m_heading = nullptr;
    QList<CHelpPage*> m_pages;
};

// Builds, runs and tears down the options sheet for the phone window; on OK
// every page that was shown writes its settings and the window follows them.
// The dialog's result.
int OpenOptionsSheet(IOptionsSheetOwner* owner, bool configForm);
