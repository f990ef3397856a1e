/*
 * Lets the user add, modify, delete, import and export contacts, with the cached address book and
 * the list following what the service confirms. Each edit collects its data into m_pending,
 * m_changed or the delete lists, locks the controls and passes a request to StartRequest.
 * OnActionComplete then unlocks them, and ApplyCompletion brings the cache and the rows up to
 * date. While m_running is set, no second operation can start and the dialog cannot be closed by
 * the user, so the collected data stays valid until the answer is handled.
 */
#include "dialogs/EditContactsDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>

#include "core/Announce.h"
#include "core/AppException.h"
#include "core/DebugLog.h"
#include "core/AppEvents.h"
#include "data/AddressBook.h"
#include "dialogs/AddContactDlg.h"
#include "dialogs/BookTransfer.h"
#include "dialogs/ContactListView.h"
#include "dialogs/DialogLayout.h"
#include "core/HelpTopic.h"
#include "dialogs/ModifyContactDlg.h"
#include "core/Sound.h"
#include "protocol/MessageRequests.h"

namespace {
enum : int {
    IDS_BOOK_FULL = 155,
    IDS_SELECT_ONE_CONTACT = 149,
    IDS_SELECT_CONTACT = 150,
    IDS_DELETE_QUESTION = 167,
};
const char* const kHelpTopic = "dlg_edit_book.htm";

QPushButton* MakeButton(QWidget* parent, const QString& text, int id) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("control%1").arg(id));
    return button;
}
} // namespace

CEditContactsDlg::CEditContactsDlg(QWidget* parent, CCredentials* credentials, CAddressBook* book)
    : QDialog(parent), m_credentials(credentials), m_book(book) {
    setObjectName(QStringLiteral("dialog243"));
    setWindowTitle(QStringLiteral("Edit Address Book"));
    setWindowIcon(parent ? parent->windowIcon() : QApplication::windowIcon());
    setSizeGripEnabled(true);

    // Tab order follows creation: the list, Add, Modify, Delete, Import, Export, OK, Help.
    m_group = new QGroupBox(QStringLiteral("Contacts"), this);
    m_group->setObjectName(QStringLiteral("control1145"));
    m_list = new CContactListView(this, QStringLiteral("Contact Name"), QStringLiteral("Phone Number"));
    m_list->setObjectName(QStringLiteral("control1144"));
    m_list->setAccessibleName(QStringLiteral("Contacts"));
    m_add = MakeButton(this, QStringLiteral("Add"), 1141);
    m_modify = MakeButton(this, QStringLiteral("Modify"), 1142);
    m_delete = MakeButton(this, QStringLiteral("Delete"), 1143);
    // Import and Export have no number of their own: the 0 only fills the argument, and the name
    // made from it is replaced at once.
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
    // The buttons share one size, taken from the largest size hint, so that every label fits and
    // the row stays even.
    for (QPushButton* b : {m_add, m_modify, m_delete, m_import, m_export, m_ok, m_help}) {
        bw = std::max(bw, b->sizeHint().width());
        bh = std::max(bh, b->sizeHint().height());
    }
    const int title = fontMetrics().height();
    // With buttons 80 wide this gives 560 + 36 + 22 + 40 = 658. Export then ends at 435 and OK
    // begins at 481, the usual gap of 6 plus the spare 40.
    const int width = std::max(460, 7 * bw + 6 * gap + 2 * margin + 40);
    const int height = 340;
    resize(width, height);
    const int groupBottom = height - margin - bh - gap;
    m_group->setGeometry(margin, margin, width - 2 * margin, groupBottom - margin);
    // The list lies inside the group's frame but is its sibling, not its child, so both use dialog
    // coordinates. Its sides are 8 pixels inside the frame, and its top leaves room for the title.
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
    // The group must not block: the list lies within its rectangle and would be collapsed for
    // good.
    m_layout->Add(m_group, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                  L::Dialog(L::SIDE_BOTTOM), false);
    m_layout->Add(m_list, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                  L::Dialog(L::SIDE_BOTTOM), true);
    for (QPushButton* b : {m_add, m_modify, m_delete, m_import, m_export})
        m_layout->Add(b, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    // These two follow the right side while the other five stay at the left. With buttons 80 wide,
    // a dialog made 47 pixels narrower moves OK from 481 to 434, which touches Export, so OK
    // collapses. The ones added earlier win.
    for (QPushButton* b : {m_ok, m_help})
        m_layout->Add(b, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    // The geometry set above becomes the base for the rules, so a control has to be added and
    // placed before this call.
    m_layout->Capture();

    m_list->SplitColumns();
    // Later changes to the book make the positions stored in these rows out of date. That does no
    // harm here, since the dialog looks contacts up by name.
    m_list->FillSorted(m_book->Contacts());

    connect(m_add, &QPushButton::clicked, this, &CEditContactsDlg::OnAdd);
    connect(m_modify, &QPushButton::clicked, this, &CEditContactsDlg::OnModify);
    connect(m_delete, &QPushButton::clicked, this, &CEditContactsDlg::OnDelete);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_help, &QPushButton::clicked, this, &CEditContactsDlg::OnHelp);
    connect(m_import, &QPushButton::clicked, this, &CEditContactsDlg::OnImport);
    connect(m_export, &QPushButton::clicked, this, &CEditContactsDlg::OnExport);
    // The signal's item and column are dropped: OnModify works on the selection, so a double click
    // with several rows selected still gets the warning about choosing one.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnModify(); });
    connect(m_list, &CContactListView::deletePressed, this, &CEditContactsDlg::OnDelete);
    m_list->setFocus();
    // The first contact, which the focus frame marks, is the selected one.
    if (m_list->RowCount() > 0)
        m_list->SelectOnly(0);
}

CEditContactsDlg::~CEditContactsDlg() {
    // Never leave a running exchange behind: end it and wait for its completion
    // here, where this object is still whole; a change the service accepted still
    // reaches the cache.
    if (m_running) {
        // The flag must be set before the connections are closed, because the completion this
        // causes has to leave the controls and message boxes alone.
        m_destroying = true;
        m_server.CloseConnections();
        QElapsedTimer timer;
        timer.start();
        // The completion is delivered through the event loop, so events have to be processed here
        // for m_running to be cleared. The limit of 10 seconds keeps the destructor from hanging
        // if no completion comes.
        while (m_running && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Finds a button by its control number; Import and Export have none, so they cannot be reached
// this way, and an unknown number gives null.
QPushButton* CEditContactsDlg::Button(int id) const {
    switch (id) {
    case 1141:
        return m_add;
    case 1142:
        return m_modify;
    case 1143:
        return m_delete;
    case 1:
        return m_ok;
    case 1070:
        return m_help;
    }
    return nullptr;
}

void CEditContactsDlg::EnableControls(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_list, m_add, m_modify, m_delete, m_import, m_export, m_ok, m_help})
        w->setEnabled(on);
    if (on)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
    // Disabling the list took the keyboard focus from it, so it is given back once the controls
    // work again, though not while the dialog is hidden.
    if (on && !m_list->hasFocus() && isVisible())
        m_list->setFocus();
}

void CEditContactsDlg::reject() {
    // Escape and the close box wait for the request under way.
    if (m_running) {
        QApplication::beep();
        return;
    }
    QDialog::reject();
}

void CEditContactsDlg::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps the window open; without this the close box could end the dialog
    // while a request still needs it.
    if (m_running) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

bool CEditContactsDlg::event(QEvent* e) {
    // The cast is valid only because the event type was compared first.
    if (e->type() == CommandEventType()) {
        OnCommand(static_cast<CCommandEvent*>(e)->id());
        return true;
    }
    return QDialog::event(e);
}

void CEditContactsDlg::OnCommand(int id) {
    if (id == ID_DELETE_YES)
        DeleteConfirmed();
}

void CEditContactsDlg::OnHelp() {
    CHelpTopic(this, QString::fromLatin1(kHelpTopic)).ShowTopic();
}

void CEditContactsDlg::OnImport() {
    if (m_running)
        return;
    // Like a request of the dialog's own: the controls wait and the dialog stays open.
    m_running = true;
    EnableControls(false);
    // The callback puts a row in its sorted place for a contact the import reports, so the list
    // need not be filled again.
    ImportBook(this, m_credentials, m_server, *m_book,
               [this](const CContact& c) { m_list->InsertSorted(c.name, c.number); });
    m_running = false;
    EnableControls(true);
}

void CEditContactsDlg::OnExport() {
    if (!m_running)
        ExportBook(this, *m_book);
}

// Sends a request whose answer comes back through OnActionComplete with the same action number.
// The caller gives up the request here: if no action can be created, it is deleted and the
// controls, which the caller has locked, are released.
bool CEditContactsDlg::StartRequest(COrvelXml* request, int action) {
    QTRACE("CAsyncAction::Create: %s\n", qUtf8Printable(request->KindName()));
    CAsyncAction* a = CAsyncAction::Create(this, action);
    if (!a) {
        delete request;
        EnableControls(true);
        return false;
    }
    // Set before Send, so that a completion arriving during the call would clear the flag and not
    // have it set again afterwards.
    m_running = true;
    m_server.Send(request, a);
    return true;
}

void CEditContactsDlg::OnAdd() {
    if (m_running)
        return;
    const QString maxText = m_credentials->params[PARAM_ADDRESSBOOK_MAXIMUM];
    // The limit itself counts as full: with a maximum of 100, a book of 99 takes one more contact
    // and a book of 100 is refused before the input dialog opens.
    if (m_book->Count() >= m_credentials->ParamInt(PARAM_ADDRESSBOOK_MAXIMUM)) {
        AnnounceWarning(IDS_BOOK_FULL, this, maxText);
        return;
    }
    CAddContactDlg dialog(this, *m_book);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SetActivity(QStringLiteral("Adding contact"), false);
    EnableControls(false);
    // CContact takes the number first and the name second. The contact is kept in a member because
    // it enters the cache only after the service has confirmed it.
    m_pending = CContact{dialog.Number(), dialog.Name()};
    LogMessage(LOG_INFO, __FILE__, __LINE__, "Add contact %s/%s\n", qUtf8Printable(m_pending.name), qUtf8Printable(m_pending.number));
    COrvelXml* request = nullptr;
    try {
        // Building a request can throw. The controls are already locked by then, so the handler
        // has to unlock them, as no completion will follow.
        request = new CBookAddEntry(m_credentials, m_pending);
    } catch (const CAppException& e) {
        AnnounceError(IDS_CONSTRUCT_REQUEST, this, QStringLiteral("BookAddEntry"), e.Text());
        EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_ADD);
}

void CEditContactsDlg::OnModify() {
    if (m_running)
        return;
    const QList<int> rows = m_list->SelectedRows();
    if (rows.size() >= 2) {
        AnnounceWarning(IDS_SELECT_ONE_CONTACT, this);
        return;
    }
    if (rows.isEmpty()) {
        AnnounceWarning(IDS_SELECT_CONTACT, this);
        return;
    }
    // This fills m_pending with the contact as it is now; its name is used on completion to find
    // the entry and rows to replace.
    if (!m_book->FindContactByName(m_list->Name(rows.first()), &m_pending)) {
        // The row has no contact behind it any more; nothing to change.
        AnnounceWarning(IDS_SELECT_CONTACT, this);
        return;
    }
    CModifyContactDlg dialog(this, *m_book, m_pending);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_changed = CContact{dialog.Number(), dialog.Name()};
    SetActivity(QStringLiteral("Modifying contact"), false);
    EnableControls(false);
    LogMessage(LOG_INFO, __FILE__, __LINE__, "Modify contact %s -> %s/%s\n", qUtf8Printable(m_pending.name), qUtf8Printable(m_changed.name),
          qUtf8Printable(m_changed.number));
    COrvelXml* request = nullptr;
    try {
        // The request carries the old contact and the new values separately, since the name itself
        // may be what changes.
        request = new CBookModifyEntry(m_credentials, &m_pending, m_changed.name, m_changed.number);
    } catch (const CAppException& e) {
        AnnounceError(IDS_CONSTRUCT_REQUEST, this, QStringLiteral("BookModifyEntry"), e.Text());
        EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_MODIFY);
}

void CEditContactsDlg::OnDelete() {
    if (m_running)
        return;
    const QList<int> rows = m_list->SelectedRows();
    if (rows.isEmpty()) {
        AnnounceWarning(IDS_SELECT_CONTACT, this);
        return;
    }
    m_deleteItems.clear();
    m_deleteNames.clear();
    // Rows and names are stored side by side, so index k means the same contact in both lists. The
    // rows come in ascending order, which the removal in ApplyCompletion relies on.
    for (int row : rows) {
        m_deleteItems.push_back(row);
        m_deleteNames.append(m_list->Name(row));
    }
    // Nothing is sent yet: the answer arrives as a command event, and ID_DELETE_YES leads through
    // OnCommand to DeleteConfirmed, which uses the names stored above.
    PopQueryId(IDS_DELETE_QUESTION, ID_DELETE_YES, ID_DELETE_NO, this);
}

void CEditContactsDlg::DeleteConfirmed() {
    // Another operation may have started since the question was put, and the names are gone once a
    // deletion has been handled; in both cases a late yes does nothing.
    if (m_running || m_deleteNames.isEmpty())
        return;
    SetActivity(QStringLiteral("Deleting contacts"), false);
    EnableControls(false);
    LogMessage(LOG_INFO, __FILE__, __LINE__, "Delete contacts\n");
    COrvelXml* request = nullptr;
    try {
        request = new CBookDeleteEntries(m_credentials, &m_deleteNames);
    } catch (const CAppException& e) {
        AnnounceError(IDS_CONSTRUCT_REQUEST, this, QStringLiteral("BookDeleteEntries"), e.Text());
        EnableControls(true);
        return;
    }
    StartRequest(request, ACTION_DELETE);
}

void CEditContactsDlg::OnActionComplete(int action, bool ok) {
    QTRACE("CEditContactsDlg::OnActionComplete: %d (%s)\n", action, ok ? "OK" : "failed");
    // Cleared first, as the waiting loop in the destructor ends on this flag and EnableControls
    // gives the user the dialog back.
    m_running = false;
    if (m_destroying) {
        ApplyCompletion(action, ok, false);
        return;
    }
    EnableControls(true);
    ApplyCompletion(action, ok, true);
}

// Carries a finished request into the cache and, with showResults, into the list. During
// destruction showResults is false: a confirmed change still reaches the cache, but no sound,
// message or row change happens.
void CEditContactsDlg::ApplyCompletion(int action, bool ok, bool showResults) {
    QWidget* owner = showResults ? this : nullptr;
    switch (action) {
    case ACTION_ADD:
        if (ok) {
            m_book->Add(m_pending);
            if (showResults) {
                CSound::Play(SOUND_UPDATEBOOK);
                m_list->InsertSorted(m_pending.name, m_pending.number);
            }
        } else if (showResults) {
            AnnounceWarningText(m_server.GetErrorText(), owner);
        }
        break;
    case ACTION_MODIFY:
        if (ok) {
            const QString previous = m_pending.name;
            m_book->Replace(previous, m_changed);
            if (showResults) {
                CSound::Play(SOUND_UPDATEBOOK);
                // Going from the bottom up keeps the rows still to be visited at their numbers
                // when one is removed. The new row is inserted afresh, because a changed name can
                // belong elsewhere in the order.
                for (int row = m_list->RowCount() - 1; row >= 0; --row) {
                    if (m_list->Name(row) == previous)
                        m_list->RemoveRow(row);
                }
                const int row = m_list->InsertSorted(m_changed.name, m_changed.number);
                m_list->setCurrentItem(m_list->topLevelItem(row));
            }
        } else if (showResults) {
            AnnounceWarningText(m_server.GetErrorText(), owner);
        }
        break;
    case ACTION_DELETE: {
        // The per-entry results; only confirmed names leave the cache and the list.
        // Without any response there are no results to read: the server's text says why.
        if (!ok && !m_server.ResponseReceived()) {
            if (showResults)
                AnnounceWarningText(m_server.GetErrorText(), owner);
            break;
        }
        std::vector<int> removed;
        if (!showResults) {
            const CStatusRecord* entries = m_server.StatusRecord().FindChild(QStringLiteral("addressbook"));
            const CStatusRecord* authentication = m_server.StatusRecord().FindChild(QStringLiteral("authentication"));
            // No list of entries, or an authentication record that is not OK, means that nothing
            // is known to be deleted, so the cache stays as it is. A missing authentication record
            // is no obstacle.
            if (!entries || (authentication && !authentication->IsOk()))
                break;
            // The k-th entry of the response answers for the k-th name sent. A name whose entry is
            // missing or not OK stays in the book.
            for (int k = int(m_deleteNames.size()) - 1; k >= 0; --k) {
                const CStatusRecord* entry = entries->FindChild(QStringLiteral("entry"), k);
                if (entry && entry->IsOk())
                    m_book->Remove(m_deleteNames[k]);
            }
            break;
        }
        ApplyDeleteResults(m_server.StatusRecord(), &m_deleteNames, m_book, owner, &removed);
        // If rows 2, 5 and 7 were chosen and the second was refused, the indexes are 2 and 0, and
        // rows 7 and 2 go in that order. Removing row 2 first would have moved the contact of row
        // 7 to row 6.
        for (int k : removed)  // last first, so the earlier rows keep their places
            m_list->RemoveRow(m_deleteItems[size_t(k)]);
        // Both lists are emptied together, as their indexes belong together and the stored rows no
        // longer match the list.
        m_deleteNames.clear();
        m_deleteItems.clear();
        break;
    }
    default:
        break;
    }
}
