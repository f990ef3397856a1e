#pragma once
#include <QByteArray>
#include <QString>

// Local stream sockets (AF_UNIX) of the single-instance hand-over. Every
// descriptor is close-on-exec and non-blocking; writes never raise SIGPIPE.

// Listens on path for its owner alone, replacing a socket (or file) left there by
// a crashed program: in a folder that is the owner's alone the socket is bound in
// place; elsewhere it is bound in a fresh private folder beside path, made the
// owner's only, renamed into place and the folder removed. The listening
// descriptor, or -1 with *error set (an errno value).
int ListenPrivateSocket(const QString& path, int* error);

// Connects to the socket at path, trying again while its queue of connections
// is full, for at most timeoutMs: the connected descriptor, or -1.
int ConnectLocalSocket(const QString& path, int timeoutMs);

// Writes what the socket takes now of size bytes: the number written (0 when
// it takes nothing now), -1 when the connection is gone.
qsizetype WriteSome(int fd, const char* data, qsizetype size);

// Writes all the bytes, waiting at most timeoutMs in all: false when they could
// not all be written.
bool WriteAll(int fd, const QByteArray& bytes, int timeoutMs);

// Appends what can be read now to *bytes, at most limit bytes: false when the
// peer has ended the connection or it failed (what came before is appended).
bool ReadAvailable(int fd, QByteArray* bytes, qsizetype limit);
