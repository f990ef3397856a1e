/*
 * Lists the logged messages of one mobile number and lets the user view, delete or export them.
 * Fill reads the store from its newest record down and puts each record's store index into the
 * item data of column 0. That index is the only link from a row back to its record: View, Delete
 * and Export all collect indexes from the rows and read or mark the records through the store.
 * Deleting ends with another Fill, so the rows follow the store again.
 */
#include "dialogs/MsgSummaryDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "core/Settings.h"
#include "data/MessageStore.h"
#include "dialogs/BookTransfer.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/MsgDetailsDlg.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// autoDefault is off because a dialog would otherwise make the focused button the default one, and
// Enter would no longer go to View.
QPushButton* Button(QWidget* parent, int id, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("control%1").arg(id));
    b->setAutoDefault(false);
    return b;
}
} // namespace

// Recipients A, B, C and D give "A, B, C, ...", while exactly three give "A, B, C" without dots:
// the limit is tested only when a fourth one turns up. No recipients give an empty text.
QString CMsgSummaryDlg::DestinationText(const CMessageRecord& record) {
    QString text;
    int n = 0;
    for (const CRecipient& r : record.recipients) {
        if (n == 3) {
            text += QStringLiteral(", ...");
            break;
        }
        if (n > 0)
            text += QStringLiteral(", ");
        text += r.name.isEmpty() ? r.number : r.name;
        ++n;
    }
    return text;
}

// Decodes the same entities as the details dialog, but turns the breaks into spaces. The encoded
// CR LF pair is replaced before its halves, so it leaves one space instead of two.
QString CMsgSummaryDlg::SummaryText(const QString& stored) {
    QString text = stored;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&#xD;&#xA;"), QLatin1String(" "));
    text.replace(QLatin1String("&#xD;"), QLatin1String(" "));
    text.replace(QLatin1String("&#xA;"), QLatin1String(" "));
    // A carriage return of its own would break the row's single line as well.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Blocks until the dialog is closed. EndActivity has to follow on each way out, so a return added
// in between must call it too.
void CMsgSummaryDlg::Run(QWidget* owner, const QString& mobile) {
    SetActivity(QStringLiteral("CPhoneWnd::OnActionsViewMsgs"), false);
    GetMessageFolder(true);
    SetActivity(QStringLiteral("CPhoneWnd::OnActionsViewMsgs (view)"), true);
    CMsgSummaryDlg dialog(owner, mobile);
    dialog.exec();
    EndActivity();
}

CMsgSummaryDlg::CMsgSummaryDlg(QWidget* owner, const QString& mobile)
    : QDialog(owner), m_mobile(mobile), m_help(this, QStringLiteral("dlg_msg_summary.htm")) {
    setObjectName(QStringLiteral("dialog176"));
    setWindowTitle(QStringLiteral("View Messages"));
    setSizeGripEnabled(true);

    // m_list and m_full must exist before Fill runs at the end of the constructor, as it writes to
    // both.
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("control1047"));
    m_list->setAccessibleName(QStringLiteral("Sent messages"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels(
        {QStringLiteral("Destination"), QStringLiteral("Recipients"), QStringLiteral("Sent"), QStringLiteral("Text")});

    m_full = new QLabel(QStringLiteral("Message\nlog full."), this);
    m_full->setObjectName(QStringLiteral("control1139"));
    QPushButton* selectAll = Button(this, 1070, QStringLiteral("Select All"));
    QPushButton* remove = Button(this, 1138, QStringLiteral("Delete"));
    QPushButton* exportButton = Button(this, 0, QStringLiteral("Export..."));
    exportButton->setObjectName(QStringLiteral("exportButton"));
    QPushButton* view = Button(this, 1046, QStringLiteral("View"));
    view->setDefault(true);
    QPushButton* cancel = Button(this, 2, QStringLiteral("Cancel"));
    QPushButton* help = Button(this, 1045, QStringLiteral("Help"));

    connect(selectAll, &QPushButton::clicked, this, &CMsgSummaryDlg::OnSelectAll);
    connect(remove, &QPushButton::clicked, this, &CMsgSummaryDlg::OnDelete);
    connect(exportButton, &QPushButton::clicked, this, &CMsgSummaryDlg::OnExport);
    // The Delete key on the list, as in the address book dialogs.
    new QShortcut(QKeySequence(Qt::Key_Delete), m_list, this, &CMsgSummaryDlg::OnDelete, Qt::WidgetShortcut);
    connect(view, &QPushButton::clicked, this, &CMsgSummaryDlg::OnView);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { m_help.ShowTopic(); });
    // Enter reaches the default button (View); a double click views the row.
    connect(m_list, &QTreeWidget::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            OnView();
    });

    auto* row = new QHBoxLayout;
    row->addWidget(m_full);
    row->addWidget(selectAll);
    row->addWidget(remove);
    row->addWidget(exportButton);
    row->addStretch(1);
    row->addWidget(view);
    row->addWidget(cancel);
    row->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(row);

    // The box layout gives the first places; from then on the anchors keep them.
    resize(760, 360);
    layout->activate();
    // Only the layouts go away here; the widgets belong to the dialog and keep the places
    // activate() gave them.
    delete layout;
    using L = CDialogLayout;
    auto* anchors = new CDialogLayout(this);
    anchors->Add(m_list, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::Dialog(L::SIDE_RIGHT),
                 L::Dialog(L::SIDE_BOTTOM), true);
    for (QWidget* w : {static_cast<QWidget*>(m_full), static_cast<QWidget*>(selectAll), static_cast<QWidget*>(remove),
                       static_cast<QWidget*>(exportButton)})
        anchors->Add(w, L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    for (QWidget* w : {view, cancel, help})
        anchors->Add(w, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);

    // The widths add up to the list's width, with the rounding left to the Recipients column. At
    // 742 pixels u is 37, which gives 148, 76, 148 and 370.
    const int u = m_list->width() / 20;
    m_list->setColumnWidth(0, 4 * u);
    m_list->setColumnWidth(1, m_list->width() - 18 * u);
    m_list->setColumnWidth(2, 4 * u);
    m_list->setColumnWidth(3, 10 * u);
    Fill();
    anchors->Capture();
    m_list->setFocus();
}

// Rebuilds the rows from nothing, so the selection is lost and items fetched earlier are no longer
// valid.
void CMsgSummaryDlg::Fill() {
    m_list->clear();
    const int maxMsgs = GetSettingInt(QString::fromLatin1(kOptions), QStringLiteral("MaxMsgs"), 100);
    int remaining = maxMsgs;
    QList<QTreeWidgetItem*> rows;
    // Without a mobile number no store is opened and the list stays empty.
    if (!m_mobile.isEmpty()) {
        CMessageStore* store = OpenMessageStore(m_mobile);
        CMessageRecord record;
        // Goes from the highest index down. Only rows really added use up the limit: with MaxMsgs
        // 2 and records 0 to 4, of which 3 is deleted, the rows are 4 and 2.
        for (int i = store->Count() - 1; i >= 0 && remaining > 0; --i) {
            if (!store->GetMessage(i, &record) || record.deleted)
                continue;
            auto* item =
                new QTreeWidgetItem(QStringList{DestinationText(record), QString::number(record.recipients.size()),
                                                CMsgDetailsDlg::TimeText(record.time), SummaryText(record.text)});
            // The row number differs from the store index as soon as a record is skipped, so the
            // index travels with the item.
            item->setData(0, Qt::UserRole, record.index);
            rows.append(item);
            --remaining;
        }
    }
    m_list->addTopLevelItems(rows);
    // Shown once the limit is reached, even if no older record was left out. A limit of 0 shows it
    // above an empty list.
    m_full->setVisible(rows.size() >= maxMsgs);
}

QList<int> CMsgSummaryDlg::RowIndexes() const {
    QList<int> indexes;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        indexes.append(m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return indexes;
}

// Walks the rows instead of asking for the selected items, so the indexes come in list order,
// newest first.
QList<int> CMsgSummaryDlg::SelectedIndexes() const {
    QList<int> indexes;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected())
            indexes.append(m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return indexes;
}

// Needs exactly one selected row; none and several each get their own warning. With an empty
// m_mobile there are no rows, so the code stops at the warning before it opens a store.
void CMsgSummaryDlg::OnView() {
    const QList<int> selected = SelectedIndexes();
    if (selected.size() >= 2) {
        AnnounceWarning(IDS_SELECT_ONE_MESSAGE, this);
        return;
    }
    if (selected.isEmpty()) {
        AnnounceWarning(IDS_SELECT_MESSAGE, this);
        return;
    }
    CMessageRecord record;
    // A record that cannot be read ends the command without a message.
    if (!OpenMessageStore(m_mobile)->GetMessage(selected.first(), &record))
        return;
    CMsgDetailsDlg details(this, record);
    details.exec();
}

void CMsgSummaryDlg::OnSelectAll() { m_list->selectAll(); }

// Asks first, marks the records and refills the list. As deleted records do not count towards the
// limit, older messages can move up into the freed places.
void CMsgSummaryDlg::OnDelete() {
    const QList<int> selected = SelectedIndexes();
    if (selected.isEmpty()) {
        AnnounceWarning(IDS_SELECT_MESSAGE, this);
        return;
    }
    CMessageStore* store = OpenMessageStore(m_mobile);
    // "all" refers to the listed rows, not to the whole store. One row of five gives "selected"
    // and "message", two give "selected" and "messages", and the only row of a list gives "all"
    // and "messages".
    const bool all = selected.size() == m_list->topLevelItemCount();
    const QString what = all ? QStringLiteral("all") : QStringLiteral("selected");
    const QString noun = (selected.size() > 1 || all) ? QStringLiteral("messages") : QStringLiteral("message");
    if (!AskYesNoText(this, FormatString(IDS_DELETE_MESSAGES, what, noun)))
        return;
    // The indexes were collected before the loop, so this relies on MarkDeleted leaving the other
    // records' indexes as they are. The first failure stops the loop; records marked before it
    // stay marked, and Fill then shows what the store holds.
    for (int index : selected) {
        if (!store->MarkDeleted(index)) {
            AnnounceWarning(IDS_DELETE_NOT_STORED, this, SettingsFilePath());
            break;
        }
    }
    Fill();
}

// Exports the listed rows whether or not they are selected.
void CMsgSummaryDlg::OnExport() {
    std::vector<CMessageRecord> records;
    CMessageStore* store = m_mobile.isEmpty() ? nullptr : OpenMessageStore(m_mobile);
    const QList<int> rows = RowIndexes();
    // The rows run newest first, so they are read backwards: rows 4, 2, 0 are exported as 0, 2, 4.
    // A null store ends the loop at once, and a record that cannot be read is left out.
    for (auto it = rows.crbegin(); store && it != rows.crend(); ++it) {
        CMessageRecord record;
        if (store->GetMessage(*it, &record))
            records.push_back(record);
    }
    ExportMessages(this, records, m_mobile);
}
