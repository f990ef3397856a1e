// The command line read before the window system starts.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/VelmoraApp.h"
#include "core/StartSwitches.h"

namespace {

// Table-driven check of CCommandLine: each row is parsed on its own, and its outcome and a part of
// its text are compared. Help and version end the start with success, a bad option ends it with a
// usage error, and anything else runs on. The second test covers the rewriting of long spellings
// into slash switches.
TEST(CommandLine, OutcomeOfEachKindOfLine) {
    const struct {
        QStringList args;
        CCommandLine::Outcome outcome;
        const char* output; // a part of the text on standard output or error
    } cases[] = {
        {{}, CCommandLine::RUN, ""},
        {{"/QUIET", "x/config"}, CCommandLine::RUN, ""},
        {{"--quiet", "--config"}, CCommandLine::RUN, ""},
        // Qt's own options reach the window system untouched.
        {{"-platform", "offscreen", "-style=fusion", "-reverse"}, CCommandLine::RUN, ""},
        {{"--help"}, CCommandLine::EXIT_SUCCESS_NOW, "Usage: quillo [OPTION]..."},
        {{"-h", "/quiet"}, CCommandLine::EXIT_SUCCESS_NOW, "/quiet, --quiet"},
        {{"--version"}, CCommandLine::EXIT_SUCCESS_NOW, "quillo (Norvane Quillo) 1.0\n"},
        {{"-v"}, CCommandLine::EXIT_SUCCESS_NOW, "quillo (Norvane Quillo) 1.0\n"},
        {{"--version"}, CCommandLine::EXIT_SUCCESS_NOW, "\nCopyright (C) 2026 Norvane Ltd."},
        {{"--help"},
         CCommandLine::EXIT_SUCCESS_NOW,
         "Report problems to the Norvane Quillo Help Desk: support@norvane.example"},
        // An unknown option is named as it was typed.
        {{"--bogus"}, CCommandLine::EXIT_USAGE, "quillo: Unknown option '--bogus'.\nTry 'quillo --help'"},
        {{"/quiet", "-x"}, CCommandLine::EXIT_USAGE, "Unknown option '-x'."},
        {{"--bogus=1"}, CCommandLine::EXIT_USAGE, "Unknown option '--bogus'."},
        {{"-x", "--bogus"}, CCommandLine::EXIT_USAGE, "Unknown options: '-x', '--bogus'."},
        {{"-platform"}, CCommandLine::EXIT_USAGE, "Missing value after '-platform'"},
    };
    for (const auto& c : cases) {
        // The rows leave out the program, so its path goes in front as argv[0]; the messages are
        // still expected to name it "quillo", without the folder.
        const CCommandLine line(QStringList{"/usr/bin/quillo"} + c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(line.outcome(), c.outcome) << what;
        // A usage error is looked up in Error(), help and version text in Output().
        const QString text = c.outcome == CCommandLine::EXIT_USAGE ? line.Error() : line.Output();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.output))) << what << ": " << text.toStdString();
        // For a RUN row the lookup above reads Output() alone, so only this check notices
        // something left in Error().
        if (c.outcome == CCommandLine::RUN) {
            EXPECT_TRUE(line.Output().isEmpty() && line.Error().isEmpty()) << what;
        }
    }
    const QString help = CCommandLine({"quillo", "--help"}).Output();
    for (const char* entry : {"/config, --config", "-h, --help", "-v, --version"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(entry))) << entry;
}

TEST(CommandLine, TheLongSpellingsAreTheSwitches) {
    // The program name is dropped and the rest joined by spaces. The match is case-sensitive:
    // "--config" becomes "/config" while "--CONFIG" stays as typed.
    const QString text = CCommandLine::SwitchText({"quillo", "--quiet", "note", "--CONFIG", "--config"});
    EXPECT_EQ(text, "/quiet note --CONFIG /config");
    // The parsed switches are kept outside any object here; GetStartSwitch and IsQuiet read them
    // back.
    ParseStartSwitches(CCommandLine::SwitchText({"quillo", "--config"}));
    EXPECT_TRUE(GetStartSwitch(SWITCH_CONFIG));
    EXPECT_FALSE(GetStartSwitch(SWITCH_QUIET));
    ParseStartSwitches(CCommandLine::SwitchText({"quillo", "--quiet"}));
    EXPECT_TRUE(IsQuiet());
    // Handed to a running copy, "--quiet" is a switch like "/quiet": nothing comes forward.
    char prog[] = "quillo";
    char quiet[] = "--quiet";
    char* argv[] = {prog, quiet};
    ParseStartSwitches("");
    // HandOverLine builds from argv the text a later start would send, and ShouldBringForward
    // judges that text.
    EXPECT_FALSE(CVelmoraApp::ShouldBringForward(CVelmoraApp::HandOverLine(2, argv)));
    // Quiet mode would outlast this test, so it is switched off for those that follow in the same
    // process.
    SetQuiet(false);
}

} // namespace
