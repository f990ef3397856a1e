/*
 * Shows one message record in a read-only dialog. The constructor first turns the record into
 * display texts with DetailsText, LengthText and TimeText, then builds the fields from them,
 * places everything once with a grid and hands the resulting positions to CDialogLayout anchors.
 * DetailsText and the text box both decode through Restore, but with different line breaks. The
 * static helpers need no dialog, and the message list uses TimeText for its own rows.
 */
#include "dialogs/MsgDetailsDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ctime>

#include "core/AsyncAction.h"
#include "data/SmsCount.h"
#include "dialogs/DialogLayout.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// Decodes stored text and writes its line breaks as lineBreak. Raw line feeds are replaced first:
// done later, the step would also hit the breaks just inserted and turn CR LF into CR CR LF.
QString Restore(QString text, const QString& lineBreak) {
    text.replace(QLatin1String("\n"), lineBreak);
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The pair goes before the single entities, so that an encoded CR LF gives one break and not
    // two.
    text.replace(QLatin1String("&#xD;&#xA;"), lineBreak);
    text.replace(QLatin1String("&#xD;"), lineBreak);
    text.replace(QLatin1String("&#xA;"), lineBreak);
    return text;
}

// Builds a read-only field. The name is set for screen readers, as the label is a separate widget.
QLineEdit* Field(QWidget* parent, int id, const QString& text, const QString& name) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QStringLiteral("control%1").arg(id));
    edit->setReadOnly(true);
    edit->setAccessibleName(name);
    // A line edit starts with its cursor at the end of the text; position 0 makes a text that is
    // too long show its beginning.
    edit->setCursorPosition(0);
    return edit;
}
} // namespace

QString CMsgDetailsDlg::DetailsText(const QString& stored) { return Restore(stored, QStringLiteral("\r\n")); }

// Gives for example "1 character in 1 part" or "200 characters in 2 parts". The plural s is chosen
// separately for each number, and 0 takes it as well. The part count is the caller's and is not
// worked out from the text.
QString CMsgDetailsDlg::LengthText(const QString& text, int parts) {
    const int length = CSmsCount::Of(text).characters;
    return QStringLiteral("%1 character%2 in %3 part%4")
        .arg(length)
        .arg(length == 1 ? QString() : QStringLiteral("s"))
        .arg(parts)
        .arg(parts == 1 ? QString() : QStringLiteral("s"));
}

// Uses the time zone of the process and the month name of the C locale: 0 gives "01-Jan-1970
// 00:00" in UTC with English names. A time that localtime_r cannot convert gives an empty string.
QString CMsgDetailsDlg::TimeText(qint64 time) {
    const std::time_t when = std::time_t(time);
    std::tm local{};
    if (!localtime_r(&when, &local))
        return QString();
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, "%d-%b-%Y %H:%M", &local);
    // strftime returns 0 when the result does not fit, and the buffer's content is then undefined.
    if (n == 0)
        return QString();
    // Month names come in the locale's own encoding, so they are not read as UTF-8 or Latin-1
    // outright.
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

CMsgDetailsDlg::CMsgDetailsDlg(QWidget* parent, const CMessageRecord& record)
    : QDialog(parent), m_record(record), m_help(this, QStringLiteral("dlg_msg_details.htm")) {
    setObjectName(QStringLiteral("dialog177"));
    setWindowTitle(QStringLiteral("Message Details"));
    setSizeGripEnabled(true);

    // The texts must exist before the fields below are built from them. The length is counted on
    // the decoded text, so an entity such as the one for "&" counts as the single character it
    // stands for.
    m_from = record.sender;
    m_sent = TimeText(record.time);
    m_text = DetailsText(record.text);
    // An empty reason is shown as the standard sent text, so the field does not stay blank.
    m_result = record.status.reason.isEmpty() ? LoadString(IDS_MESSAGE_SENT) : record.status.reason;
    m_length = LengthText(m_text, record.parts);

    auto* grid = new QGridLayout;
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("control%1").arg(id));
        return l;
    };
    // The order matters: the buddy list, the grid rows and the anchors below all address these
    // labels by index.
    QLabel* labels[] = {label(1056, QStringLiteral("From:")),   label(1059, QStringLiteral("Sent:")),
                        label(1063, QStringLiteral("Result:")), label(1060, QStringLiteral("Recipients:")),
                        label(1062, QStringLiteral("Text:")),   label(1061, QStringLiteral("Length:"))};
    m_boldFont = labels[5]->font();
    m_boldFont.setWeight(QFont::Bold);
    for (QLabel* l : labels)
        l->setFont(m_boldFont);

    QLineEdit* from = Field(this, 1048, m_from, QStringLiteral("From"));
    QLineEdit* sent = Field(this, 1050, m_sent, QStringLiteral("Sent"));
    QLineEdit* result = Field(this, 1065, m_result, QStringLiteral("Result"));
    QLineEdit* length = Field(this, 1052, m_length, QStringLiteral("Length"));
    from->setMaximumWidth(220);
    sent->setMaximumWidth(220);
    length->setMaximumWidth(220);

    m_recipients = new QTreeWidget(this);
    m_recipients->setObjectName(QStringLiteral("control1149"));
    m_recipients->setAccessibleName(QStringLiteral("Recipients"));
    m_recipients->setRootIsDecorated(false);
    m_recipients->setAllColumnsShowFocus(true);
    m_recipients->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_recipients->setColumnCount(2);
    m_recipients->setHeaderLabels({QStringLiteral("Recipient"), QStringLiteral("Status")});
    // A message status of "-1" overrides the recipients' own results: each row then reads
    // "aborted", whatever its r.status holds.
    const bool aborted = record.status.status == QLatin1String("-1");
    QList<QTreeWidgetItem*> rows;
    for (const CRecipient& r : record.recipients) {
        QString status = aborted ? QStringLiteral("aborted") : r.status.ReasonText();
        // A reason can span lines; it is joined with spaces to fit one row, and the trim removes
        // what a break at either end leaves behind.
        status.replace(QLatin1Char('\n'), QLatin1Char(' '));
        rows.append(new QTreeWidgetItem(QStringList{r.name.isEmpty() ? r.number : r.name, status.trimmed()}));
    }
    m_recipients->addTopLevelItems(rows);

    m_textEdit = new QPlainTextEdit(this);
    m_textEdit->setObjectName(QStringLiteral("control1053"));
    m_textEdit->setAccessibleName(QStringLiteral("Text"));
    m_textEdit->setReadOnly(true);
    m_textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Decoded again from the record with plain line feeds for the text box, while m_text keeps CR
    // LF for Text() and the length.
    m_textEdit->setPlainText(Restore(record.text, QStringLiteral("\n")));

    // Pairs label i with field i, so the list must keep the order of labels.
    for (int i = 0; i < 6; ++i)
        labels[i]->setBuddy(QList<QWidget*>{from, sent, result, m_recipients, m_textEdit, length}[i]);
    grid->addWidget(labels[0], 0, 0);
    grid->addWidget(from, 0, 1);
    grid->addWidget(labels[1], 1, 0);
    grid->addWidget(sent, 1, 1);
    grid->addWidget(labels[2], 2, 0);
    grid->addWidget(result, 2, 1);
    grid->addWidget(labels[3], 3, 0, Qt::AlignTop);
    grid->addWidget(m_recipients, 3, 1);
    grid->addWidget(labels[4], 4, 0, Qt::AlignTop);
    grid->addWidget(m_textEdit, 4, 1);
    grid->addWidget(labels[5], 5, 0);
    grid->addWidget(length, 5, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    grid->setRowStretch(4, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("control1"));
    ok->setDefault(true);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("control1070"));
    buttons->addWidget(ok);
    buttons->addWidget(help);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this, [this] { m_help.ShowTopic(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    // The box layout gives the first places; from then on the anchors keep them.
    resize(460, 420);
    layout->activate();
    // Deleting the layout also deletes the nested grid and button row, but not the widgets: they
    // are children of the dialog and stay where activate() put them.
    delete layout;
    using L = CDialogLayout;
    auto* anchors = new CDialogLayout(this);
    QWidget* fields[] = {from, sent};
    for (int i = 0; i < 2; ++i) {
        anchors->Add(labels[i], L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
        anchors->Add(fields[i], L::Control(labels[i], L::SIDE_LEFT), L::Control(labels[i], L::SIDE_TOP), L::SizeKept(),
                     L::SizeKept(), true);
    }
    anchors->Add(labels[2], L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
    anchors->Add(result, L::Control(labels[2], L::SIDE_LEFT), L::Control(labels[2], L::SIDE_TOP), L::Proportional(),
                 L::SizeKept(), true);
    anchors->Add(labels[3], L::Dialog(L::SIDE_LEFT), L::Dialog(L::SIDE_TOP), L::SizeKept(), L::SizeKept(), true);
    anchors->Add(m_recipients, L::Control(labels[3], L::SIDE_LEFT), L::Control(labels[3], L::SIDE_TOP),
                 L::Proportional(), L::Proportional(), true);
    // The Text label hangs on the bottom of the recipient list, and the Length label further down
    // on the bottom of the text box, so both follow when the proportional controls above them
    // change height.
    anchors->Add(labels[4], L::Control(m_recipients, L::SIDE_LEFT), L::Control(m_recipients, L::SIDE_BOTTOM),
                 L::SizeKept(), L::SizeKept(), true);
    anchors->Add(m_textEdit, L::Control(labels[4], L::SIDE_LEFT), L::Control(labels[4], L::SIDE_TOP), L::Proportional(),
                 L::Proportional(), true);
    anchors->Add(labels[5], L::Control(m_textEdit, L::SIDE_LEFT), L::Control(m_textEdit, L::SIDE_BOTTOM), L::SizeKept(),
                 L::SizeKept(), true);
    anchors->Add(length, L::Control(labels[5], L::SIDE_LEFT), L::Control(labels[5], L::SIDE_BOTTOM), L::SizeKept(),
                 L::SizeKept(), true);
    for (QWidget* w : {ok, help})
        anchors->Add(w, L::Dialog(L::SIDE_RIGHT), L::Dialog(L::SIDE_BOTTOM), L::SizeKept(), L::SizeKept(), true);
    // Comes after the last Add and after the box layout has placed the controls, since the anchors
    // start from those places.
    anchors->Capture();
    // The list has its real width only after the layout ran. The name column gets a third of it,
    // and the last column stretches over the rest.
    m_recipients->setColumnWidth(0, m_recipients->width() / 3);
    ok->setFocus();
}
