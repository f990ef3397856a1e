/*
 * Turns the bytes of a vCard or CSV file into a list of entries, and a list of contacts into text,
 * CSV, vCard or JSON bytes. A vCard stays bytes while it is cut into lines, joined into logical
 * lines and parsed into properties, because a property may name its own character set; a Card
 * gathers them until it becomes an entry. CSV is decoded as a whole first, then cut into rows, and
 * the header row picks the columns. Both readers pass numbers through CleanImportedNumber. The
 * writers mirror the readers: WithoutFormulaGuard undoes the guard of CsvField, and Unescape the
 * escapes of VCardText.
 */
#include "data/ContactFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringConverter>
#include <QStringDecoder>

#include <vector>

#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// Text that is not UTF-8: Windows-1252, as spreadsheets and mail programs on
// Windows write it (Latin-1 where that code page is not known or the bytes are not in it).
QString Legacy8Bit(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1252");
    if (decoder.isValid()) {
        // The conversion runs when the result is assigned to a QString, so hasError() has a
        // meaning only after this line.
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return QString::fromUtf8(text.toUtf8());
    }
    // Latin-1 gives each byte the code point of the same value, so this last resort cannot fail
    // and some text comes back for any input.
    return QString::fromLatin1(bytes);
}

// UTF-8 bytes of the file without a byte-order mark; UTF-16 and UTF-32 (by their
// mark) are converted, bytes that are not UTF-8 are read as Windows-1252.
QString DecodeText(const QByteArray& bytes) {
    const auto encoding = QStringConverter::encodingForData(bytes);
    // UTF-8 with a mark goes on to the path below, which can still fall back when the bytes after
    // the mark are not UTF-8.
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding);
        // Through UTF-8 once: a lone surrogate becomes a replacement character here, not later.
        return QString::fromUtf8(QString(decoder.decode(bytes)).toUtf8());
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = Legacy8Bit(bytes);
    // A mark left in front would count as the start of the first CSV field, and a quote right
    // after it would then be read as plain text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The form the vCard reader works on. Without a UTF-16 or UTF-32 mark the bytes are passed on
// undecoded, since a card may hold values in several character sets and DecodeCharset has to see
// them as they were in the file.
QByteArray DecodedBytes(const QByteArray& bytes) {
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (encoding && *encoding != QStringConverter::Utf8)
        return DecodeText(bytes).toUtf8();
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
}

// Bytes in a character set a card names; UTF-8 when it names none, Windows-1252
// when the bytes are not what it says.
QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    if (!charset.isEmpty() && charset.toLower() != "utf-8" && charset.toLower() != "utf8") {
        // A name Qt has no converter for makes the decoder invalid, which ends in the same
        // fallback as bytes that do not fit the named set.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
        return Legacy8Bit(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? Legacy8Bit(bytes) : text;
}

// Takes digits of either case; -1 lets DecodeQuotedPrintable tell an escape from a stray "=".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Gives bytes and not text, as one character may take several escapes: "=C3=A9" becomes the two
// bytes C3 A9, which are one letter in UTF-8. Soft line breaks are gone by now, because ReadVCards
// joins those lines.
QByteArray DecodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // A position past the end counts as no digit, so "=4" at the end of a value is copied as
        // it stands and nothing is read beyond the array.
        const int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out.append(char(hi * 16 + lo));
            i += 2;
        } else {
            out.append(c); // a stray "=" stays
        }
    }
    return out;
}

// "\\", "\,", "\;", "\:", "\n" and "\N" of text values.
QString Unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The character after the backslash is consumed here, so the second of two backslashes
        // cannot start an escape of its own. A single backslash at the very end is kept.
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            if (n == u'n' || n == u'N')
                out.append(u'\n');
            else
                out.append(n);
            continue;
        }
        out.append(c);
    }
    return out;
}

// Splits at unescaped separators (N's components).
QStringList SplitEscaped(const QString& value, QChar separator) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The escape is copied whole, backslash included, so that a part can be split again at
        // another separator and unescaped last: "a\;b;c" gives "a\;b" and "c".
        if (c == u'\\' && i + 1 < value.size()) {
            current.append(c);
            current.append(value[++i]);
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // Added even when empty, so the list has at least one part and first() may be called on it.
    parts.append(current);
    return parts;
}

// Blanks collapsed, and no zero-width no-break space (a byte-order mark left in
// the middle of files put together).
QString Simplified(QString s) {
    // Must go before simplified(), which does not count this character as white space; the blanks
    // on both sides of it then collapse into one.
    s.remove(QChar(0xFEFF));
    return s.simplified();
}

// One logical vCard line taken apart. The value is still as it was in the file: PropertyText
// undoes its encoding and character set, and the escapes come off after that.
struct VProperty {
    QByteArray name; // upper case, without group
    std::vector<std::pair<QByteArray, QByteArray>> params; // key upper case ("TYPE" for 2.1's bare values)
    QByteArray value;
    int line = 0;

    // Searches every parameter with this key and each item of its comma list, so "TYPE=CELL,PREF"
    // and "TYPE=CELL;TYPE=PREF" answer alike. The key must be given in upper case and the wanted
    // word in lower case.
    bool Has(const QByteArray& key, const QByteArray& wanted) const {
        for (const auto& p : params) {
            if (p.first != key)
                continue;
            for (const QByteArray& v : p.second.split(','))
                if (v.trimmed().toLower() == wanted)
                    return true;
        }
        return false;
    }
    // The first parameter with this key. A missing parameter and one with an empty value look the
    // same to the caller.
    QByteArray Param(const QByteArray& key) const {
        for (const auto& p : params)
            if (p.first == key)
                return p.second;
        return QByteArray();
    }
};

// The parts of "group.NAME;param=value;...:value" (quoted parameter values may hold ":" and ";").
VProperty ParseProperty(const QByteArray& line, int lineNumber) {
    VProperty p;
    p.line = lineNumber;
    // The value begins at the first colon outside quotes and later colons belong to it:
    // "TEL;VALUE=uri:tel:123" has the value "tel:123". Without a colon the name stays empty, and
    // TakeProperty passes such a line over.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return p;
    p.value = line.mid(colon + 1);
    const QByteArray head = line.left(colon);
    QList<QByteArray> pieces;
    QByteArray current;
    quoted = false;
    // Quotes are dropped from the parameters, while a ";" between them stays part of the piece.
    for (char c : head) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);
    QByteArray name = pieces.takeFirst().trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    p.name = name;
    for (const QByteArray& piece : pieces) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) {
            // A bare word has no key, so the encodings are told from the types by their names.
            // "TEL;CELL;PREF" gives TYPE CELL and TYPE PREF, which Has finds as if they were
            // written in full.
            const QByteArray bare = piece.trimmed().toUpper();
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "B")
                p.params.emplace_back("ENCODING", bare);
            else
                p.params.emplace_back("TYPE", bare);
        } else {
            p.params.emplace_back(piece.left(eq).trimmed().toUpper(), piece.mid(eq + 1).trimmed());
        }
    }
    return p;
}

// Asked before the line is joined and parsed, because joining depends on the answer: a base64
// value may end in "=" too, as padding, and must not swallow the next line. The search covers both
// "ENCODING=QUOTED-PRINTABLE" and the bare word.
bool IsQuotedPrintableLine(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = (colon < 0 ? line : line.left(colon)).toUpper();
    return head.contains("QUOTED-PRINTABLE");
}

// The encoding is undone first, since the character set describes the bytes beneath it; without a
// known encoding the value is taken as it is. Escapes are still in the result, because an escaped
// ";" must survive until the components are split.
QString PropertyText(const VProperty& p) {
    const QByteArray encoding = p.Param("ENCODING").toUpper();
    QByteArray raw = p.value;
    if (encoding == "QUOTED-PRINTABLE")
        raw = DecodeQuotedPrintable(raw);
    else if (encoding == "B" || encoding == "BASE64")
        raw = QByteArray::fromBase64(raw);
    // Through UTF-8 once, so that what a card's character set gave is what gets written again.
    return QString::fromUtf8(DecodeCharset(raw, p.Param("CHARSET")).toUtf8());
}

// What one card has given so far. All its usable numbers are kept in file order with a score, as a
// better one may follow later; Entry makes the choice at the end.
struct Card {
    int line = 0;
    QString fn, n, org;
    struct Tel {
        QString number;
        int score = 0;
    };
    std::vector<Tel> tels;

    // Decides whether a card that lacks its END still gives an entry.
    bool Empty() const { return fn.isEmpty() && n.isEmpty() && org.isEmpty() && tels.empty(); }
    CContactEntry Entry() const {
        CContactEntry e;
        e.line = line;
        e.name = !fn.isEmpty() ? fn : (!n.isEmpty() ? n : org);
        const Tel* best = nullptr;
        // Only a higher score replaces the choice, so the first among equals wins: scores 2, 4, 4
        // give the second number.
        for (const Tel& t : tels)
            if (!best || t.score > best->score)
                best = &t;
        if (best)
            e.number = best->number;
        return e;
    }
};

// Builds the name in speaking order, prefix first and family name after the given names:
// "Smith;Ann,Marie;;Dr.;" becomes "Dr. Ann Marie Smith". Splitting at ";" and then at "," comes
// before Unescape, so escaped separators stay inside their word.
QString NameFromN(const QString& value) {
    // Family;Given;Additional;Prefix;Suffix
    const QStringList parts = SplitEscaped(value, u';');
    QStringList words;
    for (int i : {3, 1, 2, 0, 4}) {
        if (i >= parts.size())
            continue;
        // A component may list several values, separated by unescaped commas.
        for (const QString& component : SplitEscaped(parts[i], u',')) {
            const QString w = Simplified(Unescape(component));
            if (!w.isEmpty())
                words.append(w);
        }
    }
    return words.join(u' ');
}

// Puts one property into the open card. The first FN, N or ORG that yields text wins and repeats
// are ignored; property names not handled here are passed over.
void TakeProperty(Card& card, const VProperty& p) {
    if (p.name == "FN") {
        if (card.fn.isEmpty())
            card.fn = Simplified(Unescape(PropertyText(p)));
    } else if (p.name == "N") {
        if (card.n.isEmpty())
            card.n = NameFromN(PropertyText(p));
    } else if (p.name == "ORG") {
        if (card.org.isEmpty())
            card.org = Simplified(Unescape(SplitEscaped(PropertyText(p), u';').first()));
    } else if (p.name == "TEL") {
        Card::Tel t;
        t.number = CleanImportedNumber(Unescape(PropertyText(p)));
        // A number with nothing left after cleaning is dropped, or its score could let it win over
        // a usable one.
        if (t.number.isEmpty())
            return;
        // Mobile outweighs preferred: a preferred mobile number scores 6, another mobile 4, a
        // preferred number of another type 2 and the rest 0.
        if (p.Has("TYPE", "cell") || p.Has("TYPE", "mobile"))
            t.score += 4;
        // A PREF parameter counts by having a value at all; how high that value is makes no
        // difference.
        if (p.Has("TYPE", "pref") || !p.Param("PREF").isEmpty())
            t.score += 2;
        card.tels.push_back(t);
    }
}

// Physical lines of the text, each with its number.
std::vector<std::pair<QByteArray, int>> Lines(const QByteArray& bytes) {
    std::vector<std::pair<QByteArray, int>> lines;
    int number = 1;
    qsizetype start = 0;
    // Runs one step past the last byte, so that text without a final line break still gives its
    // last line.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r') {
            // An empty line is kept when a line break ends it, but nothing is added after the
            // final break: "a\n\nb" gives three lines, "a\n" gives one.
            if (i < bytes.size() || start < i)
                lines.emplace_back(bytes.mid(start, i - start), number);
            // CR LF is one line end. Were the LF not skipped, it would add an empty line, which
            // would put the numbers out and cut folded values short.
            if (i < bytes.size() && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            ++number;
            start = i + 1;
        }
    }
    return lines;
}

// Brings spellings together: "Phone 1 - Value" becomes "phone1value". Names looked up among these
// keys must be written the same way, in lower case with letters and digits only.
QString HeaderKey(const QString& header) {
    QString key;
    for (QChar c : header)
        if (c.isLetterOrNumber())
            key.append(c.toLower());
    return key;
}

// Splits CSV text into rows of fields, each row with the line it starts on.
struct CsvRow {
    QStringList fields;
    int line = 0;
};

// Counts the three candidates up to the first line break outside quotes. The most frequent wins,
// and a tie goes to the earlier in the list, so a line with none of them gives the comma.
// "Name;Mobile;Note, private" counts 1, 2 and 0 and gives the semicolon.
QChar GuessSeparator(const QString& text) {
    int counts[3] = {0, 0, 0};
    const QChar seps[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted)
            for (int k = 0; k < 3; ++k)
                if (c == seps[k])
                    ++counts[k];
    }
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best])
            best = k;
    return seps[best];
}

// Reads character by character, inside or outside quotes. A quote opens a quoted field only at the
// field's start and is plain text later: "a""b",c"d gives a"b and c"d. Quotes left open take the
// rest of the text into one field.
std::vector<CsvRow> CsvRows(const QString& text, QChar separator) {
    std::vector<CsvRow> rows;
    CsvRow row;
    QString field;
    bool quoted = false;
    // Set by an opening quote too, so that a quoted empty field at the end of the text still
    // counts as a field.
    bool fieldStarted = false;
    int line = 1;
    row.line = 1;
    auto endField = [&] {
        row.fields.append(field);
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row = CsvRow();
        // The line break has been counted before this runs, so the new row gets the number of the
        // line it starts on.
        row.line = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // In CR LF the CR is not counted, as the LF after it will be; both stay in the
                // field.
                if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n')))
                    ++line;
                field.append(c);
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++line;
            endRow();
        } else {
            field.append(c);
            fieldStarted = true;
        }
    }
    // A last row without a line break is still pending here. After a final line break nothing is
    // pending, and no empty row is added.
    if (fieldStarted || !field.isEmpty() || !row.fields.isEmpty())
        endRow();
    return rows;
}

// An empty line comes from CsvRows as a row with one empty field, so looking for rows without
// fields would not find it.
bool BlankRow(const CsvRow& row) {
    for (const QString& f : row.fields)
        if (!f.trimmed().isEmpty())
            return false;
    return true;
}

// The guard CsvField puts before a field a spreadsheet would take as a formula.
// Whether the text starts with quotes (at least minQuotes) and then a character that makes a formula.
bool StartsLikeFormula(const QString& text, int minQuotes) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'\'')
        ++i;
    return i >= minQuotes && i < text.size() && QStringView(u"=+-@\t\r").contains(text[i]);
}

// Takes off one quote, the one CsvField adds: "'=1" gives "=1" and "''=1" gives "'=1". "'tis"
// stays whole, as no formula character follows its quote.
QString WithoutFormulaGuard(const QString& field) { return StartsLikeFormula(field, 1) ? field.mid(1) : field; }

// The order of the names decides, not that of the columns. Of two columns with the same header the
// left one is found, and -1 means that no name matched.
int FindColumn(const QStringList& keys, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const int i = int(keys.indexOf(QLatin1String(name)));
        if (i >= 0)
            return i;
    }
    return -1;
}

// Spares a number such as "+12 34" the formula guard its "+" would bring. One other character is
// enough to say no, as the "=" in "=1+2".
bool LooksLikeNumber(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!(c.isDigit() || QStringView(u"+-() .").contains(c)))
            return false;
    return true;
}

QByteArray FoldVCardLine(const QByteArray& line) {
    // At most 75 bytes a line, never inside a UTF-8 sequence.
    QByteArray out;
    qsizetype start = 0;
    int limit = 75;
    // The limit counts bytes without the CR LF: 200 ASCII bytes become pieces of 75, 74 and 51,
    // and a line of exactly 75 stays whole.
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to that
        // character's first byte. In UTF-8 this takes three steps at most, so the piece is not
        // empty and the loop moves on.
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74; // the leading blank counts
    }
    out += line.mid(start) + "\r\n";
    return out;
}

// Escapes one value by itself, before the separators of the property are put around it, or those
// would be escaped too. CR is dropped, so CR LF becomes a single "\n".
QByteArray VCardText(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            out.append(u'\\').append(c);
        else if (c == u'\n')
            out.append(QLatin1String("\\n"));
        else if (c != u'\r')
            out.append(c);
    }
    return out.toUtf8();
}
} // namespace

QString CleanImportedNumber(const QString& number) {
    QString text = number;
    text.remove(QChar(0xFEFF));
    text = text.trimmed();
    // URI parameters are cut off before the rest is cleaned, or their characters would join the
    // number: "tel:+1-23;ext=4" gives "+123".
    if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        text = text.mid(4);
        const qsizetype semicolon = text.indexOf(u';');
        if (semicolon >= 0)
            text.truncate(semicolon);
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'-' || c == u'.' || c == u'(' || c == u')')
            continue;
        // Checked against what has been written and not against the input, so "12 - 34" gives "12
        // 34" with one blank, although the dash had one on each side.
        if (c.isSpace()) {
            if (!out.isEmpty() && !out.endsWith(u' '))
                out.append(u' ');
            continue;
        }
        out.append(c);
    }
    return out.trimmed();
}

// Text with nothing but blank lines counts as CSV, whose reader then reports the missing header.
ContactFileFormat GuessContactFileFormat(const QByteArray& bytes) {
    const QByteArray text = DecodedBytes(bytes);
    for (const auto& [line, number] : Lines(text)) {
        Q_UNUSED(number);
        const QByteArray t = line.trimmed();
        if (t.isEmpty())
            continue;
        return t.toUpper() == "BEGIN:VCARD" ? CONTACTS_VCARD : CONTACTS_CSV;
    }
    return CONTACTS_CSV;
}

// Lines outside a card are parsed but ignored. The error is set when no BEGIN was found at all; a
// card without usable properties is no error.
CContactFile ReadVCards(const QByteArray& bytes) {
    CContactFile file;
    const auto lines = Lines(DecodedBytes(bytes));
    bool inCard = false;
    bool sawCard = false;
    Card card;
    // Logical lines: unfolded, quoted-printable soft breaks joined.
    for (size_t i = 0; i < lines.size(); ++i) {
        QByteArray logical = lines[i].first;
        const int number = lines[i].second;
        if (logical.isEmpty() || logical[0] == ' ' || logical[0] == '\t')
            continue; // a continuation without a line to continue, or a blank line
        const bool qp = IsQuotedPrintableLine(logical);
        // After a soft break the next line is added as it is, since a blank at its start belongs
        // to the value; a folded line loses its one leading blank or tab. Moving i on keeps joined
        // lines from being read again, while number stays that of the first.
        while (i + 1 < lines.size()) {
            const QByteArray& next = lines[i + 1].first;
            if (qp && logical.endsWith('=')) {
                logical.chop(1);
                logical += next;
            } else if (!next.isEmpty() && (next[0] == ' ' || next[0] == '\t')) {
                logical += next.mid(1);
            } else {
                break;
            }
            ++i;
        }
        const VProperty p = ParseProperty(logical, number);
        if (p.name == "BEGIN" && p.value.trimmed().toUpper() == "VCARD") {
            // A card left open before another begins still counts.
            if (inCard && !card.Empty())
                file.entries.append(card.Entry());
            card = Card();
            card.line = number;
            inCard = sawCard = true;
        } else if (p.name == "END" && p.value.trimmed().toUpper() == "VCARD") {
            // An END without a BEGIN adds nothing. A closed card gives an entry even when it is
            // empty, unlike one left open.
            if (inCard)
                file.entries.append(card.Entry());
            inCard = false;
        } else if (inCard) {
            TakeProperty(card, p);
        }
    }
    if (inCard && !card.Empty())
        file.entries.append(card.Entry());
    if (!sawCard)
        file.error = LoadString(IDS_NO_VCARD);
    return file;
}

// Fixes the columns once, from the first row that is not blank, and makes one entry of each later
// row that is not blank. Without a name column or a number column it returns early with an error
// that lists the headers found.
CContactFile ReadContactCsv(const QByteArray& bytes) {
    CContactFile file;
    const QString text = DecodeText(bytes);
    const std::vector<CsvRow> rows = CsvRows(text, GuessSeparator(text));
    size_t first = 0;
    while (first < rows.size() && BlankRow(rows[first]))
        ++first;
    if (first == rows.size()) {
        file.error = LoadString(IDS_CSV_NO_HEADER);
        return file;
    }
    QStringList keys;
    // The headers as the user wrote them, for the error messages. Both lists follow the order of
    // the columns, so a position found in keys is also the index of the field in a row.
    QStringList shown;
    for (const QString& h : rows[first].fields) {
        keys.append(HeaderKey(h));
        shown.append(h.trimmed());
    }
    const int name = FindColumn(keys, {"name", "fullname", "displayname", "contactname", "formattedname", "fn"});
    const int given = FindColumn(keys, {"firstname", "givenname", "first"});
    const int family = FindColumn(keys, {"lastname", "familyname", "surname", "last"});
    // Column positions in order of preference: the header "Name,Phone,Mobile" gives 2 and then 1.
    // Further down each row takes the first of them that yields a number.
    std::vector<int> numbers;
    for (const char* key : {"mobile", "mobilephone", "mobilenumber", "cell", "cellphone", "cellular", "phonenumber",
                            "number", "phone", "telephone", "tel", "phone1value", "primaryphone"}) {
        const int i = int(keys.indexOf(QLatin1String(key)));
        if (i >= 0)
            numbers.push_back(i);
    }
    const QString columns = shown.join(QLatin1String(", "));
    if (name < 0 && given < 0 && family < 0) {
        file.error = FormatString(IDS_CSV_NO_NAME_COLUMN, columns);
        return file;
    }
    if (numbers.empty()) {
        file.error = FormatString(IDS_CSV_NO_NUMBER_COLUMN, columns);
        return file;
    }
    // Gives empty text for a column that was not found (-1) and for a row shorter than the header,
    // so the calls below need no checks.
    auto field = [](const CsvRow& row, int i) {
        return i >= 0 && i < row.fields.size() ? WithoutFormulaGuard(Simplified(row.fields[i])) : QString();
    };
    for (size_t r = first + 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        if (BlankRow(row))
            continue;
        CContactEntry e;
        e.line = row.line;
        e.name = field(row, name);
        // The separate name columns step in row by row, also when a full name column exists but is
        // empty here. trimmed() removes the joining blank when one half is missing.
        if (e.name.isEmpty())
            e.name = (field(row, given) + u' ' + field(row, family)).trimmed();
        for (int i : numbers) {
            e.number = CleanImportedNumber(field(row, i));
            if (!e.number.isEmpty())
                break;
        }
        // Rows without a name or a number are added as well, with that field empty.
        file.entries.append(e);
    }
    return file;
}

CContactFile ReadContactFile(const QByteArray& bytes) {
    return GuessContactFileFormat(bytes) == CONTACTS_VCARD ? ReadVCards(bytes) : ReadContactCsv(bytes);
}

// On an unknown name *format is left untouched, so the result must be checked before it is used.
bool ParseExportFormat(const QString& name, ExportFormat* format) {
    const QString n = name.toLower();
    const struct {
        const char* name;
        ExportFormat format;
    } formats[] = {{"text", EXPORT_TEXT}, {"csv", EXPORT_CSV}, {"vcard", EXPORT_VCARD}, {"json", EXPORT_JSON}};
    for (const auto& f : formats) {
        if (n == QLatin1String(f.name)) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

QString CsvField(const QString& text) {
    QString field = text;
    // A field that already starts like the guard gets one more, so that reading gives it back.
    if (StartsLikeFormula(field, 0) && !LooksLikeNumber(field))
        field.prepend(u'\'');
    // Semicolon and tab count as well as the comma, because a reader that guesses the separator
    // could split the field at them.
    const bool quote = field.contains(u',') || field.contains(u';') || field.contains(u'"') || field.contains(u'\n') ||
                       field.contains(u'\r') || field.contains(u'\t') || field.startsWith(u' ') || field.endsWith(u' ');
    if (!quote)
        return field;
    // Inner quotes are doubled before the outer ones go on, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + field + u'"';
}

QByteArray WriteContacts(const QList<CContact>& contacts, ExportFormat format) {
    QByteArray out;
    switch (format) {
    case EXPORT_TEXT: {
        // The longest name sets the column, so one pass measures before the second writes. The
        // width is in UTF-16 units, not in what a screen shows.
        qsizetype width = 0;
        for (const CContact& c : contacts)
            width = qMax(width, c.name.size());
        for (const CContact& c : contacts)
            out += (c.name.leftJustified(width) + QLatin1String("  ") + c.number).toUtf8() + '\n';
        break;
    }
    case EXPORT_CSV:
        out += "Name,Number\r\n";
        for (const CContact& c : contacts)
            out += (CsvField(c.name) + u',' + CsvField(c.number)).toUtf8() + "\r\n";
        break;
    case EXPORT_VCARD:
        for (const CContact& c : contacts) {
            out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
            out += FoldVCardLine("FN:" + VCardText(c.name));
            // CContact does not tell which word is the family name, so the whole name goes in as
            // given name. NameFromN skips the empty components when it reads this back.
            out += FoldVCardLine("N:;" + VCardText(c.name) + ";;;");
            out += FoldVCardLine("TEL;TYPE=CELL:" + VCardText(c.number));
            out += "END:VCARD\r\n";
        }
        break;
    case EXPORT_JSON: {
        QJsonArray array;
        for (const CContact& c : contacts)
            array.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("number"), c.number}});
        out = QJsonDocument(array).toJson(QJsonDocument::Indented);
        break;
    }
    }
    return out;
}
