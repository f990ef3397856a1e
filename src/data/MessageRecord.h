#pragma once
#include <QByteArray>
#include <QString>

#include "data/Recipient.h"
#include "data/StatusRecord.h"

// Message ids of the message log.
enum : int {
    IDS_STORE_LOAD_FAILED = 120,  // "... failed to load the stored messages log: %1 ..."
    IDS_STORE_BAD_RECORD = 145,   // "Message Log Error: ... could not parse message log. ..."
    IDS_STORE_BAD_CONTENTS = 151, // "File contents are not valid."
    IDS_STORE_NO_RECIPIENT = 158, // "Message Log Error: ... missing a recipient mobile entry."
    IDS_STORE_NOT_SAVED = 9251,   // "... could not write the message log %1 (%2). ..."
    IDS_STORE_KEEP_DAMAGED = 9252, // question: keep the damaged log aside and start a new one?
    IDS_STORE_KEPT_DAMAGED = 9253, // "The damaged message log was kept as %1 ..."
};

// One sent message with its recipients and the service's results.
class CMessageRecord {
public:
    // A new record: now, no parts, no recipients, empty status, in no store.
    CMessageRecord();

    qint64 time;    // seconds since 1970-01-01 00:00 UTC
    QString sender; // the logged-in mobile number as typed
    QString text;   // in a store, line breaks are "&#xD;" and "&#xA;"
    int parts = 0;
    CRecipientList recipients;
    CStatusRecord status;
    int index = -1; // position in its store, -1 when in none
    bool deleted = false;

    // The `message` element as kept in the store file.
    QString Xml() const;
    // Reads the record from a `message` element (status, parts, text, recipients,
    // time). Raises CAppException with message 145, 158 or 26.
    void Read(const CXmlNode& element);

    // Parses one record text of a store file into document and reads the record
    // from its document element. Raises CAppException (messages 25, 26, 145, 158).
    void Parse(CXmlDocument& document, const QByteArray& recordText);

    // Replaces every carriage return by "&#xD;" and then every line feed by "&#xA;".
    static QString StoredText(const QString& text);
};
