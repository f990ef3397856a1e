// The string table's source files: every id once. A repeated id would give
// one of the two texts silently to both users of it.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "resources/Strings.h"

namespace {

TEST(StringTable, EveryIdIsDefinedOnce) {
    const QDir folder(QStringLiteral(QUILLO_SOURCE_DIR "/src/resources"));
    const QStringList files = folder.entryList({QStringLiteral("strings_*.inc")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    const QRegularExpression entry(QStringLiteral("^\\{(\\d+),"), QRegularExpression::MultilineOption);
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
    EXPECT_EQ(AllStringIds().size(), places.size());
}

} // namespace
