/*
 * Gathers the host figures that a system info reply carries. The constructor looks up the Node.js
 * version, kernel names and CPU model once. collect reads load, memory, uptime and the data
 * folder's disk afresh on each call, with the /proc parsers turning text into numbers and
 * byteUsage deriving used and percent. reply uses the figure mode to choose between fresh figures,
 * a snapshot taken at the first reply, or that snapshot with made-up CPU and memory shares.
 */
#include "HostFigures.h"

#include "Spawn.h"

#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevant::devd {

namespace procfs {

QString cpuModel(const QByteArray& cpuinfo) {
    // The keys are tried in this order, each over all lines, so a "model name" line wins even when
    // a "Hardware" line comes first; lines with an empty value are passed over.
    static const QByteArrayList keys = {"model name", "Hardware", "Processor", "cpu model"};
    const QList<QByteArray> lines = cpuinfo.split('\n');
    for (const QByteArray& key : keys) {
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed() != key)
                continue;
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (!value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    return {};
}

QList<double> loadAverages(const QByteArray& loadavg) {
    // simplified folds runs of spaces and the newline, so "0.52 0.58 0.59 1/389 12345\n" splits
    // into five fields, of which only the first three are read.
    const QList<QByteArray> parts = loadavg.simplified().split(' ');
    if (parts.size() < 3)
        return {};
    QList<double> values;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < 0)
            return {};
        values.push_back(v);
    }
    return values;
}

std::optional<ByteUsage> memory(const QByteArray& meminfo) {
    std::optional<qint64> total, available, free;
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        QList<QByteArray> value = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 number = value.front().toLongLong(&ok);
        if (!ok || number < 0)
            continue;
        // Values given in kB become bytes: "MemTotal: 16384 kB" gives 16777216; a value without a
        // unit is taken as it stands.
        const qint64 bytes = value.size() > 1 && value[1] == "kB" ? number * 1024 : number;
        if (key == "MemTotal")
            total = bytes;
        else if (key == "MemAvailable")
            available = bytes;
        else if (key == "MemFree")
            free = bytes;
    }
    // MemTotal is required, and MemAvailable is preferred over MemFree when both appear; when a
    // key repeats, its last line counts.
    if (!total || (!available && !free))
        return std::nullopt;
    return byteUsage(*total, available ? *available : *free);
}

std::optional<qint64> uptimeSeconds(const QByteArray& uptime) {
    bool ok = false;
    const double seconds = uptime.simplified().split(' ').front().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return static_cast<qint64>(seconds);
}

} // namespace procfs

ByteUsage byteUsage(qint64 total, qint64 free) {
    // free is held between 0 and total, so for a non-negative total used never goes negative; with
    // total 1000 and free 333, used is 667 and percent rounds 66.7 to 67.
    free = std::clamp<qint64>(free, 0, std::max<qint64>(total, 0));
    const qint64 used = total - free;
    const qint64 percent =
        total > 0 ? std::llround(static_cast<double>(used) * 100.0 / static_cast<double>(total)) : 0;
    return {total, free, used, percent};
}

namespace {

QByteArray readProc(const char* path) {
    QFile file(QString::fromLatin1(path));
    // /proc files report a size of 0; readAll reads them to their end anyway.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString lookUpNodeVersion(int timeoutMs) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return QStringLiteral("not installed");
    // Run directly and waited for by its own pid: the daemon reaps every other child itself.
    int fds[2];
    // Both ends are closed on exec, and the parent closes its write end right after spawning, so
    // read can reach end of file once the program's output closes.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QStringLiteral("not installed");
    SpawnPlan plan;
    plan.program = node;
    plan.arguments = {QStringLiteral("--version")};
    plan.environment = stackEnvironment(Account::self());
    plan.standardOutput = fds[1];
    const Spawned spawned = spawnProgram(plan);
    ::close(fds[1]);
    QByteArray out;
    if (spawned.ok()) {
        pollfd reading{fds[0], POLLIN, 0};
        char buffer[256];
        // Each poll waits up to timeoutMs for more output, so the limit applies to every pause
        // between reads rather than to the whole lookup; a read of zero ends the loop.
        while (::poll(&reading, 1, timeoutMs) > 0) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        ::kill(-spawned.pid, SIGKILL); // ended already, or too slow
        int status = 0;
        ::waitpid(spawned.pid, &status, 0);
    }
    ::close(fds[0]);
    const QString version = QString::fromUtf8(out).trimmed();
    return version.startsWith(u'v') ? version : QStringLiteral("not installed");
}

} // namespace

HostFigures::HostFigures(QString dataDir, FigureMode mode, int nodeTimeoutMs)
    : m_dataDir(std::move(dataDir)), m_mode(mode) {
    // Runs before the event loop starts: a short, bounded wait at start-up only.
    m_nodeVersion = lookUpNodeVersion(nodeTimeoutMs);
    struct utsname names {};
    // uname is preferred, with the system name lowercased; QSysInfo fills the same four fields
    // when uname fails.
    if (::uname(&names) == 0) {
        m_os = {QString::fromUtf8(names.sysname).toLower(), QString::fromUtf8(names.release),
                QString::fromUtf8(names.machine), QString::fromUtf8(names.nodename)};
    } else {
        m_os = {QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
                QSysInfo::machineHostName()};
    }
    m_cpuModel = procfs::cpuModel(readProc("/proc/cpuinfo"));
    if (m_cpuModel.isEmpty())
        m_cpuModel = QSysInfo::currentCpuArchitecture();
}

SystemInfo HostFigures::collect() const {
    SystemInfo info;
    info.os = m_os;
    info.cpu.model = m_cpuModel;
    info.cpu.cores = QThread::idealThreadCount();
    // A figure that cannot be read is left empty or at a default rather than failing the reply: an
    // empty load list here, a default ByteUsage for memory, 0 for uptime, and the disk untouched
    // when statvfs fails.
    info.cpu.loadAverage = procfs::loadAverages(readProc("/proc/loadavg"));
    info.memory = procfs::memory(readProc("/proc/meminfo")).value_or(ByteUsage{});
    // statvfs alone: QStorageInfo reads the whole mount table first, on every reply.
    struct statvfs disk {};
    // Sizes are block counts times the fragment size; free uses f_bavail, the blocks open to
    // unprivileged users, so space reserved for root counts as used.
    if (::statvfs(QFile::encodeName(m_dataDir).constData(), &disk) == 0)
        info.disk = byteUsage(static_cast<qint64>(disk.f_blocks) * static_cast<qint64>(disk.f_frsize),
                              static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize));
    info.uptime = procfs::uptimeSeconds(readProc("/proc/uptime")).value_or(0);
    info.nodeVersion = m_nodeVersion;
    return info;
}

SystemInfo HostFigures::reply() {
    if (m_mode == FigureMode::Real)
        return collect();
    if (!m_snapshot)
        m_snapshot = collect();
    SystemInfo info = *m_snapshot;
    if (m_mode == FigureMode::Changing) {
        // Two whole percentages that differ from one reply to the next (the steps are not
        // multiples of the ranges), so a gauge has something new to show every time.
        const qint64 n = m_replies++;
        // For reply counts 0 to 3, the CPU share runs 10, 33, 56, 79 and the memory share 20, 57,
        // 34, 71. CPU stays within 10 to 79, and memory within 20 to 79.
        const qint64 cpuPercent = 10 + (n * 23) % 70;
        const qint64 memoryPercent = 20 + (n * 37) % 60;
        info.cpu.cores = std::max<qint64>(info.cpu.cores, 1);
        // Half a percent above, so the panel's truncating division lands on the whole percentage.
        const double load =
            static_cast<double>(info.cpu.cores) * (static_cast<double>(cpuPercent) + 0.5) / 100.0;
        info.cpu.loadAverage = {load, load, load};
        const qint64 total = std::max<qint64>(info.memory.total, qint64{1024} * 1024 * 1024);
        // total is at least 1 GiB and is divided before multiplying, so used is a whole number of
        // hundredths of total and free takes the remainder.
        const qint64 used = total / 100 * memoryPercent;
        info.memory = ByteUsage{total, total - used, used, memoryPercent};
    }
    return info;
}

} // namespace brevant::devd
