/*
 * Turns the program's arguments into an outcome with a text to print, or into a switch string. The
 * constructor does the first: it declares the known options, parses, and stores an outcome with
 * either an error text or an output text. It prints nothing and does not exit, which leaves both
 * to the caller. When there is no error and neither help nor version is asked for, it sets none of
 * these members. SwitchText works on the raw arguments and needs no earlier parse.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// Options Qt's platform layer reads from the command line (with a value, or without).
const char* const kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "display", "geometry",
    "style",       "stylesheet",         "session",       "name",   "title",   "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// An unknown option as it was typed ("--bogus" rather than Qt's "bogus"), without a value.
QString TypedOption(const QStringList& arguments, const QString& name) {
    // Starts at 1 to skip the program name. For the name "bogus", the argument "--bogus=3" is cut
    // to "--bogus", matches once its dashes are removed, and is returned with them. The first
    // match wins, and without one the bare name is returned.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString a = arguments.at(i).section(QLatin1Char('='), 0, 0);
        if (a.startsWith(QLatin1Char('-')) && a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1) == name)
            return a;
    }
    return name;
}

// The file name without its folders; an empty list or an empty file name falls back to "quillo".
QString ProgramName(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? QStringLiteral("quillo") : name;
}
} // namespace

CCommandLine::CCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform xcb" is one option, as Qt reads it; "-h" and "-v" stay short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(QCommandLineOption(QStringLiteral("quiet")));
    parser.addOption(QCommandLineOption(QStringLiteral("config")));
    // Declared only so that parsing does not reject them; their values are not read here. The
    // value name makes the parser take the next argument as well, so "xcb" in "-platform xcb" is
    // not left over as a positional argument.
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QString program = ProgramName(arguments);
    // The parser expects the program name as first element, so an empty list gets one.
    QStringList line = arguments;
    if (line.isEmpty())
        line.append(program);
    // Errors come before help and version: "--help --bogus" is a usage error. Positional arguments
    // are no error to the parser.
    if (!parser.parse(line)) {
        m_outcome = EXIT_USAGE;
        QString error = parser.errorText();
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown options replace the parser's own text, giving "Unknown option '--bogus'." for
        // one and a comma-separated list for several. Other errors, such as a missing value, keep
        // Qt's wording.
        if (!unknown.isEmpty()) {
            QStringList typed;
            for (const QString& name : unknown)
                typed.append(QLatin1Char('\'') + TypedOption(line, name) + QLatin1Char('\''));
            error = typed.size() == 1 ? QStringLiteral("Unknown option %1.").arg(typed.first())
                                      : QStringLiteral("Unknown options: %1.").arg(typed.join(QStringLiteral(", ")));
        }
        m_error = FormatString(IDS_USAGE_ERROR, program, error) + QLatin1Char('\n');
        return;
    }
    // Help wins when both help and version are given.
    if (parser.isSet(help)) {
        m_outcome = EXIT_SUCCESS_NOW;
        m_output = FormatString(IDS_COMMAND_LINE_HELP, program);
    } else if (parser.isSet(version)) {
        m_outcome = EXIT_SUCCESS_NOW;
        m_output = FormatString(IDS_VERSION_TEXT, program, QStringLiteral(QUILLO_VERSION));
    }
}

// Rewrites the two known options, with one dash or two, to their slash form and passes the rest on
// unchanged. {"quillo", "--quiet", "x"} becomes "/quiet x". Only whole arguments match, so
// "--quiet=1" stays as it is.
QString CCommandLine::SwitchText(const QStringList& arguments) {
    QStringList parts;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--quiet") || a == QLatin1String("-quiet"))
            parts.append(QStringLiteral("/quiet"));
        else if (a == QLatin1String("--config") || a == QLatin1String("-config"))
            parts.append(QStringLiteral("/config"));
        else
            parts.append(a);
    }
    return parts.join(QLatin1Char(' '));
}
