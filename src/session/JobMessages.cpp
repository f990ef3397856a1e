#include "session/JobMessages.h"

#include <QList>

#include <algorithm>

#include "session/ScriptCommands.h"

namespace JobMessages {
namespace {
const QByteArray kJobMark = QByteArrayLiteral("QUILLO-JOB/");
const QByteArray kReplyMark = QByteArrayLiteral("QUILLO-REPLY/1");
constexpr int kMaxHeader = 64;

void AddField(QByteArray* bytes, const char* name, const QString& value) {
    bytes->append(name);
    bytes->append('=');
    bytes->append(value.toUtf8());
    bytes->append('\0');
}

// A decimal number of at most nine digits, all of the text; -1 otherwise.
int Number(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 9)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}
} // namespace

QByteArray SendJobBytes(const CSendJobRequest& job, int version) {
    QByteArray body;
    AddField(&body, "command", QStringLiteral("send"));
    AddField(&body, "to", job.to);
    AddField(&body, "text", job.text);
    AddField(&body, "long", job.allowLong ? QStringLiteral("1") : QStringLiteral("0"));
    return kJobMark + QByteArray::number(version) + ' ' + QByteArray::number(body.size()) + '\0' + body;
}

JobParse ParseJob(const QByteArray& bytes, CSendJobRequest* job, int* version) {
    *version = 0;
    if (!bytes.startsWith(kJobMark))
        return kJobMark.startsWith(bytes) ? JOB_INCOMPLETE : NOT_A_JOB;
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0)
        return bytes.size() > kMaxHeader ? JOB_DAMAGED : JOB_INCOMPLETE;
    const QList<QByteArray> header = bytes.mid(kJobMark.size(), end - kJobMark.size()).split(' ');
    *version = std::max(Number(header.value(0)), 0);
    if (*version != kJobVersion)
        return JOB_OTHER_VERSION;
    const int length = header.size() == 2 ? Number(header[1]) : -1;
    if (length < 0 || length > kMaxJobBody)
        return JOB_DAMAGED;
    if (bytes.size() - end - 1 < length)
        return JOB_INCOMPLETE;
    const QByteArray body = bytes.mid(end + 1, length);
    if (bytes.size() - end - 1 > length || (!body.isEmpty() && !body.endsWith('\0')))
        return JOB_DAMAGED;
    QList<QByteArray> fields = body.split('\0');
    fields.removeLast();
    QByteArray command;
    bool to = false, text = false;
    for (const QByteArray& field : std::as_const(fields)) {
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            return JOB_DAMAGED;
        const QByteArray name = field.left(equals);
        const QString value = QString::fromUtf8(field.mid(equals + 1));
        if (name == "command")
            command = field.mid(equals + 1);
        else if (name == "to")
            job->to = value, to = true;
        else if (name == "text")
            job->text = value, text = true;
        else if (name == "long")
            job->allowLong = value == QLatin1String("1");
        // Other names are of a later program of the same version: left alone.
    }
    return command == "send" && to && text ? JOB_READ : JOB_DAMAGED;
}

QByteArray AcceptedBytes() { return kReplyMark + '\0' + QByteArrayLiteral("accepted") + '\0'; }

QByteArray ResultBytes(const CSendJobResult& result) {
    QByteArray bytes;
    for (const QString& message : result.messages)
        AddField(&bytes, "say", QString(message).remove(QChar(0)));
    for (const QString& line : result.out)
        AddField(&bytes, "out", QString(line).remove(QChar(0)));
    AddField(&bytes, "status", QString::number(result.status));
    return bytes;
}

QByteArray OtherVersionBytes() {
    QByteArray bytes = kReplyMark + '\0';
    AddField(&bytes, "takes", QString::number(kJobVersion));
    AddField(&bytes, "status", QString::number(SCRIPT_VERSION));
    return bytes;
}

bool ParseReply(const QByteArray& bytes, CSendJobResult* result, bool* accepted, int* takes, bool* unreadable) {
    *result = CSendJobResult();
    *accepted = false;
    *takes = 0;
    *unreadable = false;
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0) {
        *unreadable = !kReplyMark.startsWith(bytes);
        return *unreadable;
    }
    if (bytes.left(end) != kReplyMark) {
        *unreadable = true;
        return true;
    }
    qsizetype at = end + 1;
    while (true) {
        const qsizetype next = bytes.indexOf('\0', at);
        if (next < 0)
            return false;
        const QByteArray field = bytes.mid(at, next - at);
        at = next + 1;
        const qsizetype equals = field.indexOf('=');
        const QByteArray name = equals < 0 ? field : field.left(equals);
        const QString value = QString::fromUtf8(field.mid(equals + 1));
        if (name == "accepted") {
            *accepted = true;
        } else if (name == "say") {
            result->messages.append(value);
        } else if (name == "out") {
            result->out.append(value);
        } else if (name == "takes") {
            *takes = Number(field.mid(equals + 1));
        } else if (name == "status") {
            result->status = Number(field.mid(equals + 1));
            *unreadable = result->status < 0;
            return true;
        }
    }
}

} // namespace JobMessages
