// The routes of the services, projects and configuration; the tools add theirs in ToolRoutes.

#include "LogTail.h"
#include "Server.h"

#include <QPointer>

namespace brevant::devd {

namespace {

// Used when the request gives no "lines" query item.
constexpr qint64 kDefaultLogLines = 100;
// An upper bound on the lines asked for; larger requests are cut down to it, not refused.
constexpr qint64 kMaxLogLines = 10'000;
// How many recent activity entries each status reply carries.
constexpr qsizetype kActivityShown = 20;

// A name the service source does not know gives 404 with the code UNKNOWN_SERVICE.
Reply unknownService(const QString& name) {
    return failure(404, QStringLiteral("UNKNOWN_SERVICE"),
                   QStringLiteral("There is no service named %1.").arg(name));
}

// Used by the m_services branch when apply or applyAll reports a failure.
Reply writeFailed(const QString& why) {
    return failure(500, QStringLiteral("WRITE_FAILED"), why);
}

Reply serviceFailed(const QString& why) {
    return failure(500, QStringLiteral("SERVICE_FAILED"), why);
}

} // namespace

// Registered only when a supervisor exists. Each handler here awaits the supervisor, so it can
// resume after the Server is gone; that is what the QPointer checks are for.
void Server::registerServiceRoutes() {
    // The same status builder answers GET /status and the start-all and stop-all replies.
    auto status = [this] { return StatusData{m_supervisor->statuses(), m_activity->recent(kActivityShown)}; };
    m_router.add("GET", QStringLiteral("/status"), Router::immediate([status](const Request&) { return success(status()); }));

    enum class Action { Start, Stop, Restart };
    // One factory for the three per-service routes; the returned coroutine captures which action
    // it runs.
    auto serviceAction = [this](Action action) {
        return [this, action](Request r) -> QCoro::Task<Reply> {
            const QString name = r.params.value(QStringLiteral("name"));
            if (!m_supervisor->knows(name))
                co_return unknownService(name);
            // QPointer becomes null if the Server is destroyed while the coroutine is suspended.
            QPointer<Server> self(this);
            // One co_await per statement: g++ 12 miscompiles them inside conditions.
            std::optional<QString> failed;
            if (action == Action::Start)
                failed = co_await m_supervisor->start(name);
            else if (action == Action::Stop)
                failed = co_await m_supervisor->stop(name);
            else
                failed = co_await m_supervisor->restart(name);
            // After resuming, `this` may be gone, so no member is touched before this check.
            if (!self)
                co_return serviceFailed(QStringLiteral("brevant-devd is shutting down"));
            if (failed)
                co_return serviceFailed(*failed);
            // The status is read after the action has finished, so the reply shows its outcome.
            const ServiceStatus now = m_supervisor->status(name);
            if (action == Action::Stop)
                co_return success(ServiceStopResult{name, now.status});
            // Start and restart both answer with the pid and port. Stop answers with the status
            // alone.
            co_return success(ServiceStartResult{name, now.pid, now.port});
        };
    };
    m_router.add("POST", QStringLiteral("/services/:name/start"), serviceAction(Action::Start));
    m_router.add("POST", QStringLiteral("/services/:name/stop"), serviceAction(Action::Stop));
    m_router.add("POST", QStringLiteral("/services/:name/restart"), serviceAction(Action::Restart));

    // The reply lists every service either way; one that could not start says why in its own entry.
    m_router.add("POST", QStringLiteral("/services/start-all"), [this, status](Request) -> QCoro::Task<Reply> {
        QPointer<Server> self(this);
        // These routes exist only with a supervisor (the analyser loses that in a coroutine).
        co_await m_supervisor->startAll(); // NOLINT(clang-analyzer-core.CallAndMessage)
        // The check comes before status(), which reads m_supervisor through `this`.
        if (!self)
            co_return serviceFailed(QStringLiteral("brevant-devd is shutting down"));
        co_return success(status());
    });
    m_router.add("POST", QStringLiteral("/services/stop-all"), [this, status](Request) -> QCoro::Task<Reply> {
        QPointer<Server> self(this);
        co_await m_supervisor->stopAll(); // NOLINT(clang-analyzer-core.CallAndMessage)
        if (!self)
            co_return serviceFailed(QStringLiteral("brevant-devd is shutting down"));
        co_return success(status());
    });
}

// /system/info, logs, projects, configuration and database routes are registered in both cases.
// The service routes come either from registerServiceRoutes with a supervisor, or from the
// synchronous m_services handlers below.
void Server::registerRoutes() {
    using Action = ServiceSimulator::Action;
    m_router.add("GET", QStringLiteral("/system/info"),
                 Router::immediate([this](const Request&) { return success(m_figures->reply()); }));
    if (m_supervisor) {
        registerServiceRoutes();
    } else {
    auto status = [this] { return StatusData{m_services->statuses(), m_activity->recent(kActivityShown)}; };
    m_router.add("GET", QStringLiteral("/status"),
                 Router::immediate([status](const Request&) { return success(status()); }));

    auto serviceAction = [this](Action action) {
        return Router::immediate([this, action](const Request& r) {
            const QString name = r.params.value(QStringLiteral("name"));
            if (!m_services->knows(name))
                return unknownService(name);
            QString why;
            // apply reports failure by returning false with the reason in `why`, which becomes a
            // 500 WRITE_FAILED reply.
            if (!m_services->apply(name, action, &why))
                return writeFailed(why);
            // Listeners are told of the change only after apply has succeeded.
            m_hub->broadcast(QStringLiteral("services"));
            const ServiceStatus now = m_services->status(name);
            if (action == Action::Stop)
                return success(ServiceStopResult{name, now.status});
            // This branch never reports a pid.
            return success(ServiceStartResult{name, std::nullopt, now.port});
        });
    };
    m_router.add("POST", QStringLiteral("/services/:name/start"), serviceAction(Action::Start));
    m_router.add("POST", QStringLiteral("/services/:name/stop"), serviceAction(Action::Stop));
    m_router.add("POST", QStringLiteral("/services/:name/restart"), serviceAction(Action::Restart));

    // all(true) serves start-all and all(false) serves stop-all. A failure gives 500 and no
    // broadcast.
    auto all = [this, status](bool start) {
        return Router::immediate([this, status, start](const Request&) {
            QString why;
            if (!m_services->applyAll(start, &why))
                return writeFailed(why);
            m_hub->broadcast(QStringLiteral("services"));
            return success(status());
        });
    };
    m_router.add("POST", QStringLiteral("/services/start-all"), all(true));
    m_router.add("POST", QStringLiteral("/services/stop-all"), all(false));
    }

    m_router.add("GET", QStringLiteral("/services/:name/logs"), Router::immediate([this](const Request& r) {
                     const QString name = r.params.value(QStringLiteral("name"));
                     // The name is checked against whichever source is active: the supervisor when
                     // there is one, otherwise m_services.
                     if (m_supervisor ? !m_supervisor->knows(name) : !m_services->knows(name))
                         return unknownService(name);
                     // Examples: no "lines" gives 100, lines=0 is allowed, lines=50000 becomes
                     // 10000, and lines=-1 or lines=abc gives 400.
                     qint64 lines = kDefaultLogLines;
                     if (r.query.hasQueryItem(QStringLiteral("lines"))) {
                         bool ok = false;
                         lines = r.query.queryItemValue(QStringLiteral("lines")).toLongLong(&ok);
                         if (!ok || lines < 0)
                             return failure(400, QStringLiteral("BAD_REQUEST"),
                                            QStringLiteral("lines must be a whole number of 0 or more."));
                     }
                     lines = std::min(lines, kMaxLogLines);
                     const QString path = m_supervisor ? m_supervisor->logPath(name) : m_services->logPath(name);
                     // The log path and tail come from the same source as the name check above.
                     return success(LogData{name, path, m_supervisor ? m_supervisor->tail(name, lines) : m_services->tail(name, lines)});
                 }));

    m_router.add("GET", QStringLiteral("/vhosts"), Router::immediate([this](const Request&) {
                     const QList<Project>& list = m_projects->projects();
                     // The count sent with the list is the list's size.
                     return success(ProjectListData{list, list.size()});
                 }));
    m_router.add("POST", QStringLiteral("/vhosts"), [this](Request r) -> QCoro::Task<Reply> {
        Reply refused;
        // On a bad body, decodeBody leaves the reply to send in `refused`.
        const std::optional<CreateProjectRequest> body = decodeBody<CreateProjectRequest>(r, refused);
        if (!body)
            co_return refused;
        QPointer<Server> self(this);
        // Both branches below overwrite this initial value.
        Outcome<Project> created = Reply{};
        // With m_lifecycle, creation is awaited; otherwise m_projects creates the project at once.
        if (m_lifecycle)
            created = co_await m_lifecycle->create(*body);
        else
            created = m_projects->create(*body);
        // The check matters only after the awaited branch, since the direct call cannot outlive
        // the Server.
        if (!self)
            co_return serviceFailed(QStringLiteral("brevant-devd is shutting down"));
        if (!created.ok())
            co_return created.failure();
        // Listeners hear of a new project only on success.
        m_hub->broadcast(QStringLiteral("projects"));
        co_return success(created.value());
    });
    m_router.add("DELETE", QStringLiteral("/vhosts/:id"), [this](Request r) -> QCoro::Task<Reply> {
        QPointer<Server> self(this);
        Reply reply;
        if (m_lifecycle)
            reply = co_await m_lifecycle->remove(r.params.value(QStringLiteral("id"))); // NOLINT(clang-analyzer-core.CallAndMessage)
        else
            reply = m_projects->remove(r.params.value(QStringLiteral("id")));
        // The reply is returned even when the Server is gone; only the broadcast needs `this`.
        // Only a 200 reply triggers the broadcast.
        if (self && reply.status == 200)
            m_hub->broadcast(QStringLiteral("projects"));
        co_return reply;
    });

    m_router.add(
        "GET", QStringLiteral("/config"), Router::immediate([this](const Request&) {
            AppConfig c;
            c.version = QStringLiteral(BREVANT_DEVD_VERSION);
            c.defaultWebServer = QStringLiteral("apache");
            c.defaultPhpVersion = m_phpVersion;
            c.ports = m_ports;
            // The second path is the store's root under simulate, and its data folder otherwise.
            c.paths = {m_store->www(), m_options.simulate ? m_store->root() : m_store->data(), m_store->logs(),
                       m_store->conf(), m_store->bin()};
            // The web server, auto-start and bind address are fixed values in this reply, not read
            // from the options.
            c.autoStart = false;
            c.bindAddress = QStringLiteral("127.0.0.1");
            return success(c);
        }));
    m_router.add("GET", QStringLiteral("/config/credentials"), Router::immediate([this](const Request&) {
                     // Replies with the token and the database password held by the Server.
                     return success(CredentialsData{m_token, m_mariadbPassword});
                 }));
    m_router.add("GET", QStringLiteral("/databases"), Router::immediate([this](const Request&) {
                     // The connection is always given as loopback and user root, with the port
                     // from m_ports.
                     return success(DatabaseConnectionData{{QStringLiteral("127.0.0.1"), m_ports.mariadb, QStringLiteral("root")}});
                 }));

    // The tool and Xdebug routes are added to the same router after all of the above.
    m_tools->addTo(m_router);
    m_xdebug->addTo(m_router);
}

} // namespace brevant::devd
