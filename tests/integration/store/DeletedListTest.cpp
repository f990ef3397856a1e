// The deleted list of View Messages against a settings file that cannot be
// written (a full disk) while the message log can: every login is a program
// of its own (tools/store-writer.cpp), so each one reads the settings file
// from disk as the next start would.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "core/Announce.h"
#include "data/MessageStore.h"
#include "resources/Strings.h"
#include "support/QtPrinters.h"

namespace {

const QString kSender = QStringLiteral("0412345678");

class DeletedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo(Writer()).isExecutable())
            << "the writer program is missing: build the target quillo-store-writer";
        m_folder = m_dir.path() + "/Messages";
        m_config = m_dir.path() + "/config";
        QDir().mkpath(m_config);
        CMessageStore store(kSender, m_folder);
        for (int i = 0; i < 10; ++i) {
            CMessageRecord r;
            r.sender = kSender;
            r.text = QStringLiteral("m%1").arg(i);
            ASSERT_TRUE(store.AddMessage(r));
        }
        ASSERT_TRUE(store.Save());
    }

    static QString Writer() { return QStringLiteral(QUILLO_BINARY_DIR "/quillo-store-writer"); }
    QString SettingsFile() const { return m_config + "/Norvane/Quillo.conf"; }

    // Runs the writer with its own settings; its exit code, its messages in *messages.
    int Run(const QStringList& args, QString* messages = nullptr, QString* out = nullptr) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_config);
        writer.setProcessEnvironment(env);
        writer.start(Writer(), QStringList{m_folder, kSender} + args);
        EXPECT_TRUE(writer.waitForFinished(30000));
        if (messages)
            *messages = QString::fromUtf8(writer.readAllStandardError());
        if (out)
            *out = QString::fromUtf8(writer.readAllStandardOutput());
        return writer.exitCode();
    }

    QStringList Texts() {
        CMessageStore store(kSender, m_folder);
        QStringList texts;
        for (int i = 0; i < store.Count(); ++i) {
            CMessageRecord r;
            EXPECT_TRUE(store.GetMessage(i, &r));
            texts.append(r.text);
        }
        return texts;
    }

    QString StoredList() {
        QString out;
        Run({"deleted"}, nullptr, &out);
        return out.trimmed();
    }

    QTemporaryDir m_dir{TestRoot() + "/deleted-XXXXXX"};
    QString m_folder, m_config;
};

const QStringList kAll{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
const QStringList kTidied{"m0", "m1", "m2", "m4", "m5", "m6", "m8", "m9"};

} // namespace

// Deletes made in View Messages, then logins while the settings are full: the
// two records go at the first login and nothing else goes at the next ones.
TEST_F(DeletedListTest, EachDeleteIsRemovedOnceWhileTheSettingsCannotBeWritten) {
    ASSERT_EQ(Run({"mark", "3", "7"}), 0);
    ASSERT_EQ(StoredList(), "deleted 3,7");
    const QString told = FormatString(IDS_STORE_LIST_NOT_CLEARED, SettingsFile()).section('\n', 0, 0);
    {
        CUnwritableSettings full(SettingsFile());
        for (int login = 1; login <= 3; ++login) {
            SCOPED_TRACE(login);
            QString messages;
            EXPECT_EQ(Run({"login"}, &messages), 0);
            EXPECT_EQ(Texts(), kTidied);
            EXPECT_TRUE(messages.contains(told)) << messages.toStdString();
        }
        EXPECT_EQ(StoredList(), "deleted 3,7"); // could not be cleared
    }
    QString messages;
    EXPECT_EQ(Run({"login"}, &messages), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.toStdString();
    EXPECT_EQ(Texts(), kTidied);
    EXPECT_EQ(StoredList(), "deleted");
}

// A list of positions alone, as older versions stored it, is not applied
// until it can be stored naming its records: the log stays as it is.
TEST_F(DeletedListTest, AListOfPositionsAloneWaitsUntilTheSettingsCanBeWritten) {
    ASSERT_EQ(Run({"positions", "3", "7"}), 0);
    const QString told = FormatString(IDS_STORE_DELETES_WAIT, SettingsFile()).section('\n', 0, 0);
    {
        CUnwritableSettings full(SettingsFile());
        for (int login = 1; login <= 2; ++login) {
            QString messages;
            EXPECT_EQ(Run({"login"}, &messages), 2);
            EXPECT_EQ(Texts(), kAll);
            EXPECT_TRUE(messages.contains(told)) << messages.toStdString();
        }
    }
    EXPECT_EQ(Run({"login"}), 0);
    EXPECT_EQ(Texts(), kTidied);
    EXPECT_EQ(Run({"login"}), 0);
    EXPECT_EQ(Texts(), kTidied);
    EXPECT_EQ(StoredList(), "deleted");
}

// A delete that cannot be stored is told and leaves the record in the log.
TEST_F(DeletedListTest, AMarkThatCannotBeStoredFailsAndRemovesNothing) {
    {
        CUnwritableSettings full(SettingsFile());
        EXPECT_EQ(Run({"mark", "3"}), 2);
    }
    EXPECT_EQ(StoredList(), "deleted");
    EXPECT_EQ(Run({"login"}), 0);
    EXPECT_EQ(Texts(), kAll);
}
