#include "core/Launch.h"

#include <QFile>
#include <QPointer>
#include <QProcess>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "resources/Strings.h"

namespace {
enum : int { IDS_SHELL_VERB_FAILED = 171 };

QString CommandLine(const QString& program, const QStringList& arguments) {
    QStringList parts{program};
    parts += arguments;
    return parts.join(QLatin1Char(' '));
}

// The opener's exit codes as its manual gives them.
QString OpenerFailure(int code) {
    QString text = QStringLiteral("%1 ended with exit code %2").arg(QString::fromLatin1(kDesktopOpener)).arg(code);
    switch (code) {
    case 2: text += QStringLiteral(": the file or folder does not exist"); break;
    case 3: text += QStringLiteral(": the desktop has no program set for opening it"); break;
    case 4: text += QStringLiteral(": the program that should open it failed"); break;
    default: break;
    }
    return text;
}

bool Run(const QString& program, const QStringList& arguments, const QString& outputFile) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (outputFile.isEmpty())
        process.setStandardOutputFile(QProcess::nullDevice());
    else
        process.setStandardOutputFile(outputFile, QIODevice::Append);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        LogMessage(LOG_WARN, "Launch", __LINE__, "cmd failed (%s): %s\n", qPrintable(process.errorString()),
                   qPrintable(CommandLine(program, arguments)));
        return false;
    }
    if (!process.waitForFinished(kRunLimitMs)) {
        LogMessage(LOG_WARN, "Launch", __LINE__, "cmd did not end in time: %s\n",
                   qPrintable(CommandLine(program, arguments)));
        process.kill();
        process.waitForFinished(1000);
    }
    return true;
}
} // namespace

bool RunCommand(const QString& program, const QStringList& arguments) { return Run(program, arguments, QString()); }

bool RunCaptured(const QString& program, const QStringList& arguments, const QString& outputFile, bool remove,
                 QString* text) {
    if (text)
        text->clear();
    const bool ran = Run(program, arguments, outputFile);
    if (ran) {
        QFile file(outputFile);
        if (file.open(QIODevice::ReadOnly) && text)
            *text = QString::fromLocal8Bit(file.readAll());
        file.close();
    }
    if (remove)
        QFile::remove(outputFile);
    return ran;
}

void ShellVerb(const QString& file, const QString& verb, std::function<void(bool)> done) {
    auto* process = new QProcess;
    process->setProgram(QString::fromLatin1(kDesktopOpener));
    process->setArguments({file});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString action = QStringLiteral("%1 %2").arg(verb, file);
    auto finish = [process, action, done](bool ok, const QString& reason) {
        if (!ok)
            AnnounceWarningText(LoadString(IDS_SHELL_VERB_FAILED), nullptr, action, reason);
        if (done)
            done(ok);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            finish(false, QStringLiteral("%1 stopped").arg(QString::fromLatin1(kDesktopOpener)));
        else if (code != 0)
            finish(false, OpenerFailure(code));
        else
            finish(true, QString());
    });
    process->start();
}
