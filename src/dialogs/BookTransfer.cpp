/*
 * Moves contacts and messages between the program and files the user picks. Both exports ask for a
 * path, turn the data into bytes in memory and hand them to WriteExportFile. ImportBook reads and
 * parses a file, plans the import against the session's book and waits in a local event loop while
 * CContactImport reports through callbacks to a progress dialog. It ends with one message that
 * gives the counts and lists entries that were not added. One file chooser, set through
 * SetFileChooser, serves all three.
 */
#include "dialogs/BookTransfer.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "core/Sound.h"
#include "data/AddressBook.h"
#include "data/ContactFormats.h"
#include "data/LogExport.h"
#include "resources/Strings.h"
#include "session/BookSession.h"
#include "session/ContactImport.h"
#include "resources/StringIds.h"

namespace {
// Entries listed in the closing message; the rest are counted.
constexpr int kListedEntries = 25;
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

FileChooser s_chooser;

QString Choose(QWidget* owner, bool save, const QString& title, const QString& suggested, const QString& filter) {
    if (s_chooser)
        return s_chooser(owner, save, title, suggested, filter);
    return save ? QFileDialog::getSaveFileName(owner, title, suggested, filter)
                : QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

// With both parts the result reads "Office (123)"; with one missing, the other stands alone
// without brackets.
QString Describe(const CContactEntry& e) {
    if (e.name.isEmpty())
        return e.number;
    return e.number.isEmpty() ? e.name : e.name + QLatin1String(" (") + e.number + u')';
}

// The progress of an import: a bar, the contact under way and Cancel. Closing
// it is a Cancel too; it goes away only when the import has ended.
class CImportProgressDlg : public QDialog {
public:
    CImportProgressDlg(QWidget* owner, CContactImport& import) : QDialog(owner), m_import(import) {
        setObjectName(QStringLiteral("importProgress"));
        setWindowTitle(QStringLiteral("Import Contacts"));
        setWindowModality(Qt::WindowModal);
        m_label = new QLabel(this);
        m_bar = new QProgressBar(this);
        // The maximum is at least 1 because QProgressBar shows a busy animation for the range 0 to
        // 0.
        m_bar->setRange(0, qMax(1, import.ToSend()));
        m_bar->setValue(0);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("importCancel"));
        connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(m_cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addLayout(buttons);
        resize(420, sizeHint().height());
    }
    void Show(int index, int total, const CContactEntry& e) {
        // index counts from 0: for the third of three contacts the label says 3 while the bar
        // stands at 2, and Done fills the rest.
        m_bar->setValue(index);
        // After a cancel the label keeps its cancelling text. %3 is filled in after FormatString,
        // so a contact name that contains a marker such as %1 stays as it is.
        if (!m_cancelled)
            m_label->setText(FormatString(IDS_IMPORT_PROGRESS, QString::number(index + 1), QString::number(total))
                                 .replace(QLatin1String("%3"), Describe(e)));
    }
    void Done() {
        // Set first, so that closeEvent no longer refuses and a late Cancel no longer reaches the
        // import.
        m_finished = true;
        m_bar->setValue(m_bar->maximum());
        QDialog::accept();
    }
    // Escape arrives here; the base reject would hide the dialog while a request is still under
    // way.
    void reject() override { Cancel(); }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (!m_finished) {
            e->ignore();
            Cancel();
            return;
        }
        QDialog::closeEvent(e);
    }

private:
    // Only the first call acts. The dialog stays open until the import calls onFinished and
    // ImportBook calls Done.
    void Cancel() {
        if (m_finished || m_cancelled)
            return;
        m_cancelled = true;
        m_cancel->setEnabled(false);
        m_label->setText(LoadString(IDS_IMPORT_CANCELLING));
        m_import.Cancel();
    }

    CContactImport& m_import;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_cancelled = false;
    bool m_finished = false;
};

// listed and more run on from call to call, so the limit holds for the whole message: 20 invalid
// and 10 refused entries give 25 lines and a rest of 5.
void AppendItems(QStringList& lines, int& listed, int& more, const QList<CContactImport::Item>& items) {
    for (const CContactImport::Item& item : items) {
        if (listed >= kListedEntries) {
            ++more;
            continue;
        }
        lines.append(FormatString(IDS_IMPORT_LINE, QString::number(item.entry.line),
                                  Describe(item.entry) + QLatin1String(": ") + item.reason));
        ++listed;
    }
}
} // namespace

void SetFileChooser(FileChooser chooser) { s_chooser = std::move(chooser); }

bool WriteExportFile(QWidget* owner, const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file that commit() puts in place of the target. A short
    // write stops before commit(), and the temporary file is then dropped.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    AnnounceWarning(IDS_EXPORT_FAILED, owner, path, file.errorString());
    return false;
}

void ExportBook(QWidget* owner, const CAddressBook& book) {
    const QString path = Choose(owner, true, QStringLiteral("Export Contacts"), QStringLiteral("contacts.vcf"),
                                QStringLiteral("vCard files (*.vcf *.vcard);;CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const ExportFormat format =
        suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard") ? EXPORT_VCARD : EXPORT_CSV;
    // ListOrder returns indices, so they must be applied to the same list that was passed to it.
    const QList<CContact> contacts = book.Contacts();
    QList<CContact> sorted;
    for (int i : CAddressBook::ListOrder(contacts))
        sorted.append(contacts[i]);
    WriteExportFile(owner, path, WriteContacts(sorted, format));
}

void ExportMessages(QWidget* owner, const std::vector<CMessageRecord>& records, const QString& mobile) {
    QString name = QStringLiteral("Quillo messages %1.csv").arg(mobile);
    // A slash in the suggested name would be read as a folder separator; 12/34 becomes 1234.
    name.remove(u'/');
    const QString path =
        Choose(owner, true, QStringLiteral("Export Messages"), name, QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        WriteExportFile(owner, path, WriteMessageLog(records, EXPORT_CSV));
}

void ImportBook(QWidget* owner, CBookSession& session, const std::function<void(const CContact&)>& added) {
    CAddressBook& book = session.Book();
    // Without the book as the service holds it, duplicates could not be told.
    if (!book.IsLoaded()) {
        AnnounceWarning(IDS_IMPORT_BOOK_NOT_LOADED, owner);
        return;
    }
    const QString path = Choose(owner, false, QStringLiteral("Import Contacts"), QString(),
                                QStringLiteral("Contacts (*.vcf *.vcard *.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        AnnounceWarning(IDS_IMPORT_UNREADABLE, owner, path, input.errorString());
        return;
    }
    // Reading one byte past the limit tells a file that is too big from one of exactly 16777216
    // bytes, without loading the rest.
    const QByteArray bytes = input.read(kMaxImportBytes + 1);
    if (bytes.size() > kMaxImportBytes) {
        AnnounceWarning(IDS_IMPORT_TOO_LARGE, owner, path, QString::number(kMaxImportBytes >> 20));
        return;
    }
    const CContactFile file = ReadContactFile(bytes);
    if (!file.error.isEmpty()) {
        AnnounceWarning(IDS_IMPORT_UNREADABLE, owner, path, file.error);
        return;
    }
    CContactImport import(session.Credentials(), &session.Server(), book);
    import.Plan(file.entries);
    int addedCount = 0;
    if (import.ToSend() > 0) {
        CImportProgressDlg progress(owner, import);
        QEventLoop loop;
        import.onProgress = [&progress](int i, int total, const CContactEntry& e) { progress.Show(i, total, e);
    };
    import.onResult = [&](const CContactEntry& e, const QString& refusal) { if (refusal.isEmpty()) { ++addedCount;
    // added may be empty, and calling an empty std::function throws.
    if (added)
        added(CContact{e.number, e.name});
}
}
;
import.onFinished = [&] { loop.quit();
}
;
progress.show();
import.Start();
// If the import has already ended inside Start, loop.quit() came before the loop ran and had no
// effect, so exec() would wait forever.
if (import.IsRunning())
    loop.exec();
progress.Done();
}
if (addedCount > 0)
    CSound::Play(SOUND_UPDATEBOOK);
QString summary = LoadString(IDS_IMPORT_SUMMARY);
const int counts[] = {import.Added(), import.Duplicates(), int(import.Invalid().size()), int(import.Refused().size()),
                      int(import.NotSent().size())};
// arg() turns "%%1" into "%1" for i = 0 and into "%5" for i = 4, the markers to be replaced in the
// summary.
for (int i = 0; i < 5; ++i)
    summary.replace(QStringLiteral("%%1").arg(i + 1), QString::number(counts[i]));
QStringList lines;
int listed = 0, more = 0;
AppendItems(lines, listed, more, import.Invalid());
AppendItems(lines, listed, more, import.Refused());
AppendItems(lines, listed, more, import.NotSent());
if (more > 0)
    lines.append(FormatString(IDS_IMPORT_MORE, QString::number(more)));
if (file.entries.isEmpty())
    summary = LoadString(IDS_NOTHING_TO_IMPORT);
const QString text = lines.isEmpty() ? summary : summary + QLatin1String("\n\n") + lines.join(u'\n');
// Duplicates are counted but not listed, so an import whose only leftovers are duplicates still
// ends as plain information.
if (lines.isEmpty())
    AnnounceInfoText(text, owner);
else
    AnnounceWarningText(text, owner);
}
