/*
 * Shows the address book's contacts beside the message's recipients and moves entries between the
 * two. The work is shared between three holders that must agree: m_pick owns the recipients and
 * decides what may be added or removed, m_contacts keeps the contacts, and the two list views show
 * them. Recipient rows stand in the same order as the recipients in m_pick, so a row number serves
 * both, while a contact row has to be translated through its stored position. The constructor
 * depends on its order: controls, places, recipient rows, anchors, contacts, and last the signals
 * and the focus.
 */
#include "dialogs/RecipientsDlg.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>

#include "core/HelpTopic.h"
#include "data/AddressBook.h"
#include "dialogs/ContactListView.h"
#include "dialogs/DialogLayout.h"

namespace {
const char* const kHelpTopic = "dlg_recipients_book.htm";

// The id goes into the object name, so id 1006 gives "control1006"; Button() answers to the same
// ids and has to be kept in step.
QPushButton* MakeButton(QWidget* parent, const QString& text, int id) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("control%1").arg(id));
    return button;
}
} // namespace

CRecipientsDlg::CRecipientsDlg(QWidget* parent, const CRecipientList& recipients, const CCredentials& credentials,
                               const CAddressBook& book)
    : QDialog(parent), m_pick(recipients, credentials), m_contacts(book.Contacts()) {
    setObjectName(QStringLiteral("dialog150"));
    setWindowTitle(QStringLiteral("Address Book Recipients"));
    setWindowIcon(parent ? parent->windowIcon() : QApplication::windowIcon());
    setSizeGripEnabled(true);

    // Tab order follows creation: contacts, Add >>, recipients, Remove, OK, Cancel, Help.
    m_contactsGroup = new QGroupBox(QStringLiteral("Contacts"), this);
    m_contactsGroup->setObjectName(QStringLiteral("control1001"));
    m_contactsList = new CContactListView(this, QStringLiteral("Contact Name"), QStringLiteral("Phone Number"));
    m_contactsList->setObjectName(QStringLiteral("control1076"));
    m_contactsList->setAccessibleName(QStringLiteral("Contacts"));
    m_add = MakeButton(this, QStringLiteral("Add >>"), 1006);
    m_recipientsGroup = new QGroupBox(QStringLiteral("Message Recipients"), this);
    m_recipientsGroup->setObjectName(QStringLiteral("control1002"));
    m_recipientsList = new CContactListView(this, QStringLiteral("Recipient Name"), QStringLiteral("Phone Number"));
    m_recipientsList->setObjectName(QStringLiteral("control1014"));
    m_recipientsList->setAccessibleName(QStringLiteral("Message Recipients"));
    m_remove = MakeButton(this, QStringLiteral("Remove"), 1004);
    m_ok = MakeButton(this, QStringLiteral("OK"), 1);
    m_cancel = MakeButton(this, QStringLiteral("Cancel"), 2);
    m_help = MakeButton(this, QStringLiteral("Help"), 1000);
    // The lists and buttons are siblings of the group boxes, not their children, so each box must
    // lie beneath its list or it would cover it and take its mouse clicks.
    m_recipientsGroup->stackUnder(m_recipientsList);
    m_contactsGroup->stackUnder(m_contactsList);

    // The initial places, from the font's sizes.
    const int margin = 11;
    const int gap = 6;
    const int inset = 8;
    int bw = 80;
    int bh = 0;
    // All five buttons share one size: the widest hint but at least 80, and the tallest hint, so
    // that a larger font widens every button alike.
    for (QPushButton* b : {m_add, m_remove, m_ok, m_cancel, m_help}) {
        bw = std::max(bw, b->sizeHint().width());
        bh = std::max(bh, b->sizeHint().height());
    }
    const int title = fontMetrics().height();
    const int width = 640;
    const int height = 380;
    resize(width, height);
    // Two equal groups fill the width: (640 - 22 - 6) / 2 = 306, so the left one spans 11 to 317
    // and the right one 323 to 629, which leaves the margin of 11.
    const int groupWidth = (width - 2 * margin - gap) / 2;
    // Worked from the bottom up. With buttons 24 high and a font height of 16, the groups are 328
    // high, their buttons start at 307, the lists start at 33 and are 268 high, and the bottom row
    // starts at 345, 6 below the groups.
    const int groupHeight = height - 2 * margin - bh - gap;
    const int listTop = margin + title + gap;
    const int buttonTop = margin + groupHeight - inset - bh;
    const int listHeight = buttonTop - gap - listTop;
    m_contactsGroup->setGeometry(margin, margin, groupWidth, groupHeight);
    m_contactsList->setGeometry(margin + inset, listTop, groupWidth - 2 * inset, listHeight);
    m_add->setGeometry(margin + groupWidth - inset - bw, buttonTop, bw, bh);
    const int right = margin + groupWidth + gap;
    m_recipientsGroup->setGeometry(right, margin, groupWidth, groupHeight);
    m_recipientsList->setGeometry(right + inset, listTop, groupWidth - 2 * inset, listHeight);
    m_remove->setGeometry(right + groupWidth - inset - bw, buttonTop, bw, bh);
    const int by = height - margin - bh;
    // The bottom row is laid from the right edge: with buttons 80 wide, Help starts at 549, Cancel
    // at 463 and OK at 377.
    m_help->setGeometry(width - margin - bw, by, bw, bh);
    m_cancel->setGeometry(width - margin - 2 * bw - gap, by, bw, bh);
    m_ok->setGeometry(width - margin - 3 * bw - 2 * gap, by, bw, bh);

    // Initialisation as the dialog's rules have it: columns, the recipients,
    // the layout anchors, then the contacts.
    m_contactsList->SplitColumns();
    m_recipientsList->SplitColumns();
    // The rows are appended in the order of m_pick's list; OnRemove relies on that when it passes
    // row numbers on.
    for (const CRecipient& r : m_pick.Recipients())
        m_recipientsList->AppendRow(r.name, r.number);

    using L = CDialogLayout;
    m_layout = new CDialogLayout(this);
    m_layout->Add(m_contactsGroup, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Proportional(),
                  L::Dialog(L::SIDE_BOTTOM), false);
    m_layout->Add(m_contactsList, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP),
                  L::Control(m_contactsGroup, L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), true);
    m_layout->Add(m_add, L::Control(m_contactsGroup, L::SIDE_RIGHT), L::Control(m_contactsGroup, L::SIDE_BOTTOM),
                  L::SizeKept(), L::SizeKept(), true);
    m_layout->Add(m_recipientsGroup, L::Proportional(), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                  L::Dialog(L::SIDE_BOTTOM), false);
    m_layout->Add(m_recipientsList, L::Control(m_recipientsGroup, L::SIDE_LEFT), L::Dialog(L::SIDE_TOP),
                  L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), true);
    m_layout->Add(m_remove, L::Control(m_recipientsGroup, L::SIDE_RIGHT), L::Control(m_recipientsGroup, L::SIDE_BOTTOM),
                  L::SizeKept(), L::SizeKept(), true);
    for (QPushButton* b : {m_ok, m_cancel, m_help})
        m_layout->Add(b, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    // Comes after the last Add and after every setGeometry, since the anchors are to hold the
    // places set above.
    m_layout->Capture();

    // Sorting makes a row number differ from the contact's position in m_contacts, so code that
    // needs the contact must go through Data(row).
    m_contactsList->FillSorted(m_contacts);
    // OK is the default button only until a list receives the focus; eventFilter then hands that
    // role to Add or Remove.
    m_ok->setDefault(true);

    connect(m_add, &QPushButton::clicked, this, &CRecipientsDlg::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &CRecipientsDlg::OnRemove);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CRecipientsDlg::reject);
    connect(m_help, &QPushButton::clicked, this, &CRecipientsDlg::OnHelp);
    // The lambda drops the signal's item and column, because OnAdd works from the selection.
    connect(m_contactsList, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });
    connect(m_recipientsList, &CContactListView::deletePressed, this, &CRecipientsDlg::OnRemove);
    m_contactsList->installEventFilter(this);
    m_recipientsList->installEventFilter(this);
    m_contactsList->setFocus();
    // The first contact, which the focus frame marks, is the selected one.
    if (m_contactsList->RowCount() > 0)
        m_contactsList->SelectOnly(0);
}

QPushButton* CRecipientsDlg::Button(int id) const {
    switch (id) {
    case 1006: return m_add;
    case 1004: return m_remove;
    case 1: return m_ok;
    case 2: return m_cancel;
    case 1000: return m_help;
    }
    return nullptr;
}

bool CRecipientsDlg::eventFilter(QObject* watched, QEvent* event) {
    // The list with the focus makes its own button the default one.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_contactsList)
            m_add->setDefault(true);
        else if (watched == m_recipientsList)
            m_remove->setDefault(true);
    }
    // The event is only observed: passing it to the base class lets the list still handle its own
    // focus change.
    return QDialog::eventFilter(watched, event);
}

// Translates the selected rows into contacts and leaves the decision to m_pick, which reports each
// recipient it takes through the callback. The contact selection is cleared only if Add returns
// true; otherwise it stays as it was.
void CRecipientsDlg::OnAdd() {
    QList<CContact> chosen;
    for (int row : m_contactsList->SelectedRows()) {
        const int position = m_contactsList->Data(row);
        // Guards the index into m_contacts: with five contacts, positions 0 to 4 pass, while -1 or
        // 5 is skipped silently.
        if (position >= 0 && position < m_contacts.size())
            chosen.append(m_contacts[position]);
    }
    // The callback is the only place that adds a row after construction, so the view gains exactly
    // the recipients that m_pick reports.
    const bool done = m_pick.Add(chosen, this, [this](const CRecipient& recipient) {
        m_recipientsList->AppendRow(recipient.name, recipient.number);
    });
    if (done)
        m_contactsList->clearSelection();
}

void CRecipientsDlg::OnRemove() {
    const QList<int> rows = m_recipientsList->SelectedRows();
    if (!m_pick.Remove(rows, this))
        return;
    // Goes from the last selected row to the first, which needs the rows in ascending order. For
    // rows 1 and 3, taking out 1 first would turn 3 into 2 and the wrong row would go.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_recipientsList->RemoveRow(*it);
}

void CRecipientsDlg::OnHelp() { CHelpTopic(this, QString::fromLatin1(kHelpTopic)).ShowTopic(); }

void CRecipientsDlg::reject() {
    // Cancel, Escape and the close box: the recipients as they were given.
    m_pick.Cancel();
    // Runs after m_pick.Cancel(), so whoever is told of the rejection already finds the original
    // list in GetRecipients().
    QDialog::reject();
}
