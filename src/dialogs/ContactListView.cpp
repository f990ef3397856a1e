#include "dialogs/ContactListView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "data/AddressBook.h"

CContactListView::CContactListView(QWidget* parent, const QString& nameColumn, const QString& numberColumn)
    : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({nameColumn, numberColumn});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CContactListView::DropUnselectedCurrent);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &CContactListView::DropUnselectedCurrent);
}

void CContactListView::DropUnselectedCurrent() {
    // NoUpdate leaves the selection alone, so this call does not set off selectionChanged and come
    // back here.
    if (currentIndex().isValid() && !selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void CContactListView::focusInEvent(QFocusEvent* e) {
    // The view makes its first row current when the focus comes by keyboard.
    QTreeWidget::focusInEvent(e);
    DropUnselectedCurrent();
}

void CContactListView::SelectOnly(int row) {
    if (QTreeWidgetItem* item = topLevelItem(row))
        setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CContactListView::SplitColumns() { setColumnWidth(0, width() / 2); }

QTreeWidgetItem* CContactListView::MakeItem(const QString& name, const QString& number, int rowData) const {
    auto* item = new QTreeWidgetItem(QStringList{name, number});
    item->setData(0, Qt::UserRole, rowData);
    return item;
}

void CContactListView::FillSorted(const QList<CContact>& contacts) {
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(contacts.size());
    // ListOrder yields positions in contacts, not names; the position is stored as the row's data
    // because the row number differs from it after sorting.
    for (int position : CAddressBook::ListOrder(contacts))
        items.append(MakeItem(contacts[position].name, contacts[position].number, position));
    addTopLevelItems(items);
}

int CContactListView::InsertSorted(const QString& name, const QString& number, int rowData) {
    // The rows are in this order already, so the first row not below the name is found by halving.
    int low = 0;
    int high = RowCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (CAddressBook::CompareNames(Name(mid), name) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    insertTopLevelItem(low, MakeItem(name, number, rowData));
    return low;
}

int CContactListView::AppendRow(const QString& name, const QString& number, int rowData) {
    addTopLevelItem(MakeItem(name, number, rowData));
    return RowCount() - 1;
}

void CContactListView::RemoveRow(int row) { delete takeTopLevelItem(row); }

QString CContactListView::Name(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(0) : QString();
}

QString CContactListView::Number(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(1) : QString();
}

int CContactListView::Data(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    // The result -1 means either that there is no such row or that the row was added without a
    // position.
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

QList<int> CContactListView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order, while callers such as the delete code in the contacts
    // dialog need ascending rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CContactListView::SelectRow(int row, bool on) {
    if (QTreeWidgetItem* item = topLevelItem(row))
        item->setSelected(on);
}

void CContactListView::keyPressEvent(QKeyEvent* e) {
    // Delete with a modifier such as Shift goes on to the base class like other keys.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}
