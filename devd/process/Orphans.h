#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace brevant::devd {

// The processes that came to this daemon as their subreaper (their parent ended) and carry
// `marker` ("KEY=value") in their environment: what a service detached and left behind.
QList<pid_t> adoptedOrphans(const QByteArray& marker);

// The children of `pid` now.
QList<pid_t> childrenOf(pid_t pid);

// Whether `pid` still runs as a child of `parent` (not ended, not a zombie): one look at its own
// entry in /proc, where childrenOf reads every process's.
bool runsUnder(pid_t pid, pid_t parent);

// Sends `signal` to each of them; returns how many there were.
int signalAdoptedOrphans(const QByteArray& marker, int signal);

} // namespace brevant::devd
