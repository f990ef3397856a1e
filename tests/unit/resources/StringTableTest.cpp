// The string table against the sources: every id once (a repeated id would give
// one of the two texts silently to both users of it), every id the code asks
// for has a text, and no text the user sees names another operating system.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "resources/Strings.h"

namespace {

// Returns the text of each matching file, subfolders included, under its path. A file that cannot
// be opened is left out without a word and a wrong folder gives an empty result, so callers check
// that they got a plausible number of files.
QHash<QString, QString> ReadFiles(const QString& folder, const QStringList& patterns) {
    QHash<QString, QString> files;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files.insert(f.fileName(), QString::fromUtf8(f.readAll()));
    }
    return files;
}

// Ids asked of the string table, each with where it was asked: IDS_ constants,
// and the first id argument of the table's functions, as a number or as a
// constant of the same file.
QMultiHash<int, QString> AskedIds(const QHash<QString, QString>& sources) {
    // Takes the definitions of the IDS_ names, not their uses: each defined number counts as asked
    // for, with its name as the place.
    static const QRegularExpression idsConstant(QStringLiteral(R"(\b(IDS_\w+)\s*=\s*(\d+))"));
    static const QRegularExpression localConstant(QStringLiteral(R"(constexpr\s+int\s+(k\w+)\s*=\s*(\d+)\s*;)"));
    static const QRegularExpression call(QStringLiteral(
        R"(\b(?:LoadString|StringOrId|FormatString|FindString|AnnounceError|AnnounceWarning|AnnounceInfo|PopQueryId)\(\s*(\w+))"));
    // The id is the second argument here. The pattern skips a first argument that has no comma or
    // parenthesis in it.
    static const QRegularExpression askCall(QStringLiteral(R"(\bAskYesNo\([^,()]+,\s*(\w+))"));
    QMultiHash<int, QString> asked;
    for (auto file = sources.cbegin(); file != sources.cend(); ++file) {
        const QString& text = file.value();
        // Collected anew for each file, since two files may use the same constant name for
        // different numbers. It must be complete before the calls are gone through, because they
        // look names up in it.
        QHash<QString, int> constants;
        for (const auto& m : localConstant.globalMatch(text))
            constants.insert(m.captured(1), m.captured(2).toInt());
        for (const auto& m : idsConstant.globalMatch(text))
            asked.insert(m.captured(2).toInt(), file.key() + ": " + m.captured(1));
        for (const QRegularExpression* re : {&call, &askCall}) {
            for (const auto& m : re->globalMatch(text)) {
                const QString arg = m.captured(1);
                bool number = false;
                // The flag tells a number from a name. An argument that is neither a number nor a
                // constant of this file, such as an IDS_ name, adds nothing here; those names are
                // covered by their definitions.
                const int id = arg.toInt(&number);
                if (number)
                    asked.insert(id, file.key() + ": " + m.captured(0));
                else if (constants.contains(arg))
                    asked.insert(constants.value(arg), file.key() + ": " + arg);
            }
        }
    }
    return asked;
}

TEST(StringTable, EveryIdIsDefinedOnce) {
    const QDir folder(QStringLiteral(QUILLO_SOURCE_DIR "/src/resources"));
    const QStringList files = folder.entryList({QStringLiteral("strings_*.inc")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    // With the multiline option, the caret matches at the start of every line, so an entry counts
    // only when its brace is the first character of a line.
    const QRegularExpression entry(QStringLiteral("^\\{(\\d+),"), QRegularExpression::MultilineOption);
    // Takes one file name per occurrence, so an id repeated within a single file also gives a list
    // of two.
    QMap<int, QStringList> places;
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = entry.globalMatch(text); it.hasNext();)
            places[it.next().captured(1).toInt()].append(name);
    }
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "string " << it.key() << " in " << it.value().join(", ").toStdString();
    // Compares the compiled table with the files, which shows an entry that is in a file but did
    // not reach the table.
    EXPECT_EQ(AllStringIds().size(), places.size());
}

TEST(StringTable, EveryIdTheCodeAsksForHasAText) {
    const auto sources = ReadFiles(QStringLiteral(QUILLO_SOURCE_DIR "/src"), {"*.cpp", "*.h"});
    // An empty scan would let the checks below pass with nothing checked.
    ASSERT_GT(sources.size(), 50);
    const QMultiHash<int, QString> asked = AskedIds(sources);
    // The scan sees the ids asked in the usual ways (constant, number, local constant).
    for (int id : {107, 109, 133, 141, 9101})
        EXPECT_TRUE(asked.contains(id)) << "the scan misses id " << id;
    // Each id is looked up once, and a failure lists all the places that ask for it.
    for (int id : asked.uniqueKeys())
        EXPECT_TRUE(FindString(id)) << "no string " << id << " for " << asked.values(id).join(", ").toStdString();
}

TEST(StringTable, TheIdHeaderNamesEveryIdOnceAndTheCodeAsksByName) {
    QFile header(QStringLiteral(QUILLO_SOURCE_DIR "/src/resources/StringIds.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    static const QRegularExpression named(QStringLiteral(R"(\b(IDS_\w+)\s*=\s*(\d+))"));
    // Keyed by number, while the set below is keyed by name: one finds two names for the same
    // number, the other a name defined twice.
    QMap<int, QStringList> names;
    QSet<QString> seen;
    for (const auto& m : named.globalMatch(QString::fromUtf8(header.readAll()))) {
        EXPECT_FALSE(seen.contains(m.captured(1))) << m.captured(1).toStdString() << " twice";
        seen.insert(m.captured(1));
        names[m.captured(2).toInt()].append(m.captured(1));
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "id " << it.key() << ": " << it.value().join(", ").toStdString();
    const QList<int> ids = AllStringIds();
    // QMap hands out its keys in ascending order, so this also needs AllStringIds to be in
    // ascending order. Equal lists mean that neither side has an id the other lacks.
    EXPECT_EQ(QList<int>(names.keyBegin(), names.keyEnd()), ids)
        << "every string needs one name, and every name a string";

    // No other file numbers a string id, neither as a constant nor in a call.
    static const QRegularExpression call(QStringLiteral(
        R"(\b(?:LoadString|StringOrId|FormatString|FindString|AnnounceError|AnnounceWarning|AnnounceInfo|PopQueryId|XmlError)\(\s*\d+|\bAskYesNo\([^,()]+,\s*\d+)"));
    // A constant whose name starts with kString is reported whatever its value is.
    static const QRegularExpression stringConstant(QStringLiteral(R"(constexpr\s+int\s+kString\w*\s*=)"));
    const auto sources = ReadFiles(QStringLiteral(QUILLO_SOURCE_DIR "/src"), {"*.cpp", "*.h"});
    for (auto file = sources.cbegin(); file != sources.cend(); ++file) {
        // The header is the one place where the numbers belong, and its definitions would all
        // match the first pattern.
        if (file.key().endsWith(QLatin1String("/resources/StringIds.h")))
            continue;
        // ADD_FAILURE does not end the test, so one run reports every match in every file.
        for (const QRegularExpression* re : {&named, &call, &stringConstant})
            for (const auto& m : re->globalMatch(file.value()))
                ADD_FAILURE() << file.key().toStdString() << ": " << m.captured(0).toStdString()
                              << " (name the id in resources/StringIds.h)";
    }
}

TEST(StringTable, NoUserTextNamesAnotherOperatingSystem) {
    // Matches whole words with exactly this spelling; a lower-case "windows" does not count.
    static const QRegularExpression other(QStringLiteral(R"(\b(Windows|Microsoft|MS-DOS|macOS)\b)"));
    for (int id : AllStringIds())
        EXPECT_FALSE(LoadString(id).contains(other)) << id << ": " << LoadString(id).toStdString();
    const auto pages = ReadFiles(QStringLiteral(QUILLO_SOURCE_DIR "/help"), {"*.htm"});
    // Guards against a wrong help folder, which would give no pages and a test that passes without
    // looking at one.
    ASSERT_GT(pages.size(), 10);
    for (auto page = pages.cbegin(); page != pages.cend(); ++page)
        EXPECT_FALSE(page.value().contains(other)) << page.key().toStdString();
    // Texts written into the code (labels, captions, tooltips).
    static const QRegularExpression literal(QStringLiteral(R"re("([^"\\\n]|\\.)*")re"));
    // The pattern above steps over escaped characters, so an escaped quote does not end a literal,
    // and it does not run past the end of a line. The .inc files are read as well.
    const auto sources = ReadFiles(QStringLiteral(QUILLO_SOURCE_DIR "/src"), {"*.cpp", "*.h", "*.inc"});
    for (auto file = sources.cbegin(); file != sources.cend(); ++file)
        for (const auto& m : literal.globalMatch(file.value()))
            EXPECT_FALSE(m.captured(0).contains(other))
                << file.key().toStdString() << ": " << m.captured(0).toStdString();
}

} // namespace
