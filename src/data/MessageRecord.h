#pragma once
#include <QByteArray>
#include <QString>

#include "data/Recipient.h"
#include "data/StatusRecord.h"
#include "resources/StringIds.h"

// One sent message with its recipients and the service's results.
class CMessageRecord {
public:
    // A new record: now, no parts, no recipients, empty status, in no store.
    CMessageRecord();

    qint64 time; // seconds since 1970-01-01 00:00 UTC
    QString sender; // the logged-in mobile number as typed
    QString text; // in a store, line breaks are "&#xD;" and "&#xA;"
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
