/*
 * Runs the daemon's front end. start reads or creates the configuration and token, opens the data
 * folder and its stores, builds the supervisor and the project machinery for the real stack only,
 * then registers the routes and listens. Each request is first screened from its head alone
 * (WebSocket upgrades, the public page, the bearer token). It is then served in this order: forced
 * failures, the page file, or /api through the router. The answer is written only if the server
 * and the connection still exist, and the request is logged.
 */
#include "Server.h"

#include "DevdConfig.h"
#include "MailWatch.h"
#include "Names.h"
#include "PhpInstalls.h"
#include "RequestLogLine.h"
#include "StackPorts.h"
#include "ToolLinks.h"
#include "WebAccess.h"
#include "WebPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <QWebSocket>

#include <QCoroTimer>

#include <cstdio>
#include <unistd.h>

namespace brevant::devd {

namespace {

// Compares in time independent of where the texts first differ.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // Texts of different lengths return at once, so only texts of equal length are compared byte
    // by byte.
    if (a.size() != b.size())
        return false;
    // Each byte's XOR is ORed into diff, so the loop always runs the full length and any differing
    // byte leaves a bit set: "ab" against "ac" gives 'b'^'c' = 1, so false.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Kept in the state file "secrets" through json::field; holds the MariaDB root password, generated
// on first use.
struct Secrets {
    QString mariadbRootPassword;
    static constexpr auto fields() {
        return std::make_tuple(json::field("mariadbRootPassword", &Secrets::mariadbRootPassword));
    }
};

} // namespace

// The event hub is a child of the server; the log sink writes one line per call to standard error
// until setLogSink replaces it.
Server::Server(DevdOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    m_hub = new EventHub(m_options.closeWebSocketsAfter, this);
    m_logSink = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
}

Server::~Server() = default;

bool Server::start(QString* why) {
    // Before the configuration file in it is read or written.
    if (!StateStore::isTrustworthy(m_options.effectiveDataDir(), why))
        return false;
    std::optional<FileOwner> owner;
    if (!chooseConfigOwner(m_options.owner, m_options.sudoUser, ::geteuid(), &owner, why))
        return false;
    // With --simulate only the token is loaded, and the ports are a fixed set that includes the
    // daemon's port from the options; no configuration ports or log limits are read.
    if (m_options.simulate) {
        std::optional<QString> token = loadOrCreateToken(m_options.configPath, why, owner);
        if (!token)
            return false;
        m_token = *token;
        m_ports = {8080, 8443, 8081, 8444, 3306, 9000, 9615, 1025, 8025, m_options.port, 6379};
    } else {
        // The configuration is created with the default ports and log limits when absent; both are
        // then validated, and a failure is prefixed with the configuration path so the message
        // names the file.
        const std::optional<DaemonFile> file =
            loadOrCreateConfig(m_options.configPath, portsAsJson(defaultPorts(m_options.port)), why, owner, logLimitsAsJson());
        if (!file)
            return false;
        const std::optional<LogLimits> limits = logLimitsFrom(file->settings, why);
        if (!limits) {
            *why = m_options.configPath + QStringLiteral(": ") + *why;
            return false;
        }
        m_logLimits = *limits;
        m_token = file->token;
        const std::optional<PortConfig> ports = portsFrom(file->ports, m_options.port, why);
        if (!ports) {
            *why = m_options.configPath + QStringLiteral(": ") + *why;
            return false;
        }
        m_ports = *ports;
    }
    // State is loaded before the routes are registered, since registerRoutes can only use stores
    // that exist by then.
    if (!loadState(why, owner))
        return false;
    registerRoutes();

    // The three callbacks capture this; screen sees only the head, and serve gets the body and the
    // clock started for the request.
    HttpHandlers handlers;
    handlers.screen = [this](const RequestHead& head) { return screen(head); };
    handlers.serve = [this](QPointer<HttpConnection> c, RequestHead head, QByteArray body,
                            QElapsedTimer clock) {
        serve(std::move(c), std::move(head), std::move(body), clock);
    };
    handlers.log = [this](const QByteArray& method, const QString& path, int status,
                          const QElapsedTimer& clock) { log(method, path, status, clock); };
    HttpLimits limits;
    limits.timeout = m_options.idleTimeout;
    // Accepted WebSockets are handed to the hub, which owns them from then on.
    m_front = new HttpFront(
        limits, std::move(handlers),
        [this](std::unique_ptr<QWebSocket> socket) { m_hub->adopt(std::move(socket)); }, this);
    if (!m_front->listen(m_options.port, why))
        return false;
    m_front->acceptProtocols({kPageProtocol});
    // The API port in the port set is taken from the front after it listens, not from the options.
    m_ports.daemonApi = port();
    return true;
}

bool Server::loadState(QString* why, const std::optional<FileOwner>& owner) {
    // The owner's folders are given to the owner only when the daemon is root for them.
    const bool forOwner = !m_options.simulate && owner && ::geteuid() == 0;
    m_store = std::make_unique<StateStore>(m_options.effectiveDataDir(), forOwner ? owner : std::nullopt);
    const QFileInfo config(m_options.configPath);
    // When the configuration file sits directly in the data folder, its name is passed to prepare;
    // otherwise an empty name is passed.
    const bool configInside = config.absoluteDir() == QDir(m_store->root());
    if (!m_store->prepare(why, configInside ? config.fileName() : QString()))
        return false;
    m_activity = std::make_unique<ActivityLog>(*m_store);
    if (m_options.simulate)
        m_services = std::make_unique<ServiceSimulator>(*m_store, *m_activity);
    m_projects = std::make_unique<ProjectStore>(*m_store, *m_activity);
    m_hosts = std::make_unique<HostsFile>(*m_store, *m_activity);
    m_backups = std::make_unique<BackupStore>(*m_store, *m_activity);
    // m_services exists only in simulation, so the && skips its load otherwise.
    if (!m_activity->load(why) || (m_services && !m_services->load(why)) || !m_projects->load(why) ||
        !m_hosts->prepare(why))
        return false;

    // A failed read is told by a non-empty why, a missing file by nullopt with why empty; only the
    // latter creates and saves a new password.
    std::optional<Secrets> secrets = m_store->load<Secrets>(QStringLiteral("secrets"), why);
    if (!why->isEmpty())
        return false;
    if (!secrets) {
        secrets = Secrets{randomHex(12)};
        if (!m_store->save(QStringLiteral("secrets"), *secrets, why, true))
            return false;
    }
    m_mariadbPassword = secrets->mariadbRootPassword;
    // Simulation fixes the PHP version at 8.3 instead of asking the installed PHP.
    m_phpVersion = m_options.simulate ? QStringLiteral("8.3") : defaultPhpVersion();
    if (!m_options.simulate && !loadStack(why, owner))
        return false;

    m_figures = std::make_unique<HostFigures>(m_store->root(), m_options.figures);
    // m_supervisor is set only by loadStack, so this whole block runs for the real stack only.
    if (m_supervisor) {
        m_sites = std::make_unique<Sites>(*m_supervisor);
        m_databases = std::make_unique<ProjectDatabases>(*m_supervisor);
        if (!m_databases->load(why))
            return false;
        m_journal = std::make_unique<ProjectJournal>(*m_store);
        if (!m_journal->load(why))
            return false;
        m_lifecycle = std::make_unique<ProjectLifecycle>(*m_projects, *m_sites, *m_databases, *m_hosts, *m_journal);
        m_cms = std::make_unique<CmsInstaller>(*m_projects, *m_lifecycle, *m_supervisor);
        m_backups->useStack(m_projects.get(), m_databases.get(), m_supervisor->context().owner);
        // The names resolve when the daemon may write the system's hosts file.
        m_hosts->markReal();
        // The hosts block is synced only as root; a failure is printed but does not stop the
        // start.
        if (::geteuid() == 0) {
            m_hosts->resolveThrough(SystemHosts(QStringLiteral("/etc/hosts"), m_store->root()));
            QString stale;
            if (!m_hosts->sync(&stale))
                std::fprintf(stderr, "brevant-devd: the hosts block is not written: %s\n", qPrintable(stale));
        }
        // Before any service runs or any request is read: what a killed daemon left half-done.
        for (const QString& step : m_lifecycle->recover())
            std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(step));
    }
    // In simulation the Xdebug switch gets a null supervisor.
    m_xdebug = std::make_unique<XdebugSwitch>(*m_store, m_supervisor.get(), m_phpVersion);
    if (m_supervisor) {
        m_mailWatch = std::make_unique<MailWatch>(*m_supervisor);
        m_xdebug->prepareCommandLine(); // runs on by itself
    }
    // In simulation the lifecycle and the CMS installer are null here, and the tools run as the
    // daemon's own account.
    m_tools = std::make_unique<ToolRoutes>(*m_projects, *m_hosts, *m_backups, *m_hub,
                                           m_supervisor ? m_supervisor->context().owner : Account::self(), m_lifecycle.get(),
                                           m_cms.get());
    return true;
}

// The option wins, cleaned and made absolute; otherwise a node_modules folder beside the program;
// otherwise the path built in at compile time.
QString Server::npmModules() const {
    if (!m_options.npmModules.isEmpty())
        return QDir::cleanPath(QFileInfo(m_options.npmModules).absoluteFilePath());
    // A build keeps them beside the program; an installation in its own library folder.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/npm/node_modules");
    return QFileInfo(beside).isDir() ? beside : QStringLiteral(BREVANT_NPM_MODULES);
}

// As root with a known owner, the stack runs as that uid's account and fails when no such user
// exists; otherwise it runs as the daemon's own account.
bool Server::loadStack(QString* why, const std::optional<FileOwner>& owner) {
    Account account = Account::self();
    if (::geteuid() == 0 && owner) {
        const std::optional<Account> found = Account::of(owner->uid);
        if (!found) {
            *why = QStringLiteral("there is no user with the uid %1 to run the stack as").arg(owner->uid);
            return false;
        }
        account = *found;
    }
    // The supervisor's context takes the ports and the MariaDB password, so this must run after
    // both are set.
    StackContext context{*m_store, m_ports, account, npmModules(), m_mariadbPassword};
    context.logLimits = m_logLimits;
    m_supervisor = std::make_unique<Supervisor>(std::move(context), *m_activity);
    if (!m_supervisor->load(why))
        return false;
    for (const QString& problem : linkTools(m_supervisor->context(), m_phpVersion))
        std::fprintf(stderr, "brevant-devd: %s\n", qPrintable(problem));
    // A start-all changes many states within a moment: one message per turn of the event loop.
    connect(m_supervisor.get(), &Supervisor::changed, this, [this] {
        if (m_servicesAnnounced)
            return;
        m_servicesAnnounced = true;
        QTimer::singleShot(0, this, [this] {
            m_servicesAnnounced = false;
            m_hub->broadcast(QStringLiteral("services"));
        });
    });
    return true;
}

// Nothing is resumed in simulation; with the real stack, abandoned lifecycle work is dropped after
// the services resume.
void Server::resume() {
    if (!m_supervisor)
        return;
    m_supervisor->resume();
    if (m_lifecycle)
        m_lifecycle->dropAbandoned();
}

QCoro::Task<void> Server::shutdown() {
    if (m_supervisor)
        co_await m_supervisor->shutdown();
}

// Answers 0 until the front exists.
quint16 Server::port() const {
    return m_front ? m_front->port() : 0;
}

// Before the figures exist, a static empty string is returned so the reference stays valid.
const QString& Server::nodeVersion() const {
    static const QString none;
    return m_figures ? m_figures->nodeVersion() : none;
}

QString Server::startupLine() const {
    if (m_options.simulate)
        return QStringLiteral("brevant-devd %1 listening on http://127.0.0.1:%2 (data in %3, config %4). "
                              "It simulates the services (--simulate): no web server, database or other "
                              "program is started.")
            .arg(QStringLiteral(BREVANT_DEVD_VERSION))
            .arg(port())
            .arg(dataDir(), m_options.configPath);
    // This branch reads the supervisor, which exists whenever start succeeded outside simulation.
    return QStringLiteral("brevant-devd %1 listening on http://127.0.0.1:%2 (folder %3, config %4); the stack runs as %5.")
        .arg(QStringLiteral(BREVANT_DEVD_VERSION))
        .arg(port())
        .arg(dataDir(), m_options.configPath, m_supervisor->context().owner.name);
}

// The scheme is matched case-insensitively and must be followed by at least one byte: "Bearer abc"
// compares "abc" with the token, while "Bearer " alone is refused.
bool Server::authorized(const RequestHead& head) const {
    const QByteArray header = head.value("authorization");
    const QByteArray scheme = QByteArrayLiteral("bearer ");
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme)
        return false;
    return sameSecret(header.mid(scheme.size()), m_token.toUtf8());
}

// An exact path is tried first, then an /api/ path without its prefix: a failure keyed "/status"
// also matches "/api/status", since mid(4) gives "/status".
std::optional<int> Server::forcedStatus(const QString& path) const {
    if (m_options.failures.isEmpty())
        return std::nullopt;
    if (auto it = m_options.failures.constFind(path); it != m_options.failures.cend())
        return *it;
    if (path.startsWith(QLatin1StringView("/api/"))) {
        if (auto it = m_options.failures.constFind(path.mid(4)); it != m_options.failures.cend())
            return *it;
    }
    return std::nullopt;
}

static Reply injected(int status) {
    return failure(status, QStringLiteral("INJECTED_FAILURE"),
                   QStringLiteral("brevant-devd was told to answer this path with status %1.").arg(status));
}

static Reply unauthorized() {
    return failure(
        401, QStringLiteral("UNAUTHORIZED"),
        QStringLiteral("A valid bearer token is required (see authToken in the configuration file)."));
}

// Checks run in order: path, then origin, then token, then forced status; so a forced failure is
// answered only to an authorized request from the daemon's own page.
std::optional<Reply> Server::upgradeRefusal(const RequestHead& head) const {
    if (head.path != QLatin1StringView("/ws"))
        return failure(404, QStringLiteral("NOT_FOUND"),
                       QStringLiteral("WebSockets are served at /ws only."));
    // Another site's page may open a WebSocket here, and would carry a token it had found.
    if (!isOwnOrigin(head, port()))
        return failure(403, QStringLiteral("FOREIGN_ORIGIN"),
                       QStringLiteral("WebSockets are accepted from this daemon's own page only."));
    const std::optional<QByteArray> offered = offeredToken(head);
    // The token may come in the Authorization header or through offeredToken; either one passing
    // is enough.
    if (!authorized(head) && !(offered && sameSecret(*offered, m_token.toUtf8())))
        return unauthorized();
    if (std::optional<int> status = forcedStatus(head.path))
        return injected(*status);
    return std::nullopt;
}

// Page requests skip the token check but must name one of the daemon's own hosts; every other
// request needs the token.
std::optional<Reply> Server::screen(const RequestHead& head) const {
    if (head.isWebSocketUpgrade())
        return upgradeRefusal(head);
    // The page is public, but only under this daemon's own names.
    if (isPageRequest(head)) {
        if (!isOwnHost(head, port()))
            return foreignHostRefusal(port());
        return std::nullopt;
    }
    // Before the body: a peer without the token never gets a byte of it buffered.
    if (!authorized(head))
        return unauthorized();
    return std::nullopt;
}

QCoro::Task<void> Server::serve(QPointer<HttpConnection> connection, RequestHead head, QByteArray body,
                                QElapsedTimer clock) {
    // self is rechecked after each co_await, since the server may be destroyed while the router or
    // the delay is pending. method and path are copied because the request is moved into the
    // router.
    QPointer<Server> self(this);
    const QByteArray method = head.method;
    const QString path = head.path;
    Request request;
    request.method = head.method;
    request.path = head.path;
    request.query = head.query;
    request.body = std::move(body);
    Reply reply;
    if (std::optional<int> status = forcedStatus(path)) {
        reply = injected(*status);
    } else if (isPageRequest(head)) {
        reply = pageFile(path);
    } else if (path.startsWith(QLatin1StringView("/api/"))) {
        // The "/api" prefix is cut off, so the router sees "/status" for "/api/status".
        request.path = path.mid(4);
        reply = co_await m_router.dispatch(std::move(request));
    } else {
        reply = failure(404, QStringLiteral("NOT_FOUND"), QStringLiteral("The API is served under /api."));
    }
    if (!self)
        co_return;
    // The delay option holds back every answer after it is built, and the server is checked again
    // afterwards.
    if (m_options.delay.count() > 0) {
        const auto delay = m_options.delay;
        co_await QCoro::sleepFor(delay);
        if (!self)
            co_return;
    }
    // 499: the client left before its answer.
    const bool answered = connection && connection->respond(reply);
    log(method, path, answered ? reply.status : 499, clock);
}

void Server::log(const QByteArray& method, const QString& path, int status,
                 const QElapsedTimer& clock) const {
    if (!m_options.logRequests || !m_logSink)
        return;
    // The method, the path and the status only: neither headers, where the token travels, nor
    // the query, where a careless client might put it.
    m_logSink(requestLogLine(method, path, status, clock.nsecsElapsed()));
}

} // namespace brevant::devd
