/*
 * Supervises one service's program from start to stop. A start first checks that the program is
 * installed, that the daemon is not root without an owner, that the last run's process group has
 * gone, that the ports are free and that no pid file names a live process. It then prepares the
 * recipe, spawns the program in its own group with output going into the log pipe, and polls the
 * recipe's readiness probe until a time limit. A stop either cancels a start in progress or
 * signals the group and escalates to SIGKILL. Exits seen by ChildWatch arrive in onExit, and the
 * `exited` and `settled` signals are what the coroutines wait on. Every await is followed by a
 * QPointer check, because the unit may be destroyed while a coroutine is suspended.
 */
#include "ServiceUnit.h"

#include "Await.h"
#include "ChildWatch.h"
#include "ConfinedFiles.h"
#include "Orphans.h"
#include "PidFiles.h"
#include "PortProbe.h"
#include "ProcessRun.h"
#include "Spawn.h"

#include <QFileInfo>
#include <QPointer>


#include <csignal>
#include <unistd.h>

namespace brevant::devd {

namespace {

// The word shown in status replies; Missing is reported as "not installed". The final return is
// reached only for a value outside the enum.
QString stateWord(ServiceUnit::State state) {
    switch (state) {
    case ServiceUnit::State::Stopped: return QStringLiteral("stopped");
    case ServiceUnit::State::Starting: return QStringLiteral("starting");
    case ServiceUnit::State::Running: return QStringLiteral("running");
    case ServiceUnit::State::Stopping: return QStringLiteral("stopping");
    case ServiceUnit::State::Failed: return QStringLiteral("failed");
    case ServiceUnit::State::Missing: return QStringLiteral("not installed");
    }
    return {};
}

// Uses three significant digits: 1500 ms gives "1.5 s", 12345 ms gives "12.3 s" and 30000 ms gives
// "30 s".
QString seconds(std::chrono::milliseconds duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

// m_log is parented to the unit, so Qt deletes it with the unit. logRelative() reads m_recipe,
// which is declared and therefore initialized before m_log.
ServiceUnit::ServiceUnit(std::unique_ptr<ServiceRecipe> recipe, const StackContext& context, QObject* parent)
    : QObject(parent), m_recipe(std::move(recipe)), m_context(context),
      m_log(new LogFile(context.store, logRelative(), context.logLimits, this)) {}

// The pid is forgotten in ChildWatch before the group is killed, so no exit callback stays
// registered for a number that may be reused. killNow itself does nothing once the exit has been
// seen.
ServiceUnit::~ServiceUnit() {
    if (m_pid > 0) {
        ChildWatch::instance().forget(m_pid);
        killNow();
    }
}

QString ServiceUnit::logPath() const {
    return m_context.logOf(name());
}

// The pid is reported only while its exit has not been seen. Uptime is clamped at 0 in case the
// clock steps back. An error is given only in the two states a start can fail into.
ServiceStatus ServiceUnit::status() const {
    ServiceStatus s;
    s.name = name();
    s.status = stateWord(m_state);
    if (const std::optional<quint16> port = m_recipe->port(m_context))
        s.port = *port;
    if (m_pid > 0 && !m_exited)
        s.pid = m_pid;
    if (m_state == State::Running)
        s.uptime = std::max<qint64>(0, m_since.secsTo(QDateTime::currentDateTimeUtc()));
    if ((m_state == State::Failed || m_state == State::Missing) && !m_error.isEmpty())
        s.error = m_error;
    return s;
}

// Every state change goes through here, so listeners to `changed` see each one.
void ServiceUnit::setState(State state) {
    m_state = state;
    emit changed();
}

void ServiceUnit::note(const QString& line) const {
    m_log->note(line);
}

// Only output written since m_logMark, which is set at each start, so an earlier run's lines are
// never quoted. The leading line break lets callers append the result straight after a sentence;
// when there is no output the result is empty and the sentence ends as it is.
QString ServiceUnit::lastLines(qint64 count) const {
    const QString text = m_log->since(m_logMark, count).trimmed();
    return text.isEmpty() ? QString() : QStringLiteral("\n") + text;
}

// Reports the first requirement whose path is not a regular file. QFileInfo::isFile follows
// symlinks, so a link to an existing program counts as installed.
std::optional<QString> ServiceUnit::missingProgram() const {
    for (const Requirement& r : m_recipe->requirements(m_context)) {
        if (!QFileInfo(r.path).isFile())
            return QStringLiteral("%1 is not installed: %2 is missing. It comes with %3 (%4).")
                .arg(title(), r.path, r.provider, r.remedy);
    }
    return std::nullopt;
}

// Reports the first listen port that is not free, naming its holder when one can be found.
std::optional<QString> ServiceUnit::takenPort() const {
    for (const quint16 port : m_recipe->listenPorts(m_context)) {
        if (ports::isFree(port))
            continue;
        const QString holder = ports::holderOf(port);
        return QStringLiteral("%1 could not start: port %2 is used by %3. Stop that program or choose another port "
                              "for %1 in the daemon's configuration file.")
            .arg(title())
            .arg(port)
            .arg(holder.isEmpty() ? QStringLiteral("another program") : holder);
    }
    return std::nullopt;
}

// Looks at each pid file the recipe names under data/<service>/. A false status with an empty
// reason means there is no file; a false status with a reason is an error that stops the start. A
// file is kept, and the start refused, only when it names a live process that belongs to another
// user or runs this same program. In every other case it is removed, for example a pid reused by
// an unrelated process of the owner.
std::optional<QString> ServiceUnit::leftoverPidFile() const {
    const QString program = m_recipe->launch(m_context).program;
    for (const QString& file : m_recipe->pidFiles()) {
        const QString relative = StackContext::dataRelative(name()) + u'/' + file;
        QString why;
        if (!confined::status(m_context.store.root(), relative, &why)) {
            if (why.isEmpty())
                continue; // none (or not even its folder yet)
            return QStringLiteral("%1 could not start: %2").arg(title(), why);
        }
        const std::optional<QByteArray> text = confined::readFile(m_context.store.root(), relative, confined::ReadRules{std::nullopt, 64}, &why);
        const std::optional<pid_t> pid = text ? pidIn(*text) : std::nullopt;
        const std::optional<LiveProcess> live = pid ? liveProcess(*pid) : std::nullopt;
        // Someone else's process, or the same program run by the owner outside the daemon (a second
        // copy would fight it for its files): left alone, and said.
        if (live && (live->uid != m_context.owner.uid || live->executable == program)) {
            // Falls back to the numeric uid when no account has that uid.
            const std::optional<Account> user = Account::of(live->uid);
            return QStringLiteral("%1 was not started: %2/%3 names process %4 (%5, user %6), which is still running. Stop that "
                                  "process, or remove the file if it is not %1's.")
                .arg(title(), m_context.store.root(), relative)
                .arg(live->pid)
                .arg(live->name, user ? user->name : QString::number(live->uid));
        }
        // Stale (a killed run's), unreadable or not a pid file at all: the name goes, as it stands.
        if (!confined::removeFile(m_context.store.root(), relative, &why))
            return QStringLiteral("%1 could not start: %2").arg(title(), why);
    }
    return std::nullopt;
}

// Stores and logs the reason, sets the end state and emits `settled`, so start or stop calls
// waiting on this one wake. The reason is returned so that callers can `co_return fail(...)` in
// one line.
std::optional<QString> ServiceUnit::fail(State state, const QString& why) {
    m_error = why;
    note(why);
    setState(state);
    emit settled();
    return why;
}

// Joins any operation already under way and rechecks after each `settled`. A Running result is
// shared. Failed or Missing (the only states left by the condition at 232) share that start's
// m_error. Stopped, for example when a stop won, ends the wait, and a fresh start runs.
QCoro::Task<std::optional<QString>> ServiceUnit::start() {
    QPointer<ServiceUnit> self(this);
    while (m_state == State::Starting || m_state == State::Stopping) {
        co_await untilSignal(this, &ServiceUnit::settled);
        if (!self)
            co_return QStringLiteral("the daemon is shutting down");
        if (m_state == State::Running)
            co_return std::nullopt; // the start under way succeeded
        if (m_state != State::Stopped && m_state != State::Starting && m_state != State::Stopping)
            co_return m_error; // it failed; its reason is this one's too
    }
    if (m_state == State::Running)
        co_return std::nullopt;
    co_return co_await doStart();
}

QCoro::Task<std::optional<QString>> ServiceUnit::doStart() {
    QPointer<ServiceUnit> self(this);
    // Clears the last error and the cancel flag before entering Starting, so a cancel aimed at an
    // earlier start cannot abort this one.
    m_error.clear();
    m_cancel = false;
    setState(State::Starting);
    if (const std::optional<QString> missing = missingProgram())
        co_return fail(State::Missing, *missing);
    if (!m_context.owner.needsSwitch() && ::geteuid() == 0)
        co_return fail(State::Failed, QStringLiteral("%1 could not start: brevant-devd runs as root without an owner to run "
                                                     "the stack as; start it with --owner USER").arg(title()));
    // The last run's workers, killed when it ended, hold its ports until they are gone.
    QElapsedTimer leaving;
    leaving.start();
    // kill(-group, 0) succeeds while any member of the old group exists. The loop waits in 10 ms
    // steps, or less when `exited` fires, for at most 3 s. After that it goes on, and the port
    // check below reports any port still held.
    while (m_group > 0 && ::kill(-m_group, 0) == 0 && leaving.elapsed() < 3000) {
        co_await untilSignal(this, &ServiceUnit::exited, std::chrono::milliseconds(10));
        if (!self)
            co_return QStringLiteral("the daemon is shutting down");
    }
    // Reset so that a later start does not wait on this group number again.
    m_group = -1;
    if (const std::optional<QString> taken = takenPort())
        co_return fail(State::Failed, *taken);
    if (const std::optional<QString> held = leftoverPidFile())
        co_return fail(State::Failed, *held);
    const std::optional<QString> unprepared = co_await m_recipe->prepare(m_context);
    if (!self)
        co_return QStringLiteral("the daemon is shutting down");
    if (unprepared)
        co_return fail(State::Failed, QStringLiteral("%1 could not start: %2").arg(title(), *unprepared));
    // Set by stop() while prepare was awaited. Nothing has been spawned yet, so the start ends in
    // Stopped directly.
    if (m_cancel) {
        setState(State::Stopped);
        emit settled();
        co_return QStringLiteral("%1 was stopped before it started").arg(title());
    }

    // Its output goes through a pipe of the daemon's, which writes the log and can rotate it.
    QString why;
    // Short-circuits: no pipe is opened when the log is not writable, and both failures leave
    // output at -1 with the reason in why.
    const int output = m_log->writable(&why) ? m_log->openPipe(&why) : -1;
    if (output < 0)
        co_return fail(State::Failed, QStringLiteral("%1 could not start: %2").arg(title(), why));
    // Marks the log here so that lastLines quotes only this run's output.
    m_logMark = m_log->mark();
    const Launch launch = m_recipe->launch(m_context);
    note(QStringLiteral("starting %1 %2").arg(launch.program, launch.arguments.join(u' ')));
    SpawnPlan plan;
    plan.program = launch.program;
    plan.arguments = launch.arguments;
    // The BREVANT_SERVICE entry is the same text that sweep() passes to signalAdoptedOrphans.
    plan.environment = stackEnvironment(m_context.owner, launch.environment + QStringList{QStringLiteral("BREVANT_SERVICE=") + name()});
    plan.workingDirectory = m_context.dataOf(name());
    plan.standardOutput = output;
    plan.standardError = output;
    plan.runAs = m_context.owner;
    plan.deathSignal = m_recipe->deathSignal();
    const Spawned spawned = spawnProgram(plan);
    // Called whether or not the spawn succeeded.
    m_log->releasePipeEnd();
    if (!spawned.ok())
        co_return fail(State::Failed, QStringLiteral("%1 could not start: %2").arg(title(), spawned.error));
    m_pid = spawned.pid;
    // The program leads its own group, so the group id is its pid and -m_pid signals the whole
    // group.
    m_group = spawned.pid;
    m_exited = false;
    // The callback holds only a QPointer, so an exit reported after the unit is gone is ignored.
    ChildWatch::instance().watch(m_pid, [self](int status) {
        if (self)
            self->onExit(status);
    });
    emit changed(); // the pid is known

    QElapsedTimer clock;
    clock.start();
    const auto limit = m_recipe->readyLimit();
    // Each turn handles, in order, an exit, a cancel, one readiness probe, the time limit and a
    // wait.
    for (;;) {
        // Also reached after a cancel has killed the program. Cleanup runs here once, and the
        // outcome is Stopped when cancelled and Failed otherwise.
        if (m_exited) {
            m_pid = -1;
            sweep();
            m_recipe->whenEnded(m_context);
            if (m_cancel) {
                setState(State::Stopped);
                emit settled();
                co_return QStringLiteral("%1 was stopped before it was ready").arg(title());
            }
            co_return fail(State::Failed, QStringLiteral("%1 could not start: it %2 before it was ready.%3")
                                              .arg(title(), ChildWatch::describe(m_exitStatus), lastLines()));
        }
        // The graceful signal goes to the group, then SIGKILL once the recipe's grace period has
        // passed. The `continue` returns to the exit branch for cleanup.
        if (m_cancel) {
            ::kill(-m_pid, m_recipe->stopSignal());
            co_await untilSignal(this, &ServiceUnit::exited, m_recipe->stopGrace());
            if (!self)
                co_return QStringLiteral("the daemon is shutting down");
            if (!m_exited) {
                ::kill(-m_pid, SIGKILL);
                co_await untilSignal(this, &ServiceUnit::exited);
                if (!self)
                    co_return QStringLiteral("the daemon is shutting down");
            }
            continue;
        }
        const bool ready = co_await m_recipe->ready(m_context);
        if (!self)
            co_return QStringLiteral("the daemon is shutting down");
        // A ready answer counts only if the program is still alive and no stop has arrived during
        // the probe; otherwise the loop goes round so the branches above deal with it.
        if (ready && !m_exited && !m_cancel)
            break;
        if (ready)
            continue;
        // Past the recipe's ready limit: the output is taken first, then the group is killed and
        // the start waits for the exit with no time limit.
        if (std::chrono::milliseconds(clock.elapsed()) > limit) {
            const QString lines = lastLines();
            ::kill(-m_pid, SIGKILL);
            if (!m_exited)
                co_await untilSignal(this, &ServiceUnit::exited);
            if (!self)
                co_return QStringLiteral("the daemon is shutting down");
            m_pid = -1;
            sweep();
            m_recipe->whenEnded(m_context);
            co_return fail(State::Failed,
                           QStringLiteral("%1 could not start: it did not answer within %2, so it was stopped.%3")
                               .arg(title(), seconds(limit), lines));
        }
        // Sleeps for the probe interval. An exit, or stop() emitting `exited`, wakes it early.
        if (!m_exited)
            co_await untilSignal(this, &ServiceUnit::exited, m_recipe->probeInterval());
        if (!self)
            co_return QStringLiteral("the daemon is shutting down");
    }
    // m_since starts here, so uptime counts from readiness, not from the spawn.
    m_since = QDateTime::currentDateTimeUtc();
    note(QStringLiteral("ready in %1 ms (process %2)").arg(clock.elapsed()).arg(m_pid));
    m_recipe->whenReady(m_context);
    setState(State::Running);
    emit settled();
    co_return std::nullopt;
}

// During a start, this sets the cancel flag and emits `exited` to wake the start's timed waits. It
// then waits for that start to settle. Only a Running unit is actually stopped, and the result is
// nothing in every case.
QCoro::Task<std::optional<QString>> ServiceUnit::stop() {
    QPointer<ServiceUnit> self(this);
    if (m_state == State::Starting) {
        m_cancel = true;
        emit exited(); // wakes the start between two probes
    }
    while (m_state == State::Starting || m_state == State::Stopping) {
        co_await untilSignal(this, &ServiceUnit::settled);
        if (!self)
            co_return std::nullopt;
    }
    if (m_state == State::Running)
        co_await doStop();
    co_return std::nullopt;
}

// The grace wait is bounded, but the wait after SIGKILL is not. Cleanup, the whenEnded hook and
// the Stopped state follow only once the exit has been seen.
QCoro::Task<void> ServiceUnit::doStop() {
    QPointer<ServiceUnit> self(this);
    setState(State::Stopping);
    note(QStringLiteral("stopping (signal %1)").arg(m_recipe->stopSignal()));
    ::kill(-m_pid, m_recipe->stopSignal());
    if (!m_exited)
        co_await untilSignal(this, &ServiceUnit::exited, m_recipe->stopGrace());
    if (!self)
        co_return;
    if (!m_exited) {
        note(QStringLiteral("still running after %1: killed").arg(seconds(m_recipe->stopGrace())));
        ::kill(-m_pid, SIGKILL);
        co_await untilSignal(this, &ServiceUnit::exited);
        if (!self)
            co_return;
    }
    m_pid = -1;
    sweep();
    m_recipe->whenEnded(m_context);
    note(QStringLiteral("stopped"));
    setState(State::Stopped);
    emit settled();
}

// stop() returns nothing on every path, so only the start's result matters.
QCoro::Task<std::optional<QString>> ServiceUnit::restart() {
    QPointer<ServiceUnit> self(this);
    co_await stop();
    if (!self)
        co_return QStringLiteral("the daemon is shutting down");
    co_return co_await start();
}

// A recipe without a config test, or a program not installed, gives nothing. Otherwise prepare
// runs first, then the test as the owner with a 30 s limit, and only the last 6 lines of a failing
// test are quoted.
QCoro::Task<std::optional<QString>> ServiceUnit::reload() {
    QPointer<ServiceUnit> self(this);
    const std::optional<Launch> test = m_recipe->configTest(m_context);
    if (!test)
        co_return std::nullopt;
    if (missingProgram())
        co_return std::nullopt; // checked when it is installed and started
    // The main configuration first: the check reads it.
    const std::optional<QString> unprepared = co_await m_recipe->prepare(m_context);
    if (unprepared)
        co_return unprepared;
    RunPlan check;
    check.program = test->program;
    check.arguments = test->arguments;
    check.environment = stackEnvironment(m_context.owner, test->environment);
    check.runAs = m_context.owner;
    check.workingDirectory = m_context.dataOf(name());
    check.limit = std::chrono::seconds(30);
    const ProcessOutcome run = co_await runProcess(check);
    if (!self)
        co_return QStringLiteral("the daemon is shutting down");
    if (!run.succeeded())
        co_return QStringLiteral("%1 refused the configuration: %2").arg(title(), run.errorTail(6));
    if (m_state == State::Running && m_pid > 0) {
        // Done when the workers that served the old configuration have gone: the reply that
        // follows must not reach a server that still answers the old way.
        const QList<pid_t> old = childrenOf(m_pid);
        // The idle signal, when the recipe has one, is used only while no connection is open on
        // the listen ports; otherwise the reload signal is sent. Either goes to the main process
        // alone, not to its group.
        const int idle = m_recipe->idleReloadSignal();
        const int signal = idle != 0 && !ports::holdsConnections(m_recipe->listenPorts(m_context)) ? idle : m_recipe->reloadSignal();
        ::kill(m_pid, signal);
        QElapsedTimer clock;
        clock.start();
        // Polls for at most 5 s while Running, until none of the old children still runs under the
        // main process and at least one new child does. For example, with old children {101, 102},
        // it waits until both are gone and some 103 has appeared. A program with no children
        // before the reload must gain one before this ends early.
        while (clock.elapsed() < 5000 && m_state == State::Running) {
            // The old workers one by one, and every process only once they have ended: a look at
            // every process costs milliseconds, and a server takes a hundred or more to reload.
            if (std::none_of(old.begin(), old.end(), [&](pid_t p) { return runsUnder(p, m_pid); })) {
                const QList<pid_t> now = childrenOf(m_pid);
                if (std::any_of(now.begin(), now.end(), [&](pid_t p) { return !old.contains(p) && runsUnder(p, m_pid); }))
                    break;
            }
            co_await untilSignal(this, &ServiceUnit::exited, std::chrono::milliseconds(10));
            if (!self)
                co_return QStringLiteral("the daemon is shutting down");
        }
        note(QStringLiteral("configuration checked and reloaded in %1 ms (%2)")
                 .arg(clock.elapsed())
                 .arg(signal == idle ? QStringLiteral("restarted at once: no connection was open") : QStringLiteral("gracefully")));
    }
    co_return std::nullopt;
}

// Called by ChildWatch. The group is killed at once. Only an end while Running counts as
// unexpected and is cleaned up here; during a start or a stop, the waiting coroutine cleans up.
// `exited` is emitted in every case to wake those waits.
void ServiceUnit::onExit(int status) {
    m_exited = true;
    m_exitStatus = status;
    // Workers of the program that outlived it go with it, before the number can be reused.
    ::kill(-m_pid, SIGKILL);
    if (m_state == State::Running) {
        const QString why = QStringLiteral("%1 stopped unexpectedly: it %2.").arg(title(), ChildWatch::describe(status));
        m_pid = -1;
        sweep();
        m_recipe->whenEnded(m_context);
        m_error = why;
        note(why);
        setState(State::Failed);
        emit died(why);
    }
    emit exited();
}

// Checks the unit's own log, then rotates each program log that is full, noting any rotation that
// fails. A reopen signal is sent only when something was rotated and the program is running.
void ServiceUnit::checkLogs() {
    m_log->check();
    bool rotated = false;
    for (const QString& relative : m_recipe->programLogs(m_context)) {
        if (!logs::isFull(m_context.store.root(), relative, m_context.logLimits))
            continue;
        QString why;
        if (logs::rotate(m_context.store.root(), relative, m_context.logLimits.keep, &why))
            rotated = true;
        else
            note(QStringLiteral("%1 could not be rotated: %2").arg(relative, why));
    }
    // When the reopen signal is also the reload signal, reload() is used, so the configuration is
    // tested before the signal is sent. Its task is not awaited.
    const int reopen = m_recipe->reopenSignal();
    if (!rotated || reopen == 0 || m_state != State::Running || m_pid <= 0)
        return;
    // Until it opens them again, the program writes on into the renamed files: nothing is lost.
    if (reopen == m_recipe->reloadSignal())
        reload(); // runs on by itself; its outcome is in the log
    else
        ::kill(m_pid, reopen);
}

// Kills the processes that signalAdoptedOrphans finds by this service's BREVANT_SERVICE entry,
// including helpers that left the group.
void ServiceUnit::sweep() {
    signalAdoptedOrphans(QByteArrayLiteral("BREVANT_SERVICE=") + name().toUtf8(), SIGKILL);
}

// Does nothing once the exit has been seen, so a group number that may be reused is not signalled.
void ServiceUnit::killNow() {
    if (m_pid > 0 && !m_exited)
        ::kill(-m_pid, SIGKILL);
}

} // namespace brevant::devd
