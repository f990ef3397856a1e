#pragma once
#include <QList>
#include <QString>

#include <functional>

#include "core/AsyncAction.h"
#include "data/ContactFormats.h"

class CAddressBook;
class CServer;
struct CCredentials;

// Adds the entries of a contact file to the service's book, one BookAddEntry
// each, in file order, with the rules of the book editor's "Add":
//   - an entry with the same name (without regard to case) and the SameNumber
//     as a contact of the book, or as an earlier entry of the file, is a
//     duplicate: skipped and counted;
//   - an entry the add dialog would refuse (ValidateContact) is listed with
//     the rule's message and its line;
//   - when the book holds "addressbook-maximum" contacts the import stops and
//     the entries not sent yet are listed;
//   - the service refusing one contact lists it and the import goes on; no
//     answer at all, or an answer that rejects the login, stops it.
// Only an accepted add enters the cache, so a cancelled or stopped import
// leaves the cache as the service holds the book. Cancel lets the request
// under way end (its result counts) and lists the rest.
class CContactImport : public CAsyncActionOwner {
public:
    struct Item {
        CContactEntry entry;
        QString reason; // why it was not added; empty for added and duplicate entries
    };
    enum Outcome { IMPORT_RUNNING, IMPORT_DONE, IMPORT_CANCELLED, IMPORT_BOOK_FULL, IMPORT_STOPPED };

    CContactImport(CCredentials* credentials, CServer* server, CAddressBook& book);
    ~CContactImport() override;

    // Sorts the entries into duplicates, refused by the rules, and to send.
    void Plan(const QList<CContactEntry>& entries);
    // Sends the first add; the owner's events then run the rest. Finished is
    // told at once when nothing is to be sent.
    void Start();
    void Cancel();

    int ToSend() const { return int(m_queue.size()); }
    int Sent() const { return m_next; }
    int Added() const { return m_added; }
    int Duplicates() const { return m_duplicates; }
    const QList<Item>& Invalid() const { return m_invalid; }
    const QList<Item>& Refused() const { return m_refused; }
    // Entries never sent (book full, cancelled, stopped), each with the reason.
    const QList<Item>& NotSent() const { return m_notSent; }
    Outcome outcome() const { return m_outcome; }
    bool IsRunning() const { return m_outcome == IMPORT_RUNNING && m_started; }

    // Before each add: how many were sent, of how many, and the entry.
    std::function<void(int index, int total, const CContactEntry& entry)> onProgress;
    // After each answer: the entry and, when refused, why.
    std::function<void(const CContactEntry& entry, const QString& refusal)> onResult;
    std::function<void()> onFinished;

    // CAsyncActionOwner
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override;

private:
    void SendNext();
    void Finish(Outcome outcome, const QString& reason);

    CCredentials* m_credentials;
    CServer* m_server;
    CAddressBook& m_book;
    QList<CContactEntry> m_queue;
    int m_next = 0; // entries of m_queue sent so far
    int m_added = 0;
    int m_duplicates = 0;
    QList<Item> m_invalid;
    QList<Item> m_refused;
    QList<Item> m_notSent;
    CContact m_pending;
    bool m_started = false;
    bool m_cancelled = false;
    Outcome m_outcome = IMPORT_RUNNING;
};
