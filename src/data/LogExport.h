#pragma once
#include <QByteArray>
#include <QString>

#include <vector>

#include "data/ContactFormats.h"
#include "data/MessageRecord.h"

// The sent-message log written out for people and programs, each message with
// the service's result for every recipient.
//   text: one block a message: time, sender, parts, the result, the text
//         (indented), then a line per recipient with its result;
//   csv:  the header row and one row per recipient (a message without
//         recipients gets one row), CR LF line ends, times as
//         "yyyy-MM-dd HH:mm:ss" local time, which spreadsheets read as dates;
//   json: an array of messages, times as seconds since 1970 and as ISO 8601
//         with the local offset.
// vCard is not a format of the log: it is written as text.
QByteArray WriteMessageLog(const std::vector<CMessageRecord>& records, ExportFormat format);

// The text of a record as it was typed: the stored line-break sequences
// "&#xD;" and "&#xA;" become CR and LF again.
QString PlainMessageText(const QString& stored);
// A recipient's result on one line: the service's reasons, "Success" when it gave
// none, "aborted" when the message never reached the service.
QString RecipientResult(const CMessageRecord& record, const CRecipient& recipient);
// The message's result: the service's reason, else "Message sent successfully.".
QString MessageResult(const CMessageRecord& record);
