#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/AsyncAction.h"
#include "data/Contact.h"
#include "resources/StringIds.h"
#include "transport/Server.h"

class CAddressBook;
class QObject;
struct CCredentials;

// What the book session needs of the editor that shows the book.
class IBookSessionOwner {
public:
    virtual ~IBookSessionOwner() = default;
    // The owner of the announcements and the target of the delete question's answer.
    virtual QObject* BookObject() = 0;
    // The add and modify dialogs, with their rules; false when the user cancelled.
    virtual bool AskNewContact(CContact* contact) = 0;
    virtual bool AskChangedContact(const CContact& contact, CContact* changed) = 0;
    // Off while a request is under way, on again when it has completed.
    virtual void EnableControls(bool on) = 0;
    // The list follows the changes the service accepted.
    virtual void ShowAdded(const CContact& contact) = 0;
    // Every row named previousName goes; the changed contact is listed and made current.
    virtual void ShowChanged(const QString& previousName, const CContact& changed) = 0;
    virtual void ShowRemoved(int row) = 0;
};

// The address book editor's exchanges: add, modify and delete, one request
// each through a server of its own (the connections are the program's shared
// ones, so an idle connection of the login serves it). The cache changes only
// when the service accepts; one request runs at a time. Lives as long as one
// run of the editor.
class CBookSession : public CAsyncActionOwner {
public:
    // Action numbers of the editor's requests.
    enum BookAction : int { ACTION_ADD = 0, ACTION_MODIFY = 1, ACTION_DELETE = 2 };
    // Answers to the delete question, posted to the owner's object.
    enum : int { ID_DELETE_YES = 165, ID_DELETE_NO = 166 };

    CBookSession(CCredentials* credentials, CAddressBook& book);
    ~CBookSession() override;
    CBookSession(const CBookSession&) = delete;
    CBookSession& operator=(const CBookSession&) = delete;

    // The editor that shows the book. Null when it goes: a request under way is
    // ended and waited for first; a change the service accepted still reaches the cache.
    void SetOwner(IBookSessionOwner* owner);

    CCredentials* Credentials() const { return m_credentials; }
    CAddressBook& Book() const { return m_book; }
    CServer& Server() { return m_server; }
    // A request (or an import) is under way.
    bool IsRequestRunning() const { return m_running; }

    // "Add": the maximum, the add dialog, then BookAddEntry.
    void Add();
    // "Modify" for the names of the selected rows: exactly one, the modify dialog, then BookModifyEntry.
    void Modify(const QStringList& selectedNames);
    // "Delete" for the selected rows (positions and names, in list order): asks first.
    void Delete(const QList<int>& rows, const QStringList& names);
    // The delete question was answered yes: BookDeleteEntries.
    void DeleteConfirmed();
    // Runs work (an import through Server()) as a request of the editor's own:
    // the controls wait meanwhile.
    void RunExclusive(const std::function<void()>& work);

    // CAsyncActionOwner
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override {}

private:
    // Creates the action and sends; false (controls enabled again) when that failed.
    bool StartRequest(COrvelXml* request, int action);
    void ApplyCompletion(int action, bool ok, bool showResults);
    QObject* Object() const;
    // Ends a request under way and waits for its completion.
    void EndRunningRequest();

    CCredentials* m_credentials;
    CAddressBook& m_book;
    IBookSessionOwner* m_owner = nullptr;
    CServer m_server;
    CContact m_pending;
    CContact m_changed;
    QStringList m_deleteNames;
    std::vector<int> m_deleteItems;
    bool m_running = false;
};
