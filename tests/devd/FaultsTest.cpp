// The daemon and the stack under faults, in a private network and mount namespace: services and
// the daemon killed outright (also hundreds of times in the middle of project changes), pid files
// of other users' processes, MariaDB killed in the middle of writes, a full disk under the web root
// and the archives, tar killed half-way. After each, nothing half-made and nothing lost.

#include "DevdTestSupport.h"
#include "StackFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>

using namespace brevant::devd::test;

namespace {

// Succeeds only on exit status 0. A script that cannot start (-2) or crashes (-1) also counts as
// failed.
bool sh(const QString& script) {
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}) == 0;
}

// A missing or unreadable file reads as empty, so callers see no content rather than an error.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a project with domain name.test and PHP 8.2. Name and server are inserted without
// escaping; every caller passes plain words.
QByteArray project(const QString& name, const QString& server, bool database) {
    return QStringLiteral("{\"name\":\"%1\",\"domain\":\"%1.test\",\"webServer\":\"%2\",\"phpVersion\":\"8.2\",\"sslEnabled\":false,\"createDatabase\":%3}")
        .arg(name, server, database ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// A process of `user` that lives until it is killed; its pid.
qint64 sleeperOf(const QString& user) {
    QProcess sleeper;
    // setpriv switches the real and effective user and group and drops the supplementary groups
    // before exec'ing sleep. Because the start is detached, the process outlives this QProcess
    // object.
    sleeper.setProgram(QStringLiteral("setpriv"));
    sleeper.setArguments({"--reuid", user, "--regid", user, "--clear-groups", "sleep", "600"});
    qint64 pid = 0;
    sleeper.startDetached(&pid);
    return pid;
}

bool alive(qint64 pid) {
    // Signal 0 only probes. ESRCH and EPERM alike return -1, so both read as not alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The process group of `service` killed outright (never the caller's own: no pid, no kill).
bool killGroup(const QJsonObject& status) {
    const qint64 group = status.value("pid").toInteger();
    // The status pid is used as a process group: negating it makes kill signal the whole group, so
    // workers die with their leader. Requiring more than 1 also keeps out -1, which would signal
    // every process the caller may reach.
    return group > 1 && ::kill(-static_cast<pid_t>(group), SIGKILL) == 0;
}

// Children of the daemon `daemon` whose command is `name` (tar, say).
QList<int> childrenNamed(qint64 daemon, const QByteArray& name) {
    QList<int> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The command sits in parentheses. The last ')' is taken because a command name may itself
        // contain one.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0 || stat.mid(open + 1, close - open - 1) != name)
            continue;
        // After ") " come the state and then the parent pid, so field 1 is the ppid. For example,
        // "123 (tar) S 77 …" gives 77.
        if (stat.mid(close + 2).split(' ').value(1).toLongLong() == daemon)
            found.append(pid.toInt());
    }
    return found;
}

// The web root and the archive folder, which the disk and tar slots mount over, fill and inspect.
const QString kWww = kStackRoot + QStringLiteral("/www");
const QString kBackups = kStackRoot + QStringLiteral("/backups");

} // namespace

// Every slot works on one StackDaemon started once in initTestCase, in declaration order, so the
// slots build on each other. The durable table from the MariaDB slot is counted after the daemon
// restart. The kept project made there is the site that the disk and tar slots fill and back up.
class FaultsTest : public QObject {
    Q_OBJECT

    StackDaemon d;
    // Holds the copy of /etc/hosts onto which the real path is bind-mounted for the run.
    QTemporaryDir scratch;

    // Asks the daemon each time, so the list reflects its state after every restart.
    QJsonArray projects() { return d.call("GET", "/vhosts").value("data").toObject().value("projects").toArray(); }
    // Empty when no project has the name. The disk slot takes that as the sign that nothing was
    // registered.
    QString idOf(const QString& name) {
        for (const QJsonValue p : projects()) {
            if (p.toObject().value("name").toString() == name)
                return p.toObject().value("id").toString();
        }
        return {};
    }
    // A request sent and left: the daemon is killed while it works on it.
    void fire(QTcpSocket& socket, const QByteArray& method, const QString& path, const QByteArray& body) {
        // Connection and write are waited for, but never the answer. The caller either reads it
        // itself (backup, restore) or kills the daemon while it works.
        socket.connectToHost(QStringLiteral("127.0.0.1"), d.port);
        socket.waitForConnected(2000);
        // Content-Length is always sent, 0 for no body, so the daemon has a complete request
        // before any kill.
        socket.write(method + " /api" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + d.token.toUtf8() +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket.waitForBytesWritten(1000);
    }
    bool portsFree() {
        // True only when none of the four ports accepts a connection within 200 ms. The killed
        // stack must have let go of them before the next start can bind them.
        for (const char* name : {"nginxHttp", "apacheHttp", "mariadb", "redis"}) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), d.portOf(name));
            if (probe.waitForConnected(200))
                return false;
        }
        return true;
    }
    // Nothing is half-made: each state file whole, each project with its site and its name, each
    // site and each project name with its project, no temporary file left.
    void checkWhole() {
        // A state file cut short by a kill would fail to parse here.
        for (const QString& file : QDir(kStackRoot + "/state").entryList({"*.json"}, QDir::Files)) {
            QJsonParseError error{};
            QJsonDocument::fromJson(readFile(kStackRoot + "/state/" + file), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(file));
        }
        // Hidden files named after this pattern would be temporary files left by an interrupted
        // write.
        QVERIFY(QDir(kStackRoot + "/state").entryList({".*.brevant-*"}, QDir::Files | QDir::Hidden).isEmpty());
        QSet<QString> sites, expected, names;
        // Sites on disk, written as server/name.conf, must equal the set derived from the
        // projects. A site without a project and a project without a site both break the
        // comparison.
        for (const char* server : {"nginx", "apache"}) {
            for (const QString& f : QDir(kStackRoot + "/conf/" + server + "/sites").entryList({"*.conf"}, QDir::Files))
                sites.insert(QLatin1StringView(server) + u'/' + f);
        }
        for (const QJsonValue p : projects()) {
            expected.insert(p["webServer"].toString() + u'/' + p["name"].toString() + ".conf");
            names.insert(p["domain"].toString());
        }
        QCOMPARE(sites, expected);
        const QByteArray hosts = readFile(QStringLiteral("/etc/hosts")), own = readFile(kStackRoot + "/hosts");
        // Each line is address, tab, name, and section 1 takes what follows the first tab. Only
        // z*.test names are checked, the ones the kill loop creates.
        for (const QByteArray& line : own.split('\n')) {
            const QString name = QString::fromUtf8(line).section(u'\t', 1);
            if (name.startsWith(u'z') && name.endsWith(QLatin1StringView(".test")))
                QVERIFY2(names.contains(name), qPrintable(name + " is listed but no project has it"));
        }
        // The tab before and newline after each name make this a whole-entry match: "\tz12.test\n"
        // does not satisfy a search for z1.test.
        for (const QString& name : names) {
            QVERIFY2(own.contains('\t' + name.toUtf8() + '\n'), qPrintable(name + " has no hosts entry"));
            QVERIFY2(hosts.contains('\t' + name.toUtf8() + '\n'), qPrintable(name + " is not in /etc/hosts"));
        }
    }

private slots:
    void initTestCase() {
        // The bind mount is made before the daemon starts, so each change the daemon makes to
        // /etc/hosts lands in the scratch copy.
        QVERIFY(QFile::copy(QStringLiteral("/etc/hosts"), scratch.filePath(QStringLiteral("hosts"))));
        QVERIFY(sh(QStringLiteral("mount --bind %1 /etc/hosts").arg(scratch.filePath(QStringLiteral("hosts")))));
        QVERIFY(d.start());
    }

    // A pid file naming a live process of another user is refused by name, and that process left
    // alone; once it is gone, the stale file is replaced.
    void pidFilesOfOthersAreRefused() {
        // Each service paired with the pid file it reads under data/<service>.
        const QList<std::pair<QString, QString>> files{{"nginx", "nginx.pid"},     {"apache", "apache.pid"}, {"php-fpm", "php-fpm.pid"},
                                                        {"pm2", "pm2.pid"},         {"mariadb", "mariadb.pid"}};
        for (const auto& [service, file] : files) {
            const qint64 sleeper = sleeperOf(QStringLiteral("daemon"));
            // Waits for the exec into sleep, because until then /proc shows setpriv as the command
            // and the expected message would not match.
            QTRY_COMPARE(readFile(QStringLiteral("/proc/%1/comm").arg(sleeper)), QByteArray("sleep\n"));
            const QString path = QStringLiteral("%1/data/%2/%3").arg(kStackRoot, service, file);
            // Only the pid written inside belongs to another user. The folder and file are chowned
            // to the daemon's owner so the daemon can read them.
            QVERIFY(sh(QStringLiteral("mkdir -p %1/data/%2 && echo %3 > %4 && chown -R %5 %1/data/%2").arg(kStackRoot, service).arg(sleeper).arg(path, d.ownerName)));
            int status = 0;
            // The start must fail with 500 and name the pid, command and user, and the sleeper
            // must still be alive afterwards.
            const QString message = d.failureOf("POST", "/services/" + service + "/start", {}, &status);
            QCOMPARE(status, 500);
            QVERIFY2(message.contains(QStringLiteral("names process %1 (sleep, user daemon)").arg(sleeper)), qPrintable(message));
            QVERIFY(alive(sleeper));
            ::kill(static_cast<pid_t>(sleeper), SIGKILL);
            QTRY_VERIFY(!alive(sleeper));
            // With the sleeper dead, the same file is stale and the start goes through. The stop
            // leaves the service down for the next round and the later slots.
            d.startService(service);
            d.stopService(service);
        }
    }

    // Killed outright with its leftovers in place (pid files, sockets, locks), every service starts
    // again and answers.
    void killedServicesStartAgain() {
        // Each service's process group gets SIGKILL, so no cleanup of its own runs. The loop waits
        // until the daemon reports the service failed before starting it again and logs how long
        // that start took.
        for (const char* name : {"php-fpm", "nginx", "apache", "mariadb", "redis", "mailhog", "pm2"}) {
            const QString service = QLatin1StringView(name);
            d.startService(service);
            QVERIFY(killGroup(d.statusOf(service)));
            QTRY_COMPARE(d.statusOf(service).value("status").toString(), QStringLiteral("failed"));
            QElapsedTimer clock;
            clock.start();
            d.startService(service);
            qInfo("%s started again after SIGKILL in %lld ms", name, clock.elapsed());
        }
        // nginx counts as answering with any parsed status; exchange gives 0 only when no HTTP/1.1
        // status line came.
        QCOMPARE(d.rootSql(QStringLiteral("SELECT 1")), QByteArray("1"));
        QVERIFY(exchange(d.portOf("nginxHttp"), "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n", 5000).status > 0);
    }

    // Rows committed before MariaDB is killed are all there after it starts again.
    void mariadbKilledLosesNoCommittedRow() {
        bool made = false;
        // made reports whether the statements ran. IF NOT EXISTS lets the slot run on a stack that
        // already holds the table.
        d.rootSql(QStringLiteral("CREATE DATABASE IF NOT EXISTS durable; CREATE TABLE IF NOT EXISTS durable.t (v INT PRIMARY KEY)"), &made);
        QVERIFY(made);
        // The root password goes to the client through MYSQL_PWD rather than on its command line.
        const QString password = d.call("GET", "/config/credentials").value("data").toObject().value("mariadbRootPassword").toString();
        // One row per client run, each number printed once the server acknowledged its commit.
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_PWD"), password);
        writer.setProcessEnvironment(env);
        // --no-defaults keeps option files out of the connection. The loop exits at the first
        // failing insert, which is how the writer stops once the server dies.
        writer.start(QStringLiteral("/bin/sh"), {"-c", QStringLiteral("i=0; while :; do i=$((i+1)); mariadb --no-defaults -h 127.0.0.1 -P %1 -u root "
                                                                       "-e \"INSERT INTO durable.t VALUES ($i)\" || exit 0; echo $i; done")
                                                           .arg(d.portOf("mariadb"))});
        QVERIFY(writer.waitForStarted());
        QByteArray said;
        // Output is appended on every poll, so nothing read before the kill is lost. The kill
        // comes once more than 50 rows are acknowledged, or earlier if the writer stops.
        QTRY_VERIFY((said += writer.readAllStandardOutput()).count('\n') > 50 || writer.state() != QProcess::Running);
        QVERIFY(killGroup(d.statusOf("mariadb")));
        writer.waitForFinished(10000);
        said += writer.readAllStandardOutput();
        // The last printed number is the highest acknowledged row. For example, with 57 printed,
        // the check wants 57 rows with v ≤ 57; a row whose insert was in flight at the kill is
        // left out either way.
        const QList<QByteArray> acknowledged = said.trimmed().split('\n');
        const qint64 last = acknowledged.last().toLongLong();
        // last is 0 when nothing was acknowledged, and the writer's stderr then explains why.
        QVERIFY2(last > 0, writer.readAllStandardError().constData());
        // Waiting for "failed" makes sure the daemon has seen the death before it is asked to
        // start the service.
        QTRY_COMPARE(d.statusOf("mariadb").value("status").toString(), QStringLiteral("failed"));
        d.startService(QStringLiteral("mariadb"));
        QVERIFY(last > 0);
        QCOMPARE(d.rootSql(QStringLiteral("SELECT COUNT(*) FROM durable.t WHERE v <= %1").arg(last)).toLongLong(), last);
        qInfo("%lld rows acknowledged before the kill, all there after it", last);
    }

    // The daemon killed outright takes the stack with it within 2 s; started again, it brings back
    // exactly what ran, with the same token, projects, databases and credentials.
    void killedDaemonTakesTheStackAndBringsItBack() {
        int status = 0;
        // The kept project, with a database, stays for the later slots.
        d.call("POST", "/vhosts", project("kept", "nginx", true), &status);
        QCOMPARE(status, 200);
        for (const char* name : {"php-fpm", "nginx", "redis"})
            d.startService(QLatin1StringView(name));
        const QString token = d.token;
        const QJsonObject credentials = d.call("GET", "/config/credentials").value("data").toObject();
        const QJsonArray before = projects();
        QStringList running;
        for (const QJsonValue s : d.call("GET", "/status").value("data").toObject().value("services").toArray()) {
            if (s["status"].toString() == QLatin1StringView("running"))
                running << s["name"].toString();
        }
        // The pid and uid of each process of every running service, recorded before the kill; only
        // the pids are checked.
        QHash<QString, QList<std::pair<int, uint>>> processes;
        for (const QString& name : running)
            processes[name] = d.processesOf(name);
        QElapsedTimer clock;
        clock.start();
        d.kill();
        // Counts the recorded pids still alive; it must reach 0 within 2 s of the daemon's kill.
        auto survivors = [&] {
            int left = 0;
            for (const auto& list : std::as_const(processes)) {
                for (const auto& [pid, uid] : list)
                    left += alive(pid) ? 1 : 0;
            }
            return left;
        };
        QTRY_COMPARE_WITH_TIMEOUT(survivors(), 0, 2000);
        qInfo("%lld ms until no process of the stack (%s) was left", clock.elapsed(), qPrintable(running.join(u' ')));
        // The new stack can only bind its ports once the old one has released them.
        QTRY_VERIFY(portsFree());
        QVERIFY(d.start());
        QCOMPARE(d.token, token);
        QCOMPARE(d.call("GET", "/config/credentials").value("data").toObject(), credentials);
        QCOMPARE(projects(), before);
        // Services that ran before come back running without the test starting them.
        for (const QString& name : running)
            QTRY_COMPARE(d.statusOf(name).value("status").toString(), QStringLiteral("running"));
        QCOMPARE(d.rootSql(QStringLiteral("SELECT COUNT(*) FROM durable.t")).toLongLong() > 0, true);
    }

    // Killed at random moments of project creations and deletions, many times: every state file is
    // whole, every project has its site and its name, every site and name its project.
    void killsDuringProjectChangesLeaveNothingHalfMade() {
        // A positive BREVANT_KILLS sets the number of rounds; unset, zero or non-numeric gives
        // 300.
        const int kills = qEnvironmentVariableIntValue("BREVANT_KILLS") > 0 ? qEnvironmentVariableIntValue("BREVANT_KILLS") : 300;
        d.startService(QStringLiteral("apache"));
        // The fixed seed gives the same sequence of creations, deletions and delays in every run,
        // so a failing round can be repeated.
        QRandomGenerator random(20261213);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kills; ++i) {
            const QJsonArray now = projects();
            QTcpSocket socket;
            // More than 6 projects always leads to a deletion pick; with 2 to 6 projects, one
            // round in three on average. Otherwise a project z<i> is created, on apache or nginx
            // at even odds, with a database one time in eight.
            if (now.size() > 6 || (now.size() > 1 && random.bounded(3) == 0)) {
                const QJsonObject victim = now.at(random.bounded(static_cast<int>(now.size()))).toObject();
                // Only z projects are deleted. Picking another one, such as kept, sends nothing
                // that round, so the kill then finds the daemon idle.
                if (victim["name"].toString().startsWith(u'z'))
                    fire(socket, "DELETE", "/vhosts/" + victim["id"].toString(), {});
            } else {
                fire(socket, "POST", "/vhosts", project(QStringLiteral("z%1").arg(i), random.bounded(2) ? "apache" : "nginx", random.bounded(8) == 0));
            }
            // A delay of 0 to 149 ms moves the kill to a different point of the request in each
            // round.
            QTest::qWait(static_cast<int>(random.bounded(150)));
            d.kill();
            QTRY_VERIFY_WITH_TIMEOUT(portsFree(), 10000);
            QVERIFY(d.start());
        }
        qInfo("%d kills in %lld ms", kills, clock.elapsed());

        checkWhole();
        // Databases made for projects that were taken back are dropped once MariaDB runs.
        QTRY_VERIFY_WITH_TIMEOUT(!readFile(kStackRoot + "/state/intents.json").contains("\"drop\""), 60000);
        // Any z database MariaDB still holds must be named by a project. The check is skipped when
        // MariaDB is not running and cannot be asked.
        QSet<QString> kept;
        for (const QJsonValue p : projects()) {
            if (p["databaseName"].isString())
                kept.insert(p["databaseName"].toString());
        }
        if (d.statusOf("mariadb").value("status").toString() == QLatin1StringView("running")) {
            for (const QByteArray& database : d.rootSql(QStringLiteral("SHOW DATABASES LIKE 'z%'")).split('\n')) {
                if (!database.isEmpty())
                    QVERIFY2(kept.contains(QString::fromUtf8(database)), database.constData());
            }
        }
    }

    // A full disk under the web root or the archives: the reply names it, nothing is half-made, and
    // what was there before stays whole.
    void fullDiskLeavesNothingHalfMade() {
        // A 2 MiB tmpfs owned by the daemon's user is mounted over the web root. The CMS install
        // must fail, leaving no folder, project, site, hosts entry or database of it.
        QVERIFY(sh(QStringLiteral("mount -t tmpfs -o size=2m,mode=0755 tmpfs %1 && chown %2 %1").arg(kWww, d.ownerName)));
        int status = 0;
        QString message = d.failureOf("POST", "/pro/cms/install", "{\"cms\":\"wordpress\",\"name\":\"fullblog\"}", &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("no space left on /opt/brevant/www"), qPrintable(message));
        QVERIFY(!QFileInfo::exists(kWww + "/fullblog"));
        QVERIFY(idOf("fullblog").isEmpty());
        QVERIFY(!QFileInfo::exists(kStackRoot + "/conf/apache/sites/fullblog.conf"));
        QVERIFY(!readFile(QStringLiteral("/etc/hosts")).contains("fullblog"));
        QVERIFY(d.rootSql(QStringLiteral("SHOW DATABASES LIKE 'fullblog%'")).isEmpty());

        // dd fails once the tmpfs is full; "; true" keeps that expected failure from failing the
        // step.
        QVERIFY(sh(QStringLiteral("dd if=/dev/zero of=%1/filler bs=64k 2>/dev/null; true").arg(kWww)));
        message = d.failureOf("POST", "/vhosts", project("full", "nginx", false), &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("no space left on /opt/brevant/www"), qPrintable(message));
        QVERIFY(!QFileInfo::exists(kWww + "/full") && idOf("full").isEmpty());
        QVERIFY(!QFileInfo::exists(kStackRoot + "/conf/nginx/sites/full.conf"));
        // Unmounting brings back the web root as it was underneath, kept included.
        QVERIFY(sh(QStringLiteral("umount %1").arg(kWww)));

        // The archive list is taken before the mount, to be compared after the unmount.
        const QStringList archives = QDir(kBackups).entryList(QDir::Files | QDir::Hidden);
        // 2 MiB of random data, which does not compress, is more than the 256 KiB tmpfs put over
        // the archives can hold, so the backup must run out of space.
        QVERIFY(sh(QStringLiteral("dd if=/dev/urandom of=%1/kept/noise bs=1M count=2 2>/dev/null && chown -R %2 %1/kept").arg(kWww, d.ownerName)));
        QVERIFY(sh(QStringLiteral("mount -t tmpfs -o size=256k,mode=0700 tmpfs %1 && chown %2 %1").arg(kBackups, d.ownerName)));
        message = d.failureOf("POST", "/pro/backup/create", "{}", &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("no space left on /opt/brevant/backups"), qPrintable(message));
        // Not even a hidden partial file may be left on the full tmpfs.
        QVERIFY(QDir(kBackups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(sh(QStringLiteral("umount %1").arg(kBackups)));
        QCOMPARE(QDir(kBackups).entryList(QDir::Files | QDir::Hidden), archives);
    }

    // tar killed half-way: no partial archive, and a restore keeps the site that was there.
    void killedTarLeavesNothingHalfDone() {
        // 48 MiB of random data keeps tar running long enough to be found and killed.
        QVERIFY(sh(QStringLiteral("dd if=/dev/urandom of=%1/kept/noise bs=1M count=48 2>/dev/null && chown %2 %1/kept/noise").arg(kWww, d.ownerName)));
        const QByteArray page = readFile(kWww + "/kept/index.php");
        QVERIFY(!page.isEmpty());
        auto killTarSoon = [&] {
            // Waits up to 20 s for a tar child of the daemon, then SIGKILLs every one found.
            QTRY_VERIFY_WITH_TIMEOUT(!childrenNamed(d.pid(), "tar").isEmpty(), 20000);
            for (const int pid : childrenNamed(d.pid(), "tar"))
                ::kill(pid, SIGKILL);
        };
        int status = 0;
        QTcpSocket backup;
        fire(backup, "POST", "/pro/backup/create", "{}");
        killTarSoon();
        QVERIFY(backup.waitForReadyRead(60000));
        QVERIFY2(backup.readAll().contains("killed by signal 9"), "the reply names the kill");
        // A hidden entry here would be a partial archive left by the killed tar.
        QVERIFY(QDir(kBackups).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        QVERIFY(QFile::remove(kWww + "/kept/noise"));
        // Without the noise file, this backup succeeds, and the first listed archive's name is
        // reused below.
        d.call("POST", "/pro/backup/create", "{}", &status);
        QCOMPARE(status, 200);
        const QString name = d.call("GET", "/pro/backups").value("data").toObject().value("backups").toArray().first()["name"].toString();
        QVERIFY(sh(QStringLiteral("dd if=/dev/urandom of=%1/kept/noise bs=1M count=48 2>/dev/null && chown %2 %1/kept/noise").arg(kWww, d.ownerName)));
        // The archive is rewritten under that name with the whole www tree, including two 48 MiB
        // random files, so extracting it takes long enough for the kill.
        QVERIFY(sh(QStringLiteral("cp %1/kept/noise %1/kept/noise2 && tar -czf %2/%3 -C %4 www && chown %5 %2/%3")
                       .arg(kWww, kBackups, name, kStackRoot, d.ownerName)));
        // noise2 now exists only inside the archive.
        QVERIFY(QFile::remove(kWww + "/kept/noise2"));
        QTcpSocket restore;
        fire(restore, "POST", "/pro/backup/restore", QStringLiteral("{\"filename\":\"%1\"}").arg(name).toUtf8());
        killTarSoon();
        QVERIFY(restore.waitForReadyRead(60000));
        QVERIFY(restore.readAll().contains("The restore failed"));
        // The site's page must be byte for byte what it was before the failed restore.
        QCOMPARE(readFile(kWww + "/kept/index.php"), page);
        // No .restore-* working entry may remain under data after the kill.
        QVERIFY(QDir(kStackRoot + "/data").entryList({".restore-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(QFile::remove(kWww + "/kept/noise"));
    }
};

QTEST_GUILESS_MAIN(FaultsTest)

#include "FaultsTest.moc"
