#pragma once
#include <vector>
#include <QString>
#include <QStringList>

#include "data/AddressBook.h"
#include "data/Contact.h"
#include "data/MessageRecord.h"
#include "protocol/OrvelXml.h"
#include "resources/StringIds.h"

class QObject;

// Sends the text of a message record to its recipients and copies the
// service's result for the message and for every recipient into the record.
class CSendMessage : public CLoggedInRequest {
public:
    // The record is filled by the sending flow and outlives the request.
    CSendMessage(CCredentials* credentials, CMessageRecord* record);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    // Marks the message failed with the text.
    void SetTransportFailure(const QString& text) override;
    void SetResponseFailure(const QString& text) override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::SendMessage; }

private:
    CMessageRecord* m_record;
};

// Downloads the account's address book into the address book cache.
class CBookQuery : public CLoggedInRequest {
public:
    // The batch size is the addressbook-maximum parameter at construction.
    explicit CBookQuery(CCredentials* credentials, CAddressBook* book = &CAddressBook::Instance());
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::BookQuery; }
    const QString& BatchSize() const { return m_batchSize; }

private:
    CAddressBook* m_book;
    QString m_batchSize;
};

// Adds one contact to the account's address book.
class CBookAddEntry : public CLoggedInRequest {
public:
    CBookAddEntry(CCredentials* credentials, const CContact& contact);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::BookAddEntry; }

private:
    CContact m_contact;
};

// Renames a contact and/or changes its number.
class CBookModifyEntry : public CLoggedInRequest {
public:
    // The existing contact outlives the request.
    CBookModifyEntry(CCredentials* credentials, const CContact* existing, const QString& newName,
                     const QString& newNumber);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::BookModifyEntry; }
    // The entry elements the request carries: 0, 1 or 2.
    int EntryCount() const;

private:
    bool Renames() const;
    bool ChangesNumber() const;

    const CContact* m_existing;
    QString m_newName;
    QString m_newNumber;
};

// Deletes contacts by name.
class CBookDeleteEntries : public CLoggedInRequest {
public:
    // The editor's list of names outlives the request.
    CBookDeleteEntries(CCredentials* credentials, const QStringList* names);
    bool Check(QString* errorText, CStatusRecord* status) override;
    QString Body() override;
    QString FakeResponse() override;
    RequestKind Kind() const override { return RequestKind::BookDeleteEntries; }

private:
    const QStringList* m_names;
};

// Takes the result of every entry of a BookDeleteEntries exchange from its
// status tree: each name whose entry (matched by position) is OK is removed
// from the cache and from names; the other outcomes are announced as warnings.
// Plays the address book sound and announces message 180 when anything was
// removed. Returns the number removed; *removedIndexes (when given) gets the
// positions in names of the removed ones, last first.
int ApplyDeleteResults(const CStatusRecord& tree, QStringList* names, CAddressBook* book = &CAddressBook::Instance(),
                       QObject* owner = nullptr, std::vector<int>* removedIndexes = nullptr);
