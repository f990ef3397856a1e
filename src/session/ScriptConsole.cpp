#include "session/ScriptConsole.h"

#include <cstdio>

#include "core/Announce.h"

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
    SetMessageBoxFunction([program](QObject*, const QString& text, const QString&, int style) {
        QString shown = text.trimmed();
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        ConsoleError(program + QLatin1String(": ") + shown);
        return (style & MB_YESNO) ? int(IDNO) : int(IDOK);
    });
}

CConsoleMessages::~CConsoleMessages() { SetMessageBoxFunction(MessageBoxFunction()); }
