#include "session/ScriptCommands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include "core/Announce.h"
#include "core/Settings.h"
#include "data/LogExport.h"
#include "data/MessageStore.h"
#include "resources/Strings.h"
#include "session/ScriptConsole.h"
#include "session/ScriptSession.h"
#include "resources/StringIds.h"

namespace {

const char* const kCommands[] = {"log", "contacts", "send"};

bool ParseFormat(const QCommandLineParser& parser, const QCommandLineOption& option, const QStringList& arguments,
                 bool vcard, ExportFormat* format, int* status) {
    if (!parser.isSet(option))
        return true;
    const QString name = parser.value(option);
    if (ParseExportFormat(name, format) && (vcard || *format != EXPORT_VCARD))
        return true;
    *status = ScriptUsage(arguments, FormatString(IDS_UNKNOWN_FORMAT, name));
    return false;
}

// The log is read from a private copy: the running program may be writing the
// file, and loading repairs an interrupted append in place.
int RunLog(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("format"));
    const QCommandLineOption mobileOption(QStringLiteral("mobile"), QString(), QStringLiteral("number"));
    parser.addOption(formatOption);
    parser.addOption(mobileOption);
    int status = SCRIPT_OK;
    if (!ParseScriptOptions(parser, arguments, IDS_LOG_COMMAND_HELP, &status))
        return status;
    ExportFormat format = EXPORT_TEXT;
    if (!ParseFormat(parser, formatOption, arguments, false, &format, &status))
        return status;
    QString mobile = parser.value(mobileOption);
    if (mobile.isEmpty() && GetSettingInt(kOptions, QStringLiteral("SaveDetails"), 0))
        LoadCredentials(&mobile, nullptr);
    if (mobile.isEmpty()) {
        ScriptSay(arguments, LoadString(IDS_NO_SAVED_MOBILE));
        return SCRIPT_NO_LOGIN;
    }
    const QString name = MessageStoreFileName(mobile);
    const QString path = GetMessageFolder(false) + QLatin1Char('/') + name;
    QTemporaryDir copy;
    if (!copy.isValid())
        return SCRIPT_LOCAL;
    for (const QString& suffix : {QString(), QStringLiteral(".undo")}) {
        const QFileInfo original(path + suffix);
        // The store never follows a link in the place of its files; neither does the copy.
        if (original.isSymLink() || (original.exists() && !QFile::copy(path + suffix, copy.filePath(name + suffix)))) {
            ScriptSay(arguments, FormatString(IDS_LOG_UNREADABLE, path));
            return SCRIPT_LOCAL;
        }
    }
    CMessageStore store(mobile, copy.path());
    const int count = store.Count();
    if (!store.IsLoaded()) {
        ScriptSay(arguments, FormatString(IDS_LOG_UNREADABLE, path));
        return SCRIPT_LOCAL;
    }
    // Messages deleted in View Messages stay in the file until the next tidy; they are not printed.
    const QStringList deleted = LoadDeletedMessageMarks(mobile);
    std::vector<CMessageRecord> records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        CMessageRecord record;
        if (!store.GetMessage(i, &record) || deleted.contains(CMessageStore::DeletedMark(record)) ||
            deleted.contains(QString::number(record.index)))
            continue;
        records.push_back(record);
    }
    ConsoleOut(WriteMessageLog(records, format));
    return SCRIPT_OK;
}
} // namespace

// The command has to come directly after the program path, in lower case: "quillo log --format
// csv" matches, "quillo --format csv log" does not.
bool IsScriptCommand(const QStringList& arguments) {
    if (arguments.size() < 2)
        return false;
    for (const char* command : kCommands)
        if (arguments.at(1) == QLatin1String(command))
            return true;
    return false;
}

int RunScriptCommand(int argc, char** argv) {
    QStringList arguments;
    // Copied before the QCoreApplication is built, because that may take arguments it recognises
    // out of argv.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillo"));
    // Lives until the return, so a message box raised while the store closes or the settings are
    // flushed still becomes a line.
    CConsoleMessages messages(ScriptProgram(arguments));
    int status = SCRIPT_USAGE;
    const QString command = arguments.value(1);
    if (command == QLatin1String("log"))
        status = RunLog(arguments);
    else if (command == QLatin1String("contacts"))
        status = RunContactsCommand(arguments);
    else if (command == QLatin1String("send"))
        status = RunSendCommand(arguments);
    // Reached whatever status the command gave, since its function returns here instead of ending
    // the process.
    CloseMessageStore();
    FlushSettings();
    return status;
}
