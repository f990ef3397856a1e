#pragma once
#include <QDialog>

#include "data/Contact.h"
#include "session/BookSession.h"

class CContactListView;
class CDialogLayout;
class QGroupBox;
class QPushButton;

// "Edit Address Book": the contacts of the address book cache, sorted by
// name, with Add, Modify and Delete. The book session runs every change as
// one request and tells the dialog what to show; the cache and the list change
// only when the service accepts it. While a request runs the controls are
// disabled and the dialog cannot be closed.
class CEditContactsDlg : public QDialog, private IBookSessionOwner {
    Q_OBJECT
public:
    // Shows the book of session, whose owner the dialog is while it exists.
    CEditContactsDlg(QWidget* parent, CBookSession& session);
    ~CEditContactsDlg() override;

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnHelp();
    // "Import..." and "Export...": contacts from and to vCard and CSV files.
    void OnImport();
    void OnExport();
    void EnableControls(bool on) override;
    // A request is under way.
    bool IsRequestRunning() const { return m_session.IsRequestRunning(); }

    CContactListView* List() const { return m_list; }
    QPushButton* Button(int id) const;

public slots:
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // IBookSessionOwner
    QObject* BookObject() override { return this; }
    bool AskNewContact(CContact* contact) override;
    bool AskChangedContact(const CContact& contact, CContact* changed) override;
    void ShowAdded(const CContact& contact) override;
    void ShowChanged(const QString& previousName, const CContact& changed) override;
    void ShowRemoved(int row) override;

    CBookSession& m_session;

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
