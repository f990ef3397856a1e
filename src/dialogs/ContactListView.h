#pragma once
#include <QList>
#include <QTreeWidget>

#include "data/Contact.h"

// A report-style list of names and numbers (two columns, full-row selection,
// several rows selectable) as the address book dialogs show them.
class CContactListView : public QTreeWidget {
    Q_OBJECT
public:
    CContactListView(QWidget* parent, const QString& nameColumn, const QString& numberColumn);

    // Each column takes half of the control's width, the number column the rest.
    void SplitColumns();
    // Rows in the order a list gets when every contact, in cache order, is put
    // before the first row whose name compares greater or equal without
    // regard to case; a row's data is its position in contacts.
    void FillSorted(const QList<CContact>& contacts);
    // Puts one row before the first row whose name compares greater or equal
    // without regard to case (at the end when there is none); returns its position.
    int InsertSorted(const QString& name, const QString& number, int rowData = -1);
    int AppendRow(const QString& name, const QString& number, int rowData = -1);
    void RemoveRow(int row);

    int RowCount() const { return topLevelItemCount(); }
    QString Name(int row) const;
    QString Number(int row) const;
    int Data(int row) const;
    // The selected rows, top to bottom.
    QList<int> SelectedRows() const;
    void SelectRow(int row, bool on = true);
    // The row becomes the current row and the only selected one.
    void SelectOnly(int row);

signals:
    // The Delete key on the list.
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    // The style draws the current row much as a selected one: with nothing
    // selected there is no current row, so that no row looks selected.
    void DropUnselectedCurrent();
    QTreeWidgetItem* MakeItem(const QString& name, const QString& number, int rowData) const;
};
