// Every help topic that a part of the phone names has its page in help/.
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include "skin/PhoneSkin.h"

namespace {

// Gathers the help topics of a skin's buttons, areas, checks, checklist and indicator into one
// set, then opens each as a page under help/ in the source tree and looks for a heading and a link
// to the index.
TEST(HelpPagesTest, EveryPartsTopicHasAPage) {
    CPhoneSkin skin(nullptr);
    QSet<QString> topics;
    for (int i = 0; i < CPhoneSkin::kButtons; ++i)
        topics << skin.Button(i)->HelpTopic().Topic();
    for (int i = 0; i < CPhoneSkin::kAreas; ++i)
        topics << skin.Area(i)->HelpTopic().Topic();
    for (int i = 0; i < CPhoneSkin::kChecks; ++i)
        topics << skin.Check(i)->HelpTopic().Topic();
    topics << skin.Checklist()->HelpTopic().Topic() << skin.Indicator()->HelpTopic().Topic();
    // A part without a topic would otherwise leave an empty name to open.
    topics.remove(QString());
    // Distinct topics: parts that share one count once.
    EXPECT_EQ(topics.size(), 32);
    for (const QString& topic : topics) {
        QFile page(QStringLiteral(QUILLO_SOURCE_DIR "/help/") + topic);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << "no help page " << topic.toStdString();
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains("<h1>")) << topic.toStdString();
        EXPECT_TRUE(html.contains("href=\"index.htm\"")) << topic.toStdString();
    }
}

} // namespace
