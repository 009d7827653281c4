// Projects with the real stack, end to end, in a private network and mount namespace whose
// /etc/hosts is a scratch copy: sites on nginx and Apache answering by domain and by name look-up,
// a project's database and nobody else's, a refused site that leaves nothing, WordPress offline,
// Composer without a network, a backup that brings a row back, phpMyAdmin, a clone that reads
// only what the owner may, PHP's mail caught (WordPress's "lost password" too), Xdebug at a switch
// and logs rotated without a line lost. (No raw string literals here: moc does not read them.)

#include "DevdTestSupport.h"
#include "StackFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <set>

using namespace brevant::devd::test;

namespace {

QByteArray project(const QString& name, const QString& server, bool database) {
    return QStringLiteral("{\"name\":\"%1\",\"domain\":\"%1.test\",\"webServer\":\"%2\",\"phpVersion\":\"8.2\",\"sslEnabled\":false,\"createDatabase\":%3}")
        .arg(name, server, database ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

bool resolves(const QString& name) {
    return QHostInfo::fromName(name).addresses().contains(QHostAddress(QHostAddress::LocalHost));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A page of a project, put there as its owner would.
void putPage(const QString& project, const QString& file, const QByteArray& php) {
    QFile f(kStackRoot + "/www/" + project + u'/' + file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(php);
}

QByteArray logText(const QString& file) {
    return readFile(kStackRoot + "/logs/" + file);
}

// The addresses a TCP port listens on, from the kernel's tables.
QStringList listeners(quint16 port) {
    QStringList found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const QByteArray& line : readFile(QLatin1StringView(table)).split('\n').mid(1)) {
            const QList<QByteArray> cells = line.simplified().split(' ');
            const QList<QByteArray> local = cells.value(1).split(':');
            if (cells.size() < 4 || cells[3] != "0A" || local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
                continue;
            const quint32 v4 = local[0].toUInt(nullptr, 16); // in the kernel's byte order
            found << (local[0].size() == 8 ? QHostAddress(qFromBigEndian(v4)).toString() : QString::fromLatin1(local[0]));
        }
    }
    return found;
}

// The lines of a log and of its rotated files (oldest first) that contain `marker`.
QList<QByteArray> linesAcross(const QString& file, const QByteArray& marker, int keep) {
    QList<QByteArray> found;
    for (int n = keep; n >= 0; --n) {
        for (const QByteArray& line : logText(file + (n ? QStringLiteral(".%1").arg(n) : QString())).split('\n')) {
            if (line.contains(marker))
                found.append(line);
        }
    }
    return found;
}

} // namespace

class SitesEndToEndTest : public QObject {
    Q_OBJECT

    StackDaemon d;
    QTemporaryDir scratch;
    QByteArray originalHosts;

    // The mail the catcher holds with `subject`, as its web API lists it.
    QJsonObject caught(const QString& subject) {
        for (const QJsonValue mail : QJsonDocument::fromJson(httpGet(d.portOf("mailhogWeb"), "/email")).array()) {
            if (mail.toObject().value("subject").toString().contains(subject))
                return mail.toObject();
        }
        return {};
    }
    static QString recipientOf(const QJsonObject& mail) {
        return mail.value("to").toArray().first().toObject().value("address").toString();
    }
    QByteArray terminalPhp(const QString& code) {
        return runAs(d.ownerName, kStackRoot + "/bin/php/bin/php", {"-r", code});
    }

    QString idOf(const QString& name) {
        for (const QJsonValue p : d.call("GET", "/vhosts").value("data").toObject().value("projects").toArray()) {
            if (p.toObject().value("name").toString() == name)
                return p.toObject().value("id").toString();
        }
        return {};
    }
    // The account the daemon keeps for a project's database (readable by the owner; the test is root).
    QJsonObject accountOf(const QString& name) {
        const QString id = idOf(name);
        for (const QJsonValue a : QJsonDocument::fromJson(readFile(kStackRoot + "/state/databases.json")).object().value("accounts").toArray()) {
            if (a.toObject().value("projectId").toString() == id)
                return a.toObject();
        }
        return {};
    }
    int sql(const QString& user, const QString& password, const QString& database, const QString& statement, QByteArray* out = nullptr) {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_PWD"), password);
        client.setProcessEnvironment(env);
        client.start(QStringLiteral("/usr/bin/mysql"), {"--no-defaults", "-h", "127.0.0.1", "-P", QString::number(d.portOf("mariadb")),
                                                       "-u", user, "-N", "-e", statement, database});
        client.waitForFinished(30000);
        if (out)
            *out = client.readAllStandardOutput().trimmed();
        return client.exitCode();
    }

private slots:
    void initTestCase() {
        // The daemon writes its block into this namespace's own hosts file: a mount point, as in a container.
        originalHosts = readFile(QStringLiteral("/etc/hosts"));
        const QString copy = scratch.filePath(QStringLiteral("hosts"));
        QVERIFY(QFile::copy(QStringLiteral("/etc/hosts"), copy));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"--bind", copy, "/etc/hosts"}), 0);
        QVERIFY(d.start());
        for (const char* service : {"php-fpm", "nginx", "apache", "mariadb", "mailhog"})
            d.startService(QLatin1StringView(service));
    }

    void projectsAnswerByDomainAndByName() {
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        d.call("POST", "/vhosts", project("site", "nginx", true), &status);
        QCOMPARE(status, 200);
        qInfo("project on nginx with its database: %lld ms", clock.restart());
        d.call("POST", "/vhosts", project("shop", "apache", false), &status);
        QCOMPARE(status, 200);
        qInfo("project on Apache: %lld ms", clock.elapsed());
        QVERIFY(httpGet(d.portOf("nginxHttp"), "/", "site.test").contains("site.test is served by nginx"));
        QVERIFY(httpGet(d.portOf("apacheHttp"), "/", "shop.test").contains("shop.test is served by Apache"));
        QVERIFY(resolves("site.test") && resolves("shop.test"));

        const QString message = d.call("POST", "/pro/dns", "{\"ip\":\"127.0.0.1\",\"hostname\":\"api.test\"}").value("data").toObject().value("message").toString();
        QVERIFY2(message.contains("resolves on this machine"), qPrintable(message));
        QVERIFY(resolves("api.test"));
        // Nothing outside the daemon's block changed.
        const QByteArray hosts = readFile(QStringLiteral("/etc/hosts"));
        QVERIFY(hosts.startsWith(originalHosts));
        QVERIFY(hosts.contains("# BEGIN dev.kelvask.brevant") && hosts.contains("127.0.0.1\tshop.test\n"));

        d.call("DELETE", "/vhosts/" + idOf("shop"), {}, &status);
        QCOMPARE(status, 200);
        QVERIFY(!httpGet(d.portOf("apacheHttp"), "/", "shop.test").contains("shop.test is served"));
        QVERIFY(!readFile(QStringLiteral("/etc/hosts")).contains("shop.test"));
        QVERIFY(!QFileInfo::exists(kStackRoot + "/conf/apache/sites/shop.conf"));
        QVERIFY(QFileInfo(kStackRoot + "/www/shop/index.php").isFile()); // the files stay
    }

    // PHP's mail() from a site on nginx, one on Apache and the terminal's php lands in the catcher
    // (read back through its web API, which with its SMTP port listens on loopback alone); with
    // the catcher stopped, mail() fails at once and PHP-FPM's log and the daemon's say why.
    void mailFromPhpIsCaught() {
        QCOMPARE(listeners(d.portOf("mailhogSmtp")), QStringList{"127.0.0.1"});
        QCOMPARE(listeners(d.portOf("mailhogWeb")), QStringList{"127.0.0.1"});
        int status = 0;
        d.call("POST", "/vhosts", project("letters", "apache", false), &status);
        QCOMPARE(status, 200);
        const QByteArray sender = "<?php echo mail('reader@' . $_SERVER['HTTP_HOST'], 'Caught from ' . $_SERVER['HTTP_HOST'], "
                                  "'Sent by a page of ' . $_SERVER['HTTP_HOST']) ? 'sent' : 'refused';";
        putPage("site", "mail.php", sender);
        putPage("letters", "mail.php", sender);
        const QList<std::pair<quint16, QString>> sites{{d.portOf("nginxHttp"), "site.test"}, {d.portOf("apacheHttp"), "letters.test"}};
        for (const auto& [port, host] : sites) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(httpGet(port, "/mail.php", host), QByteArray("sent"));
            const qint64 answered = clock.elapsed();
            QTRY_VERIFY(!caught("Caught from " + host).isEmpty());
            qInfo("mail from %s: page %lld ms, in the catcher %lld ms later", qPrintable(host), answered, clock.elapsed() - answered);
            const QJsonObject mail = caught("Caught from " + host);
            QCOMPARE(recipientOf(mail), "reader@" + host);
            QCOMPARE(mail.value("text").toString().trimmed(), "Sent by a page of " + host);
        }
        QCOMPARE(terminalPhp("var_dump(mail('cli@site.test', 'Caught from the terminal', 'Sent by php -r'));").trimmed(),
                 QByteArray("bool(true)"));
        QTRY_VERIFY(!caught("Caught from the terminal").isEmpty());
        QCOMPARE(recipientOf(caught("Caught from the terminal")), QStringLiteral("cli@site.test"));
        QCOMPARE(caught("Caught from the terminal").value("text").toString().trimmed(), QStringLiteral("Sent by php -r"));

        d.stopService("mailhog");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(httpGet(d.portOf("nginxHttp"), "/mail.php", "site.test"), QByteArray("refused"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        const QByteArray said = "mail() could not deliver a message: the mail catcher (Mailhog) is stopped";
        QTRY_VERIFY(logText("php-fpm.log").contains(said));
        QVERIFY(logText("brevant-devd.log").contains(said));
        d.startService("mailhog");
    }

    void requestUnderWayOutlivesApacheReload() {
        // An idle Apache is restarted outright for a new site; one with a request under way reads it
        // gracefully, and the request is answered.
        QFile slow(kStackRoot + "/www/slow.php");
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write("<?php usleep(700000); echo 'slow answer';\n");
        slow.close();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, d.portOf("apacheHttp"));
        QVERIFY(client.waitForConnected(2000));
        client.write("GET /slow.php HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        QVERIFY(client.waitForBytesWritten(2000));
        QTest::qWait(200); // in PHP by now
        int status = 0;
        d.call("POST", "/vhosts", project("during", "apache", false), &status);
        QCOMPARE(status, 200);
        QByteArray reply = client.readAll(); // some may have come while the call ran
        while (client.waitForReadyRead(5000))
            reply += client.readAll();
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.contains("slow answer"), reply.constData());
    }

    void databaseServesItsProjectAlone() {
        int status = 0;
        d.call("POST", "/vhosts", project("other", "nginx", true), &status);
        QCOMPARE(status, 200);
        const QJsonObject site = accountOf("site"), other = accountOf("other");
        QCOMPARE(site.value("database").toString(), QStringLiteral("site"));
        QCOMPARE(QFileInfo(kStackRoot + "/state/databases.json").permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
        QCOMPARE(sql(site["user"].toString(), site["password"].toString(), "site", "CREATE TABLE t (v TEXT)"), 0);
        QVERIFY(sql(site["user"].toString(), site["password"].toString(), other["database"].toString(), "SELECT 1") != 0);
        QVERIFY(sql(other["user"].toString(), other["password"].toString(), "site", "SELECT 1") != 0);
    }

    void refusedSiteLeavesNothing() {
        QFile broken(kStackRoot + "/conf/nginx/sites/zz-broken.conf");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("server { not_a_directive on; }\n");
        broken.close();
        int status = 0;
        const QString message = d.failureOf("POST", "/vhosts", project("refused", "nginx", true), &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("Nginx refused the configuration") && message.contains("unknown directive \"not_a_directive\""),
                 qPrintable(message));
        QVERIFY(idOf("refused").isEmpty());
        QVERIFY(!QFileInfo::exists(kStackRoot + "/www/refused"));
        QVERIFY(!QFileInfo::exists(kStackRoot + "/conf/nginx/sites/refused.conf"));
        QVERIFY(!readFile(QStringLiteral("/etc/hosts")).contains("refused.test"));
        QByteArray databases;
        sql("root", d.call("GET", "/config/credentials").value("data").toObject().value("mariadbRootPassword").toString(), "mysql",
            "SHOW DATABASES LIKE 'refused%'", &databases);
        QCOMPARE(databases, QByteArray()); // the database made for it is gone again
        QVERIFY(httpGet(d.portOf("nginxHttp"), "/", "site.test").contains("site.test is served by nginx")); // still serving
        QVERIFY(broken.remove());
    }

    void wordPressInstallsOffline() {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        const QJsonObject reply = d.call("POST", "/pro/cms/install", "{\"cms\":\"wordpress\",\"name\":\"blog\"}", &status);
        qInfo("WordPress installed in %lld ms", clock.elapsed());
        QVERIFY2(status == 200, QJsonDocument(reply).toJson().constData());
        const quint16 apache = d.portOf("apacheHttp");
        QVERIFY(httpGet(apache, "/wp-admin/install.php", "blog.test").contains("<title>WordPress &rsaquo; Installation</title>"));
        // The install page's second step, as a person fills it in.
        const QByteArray form = "weblog_title=Blog&user_name=admin&admin_password=Secret-pass-123&admin_password2=Secret-pass-123"
                                "&pw_weak=1&admin_email=dev%40blog.test&blog_public=0&language=";
        const RawExchange step = exchange(apache, "POST /wp-admin/install.php?step=2 HTTP/1.0\r\nHost: blog.test\r\n"
                                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                                      QByteArray::number(form.size()) + "\r\n\r\n" + form,
                                          30000);
        QVERIFY(step.answer.contains("<h1>Success!</h1>"));
        QVERIFY(httpGet(apache, "/", "blog.test").contains("Hello world!"));
        QVERIFY(QFileInfo(kStackRoot + "/www/blog/wp-config.php").ownerId() == d.owner);

        // Its "lost password" mail for the admin goes where all of PHP's mail goes: the catcher.
        const QByteArray lost = "user_login=admin&redirect_to=&wp-submit=Get+New+Password";
        const RawExchange asked = exchange(apache, "POST /wp-login.php?action=lostpassword HTTP/1.0\r\nHost: blog.test\r\n"
                                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                                       QByteArray::number(lost.size()) + "\r\n\r\n" + lost,
                                           30000);
        QVERIFY2(asked.answer.contains("checkemail=confirm"), asked.answer.left(600).constData());
        QTRY_VERIFY(!caught("Password Reset").isEmpty());
        const QJsonObject reset = caught("Password Reset");
        QCOMPARE(recipientOf(reset), QStringLiteral("dev@blog.test"));
        QVERIFY2(reset.value("text").toString().contains("Username: admin"), qPrintable(reset.value("text").toString()));
    }

    void composerWithoutNetworkFailsAtOnce() {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        const QString message = d.failureOf("POST", "/pro/cms/install", "{\"cms\":\"laravel\",\"name\":\"app\"}", &status);
        qInfo("Composer failed in %lld ms", clock.elapsed());
        QCOMPARE(status, 500);
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY2(message.contains("composer create-project laravel/laravel failed") && message.contains("repo.packagist.org"),
                 qPrintable(message));
        QVERIFY(!QFileInfo::exists(kStackRoot + "/www/app"));
        QVERIFY(idOf("app").isEmpty());
    }

    void backupBringsBackADeletedRow() {
        const QJsonObject site = accountOf("site");
        QCOMPARE(sql(site["user"].toString(), site["password"].toString(), "site", "INSERT INTO t VALUES ('keep me')"), 0);
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        d.call("POST", "/pro/backup/create", "{}", &status);
        QCOMPARE(status, 200);
        qInfo("backup: %lld ms", clock.elapsed());
        QCOMPARE(sql(site["user"].toString(), site["password"].toString(), "site", "DELETE FROM t"), 0);
        QFile::remove(kStackRoot + "/www/site/index.php");
        const QString name =
            d.call("GET", "/pro/backups").value("data").toObject().value("backups").toArray().first().toObject().value("name").toString();
        clock.restart();
        d.call("POST", "/pro/backup/restore", QStringLiteral("{\"filename\":\"%1\"}").arg(name).toUtf8(), &status);
        QCOMPARE(status, 200);
        qInfo("restore: %lld ms", clock.elapsed());
        QByteArray row;
        sql(site["user"].toString(), site["password"].toString(), "site", "SELECT v FROM t", &row);
        QCOMPARE(row, QByteArray("keep me"));
        QVERIFY(QFileInfo::exists(kStackRoot + "/www/site/index.php"));
    }

    void phpMyAdminTakesTheRevealedPassword() {
        const QString password = d.call("GET", "/config/credentials").value("data").toObject().value("mariadbRootPassword").toString();
        const quint16 apache = d.portOf("apacheHttp");
        const RawExchange page = exchange(apache, "GET /phpmyadmin/ HTTP/1.0\r\nHost: localhost\r\n\r\n", 10000);
        QVERIFY(page.answer.contains("<title>phpMyAdmin</title>"));
        const QString token = QRegularExpression("name=\"token\" value=\"([^\"]+)\"").match(QString::fromUtf8(page.answer)).captured(1);
        QByteArray cookies;
        for (const QByteArray& line : page.answer.split('\n')) {
            if (line.startsWith("Set-Cookie: "))
                cookies += line.mid(12, line.indexOf(';') - 12) + "; ";
        }
        const QByteArray form = "pma_username=root&pma_password=" + QUrl::toPercentEncoding(password) + "&server=1&route=%2F&token=" +
                                token.toUtf8();
        const RawExchange login = exchange(apache, "POST /phpmyadmin/index.php HTTP/1.0\r\nHost: localhost\r\nCookie: " + cookies +
                                                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                                       QByteArray::number(form.size()) + "\r\n\r\n" + form,
                                           20000);
        // A login sets the session's cookies and sends the browser on to the main page.
        QVERIFY2(login.answer.contains("pmaAuth-1="), login.answer.left(600).constData());
        QVERIFY(login.status == 302 || login.answer.contains("127.0.0.1:"));
    }

    void cloneReadsOnlyWhatTheOwnerMay() {
        QTemporaryDir place(QStringLiteral("/tmp/brevant-clone-XXXXXX"));
        const QString repository = place.filePath(QStringLiteral("repo"));
        QString why;
        QVERIFY2(makeRepository(repository, &why), qPrintable(why));
        QFile::setPermissions(place.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        int status = 0;
        const QByteArray request = QStringLiteral("{\"url\":\"file://%1\"}").arg(repository).toUtf8();
        const QString message = d.failureOf("POST", "/pro/git/clone", request, &status);
        QCOMPARE(status, 500);
        QVERIFY2(message.contains("git clone failed"), qPrintable(message));
        QVERIFY(idOf("repo").isEmpty());

        // The owner's own repository (git itself refuses to read one that another user owns).
        QFile::setPermissions(place.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther);
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {"-R", d.ownerName, repository}), 0);
        const QString again = d.failureOf("POST", "/pro/git/clone", request, &status);
        QVERIFY2(status == 200, qPrintable(again));
        QCOMPARE(QFileInfo(kStackRoot + "/www/repo/index.php").ownerId(), d.owner);
        QVERIFY(resolves("repo.test"));
    }
    // Xdebug: off by default and not loaded at all (the distribution's other extensions are);
    // refused with the package's name while it is missing; switched on, a request with the trigger
    // opens a DBGp session to 127.0.0.1:9003 that names its page and one without opens none; the
    // switch lets a request under way finish, and it survives a restart of the daemon.
    void xdebugAtASwitch() {
        const quint16 nginx = d.portOf("nginxHttp");
        const QByteArray probe = "echo extension_loaded('xdebug') ? 'xdebug' : 'plain', "
                                 "extension_loaded('mbstring') && extension_loaded('pdo_mysql') ? ' with extensions' : ' without';";
        putPage("site", "probe.php",
                "<?php if (isset($_GET['nap'])) { touch(__DIR__ . '/resting'); usleep(1500000); echo 'rested, '; } " + probe);
        const auto page = [&] { return httpGet(nginx, "/probe.php", "site.test"); };
        const auto switchTo = [&](bool on, int* status) {
            return d.call("POST", "/php/xdebug", on ? "{\"enabled\":true}" : "{\"enabled\":false}", status).value("data").toObject();
        };
        const QJsonObject off{{"enabled", false}, {"mode", "off"}, {"clientHost", "127.0.0.1"}, {"clientPort", 9003}};
        QCOMPARE(d.call("GET", "/php/xdebug").value("data").toObject(), off);
        QCOMPARE(page(), QByteArray("plain with extensions"));
        QCOMPARE(terminalPhp(QString::fromUtf8(probe)), QByteArray("plain with extensions"));

        // Without the package: its library is not there as a file.
        QProcess ask;
        ask.start(QStringLiteral("/usr/bin/php"), {"-n", "-r", "echo PHP_EXTENSION_DIR;"});
        QVERIFY(ask.waitForFinished(10000));
        const QString library = QString::fromUtf8(ask.readAllStandardOutput()) + QStringLiteral("/xdebug.so");
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"--bind", "/dev/null", library}), 0);
        int status = 0;
        const QString refused = d.failureOf("POST", "/php/xdebug", "{\"enabled\":true}", &status);
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), {library}), 0);
        QCOMPARE(status, 503);
        QVERIFY2(refused.contains("install the Debian package php8.2-xdebug"), qPrintable(refused));
        QCOMPARE(d.call("GET", "/php/xdebug").value("data").toObject(), off);

        // Switched on while a request rests in a worker: it is answered whole, by the old settings.
        QTcpSocket resting;
        resting.connectToHost(QStringLiteral("127.0.0.1"), nginx);
        QVERIFY(resting.waitForConnected(5000));
        resting.write("GET /probe.php?nap=1 HTTP/1.0\r\nHost: site.test\r\n\r\n");
        QVERIFY(resting.waitForBytesWritten(5000));
        QTRY_VERIFY(QFileInfo::exists(kStackRoot + "/www/site/resting")); // a worker has it
        QElapsedTimer clock;
        clock.start();
        const QJsonObject on = switchTo(true, &status);
        qInfo("Xdebug switched on in %lld ms, a request under way included", clock.elapsed());
        QCOMPARE(status, 200);
        QCOMPARE(on, (QJsonObject{{"enabled", true}, {"mode", "debug"}, {"clientHost", "127.0.0.1"}, {"clientPort", 9003}}));
        QTRY_VERIFY(resting.state() == QAbstractSocket::UnconnectedState || resting.waitForDisconnected(100));
        const QByteArray rested = resting.readAll();
        QVERIFY2(rested.endsWith("rested, plain with extensions"), rested.constData()); // whole, by the old settings
        QCOMPARE(page(), QByteArray("xdebug with extensions"));
        QCOMPARE(terminalPhp(QString::fromUtf8(probe)), QByteArray("xdebug with extensions"));

        // An IDE listening as a DBGp client would: only the triggered request connects, with its file.
        QTcpServer ide;
        QVERIFY(ide.listen(QHostAddress::LocalHost, 9003));
        QCOMPARE(page(), QByteArray("xdebug with extensions"));
        QVERIFY(!ide.waitForNewConnection(0)); // it would have connected before the page was answered
        QTcpSocket triggered;
        triggered.connectToHost(QStringLiteral("127.0.0.1"), nginx);
        QVERIFY(triggered.waitForConnected(5000));
        triggered.write("GET /probe.php?XDEBUG_TRIGGER=1 HTTP/1.0\r\nHost: site.test\r\n\r\n");
        QVERIFY(triggered.waitForBytesWritten(5000));
        QVERIFY(ide.waitForNewConnection(10000));
        QTcpSocket* session = ide.nextPendingConnection();
        QByteArray init;
        while (!init.contains("</init>") && session->waitForReadyRead(5000))
            init += session->readAll();
        QVERIFY2(init.contains("<init ") && init.contains("fileuri=\"file://" + kStackRoot.toUtf8() + "/www/site/probe.php\""),
                 init.constData());
        session->write(QByteArray("detach -i 1") + '\0');
        session->waitForBytesWritten(5000);
        session->close();
        QVERIFY(triggered.waitForDisconnected(10000) || triggered.state() == QAbstractSocket::UnconnectedState);
        QVERIFY(triggered.readAll().endsWith("xdebug with extensions"));

        QVERIFY(d.stop());
        QVERIFY(d.start());
        QTRY_COMPARE_WITH_TIMEOUT(d.statusOf("php-fpm").value("status").toString(), QStringLiteral("running"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(d.statusOf("nginx").value("status").toString(), QStringLiteral("running"), 20000);
        QCOMPARE(d.call("GET", "/php/xdebug").value("data").toObject().value("enabled"), QJsonValue(true));
        QCOMPARE(page(), QByteArray("xdebug with extensions"));

        QCOMPARE(switchTo(false, &status), off);
        QCOMPARE(status, 200);
        QCOMPARE(page(), QByteArray("plain with extensions"));
        QCOMPARE(terminalPhp(QString::fromUtf8(probe)), QByteArray("plain with extensions"));
    }

    // With a small limit, a burst of requests to a site rotates its access log while nginx goes on
    // writing the new one: every request has its line across the files, and the logs folder stays
    // within (keep + 1) × the limit and the burst. PHP-FPM's log, which passes through the daemon,
    // rotates between two lines with none lost, and the log viewer reads on in the new file.
    void logsRotateWithoutLosingALine() {
        const int limit = 20000, keep = 3;
        QVERIFY(d.stop());
        const QString configPath = kStackRoot + QStringLiteral("/brevant.config.json");
        QJsonObject config = QJsonDocument::fromJson(readFile(configPath)).object();
        QCOMPARE(config.value("logMaxBytes").toInteger(), 10 * 1024 * 1024); // written with the defaults
        config.insert(QStringLiteral("logMaxBytes"), limit);
        config.insert(QStringLiteral("logKeep"), keep);
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(config).toJson());
        file.close();
        QVERIFY(d.start());
        QTRY_COMPARE_WITH_TIMEOUT(d.statusOf("nginx").value("status").toString(), QStringLiteral("running"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(d.statusOf("php-fpm").value("status").toString(), QStringLiteral("running"), 20000);

        const int requests = 300;
        QProcess burst;
        burst.start(QStringLiteral("/bin/bash"), {"-c", QStringLiteral("for i in $(seq 1 %1); do curl -s -o /dev/null -H 'Host: site.test' "
                                                                       "http://127.0.0.1:%2/burst-$i; done")
                                                            .arg(requests)
                                                            .arg(d.portOf("nginxHttp"))});
        // The panel reading nginx's log is one of the moments the daemon looks at the logs.
        QTRY_VERIFY_WITH_TIMEOUT(d.call("GET", "/services/nginx/logs?lines=1").contains("data") && burst.state() == QProcess::NotRunning,
                                 60000);
        QTRY_COMPARE(linesAcross("nginx-access.log", "GET /burst-", keep).size(), requests);
        std::set<QByteArray> seen;
        for (const QByteArray& line : linesAcross("nginx-access.log", "GET /burst-", keep))
            seen.insert(line.mid(line.indexOf("GET /burst-")).split(' ').value(1));
        QCOMPARE(int(seen.size()), requests);
        QVERIFY(QFileInfo::exists(kStackRoot + "/logs/nginx-access.log.1"));
        QVERIFY(logText("nginx-access.log").contains("GET /burst-")); // nginx writes the new one
        qint64 inFolder = 0, burstBytes = 0;
        for (const QFileInfo& log : QDir(kStackRoot + "/logs").entryInfoList(QDir::Files))
            inFolder += log.size();
        for (const QByteArray& line : linesAcross("nginx-access.log", "GET /burst-", keep))
            burstBytes += line.size() + 1;
        QVERIFY2(inFolder <= (keep + 1) * limit + burstBytes, qPrintable(QStringLiteral("%1 bytes").arg(inFolder)));

        putPage("site", "chatter.php",
                "<?php for ($i = 0; $i < 400; $i++) error_log(sprintf('chatter %04d %s', $i, str_repeat('x', 40))); echo 'said';");
        QCOMPARE(httpGet(d.portOf("nginxHttp"), "/chatter.php", "site.test"), QByteArray("said"));
        QTRY_COMPARE(linesAcross("php-fpm.log", "chatter ", keep).size(), 400);
        const QList<QByteArray> chatter = linesAcross("php-fpm.log", "chatter ", keep);
        for (int i = 0; i < 400; ++i)
            QVERIFY2(chatter[i].contains(QStringLiteral("chatter %1 ").arg(i, 4, 10, QLatin1Char('0')).toUtf8()), chatter[i].constData());
        QVERIFY(QFileInfo::exists(kStackRoot + "/logs/php-fpm.log.1"));
        const QString viewed = d.call("GET", "/services/php-fpm/logs?lines=3").value("data").toObject().value("content").toString();
        QVERIFY2(viewed.contains("chatter 0399"), qPrintable(viewed));
    }
};

QTEST_GUILESS_MAIN(SitesEndToEndTest)

#include "SitesEndToEndTest.moc"
