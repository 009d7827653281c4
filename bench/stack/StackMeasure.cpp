// brevant-stack-measure: the real stack's figures, against a running brevant-devd (scripts/measure-stack
// starts one in a private namespace). Prints medians and the budgets:
//   Start All to all seven ready (data folder initialised)  ≤ 1.5 × the slowest service's own start
//   a killed service: status changed and message sent         ≤ 100 ms
//   the idle stack, all seven running                         ≤ 300 MiB resident, ≤ 1 % of one core
//   the daemon with a panel's client polling it               ≤ 0.1 % of one core, ≤ 20 MiB resident
//     (its window holds one of the once-a-minute looks at the logs for rotation)
//   switching Xdebug on or off                                ≤ 1.5 × PHP-FPM's own graceful reload
//   a MariaDB page with Xdebug on but no trigger              ≤ 1.3 × with Xdebug off (median of 100)
//   a mail from mail() readable in the catcher                ≤ 500 ms after the page answered
// Usage: brevant-stack-measure PORT CONFIG DAEMON-PID [--quick]. Exit status 1 when over a budget.

#include "DaemonClient.h"
#include "EverydayMeasure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QString base;
QByteArray token;
QNetworkAccessManager* network = nullptr;
bool over = false;

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void verdict(const char* what, double value, double budget, const char* unit) {
    const bool ok = value <= budget;
    over = over || !ok;
    std::printf("  %-52s %9.2f %-4s (budget %.2f) %s\n", what, value, unit, budget, ok ? "ok" : "OVER");
}

QCoro::Task<QJsonObject> call(QByteArray method, QString path) {
    QNetworkRequest request(QUrl(base + "/api" + path));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setTransferTimeout(120'000);
    std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(request, method));
    co_await qCoro(reply.get()).waitForFinished();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

QCoro::Task<QJsonArray> services() {
    const QJsonObject status = co_await call("GET", "/status");
    co_return status.value("data").toObject().value("services").toArray();
}

// What /proc says of one process: resident and proportional memory (KiB), and CPU ticks.
struct Usage {
    double rssKiB = 0, pssKiB = 0, ticks = 0; // ticks: CPU seconds
    Usage& operator+=(const Usage& o) {
        rssKiB += o.rssKiB;
        pssKiB += o.pssKiB;
        ticks += o.ticks;
        return *this;
    }
};

Usage usageOf(int pid) {
    Usage u;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const QList<QByteArray> cells = line.simplified().split(' ');
            if (cells.size() >= 2 && cells[0] == "Rss:")
                u.rssKiB = cells[1].toDouble();
            if (cells.size() >= 2 && cells[0] == "Pss:")
                u.pssKiB = cells[1].toDouble();
        }
    }
    // Nanoseconds on a CPU, of every thread: clock ticks are too coarse for a quiet process.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            u.ticks += sched.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return u;
}

// Every process of a service: its group, and children of the group's members in other groups
// (PM2's apps).
QList<int> processesOf(int group) {
    QList<int> found;
    QHash<int, int> parents;
    QHash<int, int> groups;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 2) {
            parents.insert(pid.toInt(), f[1].toInt());
            groups.insert(pid.toInt(), f[2].toInt());
        }
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.value() == group || groups.value(parents.value(it.key())) == group)
            found.append(it.key());
    }
    return found;
}

QCoro::Task<int> run(bool quick, int daemonPid) {
    const int rounds = quick ? 3 : 7;
    const QStringList names = {"apache", "nginx", "mariadb", "php-fpm", "pm2", "mailhog", "redis"};

    // The data folder initialised once, as after the first start.
    co_await call("POST", "/services/start-all");
    co_await call("POST", "/services/stop-all");

    std::printf("\nStarting (medians of %d; the request until its reply, which comes once the service answers)\n", rounds);
    double slowest = 0;
    for (const QString& name : names) {
        QList<double> times;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            co_await call("POST", "/services/" + name + "/start");
            times.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            co_await call("POST", "/services/" + name + "/stop");
        }
        std::printf("  %-10s %8.1f ms\n", qPrintable(name), median(times));
        slowest = std::max(slowest, median(times));
    }
    QList<double> all;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject reply = co_await call("POST", "/services/start-all");
        all.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        for (const QJsonValue s : reply.value("data").toObject().value("services").toArray()) {
            if (s.toObject().value("status").toString() != "running")
                std::printf("  start-all: %s is %s\n", qPrintable(s.toObject().value("name").toString()),
                            qPrintable(s.toObject().value("status").toString()));
        }
        if (i + 1 < rounds)
            co_await call("POST", "/services/stop-all");
    }
    std::printf("  %-10s %8.1f ms (slowest single service %.1f ms)\n", "Start All", median(all), slowest);
    verdict("Start All / slowest service's own start", median(all) / slowest, 1.5, "x");

    // A killed service: from the kill to the message on /ws.
    std::printf("\nA service killed (SIGKILL to Redis's process), %d times\n", rounds * 2);
    QWebSocket socket;
    QNetworkRequest upgrade(QUrl(QString(base).replace("http:", "ws:") + "/ws"));
    upgrade.setRawHeader("Authorization", "Bearer " + token);
    socket.open(upgrade);
    co_await qCoro(&socket, &QWebSocket::connected, 5s);
    QList<double> noticed;
    for (int i = 0; i < rounds * 2; ++i) {
        co_await call("POST", "/services/redis/start");
        co_await QCoro::sleepFor(200ms); // the start's own messages are through
        qint64 pid = 0;
        for (const QJsonValue s : co_await services()) {
            if (s.toObject().value("name").toString() == "redis")
                pid = s.toObject().value("pid").toInteger();
        }
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        const auto message = co_await qCoro(&socket, &QWebSocket::textMessageReceived, 2s);
        noticed.append(message ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : 2000.0);
    }
    co_await call("POST", "/services/redis/start");
    verdict("killed → status changed and message sent (median)", median(noticed), 100, "ms");
    std::printf("  %-52s %9.2f ms\n", "(slowest)", *std::max_element(noticed.begin(), noticed.end()));

    // The idle stack.
    const auto window = quick ? 10s : 30s;
    std::printf("\nThe idle stack, all seven running, over %llds after 10 s of rest\n", static_cast<long long>(window.count()));
    co_await QCoro::sleepFor(10s);
    QHash<QString, QList<int>> processes;
    QHash<QString, Usage> before, after;
    for (const QJsonValue s : co_await services()) {
        const QString name = s.toObject().value("name").toString();
        processes.insert(name, processesOf(static_cast<int>(s.toObject().value("pid").toInteger())));
        for (int pid : processes.value(name))
            before[name] += usageOf(pid);
    }
    QElapsedTimer clock;
    clock.start();
    co_await QCoro::sleepFor(window);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double hz = 1; // usage counts seconds
    Usage total;
    double cpuTotal = 0;
    std::printf("  %-10s %10s %10s %8s %6s\n", "service", "RSS MiB", "PSS MiB", "CPU %", "procs");
    for (const QString& name : names) {
        for (int pid : processes.value(name))
            after[name] += usageOf(pid);
        const double cpu = (after[name].ticks - before[name].ticks) / hz / seconds * 100;
        std::printf("  %-10s %10.1f %10.1f %8.3f %6lld\n", qPrintable(name), after[name].rssKiB / 1024, after[name].pssKiB / 1024,
                    cpu, static_cast<long long>(processes.value(name).size()));
        total += after[name];
        cpuTotal += cpu;
    }
    std::printf("  %-10s %10.1f %10.1f %8.3f\n", "all", total.rssKiB / 1024, total.pssKiB / 1024, cpuTotal);
    verdict("idle stack resident (sum of RSS)", total.rssKiB / 1024, 300, "MiB");
    verdict("idle stack CPU", cpuTotal, 1.0, "%");

    // The daemon with a panel's own client polling it (twice a second, and its live channel).
    const auto daemonWindow = quick ? 20s : 60s;
    std::printf("\nThe daemon with a panel's client polling it, over %llds\n", static_cast<long long>(daemonWindow.count()));
    brevant::ConnectionSettings settings;
    settings.baseURL = base;
    settings.configPath = qEnvironmentVariable("BREVANT_MEASURE_CONFIG");
    brevant::DaemonClient client(settings, nullptr);
    co_await client.fetchConfig();
    client.connectWebSocket();
    client.startPolling();
    co_await QCoro::sleepFor(3s);
    const Usage daemonBefore = usageOf(daemonPid);
    clock.restart();
    co_await QCoro::sleepFor(daemonWindow);
    const Usage daemonAfter = usageOf(daemonPid);
    client.stopPolling();
    verdict("daemon CPU", (daemonAfter.ticks - daemonBefore.ticks) / hz / (static_cast<double>(clock.nsecsElapsed()) / 1e9) * 100,
            0.1, "%");
    verdict("daemon resident", daemonAfter.rssKiB / 1024, 20, "MiB");
    QFile status(QStringLiteral("/proc/%1/status").arg(daemonPid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon") || line.startsWith("RssFile"))
                std::printf("  %s\n", line.simplified().constData());
        }
    }
    std::printf("  %-52s %9.2f MiB\n", "daemon proportional (PSS)", daemonAfter.pssKiB / 1024);

    const bool everydayOk = co_await measureEveryday(base, token, quick);
    over = over || !everydayOk;

    co_await call("POST", "/services/stop-all");
    co_return over ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: brevant-stack-measure PORT CONFIG DAEMON-PID [--quick]\n");
        return 2;
    }
    base = QStringLiteral("http://127.0.0.1:") + args[1];
    QFile config(args[2]);
    config.open(QIODevice::ReadOnly);
    token = QJsonDocument::fromJson(config.readAll()).object().value("authToken").toString().toUtf8();
    qputenv("BREVANT_MEASURE_CONFIG", args[2].toUtf8());
    network = new QNetworkAccessManager(&app);
    int status = 0;
    QTimer::singleShot(0, [&] {
        QCoro::connect(run(args.contains("--quick"), args[3].toInt()), &app, [&](int s) {
            status = s;
            QCoreApplication::quit();
        });
    });
    app.exec();
    return status;
}
