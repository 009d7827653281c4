// The real stack, end to end: the built brevant-devd runs the distribution's programs and the npm
// ones as private instances, as an ordinary owner, inside a private network and mount namespace
// (its own loopback, its own /opt/brevant; see tests/support/isolate.sh). Every check talks to the
// programs themselves: pages, a query, PONG, a caught mail, a PM2 process list.

#include "Companion.h"
#include "DaemonClient.h"
#include "DevdTestSupport.h"
#include "FakeNotifications.h"
#include "KelvaskBrevantApp.h"
#include "MainWindow.h"
#include "StackFixture.h"
#include "UiTestSupport.h"
#include "kit/ServiceListModel.h"
#include "services/ServiceTable.h"
#include "services/ServicesView.h"
#include "shell/DashboardView.h"
#include "tray/TrayMenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <csignal>
#include <pwd.h>

using namespace brevant;
using namespace brevant::devd::test;

// Runs the built daemon through the whole stack in the order QtTest calls the private slots,
// against one shared StackDaemon that initTestCase starts and that the configuration-editing and
// restart slots stop and start again. Most slots start the services they need through the daemon's
// API, check them by talking to the programs over loopback, and stop them again, so the next slot
// finds them stopped. The fixture's `groups` table carries each started service's recorded pid
// between starting and the later process checks. The last two slots build the desktop dashboard
// and companion against the same daemon and drive them the way a user would.
class StackEndToEndTest : public QObject {
    Q_OBJECT

    StackDaemon d;

    QJsonObject call(const QByteArray& method, const QString& path, int* status = nullptr) { return d.call(method, path, {}, status); }
    QJsonObject statusOf(const QString& name) { return d.statusOf(name); }
    quint16 portOf(const char* name) const { return d.portOf(name); }
    // Each pair is a process id and its owning uid, found either in the service's recorded group
    // or by the daemon's environment mark below this daemon.
    QList<std::pair<int, uint>> processesOf(const QString& name) const { return d.processesOf(name); }
    void start(const QString& name) { d.startService(name); }
    void stop(const QString& name) { d.stopService(name); }
    bool startDaemon(const QStringList& extra = {}) { return d.start(extra); }
    // QVERIFY inside a helper returns only from the helper, so the calling slot goes on after a
    // failed stop; the failure is still recorded.
    void stopDaemon() { QVERIFY(d.stop()); }

private slots:
    // The owner uid stays 0 when the account lookup fails, and 0 is also root's uid, so this one
    // check rejects both an unknown account and root as the owner.
    void initTestCase() {
        test::initUiTest();
        QVERIFY(d.owner != 0);
        QVERIFY(startDaemon());
    }

    // The page prints PHP's version and $_SERVER['SERVER_SOFTWARE'], so "php 8." plus the server's
    // own name shows that each web server passed the request on to PHP rather than serving the
    // file as text.
    void webServersServePhpThroughPhpFpm() {
        QFile page(kStackRoot + QStringLiteral("/www/info.php"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<?php echo 'php ' . PHP_VERSION . ' on ' . $_SERVER['SERVER_SOFTWARE'];");
        page.close();
        start("php-fpm");
        start("nginx");
        start("apache");
        // The failure message is the body of a second request, shown only when the first did not
        // start as expected.
        QVERIFY2(httpGet(portOf("nginxHttp"), "/info.php").startsWith("php 8."), httpGet(portOf("nginxHttp"), "/info.php"));
        QVERIFY(httpGet(portOf("nginxHttp"), "/info.php").contains("nginx"));
        QVERIFY(httpGet(portOf("apacheHttp"), "/info.php").startsWith("php 8."));
        QVERIFY(httpGet(portOf("apacheHttp"), "/info.php").contains("Apache"));
        stop("apache");
        stop("nginx");
        stop("php-fpm");
    }

    // The root password comes from the API's credentials endpoint and is handed to the client
    // through MYSQL_PWD, so it never appears on the client's command line.
    void mariadbTakesTheRevealedPassword() {
        start("mariadb");
        const QString password = call("GET", "/config/credentials").value("data").toObject().value("mariadbRootPassword").toString();
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYSQL_PWD"), password);
        client.setProcessEnvironment(env);
        // --no-defaults keeps option files on the machine out of the test, and -N drops the column
        // header so the output is exactly "42".
        client.start(QStringLiteral("/usr/bin/mysql"), {"--no-defaults", "-h", "127.0.0.1", "-P", QString::number(portOf("mariadb")),
                                                       "-u", "root", "-N", "-e", "SELECT 6 * 7"});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("42"));
        // The same client with a wrong password must end with a nonzero exit code, showing the
        // server checks the password rather than accepting any login.
        env.insert(QStringLiteral("MYSQL_PWD"), QStringLiteral("not-the-password"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral("/usr/bin/mysql"), {"--no-defaults", "-h", "127.0.0.1", "-P", QString::number(portOf("mariadb")),
                                                       "-u", "root", "-e", "SELECT 1"});
        QVERIFY(client.waitForFinished(10000));
        QVERIFY(client.exitCode() != 0);
        stop("mariadb");
    }

    void redisAnswersPong() {
        start("redis");
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), portOf("redis"));
        QString why;
        // The conversation sends PING and needs a reply line that begins with Redis's
        // simple-string "+PONG".
        QVERIFY2(converse(socket, {{"PING\r\n", "+PONG"}}, &why), qPrintable(why));
        stop("redis");
    }

    void mailCatcherShowsASentMail() {
        start("mailhog");
        QTcpSocket smtp;
        smtp.connectToHost(QStringLiteral("127.0.0.1"), portOf("mailhogSmtp"));
        QString why;
        // The empty first send only waits for the server's 220 greeting; each later step needs the
        // SMTP reply code that follows its command, ending with 354 for DATA, 250 for the accepted
        // message and 221 for QUIT.
        QVERIFY2(converse(smtp,
                          {{"", "220"},
                           {"HELO test\r\n", "250"},
                           {"MAIL FROM:<dev@site.test>\r\n", "250"},
                           {"RCPT TO:<someone@site.test>\r\n", "250"},
                           {"DATA\r\n", "354"},
                           {"Subject: Hello from the stack test\r\nFrom: dev@site.test\r\n\r\nBody.\r\n.\r\n", "250"},
                           {"QUIT\r\n", "221"}},
                          &why),
                 qPrintable(why));
        // The caught mail reaches the web interface a moment after the SMTP exchange ends, so its
        // list is polled for the subject for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(httpGet(portOf("mailhogWeb"), "/email").contains("Hello from the stack test"), 5000);
        stop("mailhog");
    }

    void pm2ListsAProcessAndTakesItDown() {
        start("pm2");
        // The stack's pm2 command line, as the terminal has it, run as the owner.
        auto pm2 = [this](const QStringList& arguments) { return runAs(d.ownerName, kStackRoot + "/bin/node/bin/pm2", arguments); };
        // A sleep of 600 seconds under the name brevant-demo keeps one managed process alive long
        // enough for the checks.
        pm2({"start", "/bin/sleep", "--name", "brevant-demo", "--", "600"});
        // jlist prints PM2's process list as JSON; exactly one entry means the stack's PM2 holds
        // only the demo process.
        const QJsonArray apps = QJsonDocument::fromJson(pm2({"jlist"})).array();
        QCOMPARE(apps.size(), 1);
        QCOMPARE(apps[0].toObject().value("name").toString(), QStringLiteral("brevant-demo"));
        // The /proc directory of a process is owned by the process's uid, which is how the demo
        // process is shown to run as the stack's owner.
        const QString app = QStringLiteral("/proc/%1").arg(apps[0].toObject().value("pid").toInteger());
        QCOMPARE(QFileInfo(app).ownerId(), d.owner);
        stop("pm2");
        // The directory disappears once the process ends, so this waits, with QTRY's default five
        // seconds, for stopping the service to end the demo process.
        QTRY_VERIFY(!QFileInfo::exists(app)); // PM2 takes its processes down with it
    }

    // Starts every service in one request and logs how long it took, then needs all seven reported
    // as running before stopping them all together.
    void startAllThenStopAll() {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        const QJsonObject reply = call("POST", "/services/start-all", &status);
        qInfo("start-all: %lld ms", clock.elapsed());
        QCOMPARE(status, 200);
        const QJsonArray services = reply.value("data").toObject().value("services").toArray();
        QCOMPARE(services.size(), 7);
        for (const QJsonValue s : services) {
            QVERIFY2(s.toObject().value("status").toString() == "running", QJsonDocument(s.toObject()).toJson().constData());
            // Each reported pid is recorded as the service's group, as startService does, so
            // processesOf can find that service's programs and workers afterwards.
            d.groups.insert(s.toObject().value("name").toString(), s.toObject().value("pid").toInteger());
        }
        call("POST", "/services/stop-all", &status);
        QCOMPARE(status, 200);
        // Each service gets up to twenty seconds for its processes to disappear, since workers end
        // a moment after their program.
        for (const QJsonValue s : services)
            QTRY_VERIFY_WITH_TIMEOUT(processesOf(s.toObject().value("name").toString()).isEmpty(), 20000);
    }

    // Opens the daemon's live channel with the bearer token before killing Redis, so the daemon
    // must notice the death on its own and push a message within two seconds.
    void killedServiceIsNoticedAndAnnounced() {
        start("redis");
        QWebSocket socket;
        QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(d.port)));
        upgrade.setRawHeader("Authorization", "Bearer " + d.token.toUtf8());
        QSignalSpy opened(&socket, &QWebSocket::connected);
        socket.open(upgrade);
        QVERIFY(opened.wait(5000));
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        ::kill(static_cast<pid_t>(statusOf("redis").value("pid").toInteger()), SIGKILL);
        QVERIFY(messages.wait(2000));
        const QJsonObject now = statusOf("redis");
        // After the kill the service must read as failed with the signal named in its error, and
        // none of its processes may remain.
        QCOMPARE(now.value("status").toString(), QStringLiteral("failed"));
        QVERIFY(now.value("error").toString().contains("killed by signal 9"));
        QVERIFY(processesOf("redis").isEmpty());
    }

    // This test process holds the nginx HTTP port itself, so the refusal must name the port, the
    // process name test_stack and this process's own pid.
    void takenPortIsNamedWithItsHolder() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, portOf("nginxHttp")));
        int status = 0;
        const QString message = call("POST", "/services/nginx/start", &status).value("error").toObject().value("message").toString();
        QCOMPARE(status, 500);
        QVERIFY2(message.contains(QStringLiteral("port %1 is used by test_stack (process %2)").arg(portOf("nginxHttp")).arg(QCoreApplication::applicationPid())),
                 qPrintable(message));
        // A group of -1 matches no process, so only processes carrying nginx's mark below this
        // daemon are looked for: none may be left behind.
        QVERIFY(devd::test::processesOf("nginx", -1, d.pid()).isEmpty());
    }

    // Restarts the daemon with nginx's HTTP port set to 80 and with an npm directory that does not
    // exist, so one service lacks its program and another is refused by the system.
    void missingProgramOrRefusalIsExplained() {
        stopDaemon();
        // A port the owner may not open: the program's own complaint comes back.
        QFile config(kStackRoot + QStringLiteral("/brevant.config.json"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray original = config.readAll();
        config.close();
        QJsonObject edited = QJsonDocument::fromJson(original).object();
        QJsonObject chosen = edited.value("ports").toObject();
        // Port 80 lies below 1024, which an ordinary owner may not bind, so nginx itself reports
        // "Permission denied" on start.
        chosen.insert(QStringLiteral("nginxHttp"), 80);
        edited.insert(QStringLiteral("ports"), chosen);
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(edited).toJson());
        config.close();
        // With no npm packages, the mail catcher falls back to being reported as not installed.
        QVERIFY(startDaemon({"--npm-dir", "/nonexistent/node_modules"}));

        int status = 0;
        QString message = call("POST", "/services/mailhog/start", &status).value("error").toObject().value("message").toString();
        QCOMPARE(status, 500);
        // The message names both the missing service and the npm package maildev that would
        // provide it.
        QVERIFY2(message.contains("Mailhog is not installed") && message.contains("the npm package maildev"), qPrintable(message));
        QCOMPARE(statusOf("mailhog").value("status").toString(), QStringLiteral("not installed"));

        message = call("POST", "/services/nginx/start", &status).value("error").toObject().value("message").toString();
        QCOMPARE(status, 500);
        // nginx exits before the daemon counts it as ready, and the daemon passes on nginx's own
        // bind error.
        QVERIFY2(message.contains("before it was ready") && message.contains("bind() to 127.0.0.1:80 failed (13: Permission denied)"),
                 qPrintable(message));
        QCOMPARE(statusOf("nginx").value("status").toString(), QStringLiteral("failed"));
        QVERIFY(statusOf("nginx").value("error").toString().contains("Permission denied"));
        QTRY_VERIFY_WITH_TIMEOUT(devd::test::processesOf("nginx", -1, d.pid()).isEmpty(), 20000);

        // The original configuration bytes are written back with the daemon stopped, and the
        // daemon is started again for the slots that follow.
        stopDaemon();
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(original);
        config.close();
        QVERIFY(startDaemon());
    }

    // Stops the daemon with Redis and nginx running, which must take both down, then expects a new
    // daemon to start exactly those two again while Apache, never started here, stays stopped.
    void restartedDaemonBringsBackWhatRan() {
        start("redis");
        start("nginx");
        stopDaemon();
        QTRY_VERIFY_WITH_TIMEOUT(processesOf("redis").isEmpty() && processesOf("nginx").isEmpty(), 20000);
        QVERIFY(startDaemon());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf("redis").value("status").toString(), QStringLiteral("running"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf("nginx").value("status").toString(), QStringLiteral("running"), 10000);
        QCOMPARE(statusOf("apache").value("status").toString(), QStringLiteral("stopped"));
        stop("redis");
        stop("nginx");
    }

    // The desktop companion against the real stack, on the private session bus of the test with a
    // notification service that records: a service killed behind the panel's back is told once, a
    // start refused for a taken port with the daemon's reason, and the tray menu starts and stops
    // all seven without a word.
    void companionTellsWhatTheStackDoes() {
        // The companion and the recording notification service both need the private session bus
        // that dbus-run-session provides.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        test::DesktopGuard desktop;
        test::FakeNotifications notifications;
        QVERIFY(notifications.start());
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(d.port);
        // The factory builds the dashboard on a client with fast test settings aimed at this
        // daemon and a runner that only records, so nothing is launched outside the daemon.
        auto shell = std::make_unique<KelvaskBrevantApp>(*qApp, [url] {
            return new DashboardView(std::make_unique<DaemonClient>(
                test::fastSettings(url, kStackRoot + "/brevant.config.json"), std::make_shared<test::RecordingRunner>()));
        });
        MainWindow* window = shell->openMainWindow();
        DaemonClient* client = window->dashboard()->client();
        // The companion exists and the client polls only some time after the main window opens, so
        // both are awaited before any service is touched.
        QTRY_VERIFY_WITH_TIMEOUT(shell->companion() && client->isPolling(), 10000);
        // Answers from the client's last polled view of the services; a name the client has not
        // seen counts as not running.
        auto runs = [client](const QString& name) {
            for (const ServiceStatus& s : client->services())
                if (s.name == name)
                    return s.isRunning();
            return false;
        };

        start("nginx");
        QTRY_VERIFY_WITH_TIMEOUT(runs(QStringLiteral("nginx")), 5000);
        ::kill(static_cast<pid_t>(statusOf("nginx").value("pid").toInteger()), SIGKILL);
        // Killing nginx behind the panel must produce exactly one notification, whose body names
        // the signal.
        QTRY_COMPARE_WITH_TIMEOUT(notifications.received.size(), 1, 5000);
        QCOMPARE(notifications.received[0].summary, QStringLiteral("Nginx stopped"));
        QVERIFY2(notifications.received[0].body.contains("killed by signal 9"), qPrintable(notifications.received[0].body));

        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, portOf("nginxHttp")));
        window->dashboard()->selectTab(SidebarTab::services);
        auto* table = window->findChild<ServiceTable*>();
        QVERIFY(table);
        // Waiting until the client sees nginx as stopped ensures the row offers Start before the
        // button is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(!runs(QStringLiteral("nginx")), 5000);
        test::clickServiceButton(table, QStringLiteral("nginx"), QStringLiteral("Start"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications.received.size(), 2, 10000);
        QCOMPARE(notifications.received[1].summary, QStringLiteral("Nginx could not start"));
        QVERIFY2(notifications.received[1].body.contains(
                     QStringLiteral("port %1 is used by test_stack").arg(portOf("nginxHttp"))),
                 qPrintable(notifications.received[1].body));
        // The refusal replaces the earlier notification rather than stacking a second one for the
        // same service.
        QCOMPARE(notifications.received[1].replacesId, notifications.received[0].id);
        squatter.close();

        Companion* companion = shell->companion();
        companion->showTray();
        // All seven services by name, so the tray's start-all and stop-all can be counted through
        // the client's view.
        const QStringList all{"apache", "nginx", "mariadb", "php-fpm", "pm2", "mailhog", "redis"};
        auto running = [&] {
            int n = 0;
            for (const QString& name : all)
                n += runs(name) ? 1 : 0;
            return n;
        };
        companion->trayMenu()->startAllAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(running(), 7, 60000);
        // Once the client sees seven running, the tray tooltip must give the same count.
        QTRY_COMPARE(companion->trayIcon()->toolTip(), QStringLiteral("Kelvask Brevant: 7 of 7 services running"));
        companion->trayMenu()->stopAllAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 60000);
        // Beyond the client's view, each service's marked processes below this daemon must also be
        // gone.
        for (const QString& name : all)
            QTRY_VERIFY_WITH_TIMEOUT(devd::test::processesOf(name, -1, d.pid()).isEmpty(), 15000);
        // Only the kill and the refused start may have been notified; starts and stops asked for
        // from the tray add nothing.
        QStringList told; // everything else was asked from here
        for (const auto& n : notifications.received)
            told << n.summary + QStringLiteral(": ") + n.body;
        QVERIFY2(told.size() == 2, qPrintable(told.join(u'\n')));
    }

    // Drives one row of the services table in a dashboard built directly, without the main window,
    // and checks each click against the daemon's own status.
    void panelStartsAndStopsAServiceFromItsRow() {
        test::DesktopGuard desktop;
        auto view = std::make_unique<DashboardView>(std::make_unique<DaemonClient>(
            test::fastSettings(QStringLiteral("http://127.0.0.1:%1").arg(d.port), kStackRoot + "/brevant.config.json"),
            std::make_shared<test::RecordingRunner>()));
        view->resize(900, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->startUp(); // as the main window does: status, figures, configuration, live channel, polling
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<ServicesView*>(), 10000);
        ServiceTable* table = view->findChild<ServicesView*>()->table();
        // Returns the button titles of Redis's row, or an empty list while the table has no Redis
        // row yet.
        auto buttons = [table] {
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                if (table->model()->service(row).name == QLatin1StringView("redis"))
                    return table->buttonTitles(row);
            }
            return QStringList();
        };
        QTRY_VERIFY_WITH_TIMEOUT(buttons().contains("Start"), 10000);
        test::clickServiceButton(table, QStringLiteral("redis"), QStringLiteral("Start"));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf("redis").value("status").toString(), QStringLiteral("running"), 10000);
        // The pid is recorded as Redis's group here because this start bypassed startService,
        // which would otherwise record it.
        d.groups.insert(QStringLiteral("redis"), statusOf("redis").value("pid").toInteger());
        QVERIFY(!processesOf("redis").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(buttons().contains("Stop"), 5000);
        test::clickServiceButton(table, QStringLiteral("redis"), QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(processesOf("redis").isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(buttons().contains("Start"), 5000);
    }
};

QTEST_MAIN(StackEndToEndTest)

#include "StackEndToEndTest.moc"
