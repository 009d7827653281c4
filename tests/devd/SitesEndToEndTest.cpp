// Projects with the real stack, end to end, in a private network and mount namespace whose
// /etc/hosts is a scratch copy: sites on nginx and Apache answering by domain and by name look-up,
// a project's database and nobody else's, a refused site that leaves nothing, WordPress offline,
// Composer without a network, a backup that brings a row back, phpMyAdmin, and a clone that reads
// only what the owner may. (No raw string literals here: moc does not read them.)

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
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class SitesEndToEndTest : public QObject {
    Q_OBJECT

    StackDaemon d;
    QTemporaryDir scratch;
    QByteArray originalHosts;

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
        for (const char* service : {"php-fpm", "nginx", "apache", "mariadb"})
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
};

QTEST_GUILESS_MAIN(SitesEndToEndTest)

#include "SitesEndToEndTest.moc"
