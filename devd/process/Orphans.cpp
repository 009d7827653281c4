/*
 * Scans /proc to find processes by their parent and by an entry in their environment. statusOf
 * cuts /proc/<pid>/stat after the last ')', so spaces or brackets in the command name do not shift
 * the fields. parentOf, childrenOf and runsUnder read the state and parent from those fields, and
 * adoptedOrphans filters this process's children by their environment.
 */
#include "Orphans.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace brevant::devd {

namespace {

QByteArray readProc(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// The fields of /proc/<pid>/stat after the command name (in brackets, which may hold spaces):
// the state, then the parent.
QList<QByteArray> statusOf(const QString& pid) {
    // An entry that is missing or unreadable, for example because the process has just ended,
    // gives an empty text, so there is no ')' and the list is empty.
    const QByteArray stat = readProc(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    // The first field after ") " is the state and the second is the parent: "42 (a b) S 1 ..."
    // gives ["S", "1", ...].
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

pid_t parentOf(const QString& pid) {
    const QList<QByteArray> fields = statusOf(pid);
    // -1 for an unreadable entry never equals a real parent, so such a process matches no parent.
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : -1;
}

} // namespace

QList<pid_t> adoptedOrphans(const QByteArray& marker) {
    QList<pid_t> found;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        // Entries that do not start with a digit are not processes and are skipped.
        if (pid.isEmpty() || !pid.front().isDigit() || parentOf(pid) != self)
            continue;
        // environ is NUL-separated, so the marker must equal one whole "KEY=value" entry, not just
        // part of one. An environment that cannot be read gives no match.
        const QList<QByteArray> environment = readProc(QStringLiteral("/proc/") + pid + QStringLiteral("/environ")).split('\0');
        if (environment.contains(marker))
            found.append(static_cast<pid_t>(pid.toInt()));
    }
    return found;
}

QList<pid_t> childrenOf(pid_t parent) {
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        if (!pid.isEmpty() && pid.front().isDigit() && parentOf(pid) == parent)
            found.append(static_cast<pid_t>(pid.toInt()));
    }
    return found;
}

bool runsUnder(pid_t pid, pid_t parent) {
    const QList<QByteArray> fields = statusOf(QString::number(pid));
    // A zombie ("Z") or dead ("X") child still has an entry and a parent but no longer runs, so it
    // counts as not running.
    return fields.size() > 1 && fields[0] != "Z" && fields[0] != "X" && fields[1].toInt() == parent;
}

int signalAdoptedOrphans(const QByteArray& marker, int signal) {
    const QList<pid_t> orphans = adoptedOrphans(marker);
    for (const pid_t pid : orphans)
        ::kill(pid, signal);
    // The count is of the processes found, whether or not each signal reached its target.
    return static_cast<int>(orphans.size());
}

} // namespace brevant::devd
