/*
 * Lets the user edit the address book through a list and a row of buttons, and leaves the changes
 * to the book session. The handlers pass the selected names and rows to the session; the session
 * calls back through the private owner interface to ask for a contact or to have the list updated.
 * The list is filled from the book once, in the constructor, and from then on changed row by row.
 * Closing, exporting and the enabled state of the controls depend on whether a request is running.
 */
#include "dialogs/EditContactsDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>

#include "core/AppEvents.h"
#include "core/HelpTopic.h"
#include "data/AddressBook.h"
#include "dialogs/AddContactDlg.h"
#include "dialogs/BookTransfer.h"
#include "dialogs/ContactListView.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/ModifyContactDlg.h"

namespace {
const char* const kHelpTopic = "dlg_edit_book.htm";

// The number goes into the object name: id 1141 gives "control1141".
QPushButton* MakeButton(QWidget* parent, const QString& text, int id) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("control%1").arg(id));
    return button;
}
} // namespace

CEditContactsDlg::CEditContactsDlg(QWidget* parent, CBookSession& session) : QDialog(parent), m_session(session) {
    setObjectName(QStringLiteral("dialog243"));
    setWindowTitle(QStringLiteral("Edit Address Book"));
    setWindowIcon(parent ? parent->windowIcon() : QApplication::windowIcon());
    setSizeGripEnabled(true);

    // Tab order follows creation: the list, Add, Modify, Delete, Import, Export, OK, Help.
    m_group = new QGroupBox(QStringLiteral("Contacts"), this);
    m_group->setObjectName(QStringLiteral("control1145"));
    // The list is a sibling of the group box and not its child, so both use dialog coordinates;
    // created later, it lies on top of the box.
    m_list = new CContactListView(this, QStringLiteral("Contact Name"), QStringLiteral("Phone Number"));
    m_list->setObjectName(QStringLiteral("control1144"));
    m_list->setAccessibleName(QStringLiteral("Contacts"));
    m_add = MakeButton(this, QStringLiteral("Add"), 1141);
    m_modify = MakeButton(this, QStringLiteral("Modify"), 1142);
    m_delete = MakeButton(this, QStringLiteral("Delete"), 1143);
    // Import and Export have no number; without the names set here both would be called
    // "control0".
    m_import = MakeButton(this, QStringLiteral("Import..."), 0);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_export = MakeButton(this, QStringLiteral("Export..."), 0);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_ok = MakeButton(this, QStringLiteral("OK"), 1);
    m_help = MakeButton(this, QStringLiteral("Help"), 1070);
    m_ok->setDefault(true);

    // The initial places, from the font's sizes.
    const int margin = 11;
    const int gap = 6;
    int bw = 80;
    int bh = 0;
    // All buttons share the largest size hint, so the row can be laid out with one fixed step of
    // bw + gap.
    for (QPushButton* b : {m_add, m_modify, m_delete, m_import, m_export, m_ok, m_help}) {
        bw = std::max(bw, b->sizeHint().width());
        bh = std::max(bh, b->sizeHint().height());
    }
    const int title = fontMetrics().height();
    // Room for seven buttons, their gaps and the margins, plus 40 to set OK and Help apart. With
    // bw 80 this is 560 + 36 + 22 + 40 = 658.
    const int width = std::max(460, 7 * bw + 6 * gap + 2 * margin + 40);
    const int height = 340;
    resize(width, height);
    // The group ends one gap above the button row: with bh 24 that is 340 - 11 - 24 - 6 = 299.
    const int groupBottom = height - margin - bh - gap;
    m_group->setGeometry(margin, margin, width - 2 * margin, groupBottom - margin);
    // The top leaves one line of text for the group's caption.
    m_list->setGeometry(margin + gap + 2, margin + title + gap, width - 2 * (margin + gap + 2),
                        groupBottom - gap - 2 - (margin + title + gap));
    const int by = height - margin - bh;
    m_add->setGeometry(margin, by, bw, bh);
    m_modify->setGeometry(margin + bw + gap, by, bw, bh);
    m_delete->setGeometry(margin + 2 * (bw + gap), by, bw, bh);
    m_import->setGeometry(margin + 3 * (bw + gap), by, bw, bh);
    m_export->setGeometry(margin + 4 * (bw + gap), by, bw, bh);
    m_ok->setGeometry(width - margin - 2 * bw - gap, by, bw, bh);
    m_help->setGeometry(width - margin - bw, by, bw, bh);

    using L = CDialogLayout;
    m_layout = new CDialogLayout(this);
    // The group must not block: the list lies inside it and would be collapsed at once by the
    // overlap test.
    m_layout->Add(m_group, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                  L::Dialog(L::SIDE_BOTTOM), false);
    m_layout->Add(m_list, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                  L::Dialog(L::SIDE_BOTTOM), true);
    // The order decides who gives way when the dialog shrinks: buttons yield to the list, and OK
    // and Help to the buttons on the left. OK starts 46 pixels right of Export, so it collapses
    // once the dialog is more than 46 narrower than at the start.
    for (QPushButton* b : {m_add, m_modify, m_delete, m_import, m_export})
        m_layout->Add(b, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    for (QPushButton* b : {m_ok, m_help})
        m_layout->Add(b, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    // Has to follow the setGeometry calls and every Add, since the rectangles of this moment are
    // the reference for all later resizes.
    m_layout->Capture();

    // Depends on the list's width, so it comes after the geometry is set.
    m_list->SplitColumns();
    m_list->FillSorted(m_session.Book().Contacts());

    connect(m_add, &QPushButton::clicked, this, &CEditContactsDlg::OnAdd);
    connect(m_modify, &QPushButton::clicked, this, &CEditContactsDlg::OnModify);
    connect(m_delete, &QPushButton::clicked, this, &CEditContactsDlg::OnDelete);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_help, &QPushButton::clicked, this, &CEditContactsDlg::OnHelp);
    connect(m_import, &QPushButton::clicked, this, &CEditContactsDlg::OnImport);
    connect(m_export, &QPushButton::clicked, this, &CEditContactsDlg::OnExport);
    // The clicked item is not passed on; OnModify reads the selection.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnModify(); });
    connect(m_list, &CContactListView::deletePressed, this, &CEditContactsDlg::OnDelete);
    m_list->setFocus();
    // The first contact, which the focus frame marks, is the selected one.
    if (m_list->RowCount() > 0)
        m_list->SelectOnly(0);
    // Comes last, when the widgets that the session's callbacks use exist and are filled.
    m_session.SetOwner(this);
}

CEditContactsDlg::~CEditContactsDlg() {
    // A request still under way ends here, while this object is still whole.
    m_session.SetOwner(nullptr);
}

// Finds numbered buttons only; Import, Export and unknown ids give null.
QPushButton* CEditContactsDlg::Button(int id) const {
    switch (id) {
    case 1141: return m_add;
    case 1142: return m_modify;
    case 1143: return m_delete;
    case 1: return m_ok;
    case 1070: return m_help;
    }
    return nullptr;
}

void CEditContactsDlg::EnableControls(bool on) {
    // The element type is spelled out because the list and the buttons have different pointer
    // types, from which none could be deduced.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_list, m_add, m_modify, m_delete, m_import, m_export, m_ok, m_help})
        w->setEnabled(on);
    if (on)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
    // Disabling a widget takes the focus from it, so the list gets it back once the controls are
    // usable again.
    if (on && !m_list->hasFocus() && isVisible())
        m_list->setFocus();
}

void CEditContactsDlg::reject() {
    // Escape and the close box wait for the request under way.
    if (IsRequestRunning()) {
        QApplication::beep();
        return;
    }
    QDialog::reject();
}

// QDialog::closeEvent would call reject() for a visible dialog; testing first drops the close
// without the beep.
void CEditContactsDlg::closeEvent(QCloseEvent* e) {
    if (IsRequestRunning()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Deleting takes two steps: OnDelete hands over the selection, and the session goes on when an
// event with ID_DELETE_YES arrives here. Command events with other ids are consumed without
// effect.
bool CEditContactsDlg::event(QEvent* e) {
    if (e->type() == CommandEventType()) {
        if (static_cast<CCommandEvent*>(e)->id() == CBookSession::ID_DELETE_YES)
            m_session.DeleteConfirmed();
        return true;
    }
    return QDialog::event(e);
}

void CEditContactsDlg::OnHelp() { CHelpTopic(this, QString::fromLatin1(kHelpTopic)).ShowTopic(); }

// ImportBook gets a callback that puts a contact into the list at its sorted place, so the list
// need not be filled again.
void CEditContactsDlg::OnImport() {
    // Like a request of the dialog's own: the controls wait and the dialog stays open.
    m_session.RunExclusive(
        [this] { ImportBook(this, m_session, [this](const CContact& c) { m_list->InsertSorted(c.name, c.number); }); });
}

// Only reads the book, so it does not run as an exclusive request, but it does nothing while one
// is under way.
void CEditContactsDlg::OnExport() {
    if (!IsRequestRunning())
        ExportBook(this, m_session.Book());
}

void CEditContactsDlg::OnAdd() { m_session.Add(); }

// An empty or multiple selection is passed on as it is; what to do with it is left to the session.
void CEditContactsDlg::OnModify() {
    QStringList names;
    for (int row : m_list->SelectedRows())
        names.append(m_list->Name(row));
    m_session.Modify(names);
}

// Both lists come from one reading of the selection and run in parallel: with rows 2 and 5
// selected, names[0] belongs to row 2 and names[1] to row 5.
void CEditContactsDlg::OnDelete() {
    const QList<int> rows = m_list->SelectedRows();
    QStringList names;
    for (int row : rows)
        names.append(m_list->Name(row));
    m_session.Delete(rows, names);
}

// On false *contact is left untouched. CContact takes the number first and then the name, the
// reverse of InsertSorted.
bool CEditContactsDlg::AskNewContact(CContact* contact) {
    CAddContactDlg dialog(this, m_session.Book());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *contact = CContact{dialog.Number(), dialog.Name()};
    return true;
}

bool CEditContactsDlg::AskChangedContact(const CContact& contact, CContact* changed) {
    CModifyContactDlg dialog(this, m_session.Book(), contact);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *changed = CContact{dialog.Number(), dialog.Name()};
    return true;
}

// The new row gets the default data -1, so unlike the rows from FillSorted it holds no position in
// the book's contacts.
void CEditContactsDlg::ShowAdded(const CContact& contact) { m_list->InsertSorted(contact.name, contact.number); }

void CEditContactsDlg::ShowChanged(const QString& previousName, const CContact& changed) {
    // Goes from the bottom up because removing a row moves those below it up: with matches in rows
    // 3 and 4, removing 3 first would bring the other to 3 and the loop would pass it by. The
    // comparison respects case.
    for (int row = m_list->RowCount() - 1; row >= 0; --row) {
        if (m_list->Name(row) == previousName)
            m_list->RemoveRow(row);
    }
    // Removed and inserted anew, not edited in place, because a changed name may sort elsewhere.
    const int row = m_list->InsertSorted(changed.name, changed.number);
    m_list->setCurrentItem(m_list->topLevelItem(row));
}

// The rows below move up by one, so a caller with several rows to remove has to start with the
// highest.
void CEditContactsDlg::ShowRemoved(int row) { m_list->RemoveRow(row); }
