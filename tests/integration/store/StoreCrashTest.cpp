// Kills a writer process (tools/store-writer.cpp) at every disk step of a save
// or a tidy, and at random instants of an endless series of them, and then
// loads the store: it must hold the old or the new content and stay writable.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "data/MessageStore.h"

namespace {

const QString kSender = QStringLiteral("0412 345 678");

QString WriterPath() { return QStringLiteral(QUILLO_BINARY_DIR "/quillo-store-writer"); }

using Snapshot = QMap<QString, QByteArray>;

class StoreCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(WriterPath()).isExecutable())
            << "the writer program is missing: build the target quillo-store-writer (" << WriterPath().toStdString()
            << ")";
        m_folder = m_dir.path() + "/Messages";
        QDir().mkpath(m_folder);
        SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
            m_shown.append(text);
            return int(IDOK);
        });
    }
    void TearDown() override { SetMessageBoxFunction({}); }

    Snapshot Take() const {
        Snapshot s;
        for (const QString& name : QDir(m_folder).entryList(QDir::Files)) {
            QFile f(m_folder + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            s.insert(name, f.readAll());
        }
        return s;
    }

    void Restore(const Snapshot& s) const {
        for (const QString& name : QDir(m_folder).entryList(QDir::Files))
            QFile::remove(m_folder + "/" + name);
        for (auto it = s.begin(); it != s.end(); ++it) {
            QFile f(m_folder + "/" + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
    }

    // Runs the writer; true when it was killed, false when it finished the operation.
    bool Run(const QString& scenario, int crashStep) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each run has settings of its own (MaxMsgs, the deleted list).
        const QString config = m_dir.path() + QStringLiteral("/config-%1").arg(++m_runs);
        QDir().mkpath(config);
        env.insert("XDG_CONFIG_HOME", config);
        writer.setProcessEnvironment(env);
        writer.start(WriterPath(), {m_folder, kSender, scenario, QString::number(crashStep)});
        EXPECT_TRUE(writer.waitForFinished(60000)) << scenario.toStdString() << " step " << crashStep;
        if (writer.exitStatus() == QProcess::CrashExit)
            return true;
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
        return false;
    }

    QStringList Load() {
        CMessageStore store(kSender, m_folder);
        QStringList texts;
        const int n = store.Count();
        for (int i = 0; i < n; ++i) {
            CMessageRecord r;
            EXPECT_TRUE(store.GetMessage(i, &r));
            texts.append(r.text);
        }
        EXPECT_TRUE(store.IsLoaded());
        return texts;
    }

    void AddAndSave(const QString& text) {
        CMessageStore store(kSender, m_folder);
        CMessageRecord r;
        r.sender = kSender;
        r.text = text;
        ASSERT_TRUE(store.AddMessage(r));
        ASSERT_TRUE(store.Save());
    }

    // Kills the writer at every step of scenario from the state start; after
    // each kill the store loads as old or new and takes another message.
    void KillAtEveryStep(const Snapshot& start, const QString& scenario, const QStringList& old,
                         const QStringList& fresh) {
        int kills = 0;
        bool finished = false;
        for (int step = 1; step <= 64 && !finished; ++step) {
            SCOPED_TRACE(QStringLiteral("%1, step %2").arg(scenario).arg(step).toStdString());
            Restore(start);
            finished = !Run(scenario, step);
            kills += finished ? 0 : 1;
            m_shown.clear();
            const QStringList texts = Load();
            EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join("\n").toStdString();
            if (finished)
                EXPECT_EQ(texts, fresh);
            else
                EXPECT_TRUE(texts == old || texts == fresh) << texts.join(",").toStdString();
            EXPECT_FALSE(QFileInfo::exists(m_folder + "/" + MessageStoreFileName(kSender) + ".undo"));
            EXPECT_FALSE(QFileInfo::exists(m_folder + "/" + MessageStoreFileName(kSender) + ".new"));
            AddAndSave(QStringLiteral("after"));
            EXPECT_EQ(Load(), texts + QStringList{"after"});
        }
        EXPECT_TRUE(finished) << scenario.toStdString() << " never finished";
        EXPECT_GE(kills, 3) << scenario.toStdString();
    }

    QStringList Initial() {
        QStringList texts;
        for (int i = 0; i < 8; ++i) {
            texts.append(QStringLiteral("r%1").arg(i));
            AddAndSave(texts.last());
        }
        return texts;
    }

    QTemporaryDir m_dir{TestRoot() + "/crash-XXXXXX"};
    QString m_folder;
    QStringList m_shown;
    int m_runs = 0;
};

TEST_F(StoreCrashTest, KillDuringAppendsAndTidyLeavesOldOrNewContent) {
    const Snapshot empty = Take();
    const QStringList old = Initial();
    const Snapshot start = Take();
    KillAtEveryStep(empty, "append", {}, {"new"});
    KillAtEveryStep(start, "append", old, old + QStringList{"new"});
    KillAtEveryStep(start, "append3", old, old + QStringList{"new1", "new2", "new3"});
    // Messages 1 and 3 deleted, then the oldest beyond 5 removed.
    KillAtEveryStep(start, "tidy", old, {"r2", "r4", "r5", "r6", "r7"});
}

TEST_F(StoreCrashTest, KillDuringRollBackOfAnInterruptedAppend) {
    const QStringList old = Initial();
    const Snapshot start = Take();
    // Find a kill that leaves a torn append behind (the undo record and a cut record).
    Snapshot torn;
    for (int step = 1; step <= 16 && torn.isEmpty(); ++step) {
        Restore(start);
        if (!Run("append", step))
            break;
        const Snapshot s = Take();
        const QString file = MessageStoreFileName(kSender);
        if (s.contains(file + ".undo") && s.value(file).size() > start.value(file).size())
            torn = s;
    }
    ASSERT_FALSE(torn.isEmpty());
    KillAtEveryStep(torn, "append", old, old + QStringList{"new"});
}

TEST_F(StoreCrashTest, KillAtRandomInstantsOfSavesAndTidies) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_dir.path() + "/loop-config");
    int last = -1;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.setProcessEnvironment(env);
        writer.start(WriterPath(), {m_folder, kSender, "loop"});
        ASSERT_TRUE(writer.waitForReadyRead(30000));
        ASSERT_TRUE(writer.readLine().startsWith("saved"));
        QThread::usleep(QRandomGenerator::global()->bounded(500, 40000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer ended by itself";

        m_shown.clear();
        const QStringList texts = Load();
        EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join("\n").toStdString();
        // Appends of n<k> with k counting up, tidies keeping the newest: always one run of k.
        for (int i = 1; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].mid(1).toInt(), texts[i - 1].mid(1).toInt() + 1) << texts.join(",").toStdString();
        // Each round saved at least once before the kill, so the store grows round by round.
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_GT(texts.last().mid(1).toInt(), last);
        last = texts.last().mid(1).toInt();
    }
}

} // namespace
