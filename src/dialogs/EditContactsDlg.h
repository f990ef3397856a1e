#pragma once
#include <QDialog>
#include <QStringList>
#include <vector>

#include "core/AsyncAction.h"
#include "data/Contact.h"
#include "transport/Server.h"

class CAddressBook;
class CContactListView;
class CDialogLayout;
struct CCredentials;
class QGroupBox;
class QPushButton;

// "Edit Address Book": the contacts of the address book cache, sorted by
// name, with Add, Modify and Delete. Every change is one request through the
// dialog's own server connection; the cache and the list change only when the
// service accepts it. While a request runs the controls are disabled and the
// dialog cannot be closed.
class CEditContactsDlg : public QDialog, public CAsyncActionOwner {
    Q_OBJECT
public:
    // Action numbers of the dialog's requests.
    enum { ACTION_ADD = 0, ACTION_MODIFY = 1, ACTION_DELETE = 2 };
    // Answers to the delete question.
    enum { ID_DELETE_YES = 165, ID_DELETE_NO = 166 };

    CEditContactsDlg(QWidget* parent, CCredentials* credentials, CAddressBook* book);
    ~CEditContactsDlg() override;

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnHelp();
    // "Import..." and "Export...": contacts from and to vCard and CSV files.
    void OnImport();
    void OnExport();
    void EnableControls(bool on);
    // A request is under way.
    bool IsRequestRunning() const { return m_running; }

    // CAsyncActionOwner
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override {}

    CContactListView* List() const { return m_list; }
    QPushButton* Button(int id) const;
    CServer& Server() { return m_server; }

public slots:
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnCommand(int id);
    void DeleteConfirmed();
    // Creates the action and sends; false (controls enabled again) when that failed.
    bool StartRequest(COrvelXml* request, int action);
    void ApplyCompletion(int action, bool ok, bool showResults);

    CServer m_server;
    CCredentials* m_credentials;
    CAddressBook* m_book;
    CContact m_pending;
    CContact m_changed;
    QStringList m_deleteNames;
    std::vector<int> m_deleteItems;
    bool m_running = false;
    bool m_destroying = false;

    QGroupBox* m_group;
    CContactListView* m_list;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
    QPushButton* m_import;
    QPushButton* m_export;
    QPushButton* m_ok;
    QPushButton* m_help;
    CDialogLayout* m_layout;
};
