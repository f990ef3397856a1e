/*
 * Collects the href targets in the source tree's help pages and looks each up in the same folder
 * listing.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Every link between the help pages leads to a page that exists.
TEST(HelpLinks, EveryLinkedPageExists) {
    const QDir help(QStringLiteral(QUILLO_SOURCE_DIR "/help"));
    const QStringList pages = help.entryList({QStringLiteral("*.htm")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.htm")));
    // Group 1 ends before any #, so index.htm#top gives index.htm. Targets with a colon, such as
    // web addresses, do not match.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
    int links = 0;
    for (const QString& page : pages) {
        QFile file(help.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            ++links;
            EXPECT_TRUE(pages.contains(target)) << page.toStdString() << " links to missing " << target.toStdString();
        }
    }
    // A pattern that matched nothing would otherwise pass unnoticed.
    EXPECT_GT(links, pages.size());
}
