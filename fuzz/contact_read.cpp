// Arbitrary bytes through the vCard and CSV readers of contact files.
// Run: scripts/fuzz 600 contact_read   (CI: scripts/fuzz 30 smoke)
//
// Whatever a file holds, the readers end and what they read survives being
// written as CSV and as vCard and read again: the same names and numbers in
// the same order (entries with neither are left out, as the CSV writer gives
// them no row).
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/ContactFormats.h"

namespace {
QList<CContact> Filled(const QList<CContactEntry>& entries) {
    QList<CContact> contacts;
    for (const CContactEntry& e : entries)
        if (!e.name.isEmpty() || !e.number.isEmpty())
            contacts.append(CContact{e.number, e.name});
    return contacts;
}

void CheckRoundTrip(const QList<CContact>& contacts, ExportFormat format) {
    const QByteArray bytes = WriteContacts(contacts, format);
    const CContactFile back = format == EXPORT_CSV ? ReadContactCsv(bytes) : ReadVCards(bytes);
    const QList<CContact> again = Filled(back.entries);
    if (!contacts.isEmpty() && !back.error.isEmpty()) {
        std::fprintf(stderr, "written file not readable: %s\n", qPrintable(back.error));
        std::abort();
    }
    if (again.size() != contacts.size()) {
        std::fprintf(stderr, "%d contacts written, %d read back (format %d)\n", int(contacts.size()), int(again.size()),
                     int(format));
        std::abort();
    }
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        if (again[i].name != contacts[i].name || again[i].number != CleanImportedNumber(contacts[i].number)) {
            std::fprintf(stderr, "contact %d changed (format %d): [%s|%s] -> [%s|%s]\n", int(i), int(format),
                         qPrintable(contacts[i].name), qPrintable(contacts[i].number), qPrintable(again[i].name),
                         qPrintable(again[i].number));
            std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const CContactFile& file : {ReadVCards(bytes), ReadContactCsv(bytes)}) {
        const QList<CContact> contacts = Filled(file.entries);
        CheckRoundTrip(contacts, EXPORT_CSV);
        CheckRoundTrip(contacts, EXPORT_VCARD);
    }
    (void)ReadContactFile(bytes);
    return 0;
}
