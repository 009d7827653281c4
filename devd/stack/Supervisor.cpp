/*
 * Owns one ServiceUnit per recipe and turns requests to start, stop, restart or reload a service
 * into calls on that unit. It keeps m_wanted, the set of services that should run, in step with
 * those calls and saves it in state/services.json. Each finished action goes to the activity log,
 * and a unit's died signal drops that service from the set and is passed on as serviceDied. load
 * fills the set that resume later starts through startSet, the same path startAll takes. shutdown
 * raises m_shuttingDown before stopping everything, which freezes the set for the next start.
 */
#include "Supervisor.h"

#include "JsonCodec.h"

#include <QTimer>

#include <cstdio>
#include <vector>

namespace brevant::devd {

namespace {

// What state/services.json keeps: the services that are wanted running.
struct WantedEntry {
    QString name;
    bool running = false;
    // Maps each member to its JSON key for the store's codec, so the file reads as {"services":
    // [{"name": ..., "running": ...}]}.
    static constexpr auto fields() {
        return std::make_tuple(json::field("name", &WantedEntry::name), json::field("running", &WantedEntry::running));
    }
};
struct WantedFile {
    QList<WantedEntry> services;
    static constexpr auto fields() { return std::make_tuple(json::field("services", &WantedFile::services)); }
};

// The one service that startSet waits for before it starts the web servers.
const QString kPhpFpm = QStringLiteral("php-fpm");
// Logs grow between two looks by what the stack writes in this time; the daemon's own and the
// programs' output are rotated as they are written, the programs' own files at these looks.
constexpr auto kLogCheckInterval = std::chrono::minutes(1);

} // namespace

Supervisor::Supervisor(StackContext context, ActivityLog& activity, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_activity(activity),
      m_daemonLog(new LogFile(m_context.store, StackContext::logRelative(QStringLiteral("brevant-devd.log")), m_context.logLimits, this)) {
    // The order here is the order of m_units, and so the order of statuses(), of the file
    // saveWanted writes and of startAll's names.
    for (auto make : {makeApacheRecipe, makeNginxRecipe, makeMariadbRecipe, makePhpFpmRecipe, makePm2Recipe,
                      makeMailCatcherRecipe, makeRedisRecipe}) {
        auto* u = new ServiceUnit(make(), m_context, this);
        connect(u, &ServiceUnit::changed, this, &Supervisor::changed);
        // A service that ends by itself is no longer wanted, so resume will not start it again;
        // during shutdown want does nothing, so the saved set stays as it was.
        connect(u, &ServiceUnit::died, this, [this, u](const QString& why) {
            say(why);
            want(u->name(), false);
            m_activity.record(QStringLiteral("died"), u->name(), why);
            emit serviceDied(u->name(), why);
        });
        m_units.append(u);
    }
    auto* logCheck = new QTimer(this);
    logCheck->setTimerType(Qt::VeryCoarseTimer);
    connect(logCheck, &QTimer::timeout, this, &Supervisor::checkLogs);
    logCheck->start(kLogCheckInterval);
}

Supervisor::~Supervisor() = default;

bool Supervisor::load(QString* why) {
    const std::optional<WantedFile> file = m_context.store.load<WantedFile>(QStringLiteral("services"), why);
    // why must point to an empty string, because the store reports a failed read by filling it; a
    // result with no file and an empty why leaves nothing wanted.
    if (!why->isEmpty())
        return false;
    if (file) {
        for (const WantedEntry& e : file->services) {
            // Only entries marked running for a service this supervisor has are kept; unknown
            // names in the file are dropped here and vanish at the next save.
            if (e.running && unit(e.name))
                m_wanted.insert(e.name);
        }
    }
    return true;
}

ServiceUnit* Supervisor::unit(const QString& name) const {
    for (ServiceUnit* u : m_units) {
        if (u->name() == name)
            return u;
    }
    return nullptr;
}

QList<ServiceStatus> Supervisor::statuses() const {
    QList<ServiceStatus> list;
    list.reserve(m_units.size());
    for (const ServiceUnit* u : m_units)
        list.append(u->status());
    return list;
}

ServiceStatus Supervisor::status(const QString& name) const {
    // name must be one that knows() accepts, since unit returns null for any other name; the same
    // holds for logPath and tail.
    return unit(name)->status();
}

QString Supervisor::logPath(const QString& name) const {
    return unit(name)->logPath();
}

QString Supervisor::tail(const QString& name, qint64 lines) const {
    ServiceUnit* u = unit(name);
    // Rotates first, so the tail is read from the current file after any rotation that was due.
    u->checkLogs();
    return u->log().tail(lines);
}

void Supervisor::say(const QString& text) const {
    m_daemonLog->note(text);
    std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(text));
}

void Supervisor::checkLogs() {
    for (ServiceUnit* u : std::as_const(m_units))
        u->checkLogs();
    m_daemonLog->check();
}

void Supervisor::want(const QString& name, bool running) {
    // A call that changes nothing writes nothing; during shutdown the set is frozen, so stopping
    // services does not erase what resume will restart.
    if (m_shuttingDown || m_wanted.contains(name) == running)
        return;
    if (running)
        m_wanted.insert(name);
    else
        m_wanted.remove(name);
    saveWanted();
}

void Supervisor::saveWanted() const {
    WantedFile file;
    // Every unit is written, wanted or not, so the file lists each service with its running flag.
    for (const ServiceUnit* u : m_units)
        file.services.append({u->name(), m_wanted.contains(u->name())});
    QString why;
    if (!m_context.store.save(QStringLiteral("services"), file, &why))
        std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(why));
}

QCoro::Task<std::optional<QString>> Supervisor::start(QString name) {
    const std::optional<QString> failed = co_await unit(name)->start();
    // Only a successful start makes the service wanted; a failure still goes to the activity log,
    // with its message in place of "running".
    if (!failed)
        want(name, true);
    m_activity.record(QStringLiteral("start"), name, failed.value_or(QStringLiteral("running")));
    co_return failed;
}

QCoro::Task<std::optional<QString>> Supervisor::stop(QString name) {
    co_await unit(name)->stop();
    want(name, false);
    m_activity.record(QStringLiteral("stop"), name, QStringLiteral("stopped"));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Supervisor::restart(QString name) {
    const std::optional<QString> failed = co_await unit(name)->restart();
    // A failed restart drops the wish, so resume will not start the service at the next start.
    want(name, !failed);
    m_activity.record(QStringLiteral("restart"), name, failed.value_or(QStringLiteral("running")));
    co_return failed;
}

QCoro::Task<std::optional<QString>> Supervisor::reload(QString name) {
    co_return co_await unit(name)->reload();
}

QCoro::Task<std::optional<QString>> Supervisor::ensureRunning(QString name) {
    if (isRunning(name))
        co_return std::nullopt;
    co_return co_await start(name);
}

QCoro::Task<QStringList> Supervisor::startSet(QStringList names) {
    // Tasks run as soon as they are made: everything but the web servers starts at once, and the
    // web servers as soon as PHP-FPM is ready (or has failed; they serve files without it).
    std::vector<std::pair<QString, QCoro::Task<std::optional<QString>>>> started;
    QStringList failures;
    // A failure adds only its message to the list; a success adds the name to the wanted set.
    auto settle = [&](const QString& name, const std::optional<QString>& failed) {
        if (failed)
            failures.append(*failed);
        else
            want(name, true);
    };
    auto isWebServer = [](const QString& name) {
        return name == QLatin1StringView("apache") || name == QLatin1StringView("nginx");
    };
    std::optional<QCoro::Task<std::optional<QString>>> phpFpm;
    for (const QString& name : std::as_const(names)) {
        if (name == kPhpFpm)
            phpFpm.emplace(unit(name)->start());
        else if (!isWebServer(name))
            started.emplace_back(name, unit(name)->start());
    }
    // Example: for apache, mariadb and php-fpm, mariadb and php-fpm start together; once php-fpm
    // has settled, apache starts, and then mariadb and apache are awaited in that order. Failures
    // keep that order, with php-fpm's first.
    if (phpFpm)
        settle(kPhpFpm, co_await std::move(*phpFpm));
    for (const QString& name : std::as_const(names)) {
        if (isWebServer(name))
            started.emplace_back(name, unit(name)->start());
    }
    for (auto& [name, task] : started)
        settle(name, co_await task);
    co_return failures;
}

QCoro::Task<QStringList> Supervisor::startAll() {
    QStringList names;
    for (const ServiceUnit* u : std::as_const(m_units))
        names.append(u->name());
    // The activity log gets a single start-all entry; the starts inside startSet record nothing of
    // their own.
    const QStringList failures = co_await startSet(names);
    m_activity.record(QStringLiteral("start-all"), std::nullopt,
                      failures.isEmpty() ? QStringLiteral("every service running") : failures.join(u'\n'));
    co_return failures;
}

QCoro::Task<QStringList> Supervisor::stopAll() {
    std::vector<QCoro::Task<std::optional<QString>>> tasks;
    for (ServiceUnit* u : std::as_const(m_units))
        tasks.push_back(u->stop());
    // All stops are begun before any is awaited, so the services stop side by side.
    for (auto& task : tasks)
        co_await task;
    // At shutdown the wanted set and its file stay as they were, for resume at the next start. A
    // stop-all that the user asks for clears both.
    if (!m_shuttingDown) {
        m_wanted.clear();
        saveWanted();
        m_activity.record(QStringLiteral("stop-all"), std::nullopt, QStringLiteral("every service stopped"));
    }
    co_return QStringList{};
}

QCoro::Task<void> Supervisor::resume() {
    if (m_wanted.isEmpty())
        co_return;
    // A set has no fixed order, but startSet puts PHP-FPM before the web servers whatever order it
    // is given.
    const QStringList names(m_wanted.cbegin(), m_wanted.cend());
    const QStringList failures = co_await startSet(names);
    // Failures are only printed here; they are not written to the activity log.
    for (const QString& f : failures)
        std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(f));
}

QCoro::Task<void> Supervisor::shutdown() {
    // Set before the stops begin, so neither want, the died handler nor stopAll changes the wanted
    // set or its file.
    m_shuttingDown = true;
    co_await stopAll();
}

} // namespace brevant::devd
