#pragma once
#include <QByteArray>

#include "session/SendJob.h"

// The messages of a job handed to the running program over its single-instance
// socket, and of its answer. Fields are separated by NUL bytes, which no field holds.
//
// A job: "QUILLO-JOB/<version> <length>" NUL, then <length> bytes of
// "name=value" NUL fields (version 1: command=send, to=, text=, long=0|1).
// An older program reads the first field as a start's command line: it has a
// "/" after its first character and is not quoted, so it is taken as a start
// with a switch, which changes nothing; it never answers.
//
// The answer: "QUILLO-REPLY/1" NUL, then fields: "accepted" (at once, when the
// job is read), "say=" a message, "out=" a result line, and last "status=<n>".
// A job of another version is answered "takes=<version>" and status 8.
namespace JobMessages {

// The version of the jobs this program sends and takes.
constexpr int kJobVersion = 1;
// Largest job body taken.
constexpr int kMaxJobBody = 256 * 1024;

QByteArray SendJobBytes(const CSendJobRequest& job, int version = kJobVersion);

enum JobParse { JOB_INCOMPLETE, NOT_A_JOB, JOB_READ, JOB_OTHER_VERSION, JOB_DAMAGED };
// What the bytes received so far are. JOB_READ fills *job; JOB_OTHER_VERSION
// sets *version (0 when it cannot be read).
JobParse ParseJob(const QByteArray& bytes, CSendJobRequest* job, int* version);

QByteArray AcceptedBytes();
QByteArray ResultBytes(const CSendJobResult& result);
QByteArray OtherVersionBytes();
// The answer read so far: true once it is complete (its status read) or cannot
// be read (*unreadable). *accepted: the job was taken; *takes: the version the
// program takes when it refused the job's.
bool ParseReply(const QByteArray& bytes, CSendJobResult* result, bool* accepted, int* takes, bool* unreadable);

} // namespace JobMessages
