// A crowd that holds connections without asking anything (and a few that trickle a request a
// byte a second), and a real client beside it: how soon it is answered.

#include "LoadKit.h"

#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace load {

namespace {

using Clock = std::chrono::steady_clock;

// Opens `count` connections to the daemon, each connected before this returns (or -1 in its place).
std::vector<int> openIdle(quint16 port, int count) {
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fds.push_back(fd);
        } else {
            if (fd >= 0)
                ::close(fd);
            fds.push_back(-1);
        }
    }
    return fds;
}

// How many of the connections the daemon has ended (end of stream or an error on reading).
int endedBy(const std::vector<int>& fds) {
    int ended = 0;
    for (const int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        if (fd < 0 || (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0))
            ++ended;
    }
    return ended;
}

// The daemon's connection cap, as its front sets it: its open-files limit (raised to the hard one at
// start) less 64 kept for files and programs, at most 4096.
qint64 connectionCap(int pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> cells = line.simplified().split(' ');
            return std::clamp<qint64>(cells.value(3).toLongLong() - 64, 16, 4096);
        }
    }
    return 0;
}

void closeAll(const std::vector<int>& fds) {
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

} // namespace

QCoro::Task<void> measureCrowd(const Settings& settings, Api&, Report& report) {
    const int idle = 512, tricklers = 4;
    const int seconds = settings.quick ? 5 : 15;
    const qint64 cap = connectionCap(settings.daemonPid);
    report.section(QStringLiteral("A crowd: %1 idle connections and %2 that send a request a byte a second, for %3 s; a real client "
                                  "opens a connection and asks GET /api/status every 100 ms; the daemon's connection cap: %4")
                       .arg(idle)
                       .arg(tricklers)
                       .arg(seconds)
                       .arg(cap));
    const auto opening = Clock::now();
    const std::vector<int> crowd = openIdle(settings.port, idle);
    const std::vector<int> slow = openIdle(settings.port, tricklers);
    report.note(QStringLiteral("%1 connections open in %2 ms")
                    .arg(std::count_if(crowd.begin(), crowd.end(), [](int fd) { return fd >= 0; }) +
                         std::count_if(slow.begin(), slow.end(), [](int fd) { return fd >= 0; }))
                    .arg(msSince(opening), 0, 'f', 0));

    const QByteArray request = getRequest(QStringLiteral("/api/status"), settings.token);
    qsizetype trickled = 0;
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (const int fd : slow) {
            if (fd >= 0)
                ::send(fd, request.constData() + trickled % request.size(), 1, MSG_NOSIGNAL);
        }
        ++trickled;
    });
    trickle.start(1000);

    std::atomic<bool> asking{true};
    std::vector<double> answers;
    int failures = 0;
    std::thread client([&] {
        BlockingClient fresh(settings.port, request);
        while (asking.load()) {
            const auto start = Clock::now();
            if (fresh.get(std::chrono::seconds(5)) == 200)
                answers.push_back(msSince(start));
            else
                ++failures;
            fresh.drop(); // a new connection every time: the accept is part of what a client waits for
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
        }
    });
    co_await sleepMs(seconds * 1000);
    asking = false;
    client.join();
    trickle.stop();
    const int idleEnded = endedBy(crowd), slowEnded = endedBy(slow);
    closeAll(crowd);
    closeAll(slow);

    report.note(QStringLiteral("real client, a new connection each time: median %1 ms, p99 %2 ms, slowest %3 ms (%4 requests, %5 failed)")
                    .arg(median(answers), 0, 'f', 2)
                    .arg(quantile(answers, 0.99), 0, 'f', 2)
                    .arg(quantile(answers, 1), 0, 'f', 2)
                    .arg(answers.size())
                    .arg(failures));
    report.note(QStringLiteral("ended by the daemon meanwhile (the longest waiting, to make room past its cap; else by its 30 s idle "
                               "timeout): %1 of the idle, %2 of the trickling")
                    .arg(idleEnded)
                    .arg(slowEnded));
    report.atMost(QStringLiteral("real client answered, p99 (cap %1)").arg(cap), failures > 0 ? 1e9 : quantile(answers, 0.99), 50, "ms");
}

} // namespace load
