// Budgets of the local authority: making it (with trusting it, at most 2 s) and signing one
// site's certificate (well under a millisecond), plus the renewal check the daemon runs over
// every site when it starts. Run with --benchmark_repetitions=N for medians.

#include "LocalAuthority.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

using namespace brevant::devd::tls;

namespace {

// A fixed instant, passed as "now" to every call, so each run creates, issues and checks against
// the same clock whenever it is run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

void BM_MakeAuthority(benchmark::State& state) {
    for (auto _ : state) {
        QString why;
        // Each iteration builds a whole new authority, so the timed cost includes everything
        // create() does; a failure's reason is handed to SkipWithError so the benchmark is
        // reported as errored instead of timed.
        std::optional<LocalAuthority> authority = LocalAuthority::create(QStringLiteral("bench"), kNow, &why);
        if (!authority)
            state.SkipWithError(qPrintable(why));
        // DoNotOptimize keeps the compiler from treating the created authority as unused and
        // dropping the work from the loop.
        benchmark::DoNotOptimize(authority);
    }
}

void BM_IssueSiteCertificate(benchmark::State& state) {
    // The authority is made once, outside the timed loop, so only issue() is measured per
    // iteration.
    const std::optional<LocalAuthority> authority =
        LocalAuthority::create(QStringLiteral("bench"), kNow, nullptr);
    for (auto _ : state) {
        QString why;
        std::optional<SiteCertificate> site = authority->issue(QStringLiteral("shop.test"), kNow, &why);
        if (!site)
            state.SkipWithError(qPrintable(why));
        benchmark::DoNotOptimize(site);
    }
}

void BM_LoadAuthority(benchmark::State& state) {
    const std::optional<LocalAuthority> authority =
        LocalAuthority::create(QStringLiteral("bench"), kNow, nullptr);
    // The PEM texts are taken once before the loop; each iteration parses the same certificate and
    // key back into an authority.
    const QByteArray certificate = authority->certificatePem();
    const QByteArray key = authority->keyPem();
    for (auto _ : state) {
        QString why;
        std::optional<LocalAuthority> loaded = LocalAuthority::load(certificate, key, &why);
        if (!loaded)
            state.SkipWithError(qPrintable(why));
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_RenewalCheck(benchmark::State& state) {
    const std::optional<LocalAuthority> authority =
        LocalAuthority::create(QStringLiteral("bench"), kNow, nullptr);
    // The certificate is issued at the same instant the check uses, so it is fresh and
    // needsRenewal is expected to say no; a yes is reported as an error.
    const QByteArray site = authority->issue(QStringLiteral("shop.test"), kNow, nullptr)->certificatePem;
    for (auto _ : state) {
        const bool renew = authority->needsRenewal(site, QStringLiteral("shop.test"), kNow);
        if (renew)
            state.SkipWithError("a fresh certificate was to be renewed");
        benchmark::DoNotOptimize(renew);
    }
}

} // namespace

BENCHMARK(BM_MakeAuthority)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IssueSiteCertificate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAuthority)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenewalCheck)->Unit(benchmark::kMicrosecond);

// The supplied main parses the benchmark flags, such as --benchmark_repetitions, before running
// the four registered benchmarks.
BENCHMARK_MAIN();
