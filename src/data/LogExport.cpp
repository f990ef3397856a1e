/*
 * Writes message records as a log in JSON, CSV or plain text. JSON nests the recipients in their
 * message, CSV repeats the message's fields on a row for each recipient, and text gives each
 * message a block of lines. The three share the helpers for results and for the message text, so
 * they agree on the wording. CSV fields go through the same CsvField as the contact export.
 */
#include "data/LogExport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// For results that must fit on one line of the text log; runs of blanks become one as well.
QString OneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.simplified();
}

QString LocalTime(qint64 time) {
    return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString RecipientLabel(const CRecipient& r) {
    return r.name.isEmpty() ? r.number : r.name + QLatin1String(" <") + r.number + u'>';
}
} // namespace

// Stored text holds its line breaks as the character references "&#xD;" and "&#xA;". These two are
// turned back into CR and LF, and other references stay as they are.
QString PlainMessageText(const QString& stored) {
    QString text = stored;
    text.replace(QLatin1String("&#xD;"), QLatin1String("\r"));
    text.replace(QLatin1String("&#xA;"), QLatin1String("\n"));
    return text;
}

QString RecipientResult(const CMessageRecord& record, const CRecipient& recipient) {
    // A status of "-1" on the message as a whole overrides what the single recipient's status
    // says.
    if (record.status.status == QLatin1String("-1"))
        return QStringLiteral("aborted");
    return OneLine(recipient.status.ReasonText());
}

QString MessageResult(const CMessageRecord& record) {
    // An empty reason stands for success and gets the text for a sent message.
    return record.status.reason.isEmpty() ? LoadString(IDS_MESSAGE_SENT) : OneLine(record.status.reason);
}

QByteArray WriteMessageLog(const std::vector<CMessageRecord>& records, ExportFormat format) {
    QByteArray out;
    if (format == EXPORT_JSON) {
        QJsonArray messages;
        for (const CMessageRecord& m : records) {
            QJsonArray recipients;
            for (const CRecipient& r : m.recipients)
                recipients.append(QJsonObject{{QStringLiteral("name"), r.name},
                                              {QStringLiteral("number"), r.number},
                                              {QStringLiteral("status"), r.status.status},
                                              {QStringLiteral("result"), RecipientResult(m, r)}});
            // "time" is the stored number of seconds, "sent" the same moment for people.
            // Converting to the offset in force at that moment makes the ISO text carry it, which
            // plain local time would not.
            messages.append(QJsonObject{
                {QStringLiteral("time"), m.time},
                {QStringLiteral("sent"), QDateTime::fromSecsSinceEpoch(m.time)
                                             .toOffsetFromUtc(QDateTime::fromSecsSinceEpoch(m.time).offsetFromUtc())
                                             .toString(Qt::ISODate)},
                {QStringLiteral("sender"), m.sender},
                {QStringLiteral("parts"), m.parts},
                {QStringLiteral("text"), PlainMessageText(m.text)},
                {QStringLiteral("status"), m.status.status},
                {QStringLiteral("result"), MessageResult(m)},
                {QStringLiteral("recipients"), recipients}});
        }
        return QJsonDocument(messages).toJson(QJsonDocument::Indented);
    }
    if (format == EXPORT_CSV) {
        out += "Time,Sender,Recipient,Number,Result,Parts,Text,Message result\r\n";
        for (const CMessageRecord& m : records) {
            const QString head = CsvField(LocalTime(m.time)) + u',' + CsvField(m.sender) + u',';
            const QString tail = u',' + QString::number(m.parts) + u',' + CsvField(PlainMessageText(m.text)) + u',' +
                                 CsvField(MessageResult(m));
            // A message without recipients still gets a row. With the commas of head and tail,
            // ",," leaves Recipient, Number and Result empty, so Parts stays in the sixth column.
            if (m.recipients.empty())
                out += (head + QLatin1String(",,") + tail).toUtf8() + "\r\n";
            for (const CRecipient& r : m.recipients)
                out += (head + CsvField(r.name) + u',' + CsvField(r.number) + u',' + CsvField(RecipientResult(m, r)) +
                        tail)
                           .toUtf8() +
                       "\r\n";
        }
        return out;
    }
    for (const CMessageRecord& m : records) {
        QString block = LocalTime(m.time) + QLatin1String("  from ") + m.sender + QLatin1String("  ") +
                        QString::number(m.parts) + (m.parts == 1 ? QLatin1String(" part") : QLatin1String(" parts")) +
                        QLatin1String("  ") + MessageResult(m) + u'\n';
        // CR LF is reduced first, or it would count as two line breaks and put an empty line after
        // each line. The indent sets the message apart from the lines about it.
        QString text = PlainMessageText(m.text);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
        for (const QString& line : text.split(u'\n'))
            block += QLatin1String("    ") + line + u'\n';
        for (const CRecipient& r : m.recipients)
            block += QLatin1String("  to ") + RecipientLabel(r) + QLatin1String(": ") + RecipientResult(m, r) + u'\n';
        // The extra line break leaves an empty line between blocks.
        out += block.toUtf8() + '\n';
    }
    return out;
}
