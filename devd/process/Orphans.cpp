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

// The parent of `pid` from /proc/<pid>/stat; the command name in brackets may hold spaces.
pid_t parentOf(const QString& pid) {
    const QByteArray stat = readProc(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : -1;
}

} // namespace

QList<pid_t> adoptedOrphans(const QByteArray& marker) {
    QList<pid_t> found;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        if (pid.isEmpty() || !pid.front().isDigit() || parentOf(pid) != self)
            continue;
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

int signalAdoptedOrphans(const QByteArray& marker, int signal) {
    const QList<pid_t> orphans = adoptedOrphans(marker);
    for (const pid_t pid : orphans)
        ::kill(pid, signal);
    return static_cast<int>(orphans.size());
}

} // namespace brevant::devd
