/*
 * Starts other programs through QProcess: waiting for the end, in the background with the output
 * collected, or in the background through the desktop's opener. The two background forms return at
 * once and finish in signal handlers, so the calling thread needs a running event loop. Their
 * QProcess lives on the heap and is released by those handlers or by its parent.
 */
#include "core/Launch.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {

// For trace lines: the parts are joined without quoting, so an argument with a space in it cannot
// be told from two arguments.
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

// The result says whether the program started. A non-zero exit code and a kill after the time
// limit both still give true.
bool Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With all three streams on the null device the program meets end of file when it reads, and
    // cannot stall on a full pipe that nobody empties.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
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
        // Gives the killed program up to a second to be reaped before the QProcess goes out of
        // scope.
        process.waitForFinished(1000);
    }
    return true;
}
} // namespace

bool RunCommand(const QString& program, const QStringList& arguments) { return Run(program, arguments); }

void CaptureOutput(const QString& program, const QStringList& arguments, QObject* context, qsizetype limit,
                   int timeLimitMs, std::function<void(CaptureEnd, const QByteArray&)> done) {
    // The context owns the process and the process owns the timer, so deleting the process takes
    // the timer along.
    auto* process = new QProcess(context);
    auto* timer = new QTimer(process);
    struct Capture {
        QByteArray output;
        CaptureEnd end = CaptureEnd::Ended;
    };
    // Shared by the handlers, which run after this function has returned.
    auto capture = std::make_shared<Capture>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardOutput);
    const QString line = CommandLine(program, arguments);
    // Keeps what fits; the first byte beyond the limit stops the program.
    auto take = [process, capture, limit] {
        // Read before the check, so that output arriving after a cut or timeout is taken from the
        // buffer and thrown away.
        const QByteArray chunk = process->readAllStandardOutput();
        if (capture->end != CaptureEnd::Ended)
            return;
        // With a limit of 100, 90 bytes kept and a chunk of 25, room is 10: ten bytes are added
        // and the result becomes Cut. A chunk that fits exactly is no cut.
        const qsizetype room = limit - capture->output.size();
        capture->output += chunk.left(room);
        if (chunk.size() > room) {
            capture->end = CaptureEnd::Cut;
            process->kill();
        }
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, take);
    QObject::connect(timer, &QTimer::timeout, process, [process, capture, line] {
        if (capture->end == CaptureEnd::Ended)
            capture->end = CaptureEnd::TimedOut;
        LogMessage(LOG_WARN, "Launch", __LINE__, "cmd did not end in time: %s\n", qPrintable(line));
        process->kill();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done, line](QProcess::ProcessError error) {
        // A crash, which is also how a kill is reported, is followed by finished, where done gets
        // its call. A failed start has no finished signal and is answered here.
        if (error != QProcess::FailedToStart)
            return;
        LogMessage(LOG_WARN, "Launch", __LINE__, "cmd failed (%s): %s\n", qPrintable(process->errorString()),
                   qPrintable(line));
        // Told later: this may come from within start().
        QMetaObject::invokeMethod(
            process,
            [process, done] {
                process->deleteLater();
                if (done)
                    done(CaptureEnd::NotStarted, QByteArray());
            },
            Qt::QueuedConnection);
    });
    QObject::connect(process, &QProcess::finished, process, [process, timer, capture, take, done] {
        timer->stop();
        // Fetches what is still buffered; this last piece can itself turn the result into Cut.
        take();
        process->deleteLater();
        if (done)
            done(capture->end, capture->output);
    });
    // A context that goes first takes the program with it, quietly.
    QObject::connect(context, &QObject::destroyed, process, [process] {
        // QObject sends destroyed before it deletes its children, so the process still exists
        // here. Disconnecting first keeps the kill from reaching done.
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(timeLimitMs);
    process->start();
}

void ShellVerb(const QString& file, const QString& verb, std::function<void(bool)> done) {
    // Has no parent: finish deletes it, after either a failed start or the end of the program.
    auto* process = new QProcess;
    process->setProgram(QString::fromLatin1(kDesktopOpener));
    process->setArguments({file});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The verb goes into the warning text; the opener itself gets just the file.
    const QString action = QStringLiteral("%1 %2").arg(verb, file);
    auto finish = [process, action, done](bool ok, const QString& reason) {
        if (!ok)
            AnnounceWarningText(LoadString(IDS_SHELL_VERB_FAILED), nullptr, action, reason);
        if (done)
            done(ok);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors are left to the finished handler, so that finish does not run twice for one
        // program.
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
