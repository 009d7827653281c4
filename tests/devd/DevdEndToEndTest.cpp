// The stand-in daemon driven by the panel's own client over loopback: every client operation
// must succeed and decode, and the daemon must keep its promises about tokens, state and paths.

#include "DevdTestSupport.h"

#include "DevdConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <QCoroTask>

using namespace brevant;
using namespace brevant::devd;
using namespace brevant::devd::test;

namespace {

// The exact order in which the daemon lists its seven services; the status test compares names
// against this list, so the order matters as well as which names appear.
const QStringList kServiceOrder = {"apache", "nginx", "mariadb", "php-fpm", "pm2", "mailhog", "redis"};

// Collects the names in list order, so comparing the result with kServiceOrder checks both which
// services are listed and their order.
QStringList namesOf(const QList<ServiceStatus>& services) {
    QStringList names;
    for (const ServiceStatus& s : services)
        names << s.name;
    return names;
}

// The match is exact and case-sensitive, and nullptr is returned when no service has that name;
// the pointer points into the list passed in, so it is valid only while that list lives.
const ServiceStatus* find(const QList<ServiceStatus>& services, const QString& name) {
    for (const ServiceStatus& s : services) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// Gives an empty array both for a missing file and for one that cannot be opened, so callers
// cannot tell those apart from an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens a WebSocket to the daemon with `authorization` and waits until it is open or refused.
struct SocketAttempt {
    // Owned by the attempt so that the socket outlives openSocket, and later QSignalSpy objects
    // can watch it at a fixed address.
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    // True only when the connected signal fired and the socket was still connected once the wait
    // ended.
    bool connected = false;
    // The socket's error text at the end of the wait; refusal tests look in it for the HTTP
    // status, such as "401".
    QString error;
};

// Spies on connected, error and disconnected before opening, then runs the event loop in 5 ms
// steps until any of the three fires or 5 s pass; the unique_ptr keeps the QWebSocket at a stable
// address for the caller.
std::unique_ptr<SocketAttempt> openSocket(const TestDaemon& d, const QString& path,
                                          std::optional<QByteArray> authorization) {
    auto attempt = std::make_unique<SocketAttempt>();
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(d.port()).arg(path)));
    // With std::nullopt no Authorization header is sent at all, which is a different case from a
    // header with a wrong value.
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    QWebSocket* s = attempt->socket.get();
    QSignalSpy connected(s, &QWebSocket::connected);
    // qOverload picks the error signal, because QWebSocket also has an error() accessor with the
    // same name.
    QSignalSpy failed(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QSignalSpy closed(s, &QWebSocket::disconnected);
    s->open(request);
    QElapsedTimer clock;
    clock.start();
    // A refused upgrade may show up as an error or as a disconnect, so either one ends the wait,
    // as a successful connect does.
    while (connected.size() + failed.size() + closed.size() == 0 && clock.elapsed() < 5000)
        QTest::qWait(5);
    // A socket that connected and was closed at once does not count as connected, because its
    // state must still be ConnectedState.
    attempt->connected = !connected.isEmpty() && s->state() == QAbstractSocket::ConnectedState;
    // Read whether or not the connection succeeded; on success it may be empty or generic, and
    // only the refusal tests look at it.
    attempt->error = s->errorString();
    return attempt;
}

// Sends `head` as it stands on a fresh connection and returns the status of the answer (0: none).
int statusOfRawRequest(quint16 port, const QByteArray& head) {
    // A raw TCP socket sends the header lines exactly as written, for example an Upgrade header
    // with no Connection header, which a WebSocket or HTTP client would complete or reject on its
    // own.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A failed connect within 2 s gives 0, the same value as a connection with no answer.
    if (!socket.waitForConnected(2000))
        return 0;
    socket.write(head);
    QElapsedTimer clock;
    clock.start();
    QByteArray answer;
    // Only the status line is needed, so reading stops at the first CRLF or after 3 s.
    while (!answer.contains("\r\n") && clock.elapsed() < 3000) {
        QTest::qWait(5);
        answer += socket.readAll();
    }
    // For "HTTP/1.1 404 Not Found", mid(9, 3) is "404" and the result is 404; any answer that does
    // not start with "HTTP/1.1 " gives 0.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

} // namespace

// Each slot runs against a new daemon and client made by init and destroyed by cleanup, so no
// projects, services or files carry over from one test to the next.
class DevdEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // Starts a daemon and fails the test with the daemon's own reason if it cannot start; the
    // client is then taken from that daemon.
    void init();
    // Drops the client before the daemon, so the client never outlives the daemon it talks to;
    // faultSwitches also calls it directly to replace the daemon.
    void cleanup();

    void statusAndServiceControl();
    void hostFiguresAreReal();
    void logsCarryEveryAction();
    void projectsCreateListDelete();
    void configurationCredentialsDatabase();
    void gitCloneOfLocalRepository();
    void cmsInstallCreatesProjectWithNotice();
    void hostsListAndAdd();
    void backupsCreateListRestore();

    void wrongOrMissingTokenIsRefused();
    void webSocketUpgradeNeedsToken();
    void webSocketSignalsEveryKindOfChange();
    void stateSurvivesRestart();
    void pathTraversalIsRefused();
    void projectRequestsAreValidated();
    void hostsEntriesAreValidated();
    void unknownRoutesAndMethods();
    void faultSwitches();
    void requestLogNeverShowsToken();
    void programStartsOnEphemeralPortAndGuardsForeignConfig();

private:
    // Replaced during faultSwitches with a daemon that has fault options set.
    std::unique_ptr<TestDaemon> m_daemon;
    // Taken from m_daemon; it must be rebuilt whenever the daemon is replaced, because it talks to
    // that daemon.
    std::unique_ptr<DaemonClient> m_client;
};

void DevdEndToEndTest::init() {
    m_daemon = std::make_unique<TestDaemon>();
    QString why;
    QVERIFY2(m_daemon->start(&why), qPrintable(why));
    m_client = m_daemon->client();
}

void DevdEndToEndTest::cleanup() {
    m_client.reset();
    m_daemon.reset();
}

void DevdEndToEndTest::statusAndServiceControl() {
    DaemonClient& c = *m_client;
    // One status fetch fills both the connection flag and the service list checked below.
    QCoro::waitFor(c.fetchStatus());
    QVERIFY(c.isConnected());
    QCOMPARE(namesOf(c.services()), kServiceOrder);
    for (const ServiceStatus& s : c.services()) {
        // Every service must start stopped with a port and no pid, so a fresh daemon has nothing
        // running.
        QCOMPARE(s.status, QStringLiteral("stopped")); // a fresh stand-in starts with nothing running
        QVERIFY(s.port.has_value());
        QVERIFY(!s.pid.has_value()); // nothing runs, so there is no process to name
    }
    QCOMPARE(find(c.services(), "mariadb")->port, std::optional<qint64>(3306));
    QCOMPARE(find(c.services(), "redis")->port, std::optional<qint64>(6379));

    // No fetch follows the start, so this check relies on startService leaving the client's
    // service list updated.
    QCoro::waitFor(c.startService("apache"));
    QVERIFY(find(c.services(), "apache")->isRunning());
    // The uptime is zero right after the start, and the next check shows that the start touched
    // only apache.
    QCOMPARE(find(c.services(), "apache")->uptime, std::optional<qint64>(0));
    QVERIFY(!find(c.services(), "nginx")->isRunning());

    // Restarting a service that was stopped leaves it running.
    QCoro::waitFor(c.restartService("redis"));
    QVERIFY(find(c.services(), "redis")->isRunning());
    QCoro::waitFor(c.stopService("apache"));
    QVERIFY(!find(c.services(), "apache")->isRunning());
    // Once stopped, the service has no uptime at all, not an uptime of zero.
    QVERIFY(!find(c.services(), "apache")->uptime.has_value());

    QCoro::waitFor(c.startAll());
    for (const ServiceStatus& s : c.services())
        QVERIFY2(s.isRunning(), qPrintable(s.name));
    QCoro::waitFor(c.stopAll());
    for (const ServiceStatus& s : c.services())
        QVERIFY2(!s.isRunning(), qPrintable(s.name));

    // The actions are listed newest first, with ISO 8601 times.
    const auto status = json::decode<APIResponse<StatusData>>(m_daemon->raw("GET", "/api/status").body);
    QVERIFY(status && status->data && status->data->activity);
    const QList<ActivityEntry>& activity = *status->data->activity;
    // Five actions were made: start apache, restart redis, stop apache, start-all and stop-all.
    // Newest first, index 0 is stop-all and index 4 is the first start of apache.
    QCOMPARE(activity.size(), 5);
    QCOMPARE(activity[0].action, QStringLiteral("stop-all"));
    QCOMPARE(activity[4].action, QStringLiteral("start"));
    QCOMPARE(activity[4].service, std::optional<QString>(QStringLiteral("apache")));
    // Ids grow with each action, so the newest entry has the largest id.
    QVERIFY(activity[0].id > activity[4].id);
    QVERIFY(QDateTime::fromString(activity[0].created_at, Qt::ISODateWithMs).isValid());

    // An unknown service and a known name in different case both answer 404, so service names are
    // matched exactly.
    QCOMPARE(m_daemon->raw("POST", "/api/services/postgres/start").status, 404);
    QCOMPARE(m_daemon->raw("POST", "/api/services/Apache/stop").status, 404);
}

// Each figure is checked against what the test reads from the same machine through Qt, or against
// how figures relate to each other.
void DevdEndToEndTest::hostFiguresAreReal() {
    QCoro::waitFor(m_client->fetchSystemInfo());
    QVERIFY(m_client->systemInfo().has_value());
    const SystemInfo& info = *m_client->systemInfo();
    QCOMPARE(info.os.platform, QStringLiteral("linux"));
    QCOMPARE(info.os.hostname, QSysInfo::machineHostName());
    QVERIFY(!info.os.release.isEmpty() && !info.os.arch.isEmpty());
    QCOMPARE(info.cpu.cores, qint64(QThread::idealThreadCount()));
    QCOMPARE(info.cpu.loadAverage.size(), 3);
    QVERIFY(info.memory.total > 0);
    // Used and free memory must add up to the total exactly, with no rounding gap.
    QCOMPARE(info.memory.used + info.memory.free, info.memory.total);
    QVERIFY(info.memory.percentUsed >= 0 && info.memory.percentUsed <= 100);
    // The disk total is the total of the filesystem that holds the daemon's data folder.
    const QStorageInfo disk(m_daemon->dataDir());
    QCOMPARE(info.disk.total, disk.bytesTotal());
    QVERIFY(info.uptime > 0);
    // The expected Node text depends on whether a node executable is on PATH for this test run.
    const bool hasNode = !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
    if (hasNode)
        QVERIFY2(info.nodeVersion.startsWith(u'v'), qPrintable(info.nodeVersion));
    else
        QCOMPARE(info.nodeVersion, QStringLiteral("not installed"));
}

void DevdEndToEndTest::logsCarryEveryAction() {
    DaemonClient& c = *m_client;
    QCoro::waitFor(c.startService("nginx"));
    QCoro::waitFor(c.restartService("nginx"));
    QCoro::waitFor(c.stopService("nginx"));
    const QString all = QCoro::waitFor(c.fetchLogs("nginx", 100));
    const QStringList lines = all.split(u'\n', Qt::SkipEmptyParts);
    // Three actions give four lines with the start at index 1, so one line comes before the first
    // action.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].contains(QStringLiteral("[nginx] started")));
    QVERIFY(lines[2].contains(QStringLiteral("restarted")));
    QVERIFY(lines[3].contains(QStringLiteral("stopped")));
    // Each line starts with its ISO 8601 time.
    QVERIFY(QDateTime::fromString(lines[3].section(u' ', 0, 0), Qt::ISODateWithMs).isValid());

    // Asking for 2 lines gives the last two lines, which equal lines.mid(2), the restart line and
    // the stop line.
    const QString last = QCoro::waitFor(c.fetchLogs("nginx", 2));
    QCOMPARE(last.split(u'\n', Qt::SkipEmptyParts), lines.mid(2));

    const auto raw =
        json::decode<APIResponse<LogData>>(m_daemon->raw("GET", "/api/services/nginx/logs?lines=1").body);
    QVERIFY(raw && raw->data);
    QCOMPARE(raw->data->service, QStringLiteral("nginx"));
    QCOMPARE(raw->data->logPath, m_daemon->dataDir() + "/logs/nginx.log");
    // A negative or non-numeric line count is a bad request, and an unknown service answers 404;
    // the client turns such a failure into text that starts with "Failed to load logs: " instead
    // of an error value.
    QCOMPARE(m_daemon->raw("GET", "/api/services/nginx/logs?lines=-1").status, 400);
    QCOMPARE(m_daemon->raw("GET", "/api/services/nginx/logs?lines=many").status, 400);
    QCOMPARE(m_daemon->raw("GET", "/api/services/tomcat/logs?lines=1").status, 404);
    QVERIFY(QCoro::waitFor(c.fetchLogs("tomcat", 5)).startsWith(QStringLiteral("Failed to load logs: ")));
}

void DevdEndToEndTest::projectsCreateListDelete() {
    DaemonClient& c = *m_client;
    // The fields are name, domain, web server and PHP version, then two flags; with both flags
    // true the project gets a database named after it and SSL turned on, as the checks below show.
    QVERIFY(QCoro::waitFor(c.createProject({"shop", "shop.test", "nginx", "8.2", false, false})));
    QVERIFY(QCoro::waitFor(c.createProject({"blog", "blog.test", "apache", "8.3", true, true})));
    QCOMPARE(c.projects().size(), 2);
    const Project shop = c.projects()[0];
    QCOMPARE(shop.webServer, QStringLiteral("nginx"));
    // The document root is <dataDir>/www/<name>, and creating the project also creates that
    // folder.
    QCOMPARE(shop.documentRoot, m_daemon->dataDir() + "/www/shop");
    QVERIFY(QFileInfo(shop.documentRoot).isDir());
    // The id is exactly sixteen lowercase hexadecimal digits.
    QVERIFY(QRegularExpression("^[0-9a-f]{16}$").match(shop.id).hasMatch());
    QVERIFY(shop.createdAt && QDateTime::fromString(*shop.createdAt, Qt::ISODateWithMs).isValid());
    QVERIFY(!shop.databaseName.has_value());
    QCOMPARE(c.projects()[1].databaseName, std::optional<QString>(QStringLiteral("blog")));
    QVERIFY(c.projects()[1].sslEnabled);

    // The list the daemon keeps is the one the client built.
    const QList<Project> built = c.projects();
    QCoro::waitFor(c.fetchProjects());
    // Whole project values are compared, so a fresh fetch must give back exactly the projects that
    // the create replies built.
    QCOMPARE(c.projects(), built);
    const auto listed = json::decode<APIResponse<ProjectListData>>(m_daemon->raw("GET", "/api/vhosts").body);
    QCOMPARE(listed->data->count, 2);

    // After the delete, the project is gone from the list, but the folder check below shows its
    // document root is kept.
    QVERIFY(QCoro::waitFor(c.deleteProject(shop.id)));
    QCoro::waitFor(c.fetchProjects());
    QCOMPARE(c.projects().size(), 1);
    QCOMPARE(c.projects()[0].name, QStringLiteral("blog"));
    QVERIFY(QFileInfo(shop.documentRoot).isDir()); // forgotten, not erased
    // Deleting the same id a second time fails, and the raw request answers 404.
    QVERIFY(!QCoro::waitFor(c.deleteProject(shop.id)));
    QCOMPARE(m_daemon->raw("DELETE", "/api/vhosts/" + shop.id).status, 404);
}

void DevdEndToEndTest::configurationCredentialsDatabase() {
    DaemonClient& c = *m_client;
    QCoro::waitFor(c.fetchConfig());
    QVERIFY(c.appConfig().has_value());
    const AppConfig& config = *c.appConfig();
    // The reported API port is the one the test daemon actually listens on; the other ports are
    // defaults.
    QCOMPARE(config.ports.daemonApi, qint64(m_daemon->port()));
    QCOMPARE(config.ports.apacheHttp, 8080);
    QCOMPARE(config.ports.mailhogWeb, 8025);
    QCOMPARE(config.ports.redis, std::optional<qint64>(6379));
    QCOMPARE(config.defaultWebServer, QStringLiteral("apache"));
    QCOMPARE(config.bindAddress, QStringLiteral("127.0.0.1"));
    QVERIFY(!config.autoStart);
    QCOMPARE(config.paths.dataDir, m_daemon->dataDir());
    // Each configured folder must lie inside the data folder and must exist.
    for (const QString& dir :
         {config.paths.wwwRoot, config.paths.logsDir, config.paths.confDir, config.paths.binDir}) {
        QVERIFY2(dir.startsWith(m_daemon->dataDir() + u'/'), qPrintable(dir));
        QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    }

    QCoro::waitFor(c.fetchCredentials());
    QVERIFY(c.credentials().has_value());
    QCOMPARE(c.credentials()->authToken, c.authToken());
    // The database password has at least 16 characters and is different from the API token.
    QVERIFY(c.credentials()->mariadbRootPassword.size() >= 16);
    QVERIFY(c.credentials()->mariadbRootPassword != c.authToken());
    const QString secrets = m_daemon->dataDir() + "/state/secrets.json";
    // The mask 0x0077 covers every group and other permission bit of QFileDevice, so the secrets
    // file must give no access to anyone but its owner.
    QCOMPARE(QFile::permissions(secrets) & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());

    QCoro::waitFor(c.fetchDatabaseInfo());
    QCOMPARE(c.dbConnection(), std::optional<DBConnection>(DBConnection{"127.0.0.1", 3306, "root"}));
}

void DevdEndToEndTest::gitCloneOfLocalRepository() {
    const QString repo = m_daemon->scratch() + "/site-repo";
    QString why;
    // Makes a local repository in the scratch folder; the clone checks later expect its index.php
    // content.
    QVERIFY2(makeRepository(repo, &why), qPrintable(why));

    // No name: taken from the last path component.
    const Result<GitCloneResult> cloned = QCoro::waitFor(m_client->gitClone(repo, std::nullopt));
    QVERIFY2(cloned.ok(), qPrintable(cloned.ok() ? QString() : cloned.error().description));
    // With no name given, ".../site-repo" gives the project name "site-repo" and the path
    // <dataDir>/www/site-repo.
    QCOMPARE(cloned.value().projectName, QStringLiteral("site-repo"));
    QCOMPARE(cloned.value().path, m_daemon->dataDir() + "/www/site-repo");
    // The .git folder shows a real clone rather than a copy of the files.
    QVERIFY(QFileInfo(cloned.value().path + "/.git").isDir());
    QCOMPARE(readFile(cloned.value().path + "/index.php"), QByteArray("<?php echo 'hi';\n"));

    // A file:// URL with a name of its own.
    const Result<GitCloneResult> named =
        QCoro::waitFor(m_client->gitClone("file://" + repo, QStringLiteral("copy")));
    QVERIFY(named.ok());
    QCoro::waitFor(m_client->fetchProjects());
    QCOMPARE(m_client->projects().size(), 2);
    // The second project gets the domain "<name>.test" and the folder the clone reply reported.
    QCOMPARE(m_client->projects()[1].domain, QStringLiteral("copy.test"));
    QCOMPARE(m_client->projects()[1].documentRoot, named.value().path);
    // A name that is no host name still gets a domain that is one.
    QVERIFY(QCoro::waitFor(m_client->gitClone(repo, QStringLiteral("My_Site"))).ok());
    QCoro::waitFor(m_client->fetchProjects());
    // "My_Site" becomes the domain "my-site.test": lowercased, with the underscore turned into a
    // hyphen.
    QCOMPARE(m_client->projects().back().domain, QStringLiteral("my-site.test"));

    // Two clones to one name at once: the second is refused while the first still runs.
    auto first = m_client->gitClone(repo, QStringLiteral("twin"));
    // Both requests are sent before either is awaited, so the two clones to "twin" overlap;
    // exactly one may succeed.
    auto second = m_client->gitClone(repo, QStringLiteral("twin"));
    const Result<GitCloneResult> firstDone = QCoro::waitFor(std::move(first));
    const Result<GitCloneResult> secondDone = QCoro::waitFor(std::move(second));
    QCOMPARE(int(firstDone.ok()) + int(secondDone.ok()), 1);
    // Whichever clone lost must report a 409 conflict.
    QCOMPARE((firstDone.ok() ? secondDone : firstDone).error().code, 409);

    // The same name again conflicts; a repository that is not there is git's failure.
    const Result<GitCloneResult> again = QCoro::waitFor(m_client->gitClone(repo, std::nullopt));
    QVERIFY(!again.ok());
    QCOMPARE(again.error().code, 409);
    const RawReply missing = m_daemon->raw(
        "POST", "/api/pro/git/clone", "{\"url\":\"" + (m_daemon->scratch() + "/nowhere").toUtf8() + "\"}");
    // A path that does not exist fails in git with 500 and GIT_CLONE_FAILED, and the body carries
    // git's message.
    QCOMPARE(missing.status, 500);
    QCOMPARE(missing.errorCode(), std::optional<QString>(QStringLiteral("GIT_CLONE_FAILED")));
    QVERIFY2(missing.body.contains("does not exist") || missing.body.contains("not a git repository") ||
                 missing.body.contains("nowhere"),
             missing.body.constData());
    QVERIFY(!QFileInfo::exists(m_daemon->dataDir() + "/www/nowhere"));
    // A URL that starts with "--" is refused with 400.
    QCOMPARE(m_daemon->raw("POST", "/api/pro/git/clone", "{\"url\":\"--upload-pack=touch /tmp/x\"}").status,
             400);
}

void DevdEndToEndTest::cmsInstallCreatesProjectWithNotice() {
    const Result<CMSInstallResult> installed = QCoro::waitFor(m_client->cmsInstall("wordpress", "press"));
    // The install creates a project and reports the CMS, the name and a message saying nothing was
    // downloaded.
    QVERIFY(installed.ok());
    QCOMPARE(installed.value().cms, QStringLiteral("wordpress"));
    QCOMPARE(installed.value().name, QStringLiteral("press"));
    QVERIFY(installed.value().message.contains(QStringLiteral("downloads nothing")));
    // The notice file is written into the new project's folder and names the CMS.
    const QByteArray notice = readFile(installed.value().path + "/BREVANT-DEVD-NOTICE.txt");
    QVERIFY(notice.contains("WordPress"));
    QCoro::waitFor(m_client->fetchProjects());
    QCOMPARE(m_client->projects().size(), 1);
    QCOMPARE(m_client->projects()[0].domain, QStringLiteral("press.test"));
    QCOMPARE(m_client->projects()[0].documentRoot, installed.value().path);

    // An unsupported CMS gives 400, a name already in use gives 409 even for another CMS, and an
    // empty name gives 400.
    QCOMPARE(QCoro::waitFor(m_client->cmsInstall("joomla", "x")).error().code, 400);
    QCOMPARE(QCoro::waitFor(m_client->cmsInstall("laravel", "press")).error().code, 409);
    QCOMPARE(QCoro::waitFor(m_client->cmsInstall("drupal", "")).error().code, 400);
}

void DevdEndToEndTest::hostsListAndAdd() {
    const Result<QList<DNSEntry>> initial = QCoro::waitFor(m_client->fetchDNS());
    QVERIFY(initial.ok());
    // The hosts list already holds the localhost entry before anything is added.
    QVERIFY(initial.value().contains(DNSEntry{"127.0.0.1", "localhost"}));
    QVERIFY(QCoro::waitFor(m_client->addDNS("127.0.0.1", "shop.test")).ok());
    QVERIFY(QCoro::waitFor(m_client->addDNS("::1", "api.shop.test")).ok());
    const Result<QList<DNSEntry>> after = QCoro::waitFor(m_client->fetchDNS());
    QCOMPARE(after.value().size(), initial.value().size() + 2);
    // New entries are added at the end of the list, in the order they were added.
    QCOMPARE(after.value().back(), (DNSEntry{"::1", "api.shop.test"}));
    // It is the stand-in's own hosts file that changed.
    QVERIFY(readFile(m_daemon->dataDir() + "/hosts").contains("127.0.0.1\tshop.test\n"));
    QVERIFY(!readFile("/etc/hosts").contains("api.shop.test"));
}

void DevdEndToEndTest::backupsCreateListRestore() {
    const QString site = m_daemon->dataDir() + "/www/site";
    QVERIFY(QCoro::waitFor(m_client->createProject({"site", "site.test", "apache", "8.3", false, false})));
    QString why;
    // The first backup is taken while index.php holds "version 1".
    QVERIFY(writeFileAtomically(site + "/index.php", "version 1", false, &why));

    QVERIFY(QCoro::waitFor(m_client->fetchBackups()).value().isEmpty());
    const Result<BackupResult> made = QCoro::waitFor(m_client->createBackup());
    QVERIFY(made.ok());
    const Result<BackupResult> second = QCoro::waitFor(m_client->createBackup());
    QVERIFY(second.ok());
    // Listed newest first, so backups[1] is the archive made by the first createBackup.
    const QList<BackupEntry> backups = QCoro::waitFor(m_client->fetchBackups()).value();
    QCOMPARE(backups.size(), 2);
    QVERIFY(backups[0].name != backups[1].name); // two in one second still get their own names
    for (const BackupEntry& b : backups) {
        QVERIFY2(BackupStore::isBackupName(b.name), qPrintable(b.name));
        // The reported size is the size of the archive file in <dataDir>/backups.
        QCOMPARE(b.size, QFileInfo(m_daemon->dataDir() + "/backups/" + b.name).size());
        QVERIFY(b.size > 0);
        QVERIFY(QDateTime::fromString(b.created, Qt::ISODateWithMs).isValid());
        // Each create message names its own archive, and the first archive is backups[1].
        QVERIFY(made.value().message.contains(backups[1].name) || second.value().message.contains(b.name));
    }
    // Creation times never increase along the list, because it is ordered newest first.
    QVERIFY(QDateTime::fromString(backups[0].created, Qt::ISODateWithMs) >=
            QDateTime::fromString(backups[1].created, Qt::ISODateWithMs));

    // The archive is real: a restore brings back what was saved and drops what came after.
    QVERIFY(writeFileAtomically(site + "/index.php", "version 2", false, &why));
    QVERIFY(writeFileAtomically(site + "/later.txt", "new", false, &why));
    // Restores the older archive, taken at "version 1", after the site was changed twice.
    const Result<BackupResult> restored = QCoro::waitFor(m_client->restoreBackup(backups[1].name));
    QVERIFY2(restored.ok(), qPrintable(restored.ok() ? QString() : restored.error().description));
    QCOMPARE(readFile(site + "/index.php"), QByteArray("version 1"));
    // The restore replaces the whole site, so a file added after the backup is gone.
    QVERIFY(!QFileInfo::exists(site + "/later.txt"));
    // Nothing of the restore is left lying beside www/.
    const QStringList leftovers =
        QDir(m_daemon->dataDir()).entryList({".restore-*", ".replaced-*"}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u',')));

    // A body that is a JSON array is refused with 400.
    QCOMPARE(m_daemon->raw("POST", "/api/pro/backup/create", "[1]").status, 400);
}

void DevdEndToEndTest::wrongOrMissingTokenIsRefused() {
    // Writes a configuration holding another token; a client built from it sends that wrong token.
    const QString foreign = writeForeignConfig(m_daemon->scratch(), "not-the-token");
    const std::unique_ptr<DaemonClient> stranger = m_daemon->client(foreign);
    QCoro::waitFor(stranger->fetchStatus());
    // With a wrong token, the status fetch leaves the client disconnected.
    QVERIFY(!stranger->isConnected());
    const Result<QList<BackupEntry>> backups = QCoro::waitFor(stranger->fetchBackups());
    QVERIFY(!backups.ok());
    QCOMPARE(backups.error().code, 401);
    QVERIFY(!QCoro::waitFor(stranger->createProject({"x", "x.test", "apache", "8.3", false, false})));
    QCoro::waitFor(stranger->startService("apache"));
    QCoro::waitFor(m_client->fetchStatus());
    // The refused start must leave apache stopped, as the authorised client sees it.
    QVERIFY(!find(m_client->services(), "apache")->isRunning()); // the refused start changed nothing

    // With std::nullopt no Authorization header is sent; the last request, which leaves that
    // argument at its default, shows the default header is accepted.
    const RawReply none = m_daemon->raw("GET", "/api/status", {}, std::nullopt);
    QCOMPARE(none.status, 401);
    QCOMPARE(none.errorCode(), std::optional<QString>(QStringLiteral("UNAUTHORIZED")));
    // The Basic scheme, a token with one extra character and a bare "Bearer" are all refused.
    QCOMPARE(m_daemon->raw("GET", "/api/status", {}, "Basic " + m_daemon->token().toUtf8()).status, 401);
    QCOMPARE(m_daemon->raw("GET", "/api/status", {}, "Bearer " + m_daemon->token().toUtf8() + "x").status,
             401);
    QCOMPARE(m_daemon->raw("GET", "/api/status", {}, "Bearer").status, 401);
    // Unknown paths answer 401 too: nothing is revealed without the token.
    QCOMPARE(m_daemon->raw("GET", "/api/nothing", {}, std::nullopt).status, 401);
    QCOMPARE(m_daemon->raw("GET", "/api/status").status, 200);
}

void DevdEndToEndTest::webSocketUpgradeNeedsToken() {
    // A wrong token and no token are both refused during the handshake, and the error text carries
    // 401.
    const auto wrong = openSocket(*m_daemon, "/ws", "Bearer nope");
    QVERIFY(!wrong->connected);
    QVERIFY2(wrong->error.contains(QStringLiteral("401")), qPrintable(wrong->error));
    const auto none = openSocket(*m_daemon, "/ws", std::nullopt);
    QVERIFY(!none->connected);
    QVERIFY2(none->error.contains(QStringLiteral("401")), qPrintable(none->error));
    // Even with a valid token, a path other than /ws does not upgrade.
    const auto elsewhere = openSocket(*m_daemon, "/api/status", "Bearer " + m_daemon->token().toUtf8());
    QVERIFY(!elsewhere->connected);

    const auto good = openSocket(*m_daemon, "/ws", "Bearer " + m_daemon->token().toUtf8());
    QVERIFY2(good->connected, qPrintable(good->error));
}

void DevdEndToEndTest::webSocketSignalsEveryKindOfChange() {
    const auto open = openSocket(*m_daemon, "/ws", "Bearer " + m_daemon->token().toUtf8());
    QVERIFY(open->connected);
    // Counts every text frame the daemon pushes on this socket from now on.
    QSignalSpy messages(open->socket.get(), &QWebSocket::textMessageReceived);
    // Waits up to 3 s for exactly one message, checks its exact JSON text and removes it, so the
    // count starts again at zero for the next event.
    auto expectEvent = [&](const char* event) {
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 3000);
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("{\"event\":\"%1\"}").arg(event));
    };

    // Each kind of change sends one event named after what changed: services, projects, hosts,
    // backups.
    QCoro::waitFor(m_client->startService("pm2"));
    expectEvent("services");
    QVERIFY(QCoro::waitFor(m_client->createProject({"p", "p.test", "apache", "8.3", false, false})));
    expectEvent("projects");
    QVERIFY(QCoro::waitFor(m_client->addDNS("127.0.0.1", "p.test")).ok());
    expectEvent("hosts");
    QVERIFY(QCoro::waitFor(m_client->createBackup()).ok());
    expectEvent("backups");
    // A refused change is no change.
    QVERIFY(!QCoro::waitFor(m_client->addDNS("127.0.0.1", "p.test")).ok());
    // Fetching status changes nothing, and the 50 ms pause gives any stray message time to arrive
    // before the count is checked.
    QCoro::waitFor(m_client->fetchStatus());
    QTest::qWait(50);
    QCOMPARE(messages.size(), 0);

    // The client's own live channel connects and refreshes on those messages.
    QSignalSpy servicesChanged(m_client.get(), &DaemonClient::servicesChanged);
    m_client->connectWebSocket();
    // Two upgrades are logged once the client connects: the test's own socket and the client's.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon->logLines().filter(QRegularExpression("^GET /ws 101")).size() == 2,
                             3000);
    // The start is made outside the client, so the client can only learn of it through its live
    // channel; the wait passes with no explicit fetch.
    m_daemon->raw("POST", "/api/services/mailhog/start");
    QTRY_VERIFY_WITH_TIMEOUT(
        find(m_client->services(), "mailhog") && find(m_client->services(), "mailhog")->isRunning(), 3000);
}

void DevdEndToEndTest::stateSurvivesRestart() {
    DaemonClient& c = *m_client;
    QCoro::waitFor(c.startService("mariadb"));
    QVERIFY(QCoro::waitFor(c.createProject({"keep", "keep.test", "nginx", "8.2", false, false})));
    QVERIFY(QCoro::waitFor(c.addDNS("10.1.2.3", "keep.test")).ok());
    QVERIFY(QCoro::waitFor(c.createBackup()).ok());
    QCoro::waitFor(c.fetchCredentials());
    const CredentialsData credentials = *c.credentials();
    const QList<Project> projects = c.projects();
    // The log, projects and credentials are captured before the restart, so they can be compared
    // after it.
    const QString log = QCoro::waitFor(c.fetchLogs("mariadb", 50));

    QString why;
    QVERIFY2(m_daemon->restart(&why), qPrintable(why));
    const std::unique_ptr<DaemonClient> after = m_daemon->client();
    QCoro::waitFor(after->fetchStatus());
    QVERIFY(after->isConnected());
    // Running and stopped states both carry over the restart, not only the running ones.
    QVERIFY(find(after->services(), "mariadb")->isRunning());
    QVERIFY(!find(after->services(), "apache")->isRunning());
    QCoro::waitFor(after->fetchProjects());
    QCOMPARE(after->projects(), projects);
    QVERIFY(QCoro::waitFor(after->fetchDNS()).value().contains(DNSEntry{"10.1.2.3", "keep.test"}));
    QCOMPARE(QCoro::waitFor(after->fetchBackups()).value().size(), 1);
    QCoro::waitFor(after->fetchCredentials());
    // The same token and the same database password come back after the restart.
    QCOMPARE(*after->credentials(), credentials); // same token, same password
    QCOMPARE(QCoro::waitFor(after->fetchLogs("mariadb", 50)), log);
    const auto status = json::decode<APIResponse<StatusData>>(m_daemon->raw("GET", "/api/status").body);
    // After the restart the activity list holds four entries, matching the four changes made
    // before it.
    QCOMPARE(status->data->activity->size(), 4);
}

void DevdEndToEndTest::pathTraversalIsRefused() {
    QVERIFY(QCoro::waitFor(m_client->createBackup()).ok());
    const QString hostsBefore = QString::fromUtf8(readFile(m_daemon->dataDir() + "/hosts"));
    // A name with "..", an absolute path, ".." alone and an empty name are bad requests, while a
    // well-formed backup name with no file behind it answers 404.
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("../hosts")).error().code, 400);
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("/etc/passwd")).error().code, 400);
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("..")).error().code, 400);
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("")).error().code, 400);
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("backup-20000101-000000.tar.gz")).error().code, 404);
    // A file of the backups folder that is not a backup is not restored either.
    QString why;
    // A file in the backups folder whose name does not fit the backup pattern answers 404, as if
    // it were not there.
    QVERIFY(writeFileAtomically(m_daemon->dataDir() + "/backups/notes.tar.gz", "x", false, &why));
    QCOMPARE(QCoro::waitFor(m_client->restoreBackup("notes.tar.gz")).error().code, 404);
    // None of the refused restores touched the hosts file.
    QCOMPARE(QString::fromUtf8(readFile(m_daemon->dataDir() + "/hosts")), hostsBefore);

    QVERIFY(
        QCoro::waitFor(m_client->createProject({"victim", "victim.test", "apache", "8.3", false, false})));
    // An encoded slash in the id is a bad request.
    QCOMPARE(m_daemon->raw("DELETE", "/api/vhosts/..%2F..%2Fstate").status, 400);
    QCOMPARE(m_daemon->raw("DELETE", "/api/vhosts/..").status,
             404); // normalised away by the URL, never an id
    QCoro::waitFor(m_client->fetchProjects());
    // The project survives both refused deletes.
    QCOMPARE(m_client->projects().size(), 1);

    const QString repo = m_daemon->scratch() + "/repo";
    QVERIFY2(makeRepository(repo, &why), qPrintable(why));
    // Names that hold a separator, consist of dots, or are blank are refused with 400 before any
    // clone happens.
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("."),
                                QStringLiteral("a/b"), QStringLiteral(" ")}) {
        const Result<GitCloneResult> r = QCoro::waitFor(m_client->gitClone(repo, name));
        QVERIFY2(!r.ok() && r.error().code == 400, qPrintable(name));
    }
    // A repository path ending in ".." gives a derived name of "..", which is refused the same
    // way.
    QCOMPARE(QCoro::waitFor(m_client->gitClone(m_daemon->scratch() + "/..", std::nullopt)).error().code, 400);
    QVERIFY(!QFileInfo::exists(m_daemon->dataDir() + "/escape"));
    // After all the refusals, www holds only the project that was created.
    QCOMPARE(QDir(m_daemon->dataDir() + "/www").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"victim"});
}

void DevdEndToEndTest::projectRequestsAreValidated() {
    // Encodes a request and posts it raw, so the answer's status and body can be checked directly;
    // value() assumes the encoding succeeds.
    auto create = [&](const CreateProjectRequest& r) {
        return m_daemon->raw("POST", "/api/vhosts", json::encode(r).value());
    };
    QCOMPARE(create({"a", "a.test", "apache", "8.3", false, false}).status, 200);
    // A blank name, an empty or blank domain, an unknown or wrong-case web server, a blank PHP
    // version and a slash in the name are each refused.
    QCOMPARE(create({"  ", "b.test", "apache", "8.3", false, false}).status, 400);
    QCOMPARE(create({"b", "", "apache", "8.3", false, false}).status, 400);
    QCOMPARE(create({"b", " \t", "apache", "8.3", false, false}).status, 400);
    QCOMPARE(create({"b", "b.test", "iis", "8.3", false, false}).status, 400);
    QCOMPARE(create({"b", "b.test", "Apache", "8.3", false, false}).status, 400);
    QCOMPARE(create({"b", "b.test", "nginx", " ", false, false}).status, 400);
    QCOMPARE(create({"b/c", "b.test", "nginx", "8.3", false, false}).status, 400);
    // The domain "A.TEST" clashes with "a.test", so domains are compared without regard to case.
    const RawReply duplicate = create({"b", "A.TEST", "nginx", "8.3", false, false});
    QCOMPARE(duplicate.status, 409);
    QCOMPARE(duplicate.errorCode(), std::optional<QString>(QStringLiteral("CONFLICT")));
    // A name already in use conflicts even when the domain is new.
    QCOMPARE(create({"a", "other.test", "nginx", "8.3", false, false}).status, 409);
    // A body missing required fields and a body that is not JSON are both bad requests.
    QCOMPARE(m_daemon->raw("POST", "/api/vhosts", "{\"name\":\"c\",\"domain\":\"c.test\"}").status, 400);
    QCOMPARE(m_daemon->raw("POST", "/api/vhosts", "not json").status, 400);

    // Domains are host names and PHP versions short version texts; nothing else is stored.
    const QString nul(QChar(0));
    for (const CreateProjectRequest& bad : QList<CreateProjectRequest>{
             {"d", "d.test\nevil.test", "nginx", "8.3", false, false},
             {"d", "d" + nul + ".test", "nginx", "8.3", false, false},
             {"d", QString(100'000, u'd'), "nginx", "8.3", false, false},
             {"d", "d_1.test", "nginx", "8.3", false, false},
             {"d", "d.test", "nginx", "8.3\n", false, false},
             {"d", "d.test", "nginx", "8" + nul, false, false},
             {"d", "d.test", "nginx", QString(100'000, u'8'), false, false},
             {"d", "d.test", "nginx", "latest", false, false},
         }) {
        const RawReply refused = create(bad);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.errorCode(), std::optional<QString>(QStringLiteral("BAD_REQUEST")));
        // Even for 100,000-character input the refusal body stays under 600 bytes, so the input is
        // not echoed whole.
        QVERIFY(refused.body.size() < 600);
    }
    const QByteArray domainRefusal = create({"d", "d_1.test", "nginx", "8.3", false, false}).body;
    QVERIFY2(domainRefusal.contains("is not a host name"), domainRefusal.constData());
    const QByteArray phpRefusal = create({"d", "d.test", "nginx", "latest", false, false}).body;
    QVERIFY2(phpRefusal.contains("is not a version such as 8.3"), phpRefusal.constData());
    // A three-part version such as "8.3.12" is accepted, which makes "a" and "d" the two stored
    // projects.
    QCOMPARE(create({"d", "d.test", "nginx", "8.3.12", false, false}).status, 200);
    QCOMPARE(
        json::decode<APIResponse<ProjectListData>>(m_daemon->raw("GET", "/api/vhosts").body)->data->count, 2);
}

void DevdEndToEndTest::hostsEntriesAreValidated() {
    // Turns success into 200 and a failure into its error code, so each case below is a single
    // comparison.
    auto add = [&](const QString& ip, const QString& host) {
        const Result<ProActionResult> r = QCoro::waitFor(m_client->addDNS(ip, host));
        return r.ok() ? 200 : r.error().code;
    };
    const QByteArray before = readFile(m_daemon->dataDir() + "/hosts");
    // A short-form address, an empty address and an octet over 255 are refused, as are host names
    // with an underscore, a leading hyphen, a 64-character label or an embedded line feed.
    QCOMPARE(add("127.1", "a.test"), 400);
    QCOMPARE(add("", "a.test"), 400);
    QCOMPARE(add("999.0.0.1", "a.test"), 400);
    QCOMPARE(add("127.0.0.1", "bad_name.test"), 400);
    QCOMPARE(add("127.0.0.1", "-a.test"), 400);
    QCOMPARE(add("127.0.0.1", QString(64, u'x') + ".test"), 400);
    QCOMPARE(add("127.0.0.1", "a.test\n10.0.0.1 evil.test"), 400);
    // A zone is refused whatever it holds: it is where a line feed could smuggle a second entry.
    QCOMPARE(add("::1%\n1.2.3.4", "x.test"), 400);
    // Any zone is refused, even a plain interface name.
    QCOMPARE(add("fe80::1%eth0", "a.test"), 400);
    // An octet with a leading zero is refused.
    QCOMPARE(add("010.0.0.1", "a.test"), 400);
    QCOMPARE(add(QString(100'000, u'1'), "a.test"), 400);
    auto refusal = [&](const QString& ip, const QString& host) {
        return m_daemon->raw("POST", "/api/pro/dns", json::encode(DNSAddRequest{ip, host}).value()).body;
    };
    const QByteArray zoned = refusal("::1%\n1.2.3.4", "x.test");
    QVERIFY2(zoned.contains("without a zone"), zoned.constData());
    // A 100,000-character host name gives a refusal under 400 bytes.
    QVERIFY(refusal("127.0.0.1", QString(100'000, u'x')).size() < 400); // not echoed whole
    // The hosts file is byte-for-byte unchanged after all the refusals.
    QCOMPARE(readFile(m_daemon->dataDir() + "/hosts"), before);
    // The same link-local address without a zone is accepted.
    QCOMPARE(add("fe80::1", "a.test"), 200);
    QCOMPARE(add("127.0.0.1", "A.test"), 409); // host names do not differ by case
    // localhost is already listed, so adding it again conflicts.
    QCOMPARE(add("127.0.0.1", "localhost"), 409);
}

void DevdEndToEndTest::unknownRoutesAndMethods() {
    const RawReply missing = m_daemon->raw("GET", "/api/nothing");
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.errorCode(), std::optional<QString>(QStringLiteral("NOT_FOUND")));
    QCOMPARE(m_daemon->raw("GET", "/status").status, 404); // outside /api
    // A trailing slash is not the same route, so it answers 404.
    QCOMPARE(m_daemon->raw("GET", "/api/status/").status, 404);
    // The route exists for another method, so the answer is 405 rather than 404.
    const RawReply wrongMethod = m_daemon->raw("GET", "/api/services/start-all");
    QCOMPARE(wrongMethod.status, 405);
    QCOMPARE(wrongMethod.errorCode(), std::optional<QString>(QStringLiteral("METHOD_NOT_ALLOWED")));
    QCOMPARE(m_daemon->raw("DELETE", "/api/status").status, 405);
    QCOMPARE(m_daemon->raw("POST", "/api/status").status, 405);

    // Half an upgrade (no "Connection: Upgrade") is an ordinary request and is answered as one.
    const QByteArray auth = "Authorization: Bearer " + m_daemon->token().toUtf8() + "\r\n";
    // Upgrade without Connection is answered like a plain GET of /ws, which is 404; the
    // /api/status request shows that the helper and the token work.
    QCOMPARE(statusOfRawRequest(m_daemon->port(),
                                "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n" + auth + "\r\n"),
             404);
    QCOMPARE(statusOfRawRequest(m_daemon->port(), "GET /api/status HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n"),
             200);
}

void DevdEndToEndTest::faultSwitches() {
    // Tears down the daemon made by init, so a daemon with fault options can take its place;
    // cleanup runs again after this test as usual.
    cleanup();
    DevdOptions options;
    // Each entry forces a status for one path; "/pro/dns" carries no /api prefix yet still affects
    // /api/pro/dns.
    options.failures.insert(QStringLiteral("/api/status"), 503);
    options.failures.insert(QStringLiteral("/pro/dns"), 500);
    // Every reply is held back 150 ms, and open WebSockets are closed by the daemon after 200 ms.
    options.delay = std::chrono::milliseconds(150);
    options.closeWebSocketsAfter = std::chrono::milliseconds(200);
    m_daemon = std::make_unique<TestDaemon>(options);
    QString why;
    QVERIFY2(m_daemon->start(&why), qPrintable(why));
    m_client = m_daemon->client();

    QCoro::waitFor(m_client->fetchStatus());
    // The forced 503 on status leaves the client disconnected.
    QVERIFY(!m_client->isConnected());
    const RawReply forced = m_daemon->raw("GET", "/api/status");
    QCOMPARE(forced.status, 503);
    QCOMPARE(forced.errorCode(), std::optional<QString>(QStringLiteral("INJECTED_FAILURE")));
    QCOMPARE(QCoro::waitFor(m_client->fetchDNS()).error().code, 500); // given without /api
    QCOMPARE(m_daemon->raw("GET", "/api/status", {}, std::nullopt).status,
             401); // the token still comes first

    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(m_client->fetchConfig());
    QVERIFY(m_client->appConfig().has_value());
    // 140 ms leaves a 10 ms margin below the 150 ms delay.
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
    // Late replies do not hold up the daemon: two of them overlap.
    clock.restart();
    auto one = m_client->fetchDatabaseInfo();
    auto two = m_client->fetchCredentials();
    QCoro::waitFor(std::move(one));
    QCoro::waitFor(std::move(two));
    // Two replies delayed 150 ms each would take at least 300 ms one after the other, so under 290
    // ms shows that they overlapped.
    QVERIFY2(clock.elapsed() < 290, qPrintable(QString::number(clock.elapsed())));

    const auto socket = openSocket(*m_daemon, "/ws", "Bearer " + m_daemon->token().toUtf8());
    QVERIFY(socket->connected);
    QSignalSpy closed(socket->socket.get(), &QWebSocket::disconnected);
    // The daemon closes the socket on its own, about 200 ms after it opened.
    QVERIFY(closed.wait(2000));

    // The upgrade itself can be made to fail.
    DevdOptions refusing;
    refusing.failures.insert(QStringLiteral("/ws"), 403);
    // A second daemon with its own options; it lives until the end of this function.
    TestDaemon other(refusing);
    QVERIFY2(other.start(&why), qPrintable(why));
    const auto forbidden = openSocket(other, "/ws", "Bearer " + other.token().toUtf8());
    QVERIFY(!forbidden->connected);
    QVERIFY2(forbidden->error.contains(QStringLiteral("403")), qPrintable(forbidden->error));
}

void DevdEndToEndTest::requestLogNeverShowsToken() {
    QCoro::waitFor(m_client->fetchStatus());
    QCoro::waitFor(m_client->fetchCredentials()); // the token is in this reply's body
    m_daemon->raw("GET", "/api/nothing", {}, std::nullopt);
    // The returned attempt is discarded at once; only the logged upgrade matters here.
    openSocket(*m_daemon, "/ws", "Bearer " + m_daemon->token().toUtf8());
    // Held by reference to the daemon's log, so the later check for six lines sees the requests
    // made after this point.
    const QStringList& lines = m_daemon->logLines();
    // Four lines: status, credentials, the unauthorised /api/nothing request and the /ws upgrade.
    QCOMPARE(lines.size(), 4);
    // Each line is method, path, three-digit status and a duration with two decimals followed by
    // "ms".
    const QRegularExpression shape("^(GET|POST|DELETE) \\S+ \\d{3} \\d+\\.\\d\\d ms$");
    for (const QString& line : lines) {
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        QVERIFY(!line.contains(m_daemon->token()));
    }
    QVERIFY(lines[0].startsWith("GET /api/status 200 "));
    QVERIFY(lines[2].startsWith("GET /api/nothing 401 "));
    QVERIFY(lines[3].startsWith("GET /ws 101 "));

    // A token sent in a query is not logged either: paths are logged without their queries.
    const QString token = m_daemon->token();
    // The token travels in the query string here, once with an authorised request and once without
    // a header.
    m_daemon->raw("GET", "/api/services/nginx/logs?lines=1&token=" + token);
    m_daemon->raw("GET", "/api/status?token=" + token, {}, std::nullopt);
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[4].startsWith("GET /api/services/nginx/logs 200 "), qPrintable(lines[4]));
    QVERIFY2(lines[5].startsWith("GET /api/status 401 "), qPrintable(lines[5]));
    for (const QString& line : lines)
        QVERIFY2(!line.contains(u'?') && !line.contains(token), qPrintable(line));

    // Nor does any file of its data folder hold the token; the configuration file alone does.
    QDirIterator files(m_daemon->dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!readFile(path).contains(token.toUtf8()), qPrintable(path));
        ++checked;
    }
    // At least ten files must be read, so the token check is not passed on a near-empty folder.
    QVERIFY(checked >= 10); // state, logs, hosts, marker
    // The configuration file, which lies outside the data folder, is the one place that holds the
    // token.
    QVERIFY(readFile(m_daemon->configPath()).contains(token.toUtf8()));
}

void DevdEndToEndTest::programStartsOnEphemeralPortAndGuardsForeignConfig() {
    const QString config = m_daemon->scratch() + "/run/brevant.config.json";
    QProcess devd;
    // Port 0 lets the system choose a free port, which the program announces in its first line of
    // output.
    devd.start(QStringLiteral(BREVANT_DEVD_BINARY), {"--simulate", "--port", "0", "--config", config, "--quiet"});
    QVERIFY(devd.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(devd.canReadLine(), 5000);
    const QString line = QString::fromUtf8(devd.readLine());
    const QRegularExpressionMatch port = QRegularExpression("http://127\\.0\\.0\\.1:(\\d+) ").match(line);
    QVERIFY2(port.hasMatch(), qPrintable(line));
    QVERIFY(line.contains("simulates the services"));
    // The data folder "devd-data" is created beside the configuration file.
    QVERIFY(QFileInfo(m_daemon->scratch() + "/run/devd-data/www").isDir());

    ConnectionSettings settings;
    settings.baseURL = "http://127.0.0.1:" + port.captured(1);
    settings.configPath = config;
    // The client reads its token from the configuration the program wrote, the same way the panel
    // does.
    DaemonClient client(settings, nullptr);
    QCoro::waitFor(client.fetchStatus());
    QVERIFY(client.isConnected());
    QCOMPARE(client.services().size(), 7);
    devd.terminate();
    QVERIFY(devd.waitForFinished(5000));

    // A configuration without the marker belongs to a real installation: refused, untouched.
    const QByteArray real = "{\"authToken\":\"the-real-one\"}";
    QString why;
    QVERIFY(writeFileAtomically(config, real, false, &why));
    QProcess refused;
    refused.start(QStringLiteral(BREVANT_DEVD_BINARY), {"--simulate", "--port", "0", "--config", config});
    QVERIFY(refused.waitForFinished(5000));
    QCOMPARE(refused.exitCode(), 1);
    QVERIFY(refused.readAllStandardError().contains("not created by brevant-devd"));
    QCOMPARE(readFile(config), real);
}

QTEST_GUILESS_MAIN(DevdEndToEndTest)
#include "DevdEndToEndTest.moc"
