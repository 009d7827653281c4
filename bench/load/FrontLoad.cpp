// The daemon's front under wrk, beside the stack's own nginx serving a file of the same size.

#include "LoadKit.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroProcess>

namespace load {

namespace {

// Outcome of one wrk run; when ran is false, errorText says why and the figures stay zero.
struct WrkRun {
    bool ran = false;
    double perSecond = 0, p50 = 0, p99 = 0, max = 0; // ms
    qint64 requests = 0, errors = 0;
    QString errorText;
};

// Runs /usr/bin/wrk with the Lua script from the settings and reads back the single summary line
// it prints on standard output; the token goes into wrk's environment as BREVANT_TOKEN, and
// callers pass an empty one for nginx.
QCoro::Task<WrkRun> wrk(const Settings& settings, QString url, QByteArray token, int seconds) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVANT_TOKEN"), QString::fromUtf8(token));
    process.setProcessEnvironment(environment);
    // Two threads: the machine has two cores, which the server shares with wrk.
    const QStringList arguments{QStringLiteral("-t2"), QStringLiteral("-c64"), QStringLiteral("-d%1s").arg(seconds),
                                QStringLiteral("-s"), settings.wrkScript, url};
    process.start(QStringLiteral("/usr/bin/wrk"), arguments);
    WrkRun run;
    // waitForStarted blocks for up to 5 s; a wrk that cannot start yields a run with ran false.
    if (!process.waitForStarted(5000)) {
        run.errorText = QStringLiteral("wrk did not start: %1").arg(process.errorString());
        co_return run;
    }
    // The wait allows 30 s past the run's length; its result is not checked, and output without
    // the summary line is caught by the match below.
    co_await qCoro(process).waitForFinished(std::chrono::seconds(seconds + 30));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Capture groups: 1 the request count, 2 the duration in µs, 3 to 7 the connect, read, write,
    // status and timeout counters, 8 to 10 the p50, p99 and max latencies in µs.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(
        "brevant-wrk requests=(\\d+) duration_us=(\\d+) connect=(\\d+) read=(\\d+) write=(\\d+) status=(\\d+) timeout=(\\d+) "
        "p50_us=(\\d+) p99_us=(\\d+) max_us=(\\d+)")).match(out);
    if (!m.hasMatch()) {
        run.errorText = QStringLiteral("wrk said: %1 %2").arg(out, QString::fromUtf8(process.readAllStandardError()));
        co_return run;
    }
    auto n = [&](int i) { return m.captured(i).toDouble(); };
    run.ran = true;
    run.requests = m.captured(1).toLongLong();
    // Requests per second from the count and the duration in µs, e.g. 200000 requests over
    // 10000000 µs give 200000 / 10 = 20000 per second.
    run.perSecond = n(1) / (n(2) / 1e6);
    // All five counters are summed, so non-2xx statuses and timeouts count as errors alongside
    // socket errors.
    run.errors = static_cast<qint64>(n(3) + n(4) + n(5) + n(6) + n(7));
    // Latencies are converted from µs to ms, e.g. 2500 µs becomes 2.5.
    run.p50 = n(8) / 1000;
    run.p99 = n(9) / 1000;
    run.max = n(10) / 1000;
    co_return run;
}

// A pointer to a double member lets one helper pull any figure, such as p99 or perSecond, out of
// every run for the medians below.
std::vector<double> pick(const std::vector<WrkRun>& runs, double WrkRun::*member) {
    std::vector<double> out;
    for (const WrkRun& r : runs)
        out.push_back(r.*member);
    return out;
}

} // namespace

QCoro::Task<void> measureFront(const Settings& settings, Api& api, Report& report) {
    const int rounds = settings.quick ? 1 : 3;
    const int seconds = 10;
    report.section(QStringLiteral("The front: wrk, 64 connections, %1 s, GET /api/status with the token, beside the stack's nginx "
                                  "serving a file of the same size (%2 round(s), alternating)")
                       .arg(seconds)
                       .arg(rounds));
    // The nginx port comes from data.ports.nginxHttp of the config reply; any missing level makes
    // toInt give 0.
    const ApiReply config = co_await api.call("GET", QStringLiteral("/config"));
    const int nginxPort = config.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("ports")).toObject().value(
        QStringLiteral("nginxHttp")).toInt();
    // nginx must be running to serve the reference; if the start is refused, a failed check is
    // printed and the phase ends.
    const ApiReply started = co_await api.call("POST", QStringLiteral("/services/nginx/start"));
    if (started.status != 200) {
        report.holds(QStringLiteral("nginx started"), false, QString::fromUtf8(started.body));
        co_return;
    }
    // The reference: what the daemon answers, as a static file.
    const ApiReply status = co_await api.call("GET", QStringLiteral("/status"));
    // The reference file holds the exact bytes of the daemon's status reply, so both servers send
    // bodies of the same size.
    QFile file(settings.root + QStringLiteral("/www/load-status.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(status.body) != status.body.size()) {
        report.holds(QStringLiteral("reference file written"), false, file.errorString());
        co_return;
    }
    file.close();
    // Readable by group and others as well, since the stack may run as another user than the probe
    // (Settings::owner).
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    report.note(QStringLiteral("reply of GET /api/status: %1 bytes; the same bytes from nginx as /load-status.json").arg(status.body.size()));

    const QString daemonUrl = QStringLiteral("http://127.0.0.1:%1/api/status").arg(settings.port);
    const QString nginxUrl = QStringLiteral("http://127.0.0.1:%1/load-status.json").arg(nginxPort);
    // Resident memory is sampled every 100 ms while the runs go, keeping the highest value seen.
    const double residentBefore = residentKiB(settings.daemonPid);
    double residentPeak = residentBefore;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { residentPeak = std::max(residentPeak, residentKiB(settings.daemonPid)); });
    sampler.start(100);
    // Warmed up, both: the first second of a run pays for page faults and connection set-up.
    co_await wrk(settings, nginxUrl, {}, 2);
    co_await wrk(settings, daemonUrl, settings.token, 2);

    std::vector<WrkRun> daemonRuns, nginxRuns;
    // Within each round nginx runs first, then the daemon, so a slowdown of the machine during a
    // round weighs on both.
    for (int i = 0; i < rounds; ++i) {
        const WrkRun n = co_await wrk(settings, nginxUrl, {}, seconds);
        const WrkRun d = co_await wrk(settings, daemonUrl, settings.token, seconds);
        // A failed wrk run on either side ends the phase; notes of earlier rounds are already
        // printed.
        for (const WrkRun* r : {&n, &d}) {
            if (!r->ran) {
                report.holds(QStringLiteral("wrk ran"), false, r->errorText);
                co_return;
            }
        }
        report.note(QStringLiteral("round %1: nginx %2 req/s (p50 %3 ms, p99 %4 ms, errors %5); daemon %6 req/s (p50 %7 ms, p99 %8 ms, "
                                   "max %9 ms, errors %10)")
                        .arg(i + 1)
                        .arg(n.perSecond, 0, 'f', 0)
                        .arg(n.p50, 0, 'f', 2)
                        .arg(n.p99, 0, 'f', 2)
                        .arg(n.errors)
                        .arg(d.perSecond, 0, 'f', 0)
                        .arg(d.p50, 0, 'f', 2)
                        .arg(d.p99, 0, 'f', 2)
                        .arg(d.max, 0, 'f', 2)
                        .arg(d.errors));
        nginxRuns.push_back(n);
        daemonRuns.push_back(d);
    }
    // The connections are closed by now; what the daemon holds after them is what stays.
    sampler.stop();
    // One second's pause after the last run before the after sample.
    co_await sleepMs(1000);
    const double residentAfter = residentKiB(settings.daemonPid);
    QFile::remove(file.fileName());

    qint64 errors = 0;
    for (const WrkRun& r : daemonRuns)
        errors += r.errors;
    // Budget 0: any error in any daemon round marks the report over; nginx's errors are only
    // printed.
    report.atMost(QStringLiteral("daemon: errors and non-2xx answers"), static_cast<double>(errors), 0, "");
    report.note(QStringLiteral("p99 latency, medians of the rounds: daemon %1 ms, nginx %2 ms (a busy machine shows in both)")
                    .arg(median(pick(daemonRuns, &WrkRun::p99)), 0, 'f', 2)
                    .arg(median(pick(nginxRuns, &WrkRun::p99)), 0, 'f', 2));
    report.atMost(QStringLiteral("daemon: p99 latency (median of rounds)"), median(pick(daemonRuns, &WrkRun::p99)), 10, "ms");
    const double daemonRate = median(pick(daemonRuns, &WrkRun::perSecond));
    const double nginxRate = median(pick(nginxRuns, &WrkRun::perSecond));
    report.note(QStringLiteral("requests per second (medians): daemon %1, nginx %2").arg(daemonRate, 0, 'f', 0).arg(nginxRate, 0, 'f', 0));
    // The daemon must reach at least half of nginx's rate, e.g. 30000 against 50000 per second
    // gives 0.6, within budget.
    report.atLeast(QStringLiteral("daemon's requests per second / nginx's"), daemonRate / nginxRate, 0.5, "x");
    report.note(QStringLiteral("daemon resident: %1 MiB before, %2 MiB at most during, %3 MiB after")
                    .arg(residentBefore / 1024, 0, 'f', 2)
                    .arg(residentPeak / 1024, 0, 'f', 2)
                    .arg(residentAfter / 1024, 0, 'f', 2));
    // Growth in KiB divided by 1024, e.g. 20480 KiB before and 22528 KiB after give 2.0 MiB, just
    // at the budget.
    report.atMost(QStringLiteral("daemon resident after the runs − before"), (residentAfter - residentBefore) / 1024, 2, "MiB");
}

} // namespace load
