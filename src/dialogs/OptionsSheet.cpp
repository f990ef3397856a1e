/*
 * Runs the options pages either as a tabbed sheet or, with configForm, as a wizard with Back, Next
 * and Finish. Page changes by tab, key or button go through SetActivePage, which asks the current
 * page whether it may be left before ShowPage switches the tab, the stack and the wizard buttons
 * together. OpenOptionsSheet builds the pages, lends the Communications page and the request
 * listeners to the rest of the program while the sheet runs, and applies the pages only when it
 * was accepted.
 */
#include "dialogs/OptionsSheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/AsyncAction.h"
#include "dialogs/GuiSeams.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "dialogs/CfgComms.h"
#include "dialogs/CfgLookAndFeel.h"
#include "dialogs/CfgMsgSend.h"
#include "dialogs/CfgMsgStore.h"
#include "dialogs/CfgPasswd.h"
#include "dialogs/CfgRego.h"
#include "dialogs/CfgStartup.h"
#include "dialogs/HelpPage.h"
#include "skin/PhoneSkin.h"
#include "transport/ConnectionSettings.h"
#include "session/Session.h"

COptionsTab::COptionsTab(COptionsSheet* sheet) : QTabBar(sheet), m_sheet(sheet) {
    setObjectName(QStringLiteral("optionsTab"));
    setDrawBase(false);
}

// A left press is not passed to QTabBar, which would switch the tab itself before the page has
// agreed. The tab moves only when SetActivePage gets as far as ShowPage.
void COptionsTab::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QTabBar::mousePressEvent(e);
        return;
    }
    const int target = tabAt(e->position().toPoint());
    if (target >= 0 && target != currentIndex())
        m_sheet->SetActivePage(target);
    e->accept();
}

// Plain arrows step through the sheet for the same reason, and stop at the first and last tab.
void COptionsTab::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() == Qt::NoModifier && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        m_sheet->StepPage(e->key() == Qt::Key_Left ? -1 : 1, false);
        e->accept();
        return;
    }
    QTabBar::keyPressEvent(e);
}

// QTabBar changes tabs on the wheel, which would go past the page's check.
void COptionsTab::wheelEvent(QWheelEvent* e) { e->ignore(); }

// The heading and the Back, Next and Finish buttons are created only for the wizard; ShowPage and
// SetWizardButtons test m_configForm before they touch them.
COptionsSheet::COptionsSheet(QWidget* parent, bool configForm)
    : QDialog(parent), m_configForm(configForm), m_tab(new COptionsTab(this)), m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("optionsSheet"));
    setWindowTitle(QStringLiteral("Options"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tab);
    layout->addWidget(m_stack, 1);
    auto* buttons = new QDialogButtonBox(this);
    if (configForm) {
        // No tabs: the page's title heads the wizard instead.
        m_tab->hide();
        m_heading = new QLabel(this);
        m_heading->setObjectName(QStringLiteral("wizardHeading"));
        QFont bold = m_heading->font();
        bold.setBold(true);
        m_heading->setFont(bold);
        layout->insertWidget(0, m_heading);
        m_back = buttons->addButton(QStringLiteral("< &Back"), QDialogButtonBox::ActionRole);
        m_next = buttons->addButton(QStringLiteral("&Next >"), QDialogButtonBox::ActionRole);
        m_finish = buttons->addButton(QStringLiteral("Finish"), QDialogButtonBox::ActionRole);
        m_back->setObjectName(QStringLiteral("control%1").arg(ID_WIZBACK));
        m_next->setObjectName(QStringLiteral("control%1").arg(ID_WIZNEXT));
        m_finish->setObjectName(QStringLiteral("control%1").arg(ID_WIZFINISH));
        m_next->setDefault(true);
        connect(m_back, &QPushButton::clicked, this, [this] { PressButton(ID_WIZBACK); });
        connect(m_next, &QPushButton::clicked, this, [this] { PressButton(ID_WIZNEXT); });
        connect(m_finish, &QPushButton::clicked, this, [this] { PressButton(ID_WIZFINISH); });
        // Lets Button(1) and EnableButton(1) reach Finish, so a page can use the same id in both
        // forms.
        m_ok = m_finish;
    } else {
        m_ok = buttons->addButton(QDialogButtonBox::Ok);
        m_ok->setObjectName(QStringLiteral("control1"));
        connect(m_ok, &QPushButton::clicked, this, &COptionsSheet::accept);
    }
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_help = buttons->addButton(QDialogButtonBox::Help);
    m_cancel->setObjectName(QStringLiteral("control2"));
    m_help->setObjectName(QStringLiteral("control9"));
    connect(m_cancel, &QPushButton::clicked, this, &COptionsSheet::reject);
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (CHelpPage* page = ActivePage())
            page->Help().ShowTopic(page->Help().Topic());
    });
    layout->addWidget(buttons);
}

// The page is only registered here; it is activated when it is first shown. m_pages, the tabs and
// the stack are filled together, so one index fits all three. The stack takes ownership, so the
// page dies with the sheet.
void COptionsSheet::AddPage(CHelpPage* page) {
    page->SetSheet(this);
    m_pages.append(page);
    m_tab->addTab(page->Title());
    m_stack->addWidget(page);
}

int COptionsSheet::ActiveIndex() const { return m_pages.isEmpty() ? -1 : m_tab->currentIndex(); }

// Switches without asking the old page, and index must be valid: callers other than showEvent
// should use SetActivePage. The tab's signals are blocked so that nobody hears of the change
// before the stack has followed.
void COptionsSheet::ShowPage(int index) {
    const QSignalBlocker block(m_tab);
    m_tab->setCurrentIndex(index);
    m_stack->setCurrentIndex(index);
    if (m_configForm) {
        m_heading->setText(m_pages[index]->Title());
        SetWizardButtons(m_pages[index]->WizardButtons());
    }
    m_pages[index]->Activate();
}

// Returns false and stays on the page when the index is out of range or the current page refuses.
// A page that was never initialised has nothing to check and is left without asking.
bool COptionsSheet::SetActivePage(int index) {
    if (index < 0 || index >= PageCount())
        return false;
    if (CHelpPage* current = ActivePage(); current && current->IsInitialised()) {
        // A page waiting for its request keeps the sheet on it.
        if (!current->IsPageEnabled())
            return false;
        // OnKillActive can read where the user is heading. The value goes back to -1, meaning no
        // target, whether or not the page agrees.
        current->targetPage = index;
        const bool leave = current->OnKillActive();
        current->targetPage = -1;
        if (!leave)
            return false;
    }
    ShowPage(index);
    return true;
}

// With five pages and wrap, -1 from page 0 gives (-1 + 5) % 5 = 4, and +1 from page 4 gives 10 % 5
// = 0. Without wrap both are refused. A single page wraps onto itself, which counts as no step.
bool COptionsSheet::StepPage(int delta, bool wrap) {
    const int count = PageCount();
    if (count == 0)
        return false;
    int target = ActiveIndex() + delta;
    if (wrap)
        target = (target + count) % count;
    if (target < 0 || target >= count || target == ActiveIndex())
        return false;
    return SetActivePage(target);
}

QPushButton* COptionsSheet::Button(int id) const {
    switch (id) {
    case 1: return m_ok;
    case 2: return m_cancel;
    default: return nullptr;
    }
}

void COptionsSheet::EnableButton(int id, bool on) {
    if (QPushButton* b = Button(id))
        b->setEnabled(on);
}

// Lets code press a button by its id. Id 1 does nothing in the wizard, where Finish has its own
// id.
void COptionsSheet::PressButton(int id) {
    switch (id) {
    case 1:
        if (!m_configForm)
            accept();
        break;
    case 2: reject(); break;
    case ID_WIZBACK:
        if (m_back && m_back->isEnabled())
            SetActivePage(ActiveIndex() - 1);
        break;
    case ID_WIZNEXT: WizardNext(); break;
    case ID_WIZFINISH: WizardFinish(); break;
    default: break;
    }
}

// Back and Next are off unless their flag is set, while Finish is on unless its flag disables it:
// flags of 0 leave only Finish enabled.
void COptionsSheet::SetWizardButtons(int flags) {
    if (!m_configForm)
        return;
    m_back->setEnabled(flags & WIZ_BACK);
    m_next->setEnabled(flags & WIZ_NEXT);
    m_finish->setEnabled(!(flags & WIZ_DISABLED_FINISH));
}

// Tests the button as well, since PressButton can get here without a click. The page is asked
// twice: OnWizardNext here, then OnKillActive within SetActivePage. On the last page the index is
// out of range and nothing changes.
void COptionsSheet::WizardNext() {
    CHelpPage* page = ActivePage();
    if (!page || !m_next->isEnabled() || !page->OnWizardNext())
        return;
    SetActivePage(ActiveIndex() + 1);
}

void COptionsSheet::WizardFinish() {
    CHelpPage* page = ActivePage();
    if (!page || !m_finish->isEnabled())
        return;
    page->targetPage = -1;
    if (!page->OnKillActive() || !page->OnWizardFinish())
        return;
    // Must be the base class's accept: the sheet's own one calls WizardFinish in the wizard and
    // would recurse without end.
    QDialog::accept();
}

void COptionsSheet::SetWaitCursor(bool on) {
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void COptionsSheet::accept() {
    if (m_configForm) {
        WizardFinish();
        return;
    }
    if (!m_ok->isEnabled())
        return;
    // Only the active page is asked, because the other initialised pages had to agree when they
    // were left.
    if (CHelpPage* page = ActivePage(); page && page->IsInitialised()) {
        page->targetPage = -1;
        if (!page->OnKillActive())
            return;
    }
    QDialog::accept();
}

// A disabled Cancel button therefore keeps the sheet open against each of these ways out. In the
// wizard the page can also object through ConfirmCancel.
void COptionsSheet::reject() {
    // Escape and the window's close button come here too.
    if (!m_cancel->isEnabled())
        return;
    if (m_configForm) {
        if (CHelpPage* page = ActivePage(); page && !page->ConfirmCancel())
            return;
    }
    QDialog::reject();
}

// Activates the starting page, which AddPage did not do. A later show finds it initialised and
// leaves it alone.
void COptionsSheet::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (CHelpPage* page = ActivePage(); page && !page->IsInitialised())
        ShowPage(ActiveIndex());
}

// The wizard gets no paging keys, as they would skip OnWizardNext.
void COptionsSheet::keyPressEvent(QKeyEvent* e) {
    if (m_configForm) {
        QDialog::keyPressEvent(e);
        return;
    }
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    const bool shift = e->modifiers().testFlag(Qt::ShiftModifier);
    // With Shift held, Tab usually arrives as Backtab, so both forms count as a step back.
    if (ctrl && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        StepPage(shift || e->key() == Qt::Key_Backtab ? -1 : 1, true);
        return;
    }
    if (ctrl && (e->key() == Qt::Key_PageDown || e->key() == Qt::Key_PageUp)) {
        StepPage(e->key() == Qt::Key_PageUp ? -1 : 1, true);
        return;
    }
    QDialog::keyPressEvent(e);
}

// Returns the dialog result. The wizard has six pages, with registration second. The ordinary
// sheet has six when logged in, with the password page second, and five otherwise.
int OpenOptionsSheet(IOptionsSheetOwner* owner, bool configForm) {
    CSession* session = &owner->SheetSession();
    COptionsSheet sheet(owner->SheetParent(), configForm);
    // A dialog does not take its parent's icon; the wizard may be the only window on screen.
    if (QWidget* parent = owner->SheetParent(); parent && !parent->windowIcon().isNull())
        sheet.setWindowIcon(parent->windowIcon());
    auto* comms = new CCfgComms(configForm);
    sheet.AddPage(comms);
    CCfgRego* rego = nullptr;
    if (configForm) {
        rego = new CCfgRego(session);
        sheet.AddPage(rego);
    }
    CCfgPasswd* passwd = nullptr;
    if (!configForm && session->IsLoggedIn()) {
        passwd = new CCfgPasswd(session, configForm);
        sheet.AddPage(passwd);
    }
    auto* look = new CCfgLookAndFeel(configForm);
    sheet.AddPage(look);
    auto* send = new CCfgMsgSend(configForm);
    sheet.AddPage(send);
    auto* store = new CCfgMsgStore(configForm);
    sheet.AddPage(store);
    sheet.AddPage(new CCfgStartup(session, configForm));

    // While the sheet is open, exchanges use what the Communications page shows.
    CConnectionSettings* previous = MainConnectionSettings();
    SetMainConnectionSettings(comms);
    // The listener holds a bare pointer to a page owned by the sheet, so it must be removed before
    // the sheet is destroyed.
    if (passwd)
        session->SetPasswordPageListener([passwd](bool ok) { passwd->RequestDone(ok); });
    if (rego)
        session->SetRegistrationPageListener([rego](bool ok) { rego->RequestDone(ok); });

    const int result = DoModalSheetBusy(sheet);

    // Undone before the result is looked at, so that cancelling restores the settings too. The
    // sheet and its pages go away on return, and neither comms nor a listener may be reachable
    // after that.
    SetMainConnectionSettings(previous);
    session->SetPasswordPageListener({});
    session->SetRegistrationPageListener({});
    if (result != QDialog::Accepted)
        return result;
    // A page that was never opened holds no input, so only initialised ones are applied. This runs
    // before the owner's calls below, which act on what the pages have applied.
    for (int i = 0; i < sheet.PageCount(); ++i)
        if (sheet.Page(i)->IsInitialised())
            sheet.Page(i)->Apply();
    if (!configForm) {
        if (look->IsInitialised())
            owner->ApplyLookAndFeel();
        // The login is tested again because it can change while the sheet is open.
        if (send->IsInitialised() && session->IsLoggedIn())
            owner->ApplyMessageSending();
        if (store->IsInitialised())
            CloseMessageStore();
    }
    return result;
}
