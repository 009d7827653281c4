// brevant-load-probe: the daemon under load, against a running brevant-devd with the real stack
// (scripts/load starts one in a private namespace). Prints each figure beside its budget:
//   wrk, 64 connections, 10 s, GET /api/status: no error, p99 ≤ 10 ms, ≥ 0.5 × the requests per
//     second of the stack's nginx serving a file of the same size, resident memory back within 2 MiB
//   200 clients on /ws, a service stopped: the message to all of them ≤ 50 ms p99, GET /api/status
//     meanwhile < 100 ms
//   300 projects on nginx and 300 on Apache, one after another: a creation at the 300th ≤ 2 × one at
//     the 10th; GET /api/vhosts with 600 ≤ 20 ms; all deleted, conf/ and the hosts block as before
//   512 idle connections and a few trickling ones: a real client answered ≤ 50 ms p99
// Usage: brevant-load-probe PORT CONFIG DAEMON-PID OWNER WRK-SCRIPT [--quick] [PHASE...]
// (phases: front, channel, projects, crowd; all by default). Exit status 1 when over a budget.

#include "LoadKit.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<int> run(load::Settings settings, QStringList phases) {
    load::Api api(settings);
    load::Report report;
    const auto wanted = [&](const char* phase) { return phases.isEmpty() || phases.contains(QLatin1StringView(phase)); };
    if (wanted("front"))
        co_await load::measureFront(settings, api, report);
    if (wanted("channel"))
        co_await load::measureLiveChannel(settings, api, report);
    if (wanted("projects"))
        co_await load::measureProjects(settings, api, report);
    // Last: the crowd's connections stay in the daemon until its idle timeout ends them.
    if (wanted("crowd"))
        co_await load::measureCrowd(settings, api, report);
    co_await api.call("POST", QStringLiteral("/services/stop-all"));
    std::printf("\n%s\n", report.over() ? "load: OVER a budget (above)" : "load: every figure within its budget");
    co_return report.over() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    load::Settings settings;
    settings.quick = args.removeAll(QStringLiteral("--quick")) > 0;
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: brevant-load-probe PORT CONFIG DAEMON-PID OWNER WRK-SCRIPT [--quick] [PHASE...]\n");
        return 2;
    }
    settings.port = static_cast<quint16>(args[0].toUInt());
    QFile config(args[1]);
    if (!config.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "brevant-load-probe: cannot read %s\n", qPrintable(args[1]));
        return 2;
    }
    settings.token = QJsonDocument::fromJson(config.readAll()).object().value(QStringLiteral("authToken")).toString().toUtf8();
    settings.daemonPid = args[2].toInt();
    settings.owner = args[3];
    settings.wrkScript = args[4];
    load::raiseFileLimit();
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(run(settings, args.mid(5)), &app, [&](int s) {
            status = s;
            QCoreApplication::quit();
        });
    });
    app.exec();
    return status;
}
