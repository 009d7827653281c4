/*
 * Turns a pid file's text into a pid and looks that process up. kill with signal 0 tests that the
 * process exists, /proc/<pid>/status gives its state, name and real uid, and the exe link gives
 * its program.
 */
#include "PidFiles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace brevant::devd {

namespace {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(qint64{64} * 1024) : QByteArray();
}

} // namespace

std::optional<pid_t> pidIn(const QByteArray& text) {
    const QByteArray digits = text.trimmed();
    // At most 10 digits keeps the value within qint64 before the range check. A sign, inner space
    // or any other character refuses the text, while "1234\n" passes after trimming.
    if (digits.isEmpty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const qint64 pid = digits.toLongLong();
    if (pid <= 1 || pid > 4'194'304) // the kernel's largest pid_max; 1 is init, never a service
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

std::optional<LiveProcess> liveProcess(pid_t pid) {
    // EPERM means the process exists but belongs to another user, so it still counts as live and
    // is examined.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return std::nullopt;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    LiveProcess p;
    p.pid = pid;
    bool seen = false;
    for (const QByteArray& line : readProcFile(base + QStringLiteral("/status")).split('\n')) {
        if (line.startsWith("State:") && line.contains("Z (zombie)"))
            return std::nullopt;
        if (line.startsWith("Name:"))
            p.name = QString::fromUtf8(line.mid(5).trimmed());
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            // The Uid line lists four ids; the first is the real uid.
            p.uid = static_cast<uid_t>(ids.value(0).toUInt());
            seen = true;
        }
    }
    // Without a Uid line the status file gave nothing usable, so the process is treated as gone.
    if (!seen)
        return std::nullopt; // gone between the two looks
    // symLinkTarget gives an empty string when the link cannot be read.
    p.executable = QFile::symLinkTarget(base + QStringLiteral("/exe"));
    return p;
}

} // namespace brevant::devd
