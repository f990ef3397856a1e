#pragma once
#include <QDialog>

#include "data/MessageRecord.h"
#include "core/HelpTopic.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// "View Messages" (dialog 176): the newest undeleted messages of the logged-in
// mobile number, newest first, at most Options MaxMsgs of them. View shows one
// in the details dialog; Delete marks the selected ones deleted in the store.
class CMsgSummaryDlg : public QDialog {
    Q_OBJECT
public:
    CMsgSummaryDlg(QWidget* owner, const QString& mobile);

    // The View Messages command of the phone window: the dialog runs with
    // the busy activity raised.
    static void Run(QWidget* owner, const QString& mobile);

    QTreeWidget* List() const { return m_list; }
    QLabel* FullText() const { return m_full; }
    // Store index of each row, top to bottom.
    QList<int> RowIndexes() const;

    void OnView();
    void OnSelectAll();
    void OnDelete();
    // "Export...": the listed messages, oldest first, to a CSV file.
    void OnExport();
    // Empties the list and fills it from the store.
    void Fill();

    // Row texts: the first three recipients (name, or number when nameless)
    // with ", ..." after them when there are more; the text on one line.
    static QString DestinationText(const CMessageRecord& record);
    static QString SummaryText(const QString& stored);

private:
    QList<int> SelectedIndexes() const;

    QString m_mobile;
    CHelpTopic m_help;
    QTreeWidget* m_list;
    QLabel* m_full;
};
