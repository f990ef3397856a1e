#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "data/Contact.h"

// Contacts read from a file of the user's: vCard (2.1, 3.0, 4.0) or CSV with
// a header row. The readers take any bytes: a byte-order mark (UTF-8, UTF-16,
// UTF-32), UTF-8 text (bytes that are not UTF-8 are read as Windows-1252), line
// ends CR LF, LF or CR. They only read: whether an entry may join the book is
// the import's decision (session/ContactImport).
//
// vCard: folded lines (a line starting with a blank or a tab continues the one
// before), quoted-printable values with their soft line breaks and CHARSET,
// base64 values, the escapes "\\", "\,", "\;", "\n", property groups
// ("item1.TEL"), 2.1's bare parameters ("TEL;CELL;PREF:") and 4.0's tel: URIs.
// The name is FN, else N as "Given Additional Family", else ORG. The service's
// book holds one number per name, so a card gives one entry: its mobile number
// (TYPE cell, the preferred one first), else its preferred TEL, else its first.
//
// CSV: fields separated by commas (or, when the header row has more of them
// outside quotes, semicolons or tabs); quoted fields may hold separators, line
// breaks and doubled quotes. The header names the columns, in any case and
// spelling of blanks, "-" and "_": a name column (Name, Full Name, Display
// Name, Contact Name) or First/Given Name with Last/Family Name; a number
// column, mobile ones first (Mobile, Mobile Phone, Cell), then Phone Number,
// Number, Phone, Telephone, Phone 1 - Value. A row takes the first column of
// that order that is not empty.
//
// Numbers lose the visual separators "-", ".", "(" and ")" that phones and
// spreadsheets put in (the service takes digits only), and a tel: prefix.

// One entry read from a file; line is where its card or row begins (from 1).
struct CContactEntry {
    QString name;
    QString number;
    int line = 0;

    bool operator==(const CContactEntry& o) const { return name == o.name && number == o.number && line == o.line; }
};

struct CContactFile {
    QList<CContactEntry> entries;
    // Why the file could not be read as a whole (no header, no number column,
    // no card); empty when it could.
    QString error;
};

enum ContactFileFormat { CONTACTS_VCARD, CONTACTS_CSV };
// vCard when the first line that is not blank is "BEGIN:VCARD", else CSV.
ContactFileFormat GuessContactFileFormat(const QByteArray& bytes);

CContactFile ReadVCards(const QByteArray& bytes);
CContactFile ReadContactCsv(const QByteArray& bytes);
// By GuessContactFileFormat.
CContactFile ReadContactFile(const QByteArray& bytes);

// A number as a file gave it, without a tel: prefix or URI parameters and
// without visual separators; other blanks become one blank each.
QString CleanImportedNumber(const QString& number);

// The formats of what is written out.
enum ExportFormat { EXPORT_TEXT, EXPORT_CSV, EXPORT_VCARD, EXPORT_JSON };
// "text", "csv", "vcard", "json" (any case); false for anything else.
bool ParseExportFormat(const QString& name, ExportFormat* format);

// Text: one contact a line, names in a column. CSV: the header "Name,Number"
// and CR LF line ends (RFC 4180). vCard 3.0: FN, N and TEL;TYPE=CELL per card,
// folded at 75 bytes. JSON: an array of {"name", "number"}. All UTF-8 without
// a byte-order mark.
QByteArray WriteContacts(const QList<CContact>& contacts, ExportFormat format);

// One CSV field: quoted when it holds a separator, a quote or a line break;
// a field a spreadsheet would take as a formula (starting with "=", "+", "-",
// "@", tab or CR, and not a phone number) gets a leading "'" that the reader
// removes again.
QString CsvField(const QString& text);
