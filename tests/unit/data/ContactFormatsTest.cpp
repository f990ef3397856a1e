// Reading contacts from vCard and CSV files as phones, mail programs and
// spreadsheets write them, and writing the book out in every format.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "data/ContactFormats.h"

namespace {

// The table puts the mark FF FE in front of these units and takes them as they lie in memory, so
// that row needs a little-endian machine. It also cuts off the closing zero unit, two bytes.
const char16_t kUtf16Card[] = u"BEGIN:VCARD\nFN:W\u00e9i\nTEL:0412\nEND:VCARD\n";

// What one contact must read as. The strings are UTF-8; line counts from 1 and is the line on
// which the contact begins.
struct Expected {
    const char* name;
    const char* number;
    int line;
};

void ExpectEntries(const CContactFile& file, std::initializer_list<Expected> expected, const char* what) {
    EXPECT_EQ(file.error, QString()) << what;
    // ASSERT leaves this helper but not the caller's loop, so later rows still run. It also keeps
    // the index below within the entries.
    ASSERT_EQ(file.entries.size(), qsizetype(expected.size())) << what;
    int i = 0;
    for (const Expected& e : expected) {
        const CContactEntry& got = file.entries[i++];
        EXPECT_EQ(got.name, QString::fromUtf8(e.name)) << what << " #" << i;
        EXPECT_EQ(got.number, QString::fromUtf8(e.number)) << what << " #" << i;
        EXPECT_EQ(got.line, e.line) << what << " #" << i;
    }
}

TEST(ContactFormats, VCardTable) {
    // A number marked as cell and preferred wins over a home number listed before it. Unfolding
    // removes the line break and one blank or tab: of the two blanks before Mart one remains,
    // giving Zoë Martinez. In the fourth row the soft break falls between =C3 and =BC, so the
    // lines must be joined before these two bytes can be decoded as ü.
    const struct {
        const char* what;
        QByteArray file;
        std::initializer_list<Expected> expected;
    } cases[] = {
        {"3.0, CRLF, two cards",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alice Example\r\nN:Example;Alice;;;\r\nTEL;TYPE=CELL:0412 345 678\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nTEL:+61 400 000 001\r\nEND:VCARD\r\n",
         {{"Alice Example", "0412 345 678", 1}, {"Bob", "+61 400 000 001", 7}}},
        {"4.0, tel: URI with visual separators and parameters, quoted TYPE list",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Carl\nTEL;VALUE=uri;TYPE=\"voice,home\":tel:+61-3-9999-0000\n"
         "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+61-412-345-679;ext=5\nEND:VCARD\n",
         {{"Carl", "+61412345679", 1}}},
        {"folded lines (blank and tab), UTF-8, byte-order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\xAB\r\n  Mart\r\n\tinez\r\nTEL;TYPE=cell:04\r\n 1234\r\n"
         " 5678\r\nEND:VCARD\r\n",
         {{"Zo\xC3\xAB Martinez", "0412345678", 1}}},
        {"2.1 quoted-printable with soft line break and CHARSET, bare parameters",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=\r\n=BCrgen;;;\r\n"
         "TEL;HOME:0398765432\r\nTEL;CELL;PREF:0412 000 111\r\nEND:VCARD\r\n",
         {{"J\xC3\xBCrgen M\xC3\xBCller", "0412 000 111", 1}}},
        {"2.1 quoted-printable in Latin-1",
         "BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Ren=E9e\nTEL;CELL:0412111222\n"
         "END:VCARD\n",
         {{"Ren\xC3\xA9"
           "e",
           "0412111222", 1}}},
        {"escapes, groups, lower-case names, no FN: N then ORG",
         "begin:vcard\nversion:3.0\nitem1.TEL;type=pref:(03) 9000.1111\nn:Smith\\, Jr;Anne;;Dr;\nend:vcard\n"
         "BEGIN:VCARD\nORG:Acme\\; Co;Sales\nTEL:0412 999 000\nEND:VCARD\n",
         {{"Dr Anne Smith, Jr", "03 90001111", 1}, {"Acme; Co", "0412 999 000", 6}}},
        {"a card without a number or a name still counts (the import lists it); blank lines between",
         "\n\nBEGIN:VCARD\nVERSION:3.0\nFN:No Number\nEND:VCARD\n\nBEGIN:VCARD\nTEL:0412345678\nEND:VCARD",
         {{"No Number", "", 3}, {"", "0412345678", 8}}},
        {"a card left open before the next begins, and one open at the end",
         "BEGIN:VCARD\nFN:Open\nTEL:0411\nBEGIN:VCARD\nFN:Last\nTEL:0422",
         {{"Open", "0411", 1}, {"Last", "0422", 4}}},
        {"lines outside cards and END without BEGIN are ignored",
         "junk\nEND:VCARD\nBEGIN:VCARD\nFN:Only\nTEL:1\nEND:VCARD\nFN:Outside\n",
         {{"Only", "1", 3}}},
        {"UTF-16 with its byte-order mark",
         QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(kUtf16Card), sizeof kUtf16Card - 2),
         {{"W\xC3\xA9i", "0412", 1}}},
    };
    for (const auto& c : cases)
        ExpectEntries(ReadVCards(c.file), c.expected, c.what);
}

TEST(ContactFormats, CsvTable) {
    const struct {
        const char* what;
        // The Windows-1252 row is not valid UTF-8, so its bytes are read one by one: 80 becomes a
        // euro sign and 93 an opening quotation mark.
        QByteArray file;
        // The choice of mobile over phone is made row by row: Carl's mobile is empty, so his phone
        // number is used. A missing number still gives an entry, whereas a row of empty fields
        // gives none.
        std::initializer_list<Expected> expected;
    } cases[] = {
        {"plain, header in other case and spelling",
         "Full_Name,Mobile-Phone\nAlice,0412 345 678\nBob,0400000001\n",
         {{"Alice", "0412 345 678", 2}, {"Bob", "0400000001", 3}}},
        {"quoted fields with commas, doubled quotes and a line break; CRLF; byte-order mark",
         "\xEF\xBB\xBFName,Number\r\n\"Example, Alice\",\"0412 345 678\"\r\n\"Bob \"\"The Builder\"\"\",0411\r\n"
         "\"Two\r\nLines\",0422\r\nAfter,0433\r\n",
         {{"Example, Alice", "0412 345 678", 2},
          {"Bob \"The Builder\"", "0411", 3},
          {"Two Lines", "0422", 4},
          {"After", "0433", 6}}},
        {"semicolons, first and last name, mobile preferred over phone, empty mobile falls back",
         "First Name;Last Name;Phone;Mobile\nAnne;Smith;03 9000 1111;0412-000-111\nCarl;;(03) 9000 2222;\n",
         {{"Anne Smith", "0412000111", 2}, {"Carl", "03 9000 2222", 3}}},
        {"tabs, blank rows skipped, short rows, a formula guard removed",
         "Name\tPhone Number\n\n'=Sum\t0412\nShort\n\t\t\n",
         {{"=Sum", "0412", 3}, {"Short", "", 4}}},
        {"a byte-order mark inside the file is dropped",
         "Name,Number\n\xEF\xBB\xBFN,\xEF\xBB\xBF"
         "0412\n",
         {{"N", "0412", 2}}},
        {"Windows-1252 bytes, as Outlook exports them",
         "Name,Phone\nRen\xE9"
         "e \x80\x93 Caf\xE9,0412\n",
         {{"Ren\xC3\xA9"
           "e \xE2\x82\xAC\xE2\x80\x9C Caf\xC3\xA9",
           "0412", 2}}},
        {"an unterminated quote takes the rest",
         "Name,Phone\n\"Open,0412\nNext,0413\n",
         {{"Open,0412 Next,0413", "", 2}}},
    };
    for (const auto& c : cases)
        ExpectEntries(ReadContactCsv(c.file), c.expected, c.what);
}

TEST(ContactFormats, FilesThatCannotBeReadSayWhy) {
    const struct {
        // Separators alone do not count as content: the second row gets the same message as a file
        // of no bytes.
        QByteArray file;
        bool vcard;
        const char* error;
    } cases[] = {
        {"", false, "The CSV file is empty"},
        {"\n\n,,\n", false, "The CSV file is empty"},
        {"Number,Other\n0412,x\n", false,
         "no column of names (Name, or First Name and Last Name). Its columns: Number, Other"},
        {"Name,Email\nA,a@b\n", false, "no column of phone numbers"},
        {"FN:No card\n", true, "The file holds no vCard"},
    };
    for (const auto& c : cases) {
        const CContactFile file = c.vcard ? ReadVCards(c.file) : ReadContactCsv(c.file);
        EXPECT_TRUE(file.error.contains(QString::fromUtf8(c.error)))
            << c.file.constData() << ": " << file.error.toStdString();
        EXPECT_TRUE(file.entries.isEmpty());
    }
}

TEST(ContactFormats, GuessesTheFormatFromTheFirstLine) {
    // Line breaks, blanks and a byte-order mark before BEGIN:VCARD are skipped, but nothing else
    // may precede it: behind a name and a comma it is CSV data. An empty file also counts as CSV.
    EXPECT_EQ(GuessContactFileFormat("\r\n  BEGIN:VCARD\r\n"), CONTACTS_VCARD);
    EXPECT_EQ(GuessContactFileFormat("\xEF\xBB\xBF"
                                     "begin:vcard\n"),
              CONTACTS_VCARD);
    EXPECT_EQ(GuessContactFileFormat("Name,BEGIN:VCARD\n"), CONTACTS_CSV);
    EXPECT_EQ(GuessContactFileFormat(""), CONTACTS_CSV);
}

TEST(ContactFormats, CsvFieldsQuoteAndGuard) {
    // The apostrophe goes in before the quoting, so the HYPERLINK row has it inside the quotes.
    // Text that already starts with a guard gets a second one, because the reader takes one away.
    // A leading sign does not decide by itself: the phone number stays bare, while "-1+2 is three"
    // is guarded.
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"Alice", "Alice"},
        {"Example, Alice", "\"Example, Alice\""},
        {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"+61 412 345 678", "+61 412 345 678"}, // a number stays a number
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"@SUM", "'@SUM"},
        {"'=guarded already", "''=guarded already"},
        {"-1+2 is three", "'-1+2 is three"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(QString::fromUtf8(c.text)), QString::fromUtf8(c.field)) << c.text;
}

// Every export format but text reads back as the same contacts.
TEST(ContactFormats, ExportsReadBackAsTheSameContacts) {
    // The names hold what the formats treat specially: quotes, commas, semicolons, a backslash, a
    // formula, leading apostrophes, and letters of several bytes in a name long enough to be
    // folded.
    const QList<CContact> book = {
        {"0412 345 678", "Alice Example"},
        {"+61400000001", "Bob \"B\", Jr; \\ the second"},
        {"0411", "=cmd|' /C calc'!A0"},
        {"0412", "''-quoted"},
        {"0422",
         QString::fromUtf8("Zo\xC3\xAB \xE5\xBC\xA0 Long name that goes past the seventy-five bytes of a line")},
    };
    for (ExportFormat format : {EXPORT_CSV, EXPORT_VCARD}) {
        const QByteArray bytes = WriteContacts(book, format);
        // No format is passed, so the reader has to recognise it from the bytes just written.
        const CContactFile file = ReadContactFile(bytes);
        ASSERT_EQ(file.error, QString()) << int(format);
        ASSERT_EQ(file.entries.size(), book.size()) << bytes.constData();
        for (qsizetype i = 0; i < book.size(); ++i) {
            EXPECT_EQ(file.entries[i].name, book[i].name) << int(format) << " " << bytes.constData();
            // Reading cleans numbers, so the book's number is cleaned as well before comparing.
            EXPECT_EQ(file.entries[i].number, CleanImportedNumber(book[i].number)) << int(format);
        }
        if (format == EXPORT_VCARD) {
            for (const QByteArray& line : bytes.split('\n'))
                EXPECT_LE(line.size(), 76) << line.constData(); // 75 and the CR
            // A fold never cuts a UTF-8 sequence: every line is UTF-8 of its own.
            for (const QByteArray& line : bytes.split('\n'))
                EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
        }
    }
    const QJsonArray json = QJsonDocument::fromJson(WriteContacts(book, EXPORT_JSON)).array();
    // JSON that could not be parsed would give an empty array and stop here, before its elements
    // are used.
    ASSERT_EQ(json.size(), book.size());
    EXPECT_EQ(json[1].toObject()["name"].toString(), book[1].name);
    EXPECT_EQ(json[1].toObject()["number"].toString(), book[1].number);
    // Names are padded to the longest, Barbara with 7 letters, plus two blanks. Al is therefore
    // followed by seven blanks, and both numbers start in the same column.
    EXPECT_EQ(WriteContacts({{"0412", "Al"}, {"0413", "Barbara"}}, EXPORT_TEXT), "Al       0412\nBarbara  0413\n");
}

TEST(ContactFormats, CleansNumbersAndNamesFormats) {
    // The tel: scheme, the hyphens and everything from the semicolon on are dropped, while the
    // leading plus stays.
    EXPECT_EQ(CleanImportedNumber(" tel:+61-412-345-678;ext=1 "), "+61412345678");
    // A no-break space and a tab each become a plain blank.
    EXPECT_EQ(CleanImportedNumber(QString::fromUtf8("0412\xC2\xA0"
                                                    "345\t678")),
              "0412 345 678");
    EXPECT_EQ(CleanImportedNumber("(03) 9000.1111"), "03 90001111");
    ExportFormat f = EXPORT_TEXT;
    EXPECT_TRUE(ParseExportFormat("vCard", &f));
    EXPECT_EQ(f, EXPORT_VCARD);
    EXPECT_FALSE(ParseExportFormat("xml", &f));
}

} // namespace
