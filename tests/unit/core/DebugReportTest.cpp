// The debug information report: its sections and line forms, the network
// capture through a pipe (bounded in size and time, never waited for), and no
// passwords anywhere.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/DebugReport.h"
#include "core/Launch.h"
#include "core/Settings.h"

namespace {
// An unreadable file gives an empty string, so a test that checks for text that must not be there
// also needs a check for text that must.
QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A failed assertion in here ends this function and not the calling test, and ASSERT_TRUE needs a
// function that returns void.
void WriteScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    // Closed before it is run, as Linux refuses to execute a script's file while it is still open
    // for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The text between a heading and the next blank line.
QString Section(const QString& report, const QString& heading) {
    // With a newline on both sides the heading has to be a whole line, so "Skins" is not found
    // inside the line "AcceptSkins\tyes".
    const qsizetype start = report.indexOf(QStringLiteral("\n") + heading + QStringLiteral("\n"));
    if (start < 0)
        return QStringLiteral("<missing>");
    // Steps over the newline before the heading, the heading and the newline after it: for "Skins"
    // the text starts 5 + 2 = 7 characters past start.
    const qsizetype body = start + heading.size() + 2;
    // The search begins on the newline that ends the heading. A section without lines is then
    // found as empty (end is body - 1, the length 0) and does not run on into the next one.
    const qsizetype end = report.indexOf(QStringLiteral("\n\n"), body - 1);
    // The + 1 keeps the newline of the last value line. The last section of the report has no
    // blank line after it, and -1 takes everything that is left.
    return report.mid(body, end < 0 ? -1 : end - body + 1);
}

void SetOption(const char* key, int value) { SetSettingInt(kOptions, QString::fromLatin1(key), value); }

// Starts each test with cleared settings, a script in place of the "ip" command and an input that
// holds just the program path. A test fills in settings and m_input, then calls Build, which runs
// the capture afresh, so a change of path, script or settings counts from the next call.
class DebugReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearUserSettings();
        CloseDebugLog();
        // Kept for TearDown: the path belongs to the whole process, and later tests would
        // otherwise search a folder that is already deleted.
        m_path = qgetenv("PATH");
        // A fake "ip" first on the path, so that the capture is known.
        m_bin = m_dir.path() + "/bin";
        QDir().mkpath(m_bin);
        // The script fails with 2 unless its first argument is "address", so its text in the
        // report also proves the argument. The first line ends in two carriage returns and a
        // newline, to show that repeated ones are removed too.
        WriteScript(m_bin + "/ip",
                    "[ \"$1\" = address ] || exit 2\nprintf '1: lo: <LOOPBACK,UP>\\r\\r\\n    inet 127.0.0.1/8\\n'\n");
        // The old path stays behind the new folder, as scripts written by the tests start yes and
        // sleep from it.
        qputenv("PATH", QFile::encodeName(m_bin) + ":" + m_path);
        m_input.programPath = QStringLiteral("/opt/quillo/bin/quillo");
    }
    void TearDown() override {
        qputenv("PATH", m_path);
        CloseDebugLog();
        UseTestMessageBoxes();
    }
    // The network capture, waited for here with the event loop.
    static QString Capture() {
        // An empty optional means that the callback has not run; a callback with empty text still
        // counts as an end.
        std::optional<QString> network;
        // Declared after network and so destroyed before it, while the variable the callback
        // writes to still exists.
        QObject context;
        CDebugReport::CaptureNetwork(&context, [&](const QString& text) { network = text; });
        QElapsedTimer t;
        t.start();
        // The 20 seconds are a last resort, well above the capture's own limit, so that a callback
        // that never comes fails the check below and does not hang the run.
        while (!network && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(network.has_value()) << "the capture never ended";
        return network.value_or(QString());
    }
    QString Build() { return CDebugReport::Build(m_input, Capture()); }

    QTemporaryDir m_dir;
    QString m_bin;
    QByteArray m_path;
    // Mobile and parameters start empty, which stands for a user who is not logged in.
    CDebugReportInput m_input;
};
} // namespace

TEST_F(DebugReportTest, SectionsComeInOrderWithTheirIndentedValues) {
    // Status codes, a skin and a mobile number are set because their sections are left out when
    // there is nothing to show.
    SetSettingString(kOptions, "StatusCodes", "200 500");
    SetSettingString("Skins", "Graphite", "/usr/share/quillo/skins/graphite/skin.xml");
    m_input.mobile = QStringLiteral("0412 345 678");
    m_input.parameters = {"456", "200", "10", "Fake welcome..."};
    const QString report = Build();

    const QStringList headings = {"Software versions", "Installation folder", "Logged in mobile", "HTTP status codes",
                                  "Orvel parameters",  "Communications",      "Look and Feel",    "Skins",
                                  "Message store",     "Message sending",     "Startup"};
    // A heading that is not found gives -1, which is never greater than previous, so one
    // comparison catches both a missing heading and a wrong order.
    qsizetype previous = -1;
    for (const QString& h : headings) {
        const qsizetype at = report.indexOf("\n" + h + "\n");
        EXPECT_GT(at, previous) << h.toStdString();
        previous = at;
    }
    EXPECT_TRUE(report.startsWith("\nSoftware versions\n        Norvane Quillo version 1.0\n        "));
    EXPECT_EQ(Section(report, "Installation folder"), "        /opt/quillo/bin/quillo\n");
    EXPECT_EQ(Section(report, "Logged in mobile"), "        0412 345 678\n");
    // The four values carry no names of their own: they are matched by position, so "456", the
    // first, is the message length and "10", the third, the number of destinations.
    EXPECT_EQ(Section(report, "Orvel parameters"),
              "        message-length-maximum\t\"456\"\n        addressbook-maximum\t\"200\"\n"
              "        Message-Maximum-Destinations\t\"10\"\n        Banner-Message\t\"Fake welcome...\"\n");
    EXPECT_EQ(Section(report, "Skins"), "        Graphite\t/usr/share/quillo/skins/graphite/skin.xml\n");
    // Every setting missing: the defaults, switches that always show as "no"/"yes".
    EXPECT_EQ(Section(report, "Communications"),
              "        OrvelServer\t\"orvel.norvane.com\"\n        UseHTTPS\tyes\n        UseWindowsSettings\tno\n"
              "        ProxyEnable\tno\n        SocksEnable\tno\n        ProxyAuthentication\tno\n");
    EXPECT_EQ(
        Section(report, "Look and Feel"),
        "        IsMenuBarDisplayed\tno\n        IsAlwaysOnTop\tno\n        IsHoverRestore\tno\n"
        "        HoverInterval\t500ms\n        UseSounds\tyes\n        ShowSeconds\tno\n        ShowToolTips\tyes\n");
    EXPECT_EQ(Section(report, "Message store"), "        SaveMsgs\tyes\n        MaxMsgs\t100\n");
    EXPECT_EQ(Section(report, "Message sending"), "        LongMessages\tno\n");
    EXPECT_TRUE(
        report.endsWith("\nStartup\n        SaveDetails\tno\n        AutoLogin\tno\n        AutoStartup\tyes\n"));
    // The capture follows the status codes, as the command printed it, without carriage returns.
    EXPECT_TRUE(report.contains("        200 500\n1: lo: <LOOPBACK,UP>\n    inet 127.0.0.1/8\n\nOrvel parameters\n"));
}

// Parameters are given but no mobile number, and that alone keeps the "Orvel parameters" section
// out. The test sets no status codes and no skin either.
TEST_F(DebugReportTest, NotLoggedInLeavesOutTheAccountSections) {
    m_input.parameters = {"456", "200", "10", "Fake welcome..."};
    const QString report = Build();
    EXPECT_FALSE(report.contains("Logged in mobile"));
    EXPECT_FALSE(report.contains("Orvel parameters"));
    EXPECT_FALSE(report.contains("HTTP status codes"));
    EXPECT_FALSE(report.contains("\nSkins\n"));
}

// The switches cut the section short. FakeComms leaves its own line alone; UseWindowsSettings ends
// the section after its line, although proxies and time-outs are set; with both off the proxy and
// time-out lines follow. A time-out of 0 has no line, while 250 shows as "250ms".
TEST_F(DebugReportTest, CommunicationsLinesFollowTheSwitches) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, int>> ints;
        std::vector<std::pair<const char*, const char*>> texts;
        // The complete text of the section, so a line too many fails as well as a missing one.
        const char* section;
    } cases[] = {
        {"simulated service",
         {{"FakeComms", 1}, {"UseWindowsSettings", 1}, {"SendTimeout", 30000}},
         {},
         "        FakeComms\tyes\n"},
        {"system settings",
         {{"UseWindowsSettings", 1},
          {"ProxyEnable", 1},
          {"SocksEnable", 1},
          {"SendTimeout", 30000},
          {"ExchangeTimeout", 90000}},
         {{"OrvelServer", "sms.example:8443"}},
         "        OrvelServer\t\"sms.example:8443\"\n        UseHTTPS\tyes\n        UseWindowsSettings\tyes\n"},
        {"proxies and time-outs",
         {{"UseHTTPS", 0},
          {"ProxyEnable", 1},
          {"SocksEnable", 1},
          {"SocksVersion", 4},
          {"ProxyAuthentication", 1},
          {"SendTimeout", 30000},
          {"ReceiveTimeout", 0},
          {"ExchangeTimeout", 90000}},
         {{"ProxyServer", "proxy:3128"}, {"SocksServer", "socks:1080"}, {"ProxyUsername", "ann"}},
         "        OrvelServer\t\"orvel.norvane.com\"\n        UseHTTPS\tno\n        UseWindowsSettings\tno\n"
         "        ProxyEnable\tyes\n        ProxyServer\t\"proxy:3128\"\n"
         "        SocksEnable\tyes\n        SocksServer\t\"socks:1080\"\n        SocksVersion\t4\n"
         "        ProxyAuthentication\tyes\n        ProxyUsername\t\"ann\"\n        SendTimeout\t30000ms\n"
         "        ExchangeTimeout\t90000ms\n"},
        // An HTTP proxy switched on with no server named shows no server line.
        {"proxy without server",
         {{"ProxyEnable", 1}, {"ReceiveTimeout", 250}},
         {},
         "        OrvelServer\t\"orvel.norvane.com\"\n        UseHTTPS\tyes\n        UseWindowsSettings\tno\n"
         "        ProxyEnable\tyes\n        SocksEnable\tno\n        ProxyAuthentication\tno\n"
         "        ReceiveTimeout\t250ms\n"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, as values would carry over: the ProxyServer of the third case
        // would give the fourth, which also has ProxyEnable on, a server line.
        ClearUserSettings();
        for (const auto& [key, value] : c.ints)
            SetOption(key, value);
        for (const auto& [key, value] : c.texts)
            SetSettingString(kOptions, key, value);
        EXPECT_EQ(Section(Build(), "Communications"), c.section) << c.name;
    }
}

// A stored 0 differs from a missing value here: without HoverInterval the report shows 500ms and
// without MaxMsgs 100, but with 0 the line is left out.
TEST_F(DebugReportTest, LookAndStoreLinesShowSetValues) {
    SetOption("HoverInterval", 0);
    SetOption("AcceptSkins", 1);
    SetOption("MaxMsgs", 0);
    SetSettingString(kOptions, "SkinName", "Graphite");
    SetSettingString(kOptions, "SaveFolder", "/home/ann/Messages");
    const QString report = Build();
    const QString look = Section(report, "Look and Feel");
    EXPECT_FALSE(look.contains("HoverInterval"));
    EXPECT_TRUE(look.endsWith("        SkinName\t\"Graphite\"\n        AcceptSkins\tyes\n"));
    EXPECT_EQ(Section(report, "Message store"), "        SaveMsgs\tyes\n        SaveFolder\t\"/home/ann/Messages\"\n");
}

TEST_F(DebugReportTest, AMissingCommandOnlyDropsTheNetworkPart) {
    const QString withNetwork = Build();
    EXPECT_TRUE(withNetwork.contains("inet 127.0.0.1/8"));

    // Replaces the whole path with a folder that does not exist, so that a real "ip" of the system
    // is not found in place of the script.
    qputenv("PATH", QFile::encodeName(m_dir.path() + "/nowhere"));
    const QString without = Build();
    EXPECT_FALSE(without.contains("inet"));
    // Taking the captured lines out of the first report must give the second one exactly, so no
    // blank line, heading or note may remain in their place.
    QString expected = withNetwork;
    expected.remove("1: lo: <LOOPBACK,UP>\n    inet 127.0.0.1/8\n");
    EXPECT_EQ(without, expected);
}

// An "ip" that writes without end or never ends: the capture keeps a bounded
// part, ends within its time, says so, and the caller's event loop runs all along.
TEST_F(DebugReportTest, TheNetworkCaptureIsBoundedAndNeverWaitedFor) {
    const struct {
        const char* name;
        // Both scripts use exec, so yes or sleep replaces the shell and is itself the process that
        // the capture has to end, not a child of it.
        QByteArray script;
        const char* note;
        // Output without end is stopped by its size and may finish at any moment, hence 0; the
        // sleeping script can be stopped by the time limit alone, so it must take at least that
        // long.
        qint64 atLeastMs;
    } cases[] = {
        {"writes without end", "exec yes 'inet 10.0.0.1/8 scope global'\n",
         "(\"ip address\" wrote more than 32 KiB: the rest is left out)\n", 0},
        {"never ends", "printf 'inet 10.0.0.2/8\\n'\nexec sleep 60\n",
         "(\"ip address\" did not end within 5 seconds)\n", CDebugReport::kNetworkTimeMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript(m_bin + "/ip", c.script);
        std::optional<QString> network;
        QObject context;
        QElapsedTimer t;
        t.start();
        CDebugReport::CaptureNetwork(&context, [&](const QString& text) { network = text; });
        // Starting the capture has to return at once; the waiting is done by the loop below.
        EXPECT_LT(t.elapsed(), 500) << "the capture was waited for";
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        while (!network && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qint64 took = t.elapsed();
        // Ends the test here if nothing came, as the checks below read the value.
        ASSERT_TRUE(network.has_value());
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LT(took, CDebugReport::kNetworkTimeMs + 3000);
        // Half of the ticks that fit in the time are enough, which allows for a slow machine: 5000
        // ms hold 100 ticks, so 50 are asked for. Below 100 ms the sum gives 0.
        EXPECT_GE(ticks, int(took / 50) / 2) << "the event loop did not run during the capture";
        // The 100 characters on top leave room for the note that is added after the captured part.
        EXPECT_LE(network->size(), CDebugReport::kNetworkLimit + 100);
        EXPECT_TRUE(network->startsWith("inet 10.0.0.")) << network->left(80).toStdString();
        EXPECT_TRUE(network->endsWith(QString::fromLatin1(c.note))) << network->right(80).toStdString();
    }
}

TEST_F(DebugReportTest, PasswordsStayOutOfTheReportAndTheLog) {
    SaveCredentials(QStringLiteral("0412345678"), QStringLiteral("LoginSecret77"));
    SetProxyPassword(QStringLiteral("ProxySecret88"));
    SetOption("SaveDetails", 1);
    // Proxy and authentication are switched on so that the report reaches the lines about the
    // proxy login, the likeliest place for a password to slip in.
    SetOption("ProxyEnable", 1);
    SetOption("ProxyAuthentication", 1);
    SetSettingString(kOptions, "ProxyUsername", "ann");
    m_input.mobile = QStringLiteral("0412345678");
    // Switched on before Build, so that whatever is logged while the report is made is searched
    // for the passwords too.
    ASSERT_TRUE(SetDebugMode(true));
    const QString report = Build();
    CDebugReport::Log(report);
    SetDebugMode(false);
    const QString log = ReadAll(DebugLogFilePath());
    // Proves that the log was read and holds the report; on an empty text the checks below would
    // pass without meaning anything.
    EXPECT_TRUE(log.contains("ProxyUsername\t\"ann\""));
    for (const QString& secret : {QStringLiteral("LoginSecret77"), QStringLiteral("ProxySecret88")}) {
        EXPECT_FALSE(report.contains(secret));
        EXPECT_FALSE(log.contains(secret));
    }
    // Written once, with the report's lines as they are.
    EXPECT_EQ(log.count("\nSoftware versions\n"), 1);
    EXPECT_TRUE(log.contains(" INFO ["));
    EXPECT_TRUE(log.contains(":WndDebug:"));
}

TEST_F(DebugReportTest, CommandsGetTheirArgumentsWithoutAShell) {
    std::optional<std::pair<CaptureEnd, QByteArray>> result;
    QObject context;
    // Both captures share result and this wait, which returns at once if a value is already there.
    auto wait = [&] {
        QElapsedTimer t;
        t.start();
        while (!result && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(result.has_value());
    };
    const QString cwd = QDir::currentPath();
    // A shell would create "hacked" and "x" in the current folder, so that is moved to the
    // temporary one, where the checks look for them.
    QDir::setCurrent(m_dir.path());
    // The printf command repeats its format for each further argument, so every argument comes
    // back followed by "|" and a split or expanded one would show.
    CaptureOutput("printf", {"%s|", "a b", "; touch hacked", "$(id)", "\"q\" 'r' > x"}, &context, 1024, 5000,
                  [&](CaptureEnd end, const QByteArray& out) { result.emplace(end, out); });
    wait();
    QDir::setCurrent(cwd);
    EXPECT_EQ(result->first, CaptureEnd::Ended);
    EXPECT_EQ(result->second, "a b|; touch hacked|$(id)|\"q\" 'r' > x|");
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/hacked"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/x"));

    ASSERT_TRUE(SetDebugMode(true));
    // Without the reset, the value of the first capture would fail the next check and end the wait
    // too early.
    result.reset();
    CaptureOutput("no-such-program-quillo", {}, &context, 1024, 5000,
                  [&](CaptureEnd end, const QByteArray& out) { result.emplace(end, out); });
    EXPECT_FALSE(result.has_value()); // told later, never from within the call
    wait();
    EXPECT_FALSE(RunCommand("no-such-program-quillo", {"x"}));
    SetDebugMode(false);
    EXPECT_EQ(result->first, CaptureEnd::NotStarted);
    EXPECT_TRUE(result->second.isEmpty());
    EXPECT_TRUE(ReadAll(DebugLogFilePath()).contains(" WARN [") &&
                ReadAll(DebugLogFilePath()).contains("cmd failed ("));
}
