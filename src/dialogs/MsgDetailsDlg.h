#pragma once
#include <QDialog>
#include <QFont>

#include "data/MessageRecord.h"
#include "core/HelpTopic.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

// "Message Details" (dialog 177): one logged message with its result per
// recipient. Every field is read-only.
class CMsgDetailsDlg : public QDialog {
    Q_OBJECT
public:
    CMsgDetailsDlg(QWidget* parent, const CMessageRecord& record);

    // The display texts computed at construction. Text() keeps the line
    // breaks as carriage return and line feed.
    const QString& From() const { return m_from; }
    const QString& Sent() const { return m_sent; }
    const QString& Text() const { return m_text; }
    const QString& Result() const { return m_result; }
    const QString& Length() const { return m_length; }

    QTreeWidget* RecipientList() const { return m_recipients; }
    QPlainTextEdit* TextEdit() const { return m_textEdit; }

    // The stored text with its line breaks restored (CR LF) and the entities turned back.
    static QString DetailsText(const QString& stored);
    // "%d character%s in %d part%s"; a CR LF pair counts as one character.
    static QString LengthText(const QString& text, int parts);
    // The record's time as local "%d-%b-%Y %H:%M"; empty when it cannot be formatted.
    static QString TimeText(qint64 time);

private:
    CMessageRecord m_record;
    QString m_from, m_sent, m_text, m_result, m_length;
    CHelpTopic m_help;
    QFont m_boldFont;
    QTreeWidget* m_recipients;
    QPlainTextEdit* m_textEdit;
};
