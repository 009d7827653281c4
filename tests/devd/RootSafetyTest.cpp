// The root daemon against its owner and other local users, in a private network and mount
// namespace: links, FIFOs and hostile archives planted in the owner's folders, another uid at
// PHP-FPM, foreign Host names at the web servers, a data root that is not root's. The victims are
// scratch folders of root's on a tmpfs of the test's own (/mnt inside the namespace); each must
// keep every file, and no root-only content may appear anywhere the owner can read.

#include "DevdTestSupport.h"
#include "StackFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brevant::devd::test;

namespace {

// A folder of root's, mode 0700, on the tmpfs that initTestCase mounts. Every test that plants
// something aimed at it compares its listing afterwards against the four entries it starts with.
const QString kVictim = QStringLiteral("/mnt/victim");
// Written into the victim's secret file, so the checks can search owner-readable output for it.
const QByteArray kRootSecret = "ROOT-ONLY-CONTENT";

// True only for exit code 0. QProcess::execute gives -2 when the shell cannot start and -1 when it
// crashes, so both of those also count as failure.
bool sh(const QString& script) {
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}) == 0;
}

// Gives an empty array when the file cannot be opened, so a missing file passes every "does not
// contain" check made with it.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden entries are listed too, so a dotfile the daemon left behind would change the result.
// Callers compare it with a name-sorted list, which relies on the name order that a QDir built
// from a path uses.
QStringList victimFiles() {
    QStringList all;
    for (const QString& f : QDir(kVictim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        all << f;
    return all;
}

// connect(2) to a Unix socket as `uid`, in a child; 0 on success, else the errno.
int connectAs(uid_t uid, gid_t gid, const QString& path) {
    // The path is encoded before the fork, so the child does nothing but raw system calls before
    // it exits.
    const QByteArray p = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups and the gid are dropped while the process is still root. After
        // setresuid to another uid it could no longer change them. Exit code 250 marks a failed
        // drop and is kept apart from the errno values returned below.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(250);
        // If socket fails, fd is -1 and connect then fails on it, so that errno becomes the
        // result.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sizeof sun_path - 1 bytes are copied. The zeroed address keeps the terminating
        // byte, and a longer path is cut short.
        std::memcpy(address.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof address.sun_path - 1));
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno);
    }
    // The child's exit code is the errno from connect, or 0 when it connected.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches neither 0 nor any errno the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The name goes in unescaped and twice: project("shop", "nginx", false) gives name "shop", domain
// "shop.test", the nginx server and no database.
QByteArray project(const QString& name, const QString& server, bool database) {
    return QStringLiteral("{\"name\":\"%1\",\"domain\":\"%1.test\",\"webServer\":\"%2\",\"phpVersion\":\"8.2\",\"sslEnabled\":false,\"createDatabase\":%3}")
        .arg(name, server, database ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

} // namespace

// QtTest runs these slots in declaration order, and all of them share one daemon. Later tests
// count on earlier ones: MariaDB started in the first, the shop site made in the web server test.
// The last test stops the daemon.
class RootSafetyTest : public QObject {
    Q_OBJECT

    StackDaemon d;
    // Holds the scratch hosts file bound over /etc/hosts and the trees that archives are made
    // from.
    QTemporaryDir scratch;

    // The archive name is put into the JSON body unescaped.
    QString restore(const QString& archive, int* status) {
        return d.failureOf("POST", "/pro/backup/restore", QStringLiteral("{\"filename\":\"%1\"}").arg(archive).toUtf8(), status);
    }
    // An archive made as the owner from the folder `tree`, in the daemon's backups folder.
    void plantArchive(const QString& name, const QString& tree) {
        // Uses "-C tree ." so members are stored as ./www, ./databases and so on. Only the archive
        // itself is chowned, so it belongs to the owner the way an uploaded one would.
        QVERIFY(sh(QStringLiteral("tar -czf %1/backups/%2 -C %3 . && chown %4 %1/backups/%2").arg(kStackRoot, name, tree, d.ownerName)));
    }
    // chown -h changes the planted links themselves and leaves their targets alone, so every
    // planted entry under data, logs and www belongs to the owner. The chown runs only if the
    // script succeeded.
    void plantAsOwner(const QString& script) { QVERIFY2(sh(script + QStringLiteral(" && chown -h -R %1 %2/data %2/logs %2/www").arg(d.ownerName, kStackRoot)), qPrintable(script)); }
    QByteArray rootSql(const QString& statement) { return d.rootSql(statement); }

private slots:
    void initTestCase() {
        // Victims on a tmpfs of the namespace's own; the hosts file a scratch copy, as in a container.
        QVERIFY(sh(QStringLiteral("mount -t tmpfs -o mode=0755 tmpfs /mnt && mkdir -m 0700 %1 && echo %2 > %1/secret && "
                                  "echo keep > %1/a && mkdir %1/mysql && echo '-- root only' > %1/site.sql")
                       .arg(kVictim, QString::fromLatin1(kRootSecret))));
        // The bind mount lives only in the test's mount namespace. That lets the hosts test append
        // to /etc/hosts and make it read-only without touching the host's file.
        QVERIFY(QFile::copy(QStringLiteral("/etc/hosts"), scratch.filePath(QStringLiteral("hosts"))));
        QVERIFY(sh(QStringLiteral("mount --bind %1 /etc/hosts").arg(scratch.filePath(QStringLiteral("hosts")))));
        // The daemon starts after the mounts are in place, so it sees the tmpfs and the scratch
        // hosts file.
        QVERIFY(d.start());
    }

    // A link in place of MariaDB's data folder before its first start: refused, never emptied.
    void mariadbDataFolderLinkIsRefused() {
        // The victim holds a mysql folder, so through the link it looks like a database folder
        // that a first start might clear.
        plantAsOwner(QStringLiteral("mkdir -p %1/data/mariadb && ln -s %2 %1/data/mariadb/db").arg(kStackRoot, kVictim));
        int status = 0;
        const QString message = d.failureOf("POST", "/services/mariadb/start", {}, &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("symbolic link"), qPrintable(message));
        // The refusal happened before anything was written or removed through the link.
        QCOMPARE(victimFiles(), QStringList({"a", "mysql", "secret", "site.sql"}));
        // Removing the link lets MariaDB start; the restore and grant tests below need it running.
        QVERIFY(QFile::remove(kStackRoot + "/data/mariadb/db"));
        d.startService(QStringLiteral("mariadb"));
    }

    // Links and FIFOs where the daemon reads: nothing of root's is read, nothing blocks.
    void plantedLinksAndFifosAreNotRead() {
        // A FIFO with no writer blocks whoever opens it for reading. That is why the log request
        // below is timed.
        plantAsOwner(QStringLiteral("mkdir -p %1/data/phpmyadmin && ln -sf %2/secret %1/data/phpmyadmin/secret && mkfifo %1/logs/redis.log")
                         .arg(kStackRoot, kVictim));
        d.startService(QStringLiteral("php-fpm"));
        // readFile gives an empty array for a missing config, so this check holds whether or not
        // the start wrote one.
        QVERIFY(!readFile(kStackRoot + "/conf/phpmyadmin/config.inc.php").contains(kRootSecret));
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        const QJsonObject logs = d.call("GET", "/services/redis/logs?lines=10", {}, &status);
        QCOMPARE(status, 200);
        // A read stuck on the FIFO would hold the request far beyond one second.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(logs.value("data").toObject().value("content").toString(), QString());
        // A later request still being answered shows no worker is stuck on the FIFO.
        d.call("GET", "/status", {}, &status);
        QCOMPARE(status, 200);
        // A redis started over the FIFO refuses it rather than hang on it.
        const QString message = d.failureOf("POST", "/services/redis/start", {}, &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("not a regular file"), qPrintable(message));
        // The FIFO is removed so that later Redis starts see an ordinary log.
        QVERIFY(QFile::remove(kStackRoot + "/logs/redis.log"));
    }

    // Another local user reaches no PHP: no TCP pool, and the socket is the owner's alone.
    void otherUsersCannotRunPhpAsTheOwner() {
        const QString socket = kStackRoot + "/data/php-fpm/php-fpm.sock";
        // The owner's uid with an unrelated gid still connects, so access to the socket rests on
        // the uid.
        QCOMPARE(connectAs(d.owner, 65534, socket), 0);
        QCOMPARE(connectAs(1, 1, socket), EACCES); // daemon, a uid of every Debian system
        // Without execute for others on the data folder, other users cannot reach the socket's
        // path at all.
        QVERIFY(!QFileInfo(kStackRoot + "/data").permissions().testFlag(QFileDevice::ExeOther));
        QTcpSocket tcp;
        tcp.connectToHost(QStringLiteral("127.0.0.1"), d.portOf("phpFpm"));
        // A listening TCP pool would accept at once; two seconds without a connection means none
        // is listening.
        QVERIFY(!tcp.waitForConnected(2000));
        QVERIFY(!d.statusOf("php-fpm").contains("port"));
    }

    // A name that rebinds to 127.0.0.1 reads nothing; no listings; no dotfiles in any site.
    void webServersAnswerTheirOwnNamesOnly() {
        d.startService(QStringLiteral("nginx"));
        d.startService(QStringLiteral("apache"));
        int status = 0;
        // shop is served by nginx and till by Apache; both are used again below.
        d.call("POST", "/vhosts", project("shop", "nginx", false), &status);
        QCOMPARE(status, 200);
        d.call("POST", "/vhosts", project("till", "apache", false), &status);
        QCOMPARE(status, 200);
        // Each site gets a .env, which must stay hidden, and a .well-known file, which must stay
        // reachable.
        plantAsOwner(QStringLiteral("for p in shop till; do echo SECRET_KEY=x > %1/www/$p/.env; mkdir -p %1/www/$p/.well-known; "
                                    "echo proof > %1/www/$p/.well-known/t; done")
                         .arg(kStackRoot));
        for (const char* server : {"nginxHttp", "apacheHttp"}) {
            const quint16 port = d.portOf(server);
            for (const char* path : {"/", "/shop/.env", "/till/.env"}) {
                // A raw HTTP/1.0 request, so the Host header is exactly the one given here.
                const RawExchange foreign = exchange(port, QByteArray("GET ") + path + " HTTP/1.0\r\nHost: rebound.attacker.example\r\n\r\n", 5000);
                // An unknown Host gets 421 from nginx and 400 from Apache, for every path.
                QVERIFY2(foreign.status == (port == d.portOf("nginxHttp") ? 421 : 400), foreign.answer.left(200).constData());
                // Neither the secret nor even a site's name may appear in the answer.
                QVERIFY(!foreign.answer.contains("SECRET_KEY") && !foreign.answer.contains("shop"));
            }
            // With Host localhost, the root page must show neither a site name nor an "Index of"
            // directory listing.
            const RawExchange root = exchange(port, "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n", 5000);
            QVERIFY2(!root.answer.contains("shop") && !root.answer.contains("Index of"), root.answer.left(300).constData());
            // The .env is refused even when reached through localhost and the site's folder.
            QCOMPARE(exchange(port, "GET /shop/.env HTTP/1.0\r\nHost: localhost\r\n\r\n", 5000).status, 403);
        }
        // Under the site's own name, the dotfile is still refused.
        QCOMPARE(exchange(d.portOf("nginxHttp"), "GET /.env HTTP/1.0\r\nHost: shop.test\r\n\r\n", 5000).status, 403);
        QCOMPARE(exchange(d.portOf("apacheHttp"), "GET /.env HTTP/1.0\r\nHost: till.test\r\n\r\n", 5000).status, 403);
        // .well-known is the one dot-folder that is served, so this request gets the file's text
        // back.
        QVERIFY(httpGet(d.portOf("nginxHttp"), "/.well-known/t", "shop.test").startsWith("proof"));
        QVERIFY(httpGet(d.portOf("apacheHttp"), "/.well-known/t", "till.test").startsWith("proof"));
    }

    // Archives whose www or databases are links, or that hold the server's own schema.
    void hostileArchivesRestoreNothing() {
        const QString tree = scratch.filePath(QStringLiteral("archive"));
        // The archive's www is a link to the victim folder.
        QVERIFY(sh(QStringLiteral("mkdir -p %1 && ln -s %2 %1/www").arg(tree, kVictim)));
        plantArchive(QStringLiteral("backup-20260101-000001.tar.gz"), tree);
        // Two attempts show that a refusal leaves nothing behind that changes the next one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int status = 0;
            const QString message = restore(QStringLiteral("backup-20260101-000001.tar.gz"), &status);
            QCOMPARE(status, 500);
            QVERIFY2(message.contains("no www folder"), qPrintable(message));
        }
        // The live www is still a real folder holding the shop site made earlier.
        QVERIFY(QFileInfo(kStackRoot + "/www").isDir() && !QFileInfo(kStackRoot + "/www").isSymLink());
        QVERIFY(QFileInfo::exists(kStackRoot + "/www/shop/index.php"));

        // Accounts are counted before the restore, so a dump that ran would show up as a change.
        const QString users = rootSql(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv"));
        // A dump named after the server's own mysql schema that would drop its account table.
        QVERIFY(sh(QStringLiteral("rm -rf %1 && mkdir -p %1/www %1/databases && echo 'DROP TABLE IF EXISTS global_priv;' > %1/databases/mysql.sql").arg(tree)));
        plantArchive(QStringLiteral("backup-20260101-000002.tar.gz"), tree);
        int status = 0;
        QString message = restore(QStringLiteral("backup-20260101-000002.tar.gz"), &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("databases/mysql.sql") && message.contains("not the database of a project"), qPrintable(message));
        // The unchanged count shows the dump was never fed to the server.
        QCOMPARE(rootSql(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv")), users);

        // A project's database whose dump is a link to a file of root's.
        const QString made = d.failureOf("POST", "/vhosts", project("site", "nginx", true), &status);
        QVERIFY2(status == 200, qPrintable(made));
        QVERIFY(sh(QStringLiteral("rm -rf %1 && mkdir -p %1/www %1/databases && ln -s %2/site.sql %1/databases/site.sql").arg(tree, kVictim)));
        plantArchive(QStringLiteral("backup-20260101-000003.tar.gz"), tree);
        message = restore(QStringLiteral("backup-20260101-000003.tar.gz"), &status);
        QCOMPARE(status, 500);
        // Either wording is accepted, whichever check sees the link first.
        QVERIFY2(message.contains("symbolic link") || message.contains("not a regular file"), qPrintable(message));
        QCOMPARE(victimFiles(), QStringList({"a", "mysql", "secret", "site.sql"}));
        // Refused restores leave no .restore-* working folders in data.
        QVERIFY(QDir(kStackRoot + "/data").entryList({".restore-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }

    // `_` is a wildcard in a GRANT's database name: a_b must not reach axb.
    void grantsNameTheirDatabaseAlone() {
        // Made as root, with a name the pattern a_b would match if the underscore in a GRANT were
        // not escaped.
        rootSql(QStringLiteral("CREATE DATABASE axb; CREATE TABLE axb.t (v INT)"));
        int status = 0;
        d.call("POST", "/vhosts", "{\"name\":\"a_b\",\"domain\":\"ab.test\",\"webServer\":\"nginx\",\"phpVersion\":\"8.2\","
                                  "\"sslEnabled\":false,\"createDatabase\":true}", &status);
        QCOMPARE(status, 200);
        const QByteArray account = readFile(kStackRoot + "/state/databases.json");
        // Expects compact JSON with user just before a lowercase hex password. Any other layout
        // gives an empty capture, which the next check catches.
        const QString password = QRegularExpression(QStringLiteral("\"user\":\"a_b\",\"password\":\"([0-9a-f]+)\"")).match(QString::fromUtf8(account)).captured(1);
        QVERIFY(!password.isEmpty());
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_PWD"), password);
        client.setProcessEnvironment(env);
        // --no-defaults keeps option files out, and MYSQL_PWD keeps the password off the command
        // line. The connection goes over TCP to the daemon's MariaDB port.
        client.start(QStringLiteral("/usr/bin/mariadb"), {"--no-defaults", "-h", "127.0.0.1", "-P", QString::number(d.portOf("mariadb")), "-u",
                                                          "a_b", "-e", "SELECT * FROM axb.t"});
        QVERIFY(client.waitForFinished(30000));
        QVERIFY(client.exitCode() != 0);
        QVERIFY(client.readAllStandardError().contains("denied"));
    }

    // Backups, dumps and the daemon's records are their readers' alone.
    void secretsAreReadableByTheirUsersAlone() {
        int status = 0;
        d.call("POST", "/pro/backup/create", "{}", &status);
        QCOMPARE(status, 200);
        const QString name = d.call("GET", "/pro/backups").value("data").toObject().value("backups").toArray().first().toObject().value("name").toString();
        // 0x0077 masks every group and other bit of QFileDevice::Permissions, so the result must
        // be empty.
        QCOMPARE(QFileInfo(kStackRoot + "/backups").permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(kStackRoot + "/backups/" + name).permissions() & 0x0077, QFileDevice::Permissions());
        QProcess listing;
        // Lists only the databases member, in verbose form, so each dump's mode appears in the
        // output.
        listing.start(QStringLiteral("tar"), {"-tvzf", kStackRoot + "/backups/" + name, "databases"});
        QVERIFY(listing.waitForFinished(30000));
        const QByteArray dumps = listing.readAllStandardOutput();
        QVERIFY2(dumps.contains("-rw------- ") && !dumps.contains("-rw-r--r-- "), dumps.constData());
        for (const char* part : {"/state", "/state/databases.json", "/state/secrets.json"}) {
            const QFileInfo info(kStackRoot + part);
            // Owned by root and closed to group and others.
            QVERIFY2(info.ownerId() == 0 && (info.permissions() & 0x0077) == QFileDevice::Permissions(), part);
        }
    }

    // The system's hosts file first: a failure there leaves the entry unrecorded, so a retry is
    // a retry; another daemon's block is never touched.
    void hostsBlockStaysConsistent() {
        // Appends a marked block that belongs to a different data root (/tmp/other); it must come
        // through unchanged.
        QVERIFY(sh(QStringLiteral("printf '# BEGIN dev.kelvask.brevant /tmp/other (kept)\\n127.0.0.1\\tother.test\\n# END dev.kelvask.brevant /tmp/other\\n' >> /etc/hosts")));
        // Makes writes to the system hosts file fail.
        QVERIFY(sh(QStringLiteral("mount -o remount,bind,ro /etc/hosts")));
        int status = 0;
        d.failureOf("POST", "/pro/dns", "{\"ip\":\"127.0.0.1\",\"hostname\":\"retry.test\"}", &status);
        QCOMPARE(status, 500);
        // The daemon's own record under the data root must not list the name that failed.
        QVERIFY(!readFile(kStackRoot + "/hosts").contains("retry.test"));
        QVERIFY(sh(QStringLiteral("mount -o remount,bind,rw /etc/hosts")));
        // The same request, once the file is writable again, goes through as a new request.
        d.call("POST", "/pro/dns", "{\"ip\":\"127.0.0.1\",\"hostname\":\"retry.test\"}", &status);
        QCOMPARE(status, 200);
        const QByteArray hosts = readFile(QStringLiteral("/etc/hosts"));
        QVERIFY(hosts.contains("127.0.0.1\tretry.test") && hosts.contains("other.test"));
        // The daemon's own block sits beside the other root's block, which was kept.
        QVERIFY(hosts.contains("# BEGIN dev.kelvask.brevant /opt/brevant"));
    }

    // Without an owner, root runs nothing on the owner's behalf: no git, no tar.
    void nothingRunsAsRootWithoutAnOwner() {
        QTemporaryDir folder(QStringLiteral("/tmp/brevant-noowner-XXXXXX"));
        QProcess daemon;
        // Without SUDO_UID and SUDO_GID, and with no --owner given, the daemon has no owner.
        QProcessEnvironment plainRoot = QProcessEnvironment::systemEnvironment();
        plainRoot.remove(QStringLiteral("SUDO_UID"));
        plainRoot.remove(QStringLiteral("SUDO_GID"));
        daemon.setProcessEnvironment(plainRoot);
        // Port 0 lets the daemon pick one, and startProgram returns it. The daemon writes its
        // config, auth token included, into the temporary folder.
        const quint16 port = startProgram(daemon, {"--port", "0", "--quiet", "--config", folder.filePath("brevant.config.json"), "--npm-dir",
                                                   QStringLiteral(BREVANT_NPM_BUILD_DIR)},
                                          false);
        QVERIFY(port != 0);
        const QString token = QJsonDocument::fromJson(readFile(folder.filePath("brevant.config.json"))).object().value("authToken").toString();
        // Builds a complete HTTP/1.0 POST with the token and an exact Content-Length.
        auto post = [&](const QByteArray& path, const QByteArray& body) {
            return exchange(port, "POST /api" + path + " HTTP/1.0\r\nAuthorization: Bearer " + token.toUtf8() +
                                      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                            30000);
        };
        // A clone from a missing repository still has to be refused with a message about --owner
        // instead of being attempted.
        const RawExchange clone = post("/pro/git/clone", "{\"url\":\"file:///nonexistent/repo.git\"}");
        QCOMPARE(clone.status, 500);
        QVERIFY2(clone.answer.contains("--owner"), clone.answer.constData());
        const RawExchange backup = post("/pro/backup/create", "{}");
        QCOMPARE(backup.status, 500);
        QVERIFY2(backup.answer.contains("--owner"), backup.answer.constData());
        daemon.terminate();
        QVERIFY(daemon.waitForFinished(30000));
    }

    // A data root that its owner could change is refused at start, before anything in it is used.
    void aDataRootOfTheOwnersIsRefused() {
        // The shared daemon is stopped, so the data root can be handed to the owner.
        QVERIFY(d.stop());
        // hosts.original becomes a link into the victim; if the daemon wrote through it,
        // victim/created would appear.
        QVERIFY(sh(QStringLiteral("chown %1 %2 %2/state && ln -sf %3/created %2/state/hosts.original").arg(d.ownerName, kStackRoot, kVictim)));
        QProcess daemon;
        // Started directly with --owner over the changed data root, not through the fixture.
        daemon.start(QStringLiteral(BREVANT_DEVD_BINARY), {"--port", "0", "--owner", d.ownerName, "--quiet"});
        QVERIFY(daemon.waitForFinished(30000));
        QVERIFY(daemon.exitCode() != 0);
        const QString said = QString::fromUtf8(daemon.readAllStandardError());
        QVERIFY2(said.contains("/opt/brevant belongs to nobody") && said.contains("chown root:root"), qPrintable(said));
        // The refusal came before anything in state was written.
        QVERIFY(!QFileInfo::exists(kVictim + "/created"));
        // Puts root back as owner of the data root and its state folder.
        QVERIFY(sh(QStringLiteral("chown root:root %1 %1/state").arg(kStackRoot)));
    }
};

QTEST_GUILESS_MAIN(RootSafetyTest)

#include "RootSafetyTest.moc"
