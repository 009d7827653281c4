// What the daemon's look at the logs costs: once a minute (and when the panel reads a log) it
// checks every log of the seven services and its own, rotating those past their limit. Measured
// on the daemon's own Supervisor over a data folder with every log present, none full (the idle
// case), and the rotation of one log with three kept. The idle budget of the daemon is 0.1 % of
// one core: 600 µs in a minute.

#include "ActivityLog.h"
#include "LogRotation.h"
#include "StateStore.h"
#include "Supervisor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant::devd;

namespace {

struct Stack {
    QTemporaryDir dir;
    std::unique_ptr<StateStore> store;
    std::unique_ptr<ActivityLog> activity;
    std::unique_ptr<Supervisor> supervisor;

    Stack() {
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        QDir(dir.path()).mkpath(QStringLiteral("data/pm2/logs"));
        for (const char* log : {"apache", "apache-access", "nginx", "nginx-access", "mariadb", "php-fpm", "php-fpm-slow", "pm2",
                                "mailhog", "redis", "brevant-devd"}) {
            QFile f(dir.filePath(QStringLiteral("logs/%1.log").arg(QLatin1StringView(log))));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(4096, 'x'));
        }
        store = std::make_unique<StateStore>(dir.path());
        activity = std::make_unique<ActivityLog>(*store);
        StackContext context{*store, {}, Account::self(), dir.path(), {}};
        supervisor = std::make_unique<Supervisor>(std::move(context), *activity);
    }
};

void BM_LookAtEveryLog(benchmark::State& state) {
    Stack stack;
    for (auto _ : state)
        stack.supervisor->checkLogs();
}

void BM_RotateOneLog(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("logs"));
    for (auto _ : state) {
        QFile f(dir.filePath(QStringLiteral("logs/site.log")));
        f.open(QIODevice::WriteOnly);
        f.write("a line\n");
        f.close();
        QString why;
        if (!logs::rotate(dir.path(), QStringLiteral("logs/site.log"), 3, &why))
            state.SkipWithError(qPrintable(why));
    }
}

} // namespace

BENCHMARK(BM_LookAtEveryLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateOneLog)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the supervisor's timers need one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
