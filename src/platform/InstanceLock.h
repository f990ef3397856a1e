#pragma once
#include <QString>

// The user's folder of the single-instance lock and socket: XDG_RUNTIME_DIR when
// it is the user's own and others cannot write to it, else a private
// quillo-<uid> folder in the temp folder. Empty, with *refused naming the folder,
// when neither can be had.
QString PrivateRuntimeFolder(QString* refused = nullptr);

// Takes the lock file folder/name.lock: the descriptor that holds it (the system
// drops the lock with its owner; not inherited by programs started later), or
// -1 with *error set (EWOULDBLOCK: another process holds it).
int TakeInstanceLock(const QString& folder, const QString& name, int* error);

// The user id of the process at the other end of a connected local socket
// (SO_PEERCRED), or -1 when the system does not say.
long PeerUserId(int socketFd);
