// Many projects: created one after another on nginx and on Apache, listed, then deleted; what a
// creation costs as their number grows, and what is left once they are gone.

#include "LoadKit.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace load {

namespace {

// The order matters: each round creates nginx first and then Apache, so ids alternate in that
// order, and deleteProjects maps index i back to a server with i % 2.
const QStringList kServers{QStringLiteral("nginx"), QStringLiteral("apache")};

// Every name under a folder with its type, mode and contents (a link: its target), and one file.
QMap<QString, QByteArray> snapshot(const QString& folder, const QStringList& files) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The permission flags as a hex number lead each entry, so a change of mode shows up as
        // "changed" even when the contents are the same.
        QByteArray what = QByteArray::number(static_cast<int>(info.permissions()), 16);
        if (info.isSymLink())
            what += " link " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            what += " folder";
        else {
            QFile f(info.filePath());
            f.open(QIODevice::ReadOnly);
            // Files are compared by a SHA-256 of their contents rather than by the contents
            // themselves.
            what += ' ' + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        }
        out.insert(info.filePath(), what);
    }
    for (const QString& path : files) {
        QFile f(path);
        // The extra files are kept whole. A file unreadable in both snapshots compares equal,
        // because both entries carry the same marker.
        out.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
    }
    return out;
}

// Lists removed and changed paths in the order of before's keys, then paths that only exist after.
// Empty means the two snapshots match entry for entry.
QStringList differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
    QStringList out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out << QStringLiteral("gone: %1").arg(it.key());
        else if (after.value(it.key()) != it.value())
            out << QStringLiteral("changed: %1").arg(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            out << QStringLiteral("new: %1").arg(it.key());
    }
    return out;
}

// The median of the ten creations around the count-th (1-based), kept inside the run.
double around(const std::vector<double>& times, int count) {
    const int n = static_cast<int>(times.size());
    // The window of ten is moved so that it stays inside the run. With 300 times: count 300 gives
    // first = clamp(295, 0, 290) = 290, so indices 290–299; count 10 gives 5–14, the 6th to 15th
    // creations; count 1 gives 0–9. With fewer than ten times, the whole run is used.
    const int first = std::clamp(count - 5, 0, std::max(0, n - 10));
    return median(std::vector<double>(times.begin() + first, times.begin() + std::min(n, first + 10)));
}

// The reloads a service's log tells of since `offset`: milliseconds each.
std::vector<double> reloadsSince(const QString& log, qint64 offset) {
    QFile file(log);
    std::vector<double> out;
    // Reading from the offset taken before the ramp keeps earlier reloads out. A log that cannot
    // be opened or sought gives no times, which the caller shows as zeros.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return out;
    static const QRegularExpression line(QStringLiteral("configuration checked and reloaded in (\\d+) ms"));
    // Each whole line is matched; the captured integer is the reload's milliseconds as the service
    // logged them.
    for (const QByteArray& l : file.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (m.hasMatch())
            out.push_back(m.captured(1).toDouble());
    }
    return out;
}

// The server's own check of its whole configuration, as the daemon runs it before a reload (as
// the owner): the median of five.
double checkMs(const Settings& settings, const QString& server) {
    const QString conf = settings.root + QStringLiteral("/conf");
    // The same configuration test the daemon runs before a reload: nginx with its prefix and
    // stderr logging, or Apache with -t on its top file.
    const QStringList command = server == QLatin1StringView("nginx")
                                    ? QStringList{QStringLiteral("/usr/sbin/nginx"), QStringLiteral("-c"), conf + QStringLiteral("/nginx/nginx.conf"),
                                                  QStringLiteral("-p"), settings.root + QStringLiteral("/data/nginx"), QStringLiteral("-e"),
                                                  QStringLiteral("stderr"), QStringLiteral("-g"), QStringLiteral("daemon off;"), QStringLiteral("-t")}
                                    : QStringList{QStringLiteral("/usr/sbin/apache2"), QStringLiteral("-t"), QStringLiteral("-f"),
                                                  conf + QStringLiteral("/apache/apache.conf")};
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        p.setWorkingDirectory(settings.root + QStringLiteral("/data/") + server);
        const auto start = std::chrono::steady_clock::now();
        // Runs as the owner through runuser, so the time includes runuser's own start-up. Each run
        // may take up to 30 s, and its time is recorded whether the check passed or not.
        p.start(QStringLiteral("/usr/sbin/runuser"), QStringList{QStringLiteral("-u"), settings.owner, QStringLiteral("--")} + command);
        p.waitForFinished(30'000);
        times.push_back(msSince(start));
    }
    return median(times);
}

// Projects made one after another, nginx and Apache in turn: the reply's time and the daemon's own
// CPU per creation, by server, and their ids; `failed` names the first that could not be made.
struct Ramp {
    // Both maps are keyed by server name and hold one entry per creation, in order. ids hold every
    // creation, alternating nginx and Apache.
    QMap<QString, std::vector<double>> times, cpu;
    QStringList ids;
    QString failed;
};

QCoro::Task<Ramp> createProjects(const Settings& settings, Api& api, QString prefix, int perServer, QString php,
                                 std::function<void(int)> afterRound = {}) {
    Ramp ramp;
    for (int i = 1; i <= perServer; ++i) {
        for (const QString& server : kServers) {
            // For example, prefix "load", server nginx and i = 7 give "load-nginx-007", with the
            // domain "load-nginx-007.test".
            const QString name = QStringLiteral("%1-%2-%3").arg(prefix, server).arg(i, 3, 10, QChar(u'0'));
            QJsonObject body{{QStringLiteral("name"), name},
                             {QStringLiteral("domain"), name + QStringLiteral(".test")},
                             {QStringLiteral("webServer"), server},
                             {QStringLiteral("phpVersion"), php},
                             {QStringLiteral("sslEnabled"), false},
                             {QStringLiteral("createDatabase"), false}};
            // The daemon's CPU time is read just before and after the call; the difference is
            // charged to this creation, including anything else the daemon did meanwhile.
            const double cpuBefore = cpuMs(settings.daemonPid);
            const ApiReply reply = co_await api.call("POST", QStringLiteral("/vhosts"), QJsonDocument(body).toJson(QJsonDocument::Compact));
            // The ramp stops at the first refusal. The ids made so far stay in the result, and
            // failed carries the name and the daemon's answer.
            if (reply.status != 200) {
                ramp.failed = name + u' ' + QString::fromUtf8(reply.body);
                co_return ramp;
            }
            ramp.times[server].push_back(reply.ms);
            ramp.cpu[server].push_back(cpuMs(settings.daemonPid) - cpuBefore);
            ramp.ids << reply.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toString();
        }
        // Runs only after both servers have had their creation for this round.
        if (afterRound)
            afterRound(i);
    }
    co_return ramp;
}

// Deletes them in the order made: each deletion's time by server, or nothing when one failed.
QCoro::Task<std::optional<QMap<QString, std::vector<double>>>> deleteProjects(Api& api, QStringList ids) {
    QMap<QString, std::vector<double>> times;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const ApiReply reply = co_await api.call("DELETE", QStringLiteral("/vhosts/") + ids[i]);
        if (reply.status != 200)
            co_return std::nullopt;
        // Because ids alternate in kServers order, index 0 is nginx, 1 is Apache, and 5 is Apache
        // again. Any non-200 reply ends the loop with nothing.
        times[kServers[i % 2]].push_back(reply.ms);
    }
    co_return times;
}

} // namespace

QCoro::Task<void> measureProjects(const Settings& settings, Api& api, Report& report) {
    // The quick run makes 60 per server instead of 300.
    const int perServer = settings.quick ? 60 : 300;
    report.section(QStringLiteral("Many projects: %1 on nginx and %1 on Apache, created one after another (nginx, Apache, nginx, …), "
                                  "listed, then deleted")
                       .arg(perServer));
    for (const QString& server : kServers) {
        // Both servers must start before anything is created; a refusal ends the phase with one
        // failed line.
        const ApiReply started = co_await api.call("POST", QStringLiteral("/services/%1/start").arg(server));
        if (started.status != 200) {
            report.holds(QStringLiteral("%1 started").arg(server), false, QString::fromUtf8(started.body));
            co_return;
        }
    }
    // The daemon's default PHP version is used for every project, so the version never varies
    // between creations.
    const QString php = (co_await api.call("GET", QStringLiteral("/config"))).json().value(QStringLiteral("data")).toObject().value(
        QStringLiteral("defaultPhpVersion")).toString();
    const QStringList kept{QStringLiteral("/etc/hosts"), settings.root + QStringLiteral("/hosts")};
    // The baseline: everything under conf/ plus the two hosts files, taken before any project
    // exists.
    const QMap<QString, QByteArray> before = snapshot(settings.root + QStringLiteral("/conf"), kept);
    QMap<QString, qint64> logOffsets;
    for (const QString& server : kServers)
        logOffsets.insert(server, QFileInfo(settings.root + QStringLiteral("/logs/%1.log").arg(server)).size());

    QMap<QString, double> checkAt10, checkAtEnd;
    const Ramp ramp = co_await createProjects(settings, api, QStringLiteral("load"), perServer, php, [&](int round) {
        // The configuration check is timed twice: after round 10, and again after the last round,
        // once all projects exist.
        if (round == 10 || round == perServer) {
            for (const QString& server : kServers)
                (round == 10 ? checkAt10 : checkAtEnd).insert(server, checkMs(settings, server));
        }
    });
    if (!ramp.failed.isEmpty()) {
        report.holds(QStringLiteral("every project created"), false, ramp.failed);
        co_return;
    }
    const QMap<QString, std::vector<double>>& created = ramp.times;
    const QMap<QString, std::vector<double>>& cpu = ramp.cpu;
    const QStringList& ids = ramp.ids;

    QMap<QString, std::vector<double>> reloads;
    for (const QString& server : kServers) {
        reloads.insert(server, reloadsSince(settings.root + QStringLiteral("/logs/%1.log").arg(server), logOffsets.value(server)));
        // Every creation should have logged exactly one reload. Any other count would misalign the
        // windows below, so the whole column is replaced.
        if (static_cast<int>(reloads[server].size()) != perServer)
            reloads[server].assign(static_cast<size_t>(perServer), 0); // not told: shown as 0
    }
    report.note(QStringLiteral("time per creation, the median of the ten around each count (ms): the reply; of it, the wait for the "
                               "server's reload; the daemon's own CPU"));
    report.note(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(QStringLiteral("count"), 6)
                    .arg(QStringLiteral("nginx"), 9)
                    .arg(QStringLiteral("reload"), 7)
                    .arg(QStringLiteral("CPU"), 6)
                    .arg(QStringLiteral("Apache"), 9)
                    .arg(QStringLiteral("reload"), 7)
                    .arg(QStringLiteral("CPU"), 6));
    // Counts above the run's size are skipped: a quick run shows the rows for 1, 10, 25 and 50.
    for (const int count : {1, 10, 25, 50, 100, 150, 200, 250, 300}) {
        if (count > perServer)
            continue;
        QString row = QStringLiteral("%1").arg(count, 6);
        for (const QString& server : kServers) {
            row += QStringLiteral(" %1 %2 %3")
                       .arg(around(created[server], count), 9, 'f', 1)
                       .arg(around(reloads[server], count), 7, 'f', 1)
                       .arg(around(cpu[server], count), 6, 'f', 1);
        }
        report.note(row);
    }
    for (const QString& server : kServers) {
        const std::vector<double>& times = created[server];
        report.note(QStringLiteral("%1: median %2 ms, p90 %3 ms, p99 %4 ms, slowest %5 ms; its own check of the whole configuration "
                                   "(run apart, as the owner) %6 ms at 10, %7 ms at %8")
                        .arg(server)
                        .arg(median(times), 0, 'f', 1)
                        .arg(quantile(times, 0.9), 0, 'f', 1)
                        .arg(quantile(times, 0.99), 0, 'f', 1)
                        .arg(quantile(times, 1), 0, 'f', 1)
                        .arg(checkAt10.value(server), 0, 'f', 1)
                        .arg(checkAtEnd.value(server), 0, 'f', 1)
                        .arg(perServer));
    }
    // Steady: no creation far from the others (a reload that waits on the server's own sleep is).
    for (const QString& server : kServers) {
        // The slowest 1% may take at most three times the median: for example, a 40 ms median
        // allows a p99 up to 120 ms.
        report.atMost(QStringLiteral("%1: creations, p99 / median").arg(server),
                      quantile(created[server], 0.99) / median(created[server]), 3, "x");
    }

    // The list, from a thread of its own: the daemon's time, not the probe's.
    const int lists = settings.quick ? 20 : 100;
    std::vector<double> listed;
    qint64 listBytes = 0;
    // join() blocks the probe's event loop until every list is done. listed is written only by the
    // thread and read only after the join.
    std::thread([&] {
        BlockingClient client(settings.port, getRequest(QStringLiteral("/api/vhosts"), settings.token));
        for (int i = 0; i < lists; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (client.get(std::chrono::seconds(5)) == 200)
                listed.push_back(msSince(start));
        }
    }).join();
    // The size comes from one extra list through the coroutine client, after the timed ones.
    listBytes = (co_await api.call("GET", QStringLiteral("/vhosts"))).body.size();
    report.note(QStringLiteral("GET /api/vhosts with %1 projects (%2 KiB): median %3 ms, p99 %4 ms")
                    .arg(ids.size())
                    .arg(listBytes / 1024)
                    .arg(median(listed), 0, 'f', 2)
                    .arg(quantile(listed, 0.99), 0, 'f', 2));
    // If any timed list did not answer 200, the figure is forced to 1e9 so the budget fails.
    report.atMost(QStringLiteral("GET /api/vhosts with %1 projects, p99").arg(ids.size()),
                  static_cast<int>(listed.size()) == lists ? quantile(listed, 0.99) : 1e9, 20, "ms");

    const std::optional<QMap<QString, std::vector<double>>> deleted = co_await deleteProjects(api, ids);
    if (!deleted) {
        report.holds(QStringLiteral("every project deleted"), false);
        co_return;
    }
    for (const QString& server : kServers) {
        // around with count 1 takes the first ten deletions and with perServer the last ten, using
        // the window rule above.
        report.note(QStringLiteral("%1: a deletion, oldest first, %2 ms at first, %3 ms at the end (medians of ten)")
                        .arg(server)
                        .arg(around(deleted->value(server), 1), 0, 'f', 1)
                        .arg(around(deleted->value(server), perServer), 0, 'f', 1));
    }

    // The 10th once more, now that they are gone: the machine's load drifts over a run this long, and
    // the mean of a look before the last ones and one after them cancels a steady drift.
    const Ramp again = co_await createProjects(settings, api, QStringLiteral("again"), 15, php);
    // These projects are deleted too, so conf/ and the hosts files should be back at the baseline
    // for the final snapshot.
    const std::optional<QMap<QString, std::vector<double>>> gone = co_await deleteProjects(api, again.ids);
    if (!again.failed.isEmpty() || !gone) {
        report.holds(QStringLiteral("the projects made again created and deleted"), false, again.failed);
        co_return;
    }
    for (const QString& server : kServers) {
        // For example, 12 ms before and 14 ms after give a mean of 13; a 24 ms creation at the
        // 300th gives 24 / 13 ≈ 1.85, within the budget of 2.
        const double tenth = (around(created[server], 10) + around(again.times[server], 10)) / 2;
        report.note(QStringLiteral("%1: a creation at the 10th %2 ms before the %3th and %4 ms after them; at the %3th %5 ms")
                        .arg(server)
                        .arg(around(created[server], 10), 0, 'f', 1)
                        .arg(perServer)
                        .arg(around(again.times[server], 10), 0, 'f', 1)
                        .arg(around(created[server], perServer), 0, 'f', 1));
        report.atMost(QStringLiteral("%1: one creation at the %2th / at the 10th (their mean)").arg(server).arg(perServer),
                      around(created[server], perServer) / tenth, 2, "x");
    }
    const QStringList changed = differences(before, snapshot(settings.root + QStringLiteral("/conf"), kept));
    // Passes only when nothing under conf/ or in either hosts file differs from the baseline; at
    // most the first five differences are shown.
    report.holds(QStringLiteral("all deleted: conf/, /etc/hosts and the daemon's hosts file as before"), changed.isEmpty(),
                 changed.mid(0, 5).join(QStringLiteral("; ")));
}

} // namespace load
