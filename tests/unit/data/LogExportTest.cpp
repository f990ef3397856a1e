// The message log written out as text, CSV and JSON, with each recipient's result.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/ContactFormats.h"
#include "data/LogExport.h"

namespace {

// A message as the store gives it back: line breaks stored as sequences, one
// recipient refused by the service, and a message that never reached it.
std::vector<CMessageRecord> Log() {
    CMessageRecord sent;
    sent.time = 1700000000;
    sent.sender = "0412 345 678";
    sent.text = "Hello, \"all\"&#xD;&#xA;second line";
    sent.parts = 1;
    sent.recipients.emplace_back(RECIPIENT_STORED, "61400000001", "Alice");
    sent.recipients.emplace_back(RECIPIENT_STORED, "61400000002");
    sent.recipients[1].status.status = "3101";
    sent.recipients[1].status.reason = "Unknown destination";
    sent.status.reason = "61400000002 - Unknown destination";
    CMessageRecord lost;
    lost.time = 1700000100;
    lost.sender = "0412 345 678";
    lost.text = "=1+1";
    lost.parts = 2;
    lost.recipients.emplace_back(RECIPIENT_STORED, "61400000003", "Carl");
    lost.status.MarkFailed("No connection made with server.");
    CMessageRecord none;
    none.time = 1700000200;
    none.text = "nobody";
    return {sent, lost, none};
}

TEST(LogExport, CsvHasARowPerRecipientThatReadsBack) {
    const QByteArray csv = WriteMessageLog(Log(), EXPORT_CSV);
    const QList<QByteArray> lines = csv.split('\n');
    EXPECT_EQ(lines[0], "Time,Sender,Recipient,Number,Result,Parts,Text,Message result\r");
    EXPECT_TRUE(csv.endsWith("\r\n"));
    // The first message's text holds a quote, a comma and a line break: one quoted field.
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_TRUE(csv.contains((time + ",0412 345 678,Alice,61400000001,Success,1,\"Hello, \"\"all\"\"\r\nsecond "
                                     "line\",61400000002 - Unknown destination\r\n")
                                 .toUtf8()))
        << csv.constData();
    EXPECT_TRUE(csv.contains(",,61400000002,Unknown destination,1,")) << csv.constData();
    // The lost message: aborted recipients, the failure as its result, the formula guarded.
    EXPECT_TRUE(csv.contains(",Carl,61400000003,aborted,2,'=1+1,No connection made with server.\r\n"))
        << csv.constData();
    // A message without recipients still has its row.
    EXPECT_TRUE(csv.contains(",,,,0,nobody,Message sent successfully.\r\n")) << csv.constData();
    // Read as a spreadsheet would: the contacts reader's CSV rules give back every row.
    const CContactFile back = ReadContactCsv("Name,Number\r\n" + csv.mid(csv.indexOf('\n') + 1));
    EXPECT_EQ(back.entries.size(), 4);
}

TEST(LogExport, JsonAndTextCarryEveryResult) {
    const QJsonArray json = QJsonDocument::fromJson(WriteMessageLog(Log(), EXPORT_JSON)).array();
    ASSERT_EQ(json.size(), 3);
    const QJsonObject first = json[0].toObject();
    EXPECT_EQ(first["time"].toInteger(), 1700000000);
    EXPECT_EQ(QDateTime::fromString(first["sent"].toString(), Qt::ISODate).toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(first["text"].toString(), "Hello, \"all\"\r\nsecond line");
    EXPECT_EQ(first["recipients"].toArray()[0].toObject()["result"].toString(), "Success");
    EXPECT_EQ(first["recipients"].toArray()[1].toObject()["status"].toString(), "3101");
    EXPECT_EQ(first["recipients"].toArray()[1].toObject()["result"].toString(), "Unknown destination");
    EXPECT_EQ(json[1].toObject()["status"].toString(), "-1");
    EXPECT_EQ(json[1].toObject()["result"].toString(), "No connection made with server.");

    const QString text = QString::fromUtf8(WriteMessageLog(Log(), EXPORT_TEXT));
    EXPECT_TRUE(text.contains("    Hello, \"all\"\n    second line\n  to Alice <61400000001>: Success\n"
                              "  to 61400000002: Unknown destination\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("2 parts  No connection made with server.\n    =1+1\n  to Carl <61400000003>: aborted\n"))
        << text.toStdString();
    EXPECT_EQ(WriteMessageLog({}, EXPORT_TEXT), "");
    EXPECT_EQ(WriteMessageLog({}, EXPORT_CSV), "Time,Sender,Recipient,Number,Result,Parts,Text,Message result\r\n");
}

} // namespace
