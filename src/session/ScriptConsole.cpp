/*
 * Writes the commands' results to standard output and their messages to standard error, and parses
 * the options the commands share. ScriptSay and ScriptUsage go through ConsoleError, as do message
 * boxes while a CConsoleMessages exists, so standard output carries results and help text and can
 * be piped. ParseScriptOptions returns true when the command should go on; on false the caller
 * returns the status it was given.
 */
#include "session/ScriptConsole.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

#include "core/Announce.h"
#include "resources/Strings.h"
#include "session/ScriptCommands.h"
#include "resources/StringIds.h"

void ConsoleOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void ConsoleError(const QString& text) {
    QByteArray line = text.toLocal8Bit();
    if (!line.endsWith('\n'))
        line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

CConsoleMessages::CConsoleMessages(const QString& program) {
    // The program name is captured by value because the handler outlives the constructor's
    // argument. A box with Yes and No returns IDNO, other styles return IDOK.
    SetMessageBoxFunction([program](QObject*, const QString& text, const QString&, int style) {
        QString shown = text.trimmed();
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        ConsoleError(program + QLatin1String(": ") + shown);
        return (style & MB_YESNO) ? int(IDNO) : int(IDOK);
    });
}

// An empty function takes the handler out; one installed before this object is not put back.
CConsoleMessages::~CConsoleMessages() { SetMessageBoxFunction(MessageBoxFunction()); }

QString ScriptProgram(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("quillo") : name;
}

void ScriptSay(const QStringList& arguments, const QString& text) {
    ConsoleError(ScriptProgram(arguments) + QLatin1String(": ") + text);
}

int ScriptUsage(const QStringList& arguments, const QString& error) {
    ConsoleError(FormatString(IDS_COMMAND_USAGE_ERROR, ScriptProgram(arguments), error)
                     .replace(QLatin1String("%3"), arguments.value(1)));
    return SCRIPT_USAGE;
}

bool ParseScriptOptions(QCommandLineParser& parser, const QStringList& arguments, int helpId, int* status) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    QStringList line = arguments;
    // Without this the command word would count as a positional argument and be refused below:
    // "quillo send --to 5" is parsed as "quillo --to 5". The list must therefore hold at least two
    // entries.
    line.removeAt(1);
    if (!parser.parse(line)) {
        *status = ScriptUsage(arguments, parser.errorText());
        return false;
    }
    if (parser.isSet(help)) {
        ConsoleOut(FormatString(helpId, ScriptProgram(arguments)).toUtf8());
        *status = SCRIPT_OK;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *status = ScriptUsage(arguments, FormatString(IDS_UNEXPECTED_ARGUMENT, parser.positionalArguments().first()));
        return false;
    }
    return true;
}
