/*
 * Implements the main window's model on top of the daemon's HTTP API: each call builds an
 * authorised request under /api, sends it through the templated fetch or postJSON routine, and
 * writes a good result into a published member whose setter always emits its change signal. Status
 * refreshes take a number from askedStops before sending, so only a reply newer than the one shown
 * is applied. Comparing that reply's running services with the previous good one yields
 * serviceStoppedUnasked, minus the stops an askedStops::Request recorded. A child timer drives
 * background polls; service actions record their stop, post, then refresh the status on the user
 * lane. Each coroutine holds a QPointer and stops touching the client once it is gone.
 */
#include "DaemonClient.h"

#include "AskedStops.h"
#include "DaemonClientRequests.h"
#include "QtProcessRunner.h"
#include "WebSocketChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace brevant {

// Delegates with the product's fixed settings, the default process runner and the current platform
// profile.
DaemonClient::DaemonClient(QObject* parent)
    : DaemonClient(ConnectionSettings{}, defaultProcessRunner(), currentProfile(), parent) {}

// A null runner falls back to defaultProcessRunner(), so the rest of the client never has to test
// m_runner.
DaemonClient::DaemonClient(ConnectionSettings settings, std::shared_ptr<ProcessRunner> runner,
                           PlatformProfile profile, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_runner(runner ? std::move(runner) : defaultProcessRunner()), m_profile(std::move(profile)) {
    // A failure here only sets connectionError; the client stays usable, and refreshStatus tries
    // again until the token has been read.
    readConfiguration();
    // Only a loopback base URL yields a port; otherwise listenerRefusal has nothing to check and
    // never refuses.
    if (const std::optional<Endpoint> endpoint = loopbackEndpoint(QUrl(m_settings.baseURL)))
        m_loopbackPort = endpoint->port;
}

DaemonClient::~DaemonClient() {
    if (m_webSocketTask) {
        // The socket's own loss must not reach a half-destroyed client.
        m_webSocketTask->disconnect(this);
        m_webSocketTask->abort();
    }
}

// The file's owner is recorded whenever the file exists, even when it cannot be read, because
// listenerRefusal accepts listeners owned by that user. Only a decoded BrevantConfig sets the
// token and m_configurationReadable. Every other path ends in a single "Cannot read config: "
// error.
void DaemonClient::readConfiguration() {
    const QString& path = m_settings.configPath;
    QString why;
    QFile file(path);
    const QFileInfo info(path);
    if (info.exists())
        m_configOwner = info.ownerId();
    if (info.isDir()) {
        why = QStringLiteral("%1 is a folder, not a file").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1: %2").arg(path, file.errorString());
    } else if (file.size() > kMaxReplyBytes) {
        why = QStringLiteral("%1 is too large to be a configuration file").arg(path);
    } else {
        const QByteArray text = file.readAll();
        // On failure decode fills `why`, and the path is put in front of it below.
        if (auto config = json::decode<BrevantConfig>(text, &why)) {
            m_authToken = config->authToken;
            m_configurationReadable = true;
            return;
        }
        why = QStringLiteral("%1: %2").arg(path, why);
    }
    setConnectionError(QStringLiteral("Cannot read config: ") + why);
}

// Only unreserved characters pass unencoded, so "my site" becomes "my%20site" and "a/b" becomes
// "a%2Fb", and a name can never add a segment. "." and ".." are unreserved, so they are rejected
// here instead.
std::optional<QString> DaemonClient::pathSegment(const QString& name) {
    if (name.isEmpty() || name == QLatin1StringView(".") || name == QLatin1StringView(".."))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// Any listener owned by neither uid 0 nor the configuration file's owner refuses. With owner 1000,
// listeners {0, 1000} pass and {1001} refuses. With no owner known, any non-root listener refuses.
// An empty list passes, and the request then fails on its own.
std::optional<RequestError> DaemonClient::listenerRefusal() const {
    if (!m_loopbackPort || !m_settings.listenerOwners)
        return std::nullopt;
    for (const uint owner : m_settings.listenerOwners(*m_loopbackPort))
        if (owner != 0 && owner != m_configOwner)
            return RequestError::transport(
                QStringLiteral("Could not connect to the daemon: the program listening on port %1 belongs "
                               "neither to root nor to the owner of the configuration file.")
                    .arg(*m_loopbackPort));
    return std::nullopt;
}

OutgoingRequest DaemonClient::makeRequest(const QString& path) const {
    return {QUrl::fromEncoded((m_settings.baseURL + QStringLiteral("/api") + path).toUtf8()),
            {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_authToken.toUtf8()},
             {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
            m_settings.requestTimeout};
}

// Status and host figures.

QCoro::Task<void> DaemonClient::fetchStatus() {
    // Public refreshes use the user lane, so a click never queues behind a slow poll.
    return refreshStatus(Lane::User);
}

QCoro::Task<void> DaemonClient::fetchSystemInfo() {
    return refreshSystemInfo(Lane::User);
}

QCoro::Task<void> DaemonClient::refreshStatus(Lane lane) {
    QPointer<DaemonClient> self(this);
    // The daemon writes its token when it first starts, which may be after this client was made
    // (the launcher starts it): until the configuration has been read, each refresh tries again.
    if (!m_configurationReadable)
        readConfiguration();
    // Taken before sending, so replies are ordered by when they were asked for, not by when they
    // arrive.
    const quint64 number = askedStops::nextStatusNumber();
    Result<StatusData> result =
        co_await fetch<StatusData>(QStringLiteral("/status"), QByteArrayLiteral("GET"), lane);
    if (!self)
        co_return;
    QList<ServiceStatus> stopped;
    // A failed refresh leaves m_statusShown alone; setIsConnected(false) drops the running
    // baseline.
    if (!result) {
        setIsConnected(false);
        setConnectionError(QStringLiteral("Cannot connect to daemon"));
    } else if (number > m_statusShown) { // an older reply than the one shown changes nothing
        m_statusShown = number;
        // Computed before applied(), because applied() settles stops that covers() must still see
        // for this very reply.
        stopped = stoppedUnasked(result.value().services);
        askedStops::applied(m_settings.baseURL, number);
        QSet<QString> running;
        for (const ServiceStatus& s : result.value().services)
            if (s.isRunning())
                running.insert(s.name);
        // This reply's running set becomes the baseline for the next comparison.
        m_runningSeen = std::move(running);
        setServices(std::move(result.value().services));
        setIsConnected(true);
        setConnectionError(std::nullopt);
    }
    // Each emission may destroy the client from a slot, so self is checked before the next one.
    for (const ServiceStatus& s : stopped) {
        emit serviceStoppedUnasked(s);
        if (!self)
            co_return;
    }
    // Emitted for failed and for stale replies alike.
    emit statusRefreshed(result.ok());
}

// Without a baseline (the first refresh, or the first after a loss) nothing is reported. Only
// services present in `now` are checked, so one that vanished from the list is never reported.
QList<ServiceStatus> DaemonClient::stoppedUnasked(const QList<ServiceStatus>& now) const {
    QList<ServiceStatus> stopped;
    if (!m_runningSeen)
        return stopped;
    for (const ServiceStatus& s : now)
        if (!s.isRunning() && m_runningSeen->contains(s.name) && !askedStops::covers(m_settings.baseURL, s.name))
            stopped.push_back(s);
    return stopped;
}

QCoro::Task<void> DaemonClient::refreshSystemInfo(Lane lane) {
    QPointer<DaemonClient> self(this);
    Result<SystemInfo> result =
        co_await fetch<SystemInfo>(QStringLiteral("/system/info"), QByteArrayLiteral("GET"), lane);
    if (self && result)
        setSystemInfo(std::move(result).value());
}

// Polling.

void DaemonClient::startPolling() {
    // Deleting the old timer first means repeated calls leave exactly one timer.
    delete m_pollTimer;
    m_pollTimer = new QTimer(this); // a child: it dies with the client and never outlives it
    m_pollTimer->setInterval(m_settings.pollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, &DaemonClient::pollTick);
    if (!m_pollingPaused)
        m_pollTimer->start();
}

void DaemonClient::stopPolling() {
    delete m_pollTimer;
    m_pollTimer = nullptr;
    if (m_webSocketTask)
        m_webSocketTask->close(1001); // going away
}

// The flag is kept even when polling is off, so a later startPolling starts paused.
void DaemonClient::setPollingPaused(bool paused) {
    if (paused == m_pollingPaused)
        return;
    m_pollingPaused = paused;
    if (!m_pollTimer)
        return;
    if (paused) {
        m_pollTimer->stop();
    } else {
        m_pollTimer->start();
        pollTick(); // what changed while hidden shows at once
    }
}

// The lambda's task is not awaited, so the tick returns at once. Host figures are refreshed after
// the status, and only if the client survived it.
void DaemonClient::pollTick() {
    [](QPointer<DaemonClient> self) -> QCoro::Task<void> {
        co_await self->refreshStatus(Lane::Background);
        if (self)
            co_await self->refreshSystemInfo(Lane::Background);
    }(this);
}

// Service control and logs.

template <class T>
QCoro::Task<void> DaemonClient::actionThenRefresh(std::optional<QString> path, QString service,
                                                  ServiceAction action) {
    // `asked` lives until the final fetchStatus has finished, so the refresh that shows the stop
    // is covered by it.
    QPointer<DaemonClient> self(this);
    // A stop asked from here is no surprise, until a status asked for after it has come back.
    std::optional<askedStops::Request> asked;
    // Restart counts as a stop because the service passes through stopped. StopAll's empty service
    // covers every service.
    if (action == ServiceAction::Stop || action == ServiceAction::Restart || action == ServiceAction::StopAll)
        asked.emplace(m_settings.baseURL, service);
    // With no path (an unusable name), nothing is sent and no failure is signalled, but the status
    // is still refreshed.
    if (path) {
        // The view shows only the refresh; the daemon's reason for a refusal goes to the signal.
        Result<T> result = co_await fetch<T>(*path, QByteArrayLiteral("POST"), Lane::User, true);
        if (self && !result && result.error().kind != RequestError::Kind::Transport &&
            result.error().kind != RequestError::Kind::Decoding)
            emit serviceActionFailed(service, action, result.error().reason.value_or(result.error().description));
    }
    // Runs whatever the action's outcome, as the header promises.
    if (self)
        co_await fetchStatus();
}

// For example, "web" with "stop" gives "/services/web/stop".
static std::optional<QString> servicePath(const QString& name, const char* action) {
    const auto segment = DaemonClient::pathSegment(name);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("/services/") + *segment + u'/' + QLatin1StringView(action);
}

QCoro::Task<void> DaemonClient::startService(QString name) {
    std::optional<QString> path = servicePath(name, "start");
    co_await actionThenRefresh<ServiceStartResult>(std::move(path), std::move(name), ServiceAction::Start);
}

QCoro::Task<void> DaemonClient::stopService(QString name) {
    std::optional<QString> path = servicePath(name, "stop");
    co_await actionThenRefresh<ServiceStopResult>(std::move(path), std::move(name), ServiceAction::Stop);
}

QCoro::Task<void> DaemonClient::restartService(QString name) {
    std::optional<QString> path = servicePath(name, "restart");
    co_await actionThenRefresh<ServiceStartResult>(std::move(path), std::move(name), ServiceAction::Restart);
}

// The StatusData reply is only decoded; what is shown comes from the refresh that follows.
QCoro::Task<void> DaemonClient::startAll() {
    co_await actionThenRefresh<StatusData>(QStringLiteral("/services/start-all"), QString(),
                                           ServiceAction::StartAll);
}

QCoro::Task<void> DaemonClient::stopAll() {
    co_await actionThenRefresh<StatusData>(QStringLiteral("/services/stop-all"), QString(),
                                           ServiceAction::StopAll);
}

// Failures come back as text, never as an error, so the caller can show the result directly.
QCoro::Task<QString> DaemonClient::fetchLogs(QString service, qint64 lines) {
    const QString failed = QStringLiteral("Failed to load logs: ");
    const auto segment = pathSegment(service);
    if (!segment)
        co_return failed + invalidPathName(service).description;
    const QString path =
        QStringLiteral("/services/") + *segment + QStringLiteral("/logs?lines=") + QString::number(lines);
    Result<LogData> result = co_await fetch<LogData>(path, QByteArrayLiteral("GET"));
    co_return result ? result.value().content : failed + result.error().description;
}

// Projects and configuration.

QCoro::Task<void> DaemonClient::fetchProjects() {
    // On failure the previous list stays as it was.
    QPointer<DaemonClient> self(this);
    Result<ProjectListData> result =
        co_await fetch<ProjectListData>(QStringLiteral("/vhosts"), QByteArrayLiteral("GET"));
    if (self && result)
        setProjects(std::move(result.value().projects));
}

// The created project is appended locally instead of reloading the list.
QCoro::Task<bool> DaemonClient::createProject(CreateProjectRequest request) {
    QPointer<DaemonClient> self(this);
    Result<Project> result = co_await postJSON<Project>(QStringLiteral("/vhosts"), std::move(request));
    if (!self || !result)
        co_return false;
    QList<Project> list = m_projects;
    list.push_back(std::move(result).value());
    setProjects(std::move(list));
    co_return true;
}

// An id that cannot be a path segment returns false without sending anything.
QCoro::Task<bool> DaemonClient::deleteProject(QString id) {
    const auto segment = pathSegment(id);
    if (!segment)
        co_return false;
    QPointer<DaemonClient> self(this);
    Result<DeleteResult> result =
        co_await fetch<DeleteResult>(QStringLiteral("/vhosts/") + *segment, QByteArrayLiteral("DELETE"));
    if (!self || !result)
        co_return false;
    QList<Project> list = m_projects;
    // Matches the raw id, not its encoded segment.
    list.removeIf([&](const Project& p) { return p.id == id; });
    setProjects(std::move(list));
    co_return true;
}

QCoro::Task<void> DaemonClient::fetchConfig() {
    QPointer<DaemonClient> self(this);
    Result<AppConfig> result = co_await fetch<AppConfig>(QStringLiteral("/config"), QByteArrayLiteral("GET"));
    if (self && result)
        setAppConfig(std::move(result).value());
}

QCoro::Task<void> DaemonClient::fetchCredentials() {
    QPointer<DaemonClient> self(this);
    Result<CredentialsData> result =
        co_await fetch<CredentialsData>(QStringLiteral("/config/credentials"), QByteArrayLiteral("GET"));
    if (self && result)
        setCredentials(std::move(result).value());
}

QCoro::Task<void> DaemonClient::fetchDatabaseInfo() {
    QPointer<DaemonClient> self(this);
    Result<DatabaseConnectionData> result =
        co_await fetch<DatabaseConnectionData>(QStringLiteral("/databases"), QByteArrayLiteral("GET"));
    if (self && result)
        setDbConnection(std::move(result.value().connection));
}

// Published members: every assignment notifies, also when the value is unchanged.

void DaemonClient::setServices(QList<ServiceStatus> v) {
    m_services = std::move(v);
    emit servicesChanged();
}
void DaemonClient::setSystemInfo(std::optional<SystemInfo> v) {
    m_systemInfo = std::move(v);
    emit systemInfoChanged();
}
void DaemonClient::setIsConnected(bool v) {
    // What stops while the daemon is not reached (a failed refresh, or a lost live channel) is not
    // told afterwards: the connection state stood for it.
    if (!v)
        m_runningSeen.reset();
    m_isConnected = v;
    emit isConnectedChanged();
}
void DaemonClient::setConnectionError(std::optional<QString> v) {
    m_connectionError = std::move(v);
    emit connectionErrorChanged();
}
void DaemonClient::setProjects(QList<Project> v) {
    m_projects = std::move(v);
    emit projectsChanged();
}
void DaemonClient::setAppConfig(std::optional<AppConfig> v) {
    m_appConfig = std::move(v);
    emit appConfigChanged();
}
void DaemonClient::setCredentials(std::optional<CredentialsData> v) {
    m_credentials = std::move(v);
    emit credentialsChanged();
}
void DaemonClient::setDbConnection(std::optional<DBConnection> v) {
    m_dbConnection = std::move(v);
    emit dbConnectionChanged();
}

} // namespace brevant
