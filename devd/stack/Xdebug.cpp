/*
 * Keeps the Xdebug switch in state/xdebug.json and applies it. library finds the xdebug.so that
 * PHP-FPM would load, php::writeSettings writes the stack's PHP settings with or without it, and
 * reloadPhpFpm signals PHP-FPM to read them and waits until it says it serves again. set runs
 * these steps in that order, one switch at a time, and answers only when the reload has finished.
 * status reports on only while the switch is on and the library is found. After each suspension
 * the object may be gone, and the QPointer checks turn that into a shutting-down answer.
 */
#include "Xdebug.h"

#include "Await.h"
#include "PhpSettings.h"
#include "ProcessRun.h"
#include "Router.h"
#include "StateStore.h"
#include "Supervisor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <csignal>

namespace brevant::devd {

namespace {

struct XdebugState {
    bool enabled = false;
    static constexpr auto fields() { return std::make_tuple(json::field("enabled", &XdebugState::enabled)); }
};

const QString kXdebugStateFile = QStringLiteral("xdebug");
const QString kXdebugFpmService = QStringLiteral("php-fpm");
// PHP-FPM's process_control_timeout (its configuration) and time to start again.
constexpr auto kXdebugReloadLimit = std::chrono::seconds(15);

} // namespace

namespace xdebug {

QString package(const QString& version) {
    return QStringLiteral("php%1-xdebug").arg(version);
}

// A failed read and a missing file both count as off; the reason is dropped.
bool wanted(const StateStore& store) {
    QString why;
    const std::optional<XdebugState> state = store.load<XdebugState>(kXdebugStateFile, &why);
    return state && state->enabled;
}

QCoro::Task<std::optional<QString>> library(const StackContext& context, QString version) {
    // The extension folder is fixed when PHP is built; the library in it comes and goes with the package.
    static QHash<QString, QString> folders;
    const QString program = QStringLiteral("/usr/sbin/php-fpm") + version;
    // Only found folders are cached, keyed by program path, so a failed query is asked again on
    // the next call. xdebug.so itself is looked for on every call, since the package may have come
    // or gone.
    if (!folders.contains(program)) {
        if (!QFileInfo(program).isFile())
            co_return std::nullopt;
        RunPlan ask;
        ask.program = program;
        // -n runs without any ini file and -i prints the settings; the folder is taken from the
        // line that starts "extension_dir =>".
        ask.arguments = {QStringLiteral("-n"), QStringLiteral("-i")};
        ask.runAs = context.owner;
        ask.workingDirectory = QStringLiteral("/");
        ask.limit = std::chrono::seconds(10);
        const ProcessOutcome run = co_await runProcess(std::move(ask));
        static const QRegularExpression line(QStringLiteral("^extension_dir => (\\S+) =>"), QRegularExpression::MultilineOption);
        const QString folder = line.match(QString::fromUtf8(run.standardOutput)).captured(1);
        if (!run.succeeded() || folder.isEmpty())
            co_return std::nullopt;
        folders.insert(program, folder);
    }
    const QString path = folders.value(program) + QStringLiteral("/xdebug.so");
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    co_return path;
}

} // namespace xdebug

XdebugSwitch::XdebugSwitch(const StateStore& store, Supervisor* supervisor, QString phpVersion, QObject* parent)
    : QObject(parent), m_store(store), m_supervisor(supervisor), m_version(std::move(phpVersion)) {}

XdebugStatus XdebugSwitch::record(bool enabled) const {
    // Host and port are always the fixed values; only the mode shows off when the switch is off.
    return {enabled, enabled ? xdebug::kMode : QStringLiteral("off"), xdebug::kClientHost, xdebug::kClientPort};
}

QCoro::Task<void> XdebugSwitch::prepareCommandLine() {
    if (!m_supervisor)
        co_return;
    QPointer<XdebugSwitch> self(this);
    const StackContext& context = m_supervisor->context();
    std::optional<QString> library;
    if (xdebug::wanted(m_store))
        library = co_await xdebug::library(context, m_version);
    // The object may have been destroyed while the query ran.
    if (!self)
        co_return;
    if (const std::optional<QString> failed = php::writeSettings(context, m_version, library))
        m_supervisor->say(QStringLiteral("The stack's PHP settings could not be written: %1").arg(*failed));
}

QCoro::Task<XdebugStatus> XdebugSwitch::status() {
    // When the switch is off or there is no supervisor, the stored switch is reported without
    // asking PHP.
    if (!m_supervisor || !xdebug::wanted(m_store))
        co_return record(xdebug::wanted(m_store));
    const std::optional<QString> library = co_await xdebug::library(m_supervisor->context(), m_version);
    co_return record(library.has_value());
}

QCoro::Task<Outcome<XdebugStatus>> XdebugSwitch::set(bool enabled) {
    QPointer<XdebugSwitch> self(this);
    const Reply gone = failure(500, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("brevant-devd is shutting down."));
    // One switch at a time: two reloads at once would answer for each other.
    while (m_busy) {
        // Each waiter checks m_busy again after settled, since another waiter may have taken the
        // switch first.
        co_await untilSignal(this, &XdebugSwitch::settled);
        if (!self)
            co_return gone;
    }
    m_busy = true;
    // Runs on every return from here on, failures included, so the next waiting switch is let go.
    struct Release {
        XdebugSwitch* owner;
        ~Release() {
            owner->m_busy = false;
            emit owner->settled();
        }
    };
    const Release release{this};

    std::optional<QString> library;
    if (enabled && m_supervisor) {
        library = co_await xdebug::library(m_supervisor->context(), m_version);
        if (!self)
            co_return gone;
        // A missing package is refused before the stored state changes, so a failed switch-on
        // leaves the stored switch as it was.
        if (!library) {
            const QString package = xdebug::package(m_version);
            co_return failure(503, QStringLiteral("XDEBUG_NOT_INSTALLED"),
                              QStringLiteral("Xdebug is not installed for PHP %1: install the Debian package %2 "
                                             "(sudo apt install %2), then switch it on again.")
                                  .arg(m_version, package));
        }
    }
    QString why;
    // The state is saved before the settings are written; without a supervisor, this save is all a
    // switch does.
    if (!m_store.save(kXdebugStateFile, XdebugState{enabled}, &why))
        co_return failure(500, QStringLiteral("WRITE_FAILED"), why);
    if (!m_supervisor)
        co_return record(enabled);

    const std::optional<QString> unwritten = php::writeSettings(m_supervisor->context(), m_version, library);
    if (unwritten)
        co_return failure(500, QStringLiteral("WRITE_FAILED"), *unwritten);
    QElapsedTimer clock;
    // Times the reload alone, for the log line below.
    clock.start();
    const std::optional<QString> refused = co_await reloadPhpFpm();
    if (!self)
        co_return gone;
    if (refused)
        co_return failure(500, QStringLiteral("SERVICE_FAILED"), *refused);
    m_supervisor->say(QStringLiteral("Xdebug switched %1 for the stack's PHP (PHP-FPM ready again in %2 ms)")
                                       .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"))
                                       .arg(clock.elapsed()));
    co_return record(enabled);
}

QCoro::Task<std::optional<QString>> XdebugSwitch::reloadPhpFpm() {
    QPointer<XdebugSwitch> self(this);
    ServiceUnit* fpm = m_supervisor->unit(kXdebugFpmService);
    if (fpm->state() == ServiceUnit::State::Starting) // it may have read the settings before they changed
        co_await untilSignal(fpm, &ServiceUnit::settled);
    if (!self)
        co_return QStringLiteral("brevant-devd is shutting down");
    if (fpm->state() != ServiceUnit::State::Running || !fpm->status().pid)
        co_return std::nullopt; // its next start reads the new settings
    // A graceful reload: workers finish the request they serve (up to process_control_timeout),
    // then the master reads its settings again and says so; its socket stays open throughout.
    bool ready = false;
    // ready lives in this coroutine's frame; both connections are removed after the wait, before
    // the frame can end.
    const QMetaObject::Connection said = connect(&fpm->log(), &LogFile::programWrote, this, [this, &ready](const QByteArray& lines) {
        if (lines.contains("ready to handle connections")) {
            ready = true;
            emit phpFpmReady();
        }
    });
    // An exit also ends the wait, so a PHP-FPM that ends during the reload is reported at once
    // rather than after the limit.
    const QMetaObject::Connection ended = connect(fpm, &ServiceUnit::exited, this, &XdebugSwitch::phpFpmReady);
    fpm->log().note(QStringLiteral("reloading gracefully (signal %1) for the new Xdebug setting").arg(SIGUSR2));
    ::kill(static_cast<pid_t>(*fpm->status().pid), SIGUSR2);
    // Ends on phpFpmReady or after kXdebugReloadLimit, 15 seconds; ready tells which.
    co_await untilSignal(this, &XdebugSwitch::phpFpmReady, kXdebugReloadLimit);
    if (!self)
        co_return QStringLiteral("brevant-devd is shutting down");
    disconnect(said);
    disconnect(ended);
    if (ready)
        co_return std::nullopt;
    // When PHP-FPM did not say it was ready, a unit that is no longer running stopped during the
    // reload; otherwise the limit passed.
    if (fpm->state() != ServiceUnit::State::Running)
        co_return QStringLiteral("PHP-FPM stopped while it read its new settings: %1").arg(fpm->status().error.value_or(QString()));
    co_return QStringLiteral("PHP-FPM did not serve again within %1 s of its reload; see its log").arg(kXdebugReloadLimit.count());
}

void XdebugSwitch::addTo(Router& router) {
    router.add("GET", QStringLiteral("/php/xdebug"), [this](Request) -> QCoro::Task<Reply> {
        const XdebugStatus now = co_await status();
        co_return success(now);
    });
    router.add("POST", QStringLiteral("/php/xdebug"), [this](Request r) -> QCoro::Task<Reply> {
        Reply refused;
        // A body that cannot be decoded is answered with the reply that decodeBody filled in.
        const std::optional<XdebugRequest> body = decodeBody<XdebugRequest>(r, refused);
        if (!body)
            co_return refused;
        const Outcome<XdebugStatus> done = co_await set(body->enabled);
        if (!done.ok())
            co_return done.failure();
        co_return success(done.value());
    });
}

} // namespace brevant::devd
