#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

#include "data/Contact.h"
#include "data/MessageRecord.h"

class CAddressBook;
class CBookSession;
class QWidget;

// The user's data in and out of the dialogs: "Import..." and "Export..." of
// the address book editor, "Export..." of View Messages.

// Asks for a file: to save (with a suggested name) or to open. Empty when the
// user cancelled. Tests put a function of their own in place of the file dialog
// (an empty function brings the dialog back).
using FileChooser = std::function<QString(QWidget* owner, bool save, const QString& title, const QString& suggested,
                                          const QString& filter)>;
void SetFileChooser(FileChooser chooser);

// Writes the whole file or leaves what was there; a failure is announced.
bool WriteExportFile(QWidget* owner, const QString& path, const QByteArray& bytes);

// The book, sorted as the editor lists it, as vCard when the chosen name ends
// in ".vcf" or ".vcard", else as CSV.
void ExportBook(QWidget* owner, const CAddressBook& book);
// The messages (oldest first) as CSV, one row per recipient.
void ExportMessages(QWidget* owner, const std::vector<CMessageRecord>& records, const QString& mobile);

// Asks for a vCard or CSV file and adds its contacts to the session's book
// through its server, one request each (session/ContactImport), with a progress dialog
// whose Cancel lets the request under way end and keeps what was added.
// added is told of every contact the service accepted. The result, with every
// entry not added and why, is announced at the end.
void ImportBook(QWidget* owner, CBookSession& session, const std::function<void(const CContact&)>& added);
