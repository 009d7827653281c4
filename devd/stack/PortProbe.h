#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <sys/types.h>

namespace brevant::devd::ports {

// A listening socket of /proc/net/tcp or tcp6.
struct Listener {
    quint16 port = 0;
    quint64 inode = 0;
    bool operator==(const Listener&) const = default;
};

// The listening sockets of the text of /proc/net/tcp or /proc/net/tcp6.
QList<Listener> listenersIn(const QByteArray& procNetTcp);

// How many connections a server holds on one of `ports` that may still carry a request (open, being
// opened, or closed by the client alone), in the text of /proc/net/tcp or /proc/net/tcp6.
qsizetype connectionsIn(const QByteArray& procNetTcp, const QList<quint16>& ports);

// Whether a server holds such a connection on one of `ports` in this network namespace.
bool holdsConnections(const QList<quint16>& ports);

// Whether something listens on `port` (any address) in this network namespace.
bool isListening(quint16 port);

// Whether a program could listen on 127.0.0.1:`port` now.
bool isFree(quint16 port);

// Who listens on `port`: "nginx (process 1234)", or empty when it cannot be seen (another
// user's process, seen by a daemon that is not root).
QString holderOf(quint16 port);

// Connects to 127.0.0.1:`port`, sends `send` (if any) and waits for a reply that starts with
// `expect` (or for the connection alone when `expect` is empty), within `limit`.
QCoro::Task<bool> answers(quint16 port, QByteArray send, QByteArray expect, std::chrono::milliseconds limit);

// Whether a program accepts connections on the Unix socket at `path`.
bool unixSocketAnswers(const QString& path);

// Whether a socket listens at `path`, seen in /proc/net/unix without connecting (a connection
// would wake a worker of a program that starts them on demand).
bool unixSocketListening(const QString& path);
// The same on the text of /proc/net/unix.
bool listensIn(const QByteArray& procNetUnix, const QString& path);

} // namespace brevant::devd::ports
