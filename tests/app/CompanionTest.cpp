// The companion over the fixture, offscreen, on a private session bus (CTest runs it under
// dbus-run-session) with a fake notification service: the notifications of refused actions and of
// services that stop unasked, word for word, one per event and replaced per service; none while the
// daemon is away or without a notification service; the tray menu driving the followed window.

#include "Companion.h"
#include "DBusNotifier.h"
#include "FakeNotifications.h"
#include "KelvaskBrevantApp.h"
#include "MainWindow.h"
#include "UiTestSupport.h"
#include "services/ServiceTable.h"
#include "shell/DashboardView.h"
#include "tray/TrayMenu.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

namespace {
// The message is spliced in as it stands, so it must hold no quote or backslash for the body to
// stay valid JSON.
QByteArray refusal(const QByteArray& message) {
    return "{\"success\":false,\"error\":{\"code\":\"refused\",\"message\":\"" + message + "\"}}";
}
} // namespace

class CompanionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    // Made in init and reset in cleanup, after the shell, so the notification service outlives
    // every window that could still notify.
    std::unique_ptr<FakeNotifications> notifications;
    KelvaskBrevantApp* shell = nullptr;
    MainWindow* window = nullptr;

    // Reads whichever window `window` holds now; followsTheFirstOpenWindow moves it to the second
    // window.
    DaemonClient* client() const { return window->dashboard()->client(); }
    // Replaces what the fake daemon answers for status; the client only sees it on its next poll.
    void serve(const QList<Svc>& services) { f->daemon.setData("GET", "/api/status", statusJson(services)); }
    // Lets `polls` more status refreshes come and go: what was to be told has been told by then.
    void letPollsPass(int polls) {
        // The spy only counts refreshes after this call, so letPollsPass(2) waits for two new
        // polls; QTRY_VERIFY fails the test if they do not come in time.
        QSignalSpy refreshed(client(), &DaemonClient::statusRefreshed);
        QTRY_VERIFY(refreshed.count() >= polls);
    }
    void clickStart(const QString& service) {
        // The services tab is brought forward before the table is looked up and its Start button
        // clicked.
        window->dashboard()->selectTab(SidebarTab::services);
        auto* table = window->findChild<ServiceTable*>();
        QVERIFY(table);
        clickServiceButton(table, service, QStringLiteral("Start"));
    }

private slots:
    void initTestCase() {
        initUiTest();
        // Every notification goes over the session bus, so without one no test here could pass.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
    }
    void init() {
        f = std::make_unique<Fixture>();
        // The status is served before the shell makes its client, so the first poll already sees
        // nginx running.
        serve({{"nginx", "running"}, {"redis", "stopped"}});
        f->daemon.setData("GET", "/api/system/info", systemInfoJson());
        f->daemon.setData("GET", "/api/config", configJson());
        notifications = std::make_unique<FakeNotifications>();
        QVERIFY(notifications->start());
        shell = new KelvaskBrevantApp(*qApp, [this] { return new DashboardView(f->makeClient()); });
        window = shell->openMainWindow();
        QTRY_VERIFY(shell->companion() && client()->isPolling());
    }
    // The shell goes first, so its windows and clients are gone before the notification service
    // and the daemon they talk to.
    void cleanup() {
        delete shell;
        notifications.reset();
        f.reset();
    }

    void aRefusedStartIsToldWithTheDaemonsReason() {
        const QByteArray reason = "Redis could not start: port 6379 is used by redis-server (pid 1234)";
        f->daemon.setReply("POST", "/api/services/redis/start", {409, refusal(reason)});
        clickStart(QStringLiteral("redis"));
        QTRY_COMPARE(notifications->received.size(), 1);
        // Two more polls and still one: a refusal is told once, not on every refresh.
        letPollsPass(2);
        QCOMPARE(notifications->received.size(), 1);
        const FakeNotifications::Notification n = notifications->received[0];
        QCOMPARE(n.appName, QStringLiteral("Kelvask Brevant"));
        QCOMPARE(n.summary, QStringLiteral("Redis could not start"));
        // The reason's leading "Redis could not start: " became the summary, so the body holds
        // only the rest.
        QCOMPARE(n.body, QStringLiteral("port 6379 is used by redis-server (pid 1234)")); // not said twice
        // The first notification for a service replaces nothing.
        QCOMPARE(n.replacesId, 0u);
        QCOMPARE(n.appIcon, QStringLiteral("dev.kelvask.brevant"));
        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("dev.kelvask.brevant"));

        // The same service again replaces it; another service has its own.
        QSignalSpy delivered(shell->companion()->notifier(), &DBusNotifier::delivered);
        f->daemon.setReply("POST", "/api/services/redis/start", {500, refusal("still taken")});
        clickStart(QStringLiteral("redis"));
        QTRY_COMPARE(notifications->received.size(), 2);
        // The second refusal for redis reuses the first's id, whatever the status code.
        QCOMPARE(notifications->received[1].replacesId, n.id);
        QCOMPARE(notifications->received[1].body, QStringLiteral("still taken"));
        f->daemon.setReply("POST", "/api/services/nginx/stop", {500, refusal("refused")});
        client()->stopService(QStringLiteral("nginx"));
        QTRY_COMPARE(notifications->received.size(), 3);
        QCOMPARE(notifications->received[2].summary, QStringLiteral("Nginx could not stop"));
        // Nginx has none of its own yet, so it replaces nothing and stands beside redis's.
        QCOMPARE(notifications->received[2].replacesId, 0u);
        // The spy was made after the first notification, so it counts only the replacement and
        // nginx's.
        QTRY_COMPARE(delivered.count(), 2);
    }

    // Two at once for one service: the second waits for the first's id, then replaces it.
    void aQuickSecondReplacesTheFirst() {
        DBusNotifier* notifier = shell->companion()->notifier();
        // Sent back to back, with no event loop in between, so the second is asked for before the
        // first's id has come back.
        notifier->notify(QStringLiteral("redis"), QStringLiteral("one"), QString());
        notifier->notify(QStringLiteral("redis"), QStringLiteral("two"), QString());
        QTRY_COMPARE(notifications->received.size(), 2);
        QCOMPARE(notifications->received[1].replacesId, notifications->received[0].id);
        // Checked so that the comparison above cannot pass on two zeros.
        QVERIFY(notifications->received[0].id != 0);
    }

    // Plain text throughout: escaped where the service would read markup, asked once.
    void markupIsEscapedWhereTheServiceReadsIt() {
        const QString quoted = QStringLiteral("line 3: <VirtualHost> was not closed & more");
        // The fake service offers only "body" here, so this notifier sends the text unescaped.
        DBusNotifier plain(QStringLiteral("Kelvask Brevant"), QStringLiteral("dev.kelvask.brevant"));
        plain.notify(QStringLiteral("apache"), QStringLiteral("Apache could not start"), quoted);
        QTRY_COMPARE(notifications->received.size(), 1);
        QCOMPARE(notifications->received[0].body, quoted);

        // Added before the second notifier is made, so that notifier finds markup when it asks.
        notifications->capabilities << QStringLiteral("body-markup");
        const int queries = notifications->capabilityQueries;
        DBusNotifier marked(QStringLiteral("Kelvask Brevant"), QStringLiteral("dev.kelvask.brevant"));
        marked.notify(QStringLiteral("apache"), QStringLiteral("Apache could not start"), quoted);
        marked.notify(QStringLiteral("nginx"), QStringLiteral("Nginx could not start"), QStringLiteral("a<b"));
        QTRY_COMPARE(notifications->received.size(), 3);
        QCOMPARE(notifications->received[1].body,
                 QStringLiteral("line 3: &lt;VirtualHost&gt; was not closed &amp; more"));
        QCOMPARE(notifications->received[2].body, QStringLiteral("a&lt;b"));
        // Two notifications and only one query: the notifier asks once and keeps the answer.
        QCOMPARE(notifications->capabilityQueries, queries + 1);
    }

    void aServiceKilledBehindThePanelsBackIsToldOnce() {
        serve({{"nginx", "stopped"}, {"redis", "stopped"}});
        QTRY_COMPARE(notifications->received.size(), 1);
        // Three more polls pass with nginx still stopped, and no second notification comes.
        letPollsPass(3);
        QCOMPARE(notifications->received.size(), 1);
        QCOMPARE(notifications->received[0].summary, QStringLiteral("Nginx stopped"));
        QCOMPARE(notifications->received[0].body,
                 QStringLiteral("Nginx was running and has stopped; nobody stopped it from Kelvask Brevant."));

        // Stopped from the panel: nothing to tell.
        serve({{"nginx", "running"}, {"redis", "stopped"}});
        // One poll with nginx running again, so the stop below starts from a service the client
        // saw running.
        letPollsPass(1);
        f->daemon.setData("POST", "/api/services/nginx/stop", "{\"service\":\"nginx\",\"status\":\"stopped\"}");
        // Stopped is served before the stop is asked for, so the very next poll already shows it.
        serve({{"nginx", "stopped"}, {"redis", "stopped"}});
        // Blocks until the stop's reply has been handled.
        QCoro::waitFor(client()->stopService(QStringLiteral("nginx")));
        letPollsPass(2);
        QCOMPARE(notifications->received.size(), 1);
    }

    // The connection screen says it already: nothing is told while the daemon is away, nor of what
    // happened meanwhile once it is back.
    void nothingWhileTheDaemonIsAway() {
        // Kept so the daemon comes back at the address the client already uses.
        const quint16 port = f->daemon.port();
        f->daemon.stop();
        QTRY_VERIFY(!client()->isConnected());
        // Nginx goes from running to stopped while the daemon is away.
        serve({{"nginx", "stopped"}, {"redis", "stopped"}});
        QVERIFY(f->daemon.start(port));
        // The dashboard is asked to reconnect at once rather than the test waiting for it.
        window->dashboard()->retryConnection();
        QTRY_VERIFY(client()->isConnected());
        letPollsPass(2);
        QCOMPARE(notifications->received.size(), 0);
    }

    void withoutANotificationServiceNothingFails() {
        // With no service on the name, a refusal has nowhere to go.
        notifications->stop();
        f->daemon.setReply("POST", "/api/services/redis/start", {409, refusal("taken")});
        QSignalSpy refused(client(), &DaemonClient::serviceActionFailed);
        clickStart(QStringLiteral("redis"));
        // The client still reports the refusal even though it reaches no one.
        QTRY_COMPARE(refused.count(), 1);
        letPollsPass(2);
        // The next one reaches a service that has come meanwhile.
        QVERIFY(notifications->start());
        clickStart(QStringLiteral("redis"));
        QTRY_COMPARE(notifications->received.size(), 1);
        QCOMPARE(notifications->received[0].body, QStringLiteral("taken"));
    }

    void trayMenuDrivesTheWindow() {
        Companion* companion = shell->companion();
        // The tray is shown before its menu is read.
        companion->showTray();
        TrayMenu* menu = companion->trayMenu();
        QCOMPARE(menu->client(), client());
        QTRY_COMPARE(companion->trayIcon()->toolTip(), QStringLiteral("Kelvask Brevant: 1 of 2 services running"));
        // In the daemon's order, with the name capitalised.
        QCOMPARE(menu->serviceActions().first()->text(), QStringLiteral("Nginx"));

        // The bulk endpoints answer with an empty status; the state the tooltip reads comes from
        // serve.
        f->daemon.setData("POST", "/api/services/start-all", statusJson({}));
        f->daemon.setData("POST", "/api/services/stop-all", statusJson({}));
        serve({{"nginx", "running"}, {"redis", "running"}});
        QSignalSpy busy(window->dashboard(), &DashboardView::busyFlagsChanged);
        menu->startAllAction()->trigger();
        // Set as soon as the action fires, so the menu runs the window's own Start All rather than
        // a request of its own.
        QVERIFY(window->dashboard()->isStartingAll()); // the window's own Start All
        QTRY_COMPARE(f->daemon.count("POST", "/api/services/start-all"), 1);
        QTRY_COMPARE(companion->trayIcon()->toolTip(), QStringLiteral("Kelvask Brevant: 2 of 2 services running"));
        serve({{"nginx", "stopped"}, {"redis", "stopped"}});
        menu->stopAllAction()->trigger();
        QTRY_COMPARE(f->daemon.count("POST", "/api/services/stop-all"), 1);
        QTRY_COMPARE(companion->trayIcon()->toolTip(), QStringLiteral("Kelvask Brevant: 0 of 2 services running"));
        // Four busy-flag changes over the two bulk actions.
        QTRY_COMPARE(busy.count(), 4);
        letPollsPass(2);
        // Both stops came from the panel, so neither is told.
        QCOMPARE(notifications->received.size(), 0); // stopped from here

        // "Show Kelvask Brevant" brings back a minimised window.
        window->setWindowState(Qt::WindowMinimized);
        // Minimising pauses the followed window's polling.
        QTRY_VERIFY(client()->isPollingPaused());
        menu->showAction()->trigger();
        // Restored at once when the action fires; polling resumes only after that.
        QVERIFY(!window->isMinimized());
        QTRY_VERIFY(!client()->isPollingPaused());
    }

    // The first open window is followed; a refusal in any window is told once.
    void followsTheFirstOpenWindow() {
        shell->companion()->showTray();
        MainWindow* second = shell->openMainWindow();
        QTRY_VERIFY(second->dashboard()->client()->isPolling());
        // A second window does not take the tray over: the first one opened stays followed.
        QCOMPARE(shell->companion()->followedWindow(), window);
        f->daemon.setReply("POST", "/api/services/redis/start", {409, refusal("taken")});
        // Sent through the second window's client; the companion still tells the user of it.
        second->dashboard()->client()->startService(QStringLiteral("redis"));
        QTRY_COMPARE(notifications->received.size(), 1);

        window->close();
        // Deferred deletes are flushed so the first window is really destroyed and the companion
        // moves to the second.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shell->companion()->followedWindow(), second);
        QCOMPARE(shell->companion()->trayMenu()->client(), second->dashboard()->client());
        // The helpers and cleanup now use the second window, since the first is gone.
        window = second;
        serve({{"nginx", "stopped"}, {"redis", "stopped"}});
        // Told from the second window's polling, now the one the companion follows.
        QTRY_COMPARE(notifications->received.size(), 2);
        letPollsPass(2);
        QCOMPARE(notifications->received.size(), 2);
        QCOMPARE(notifications->received[1].summary, QStringLiteral("Nginx stopped"));
    }
};

// Builds the application and runs each private slot, with init before it and cleanup after.
QTEST_MAIN(CompanionTest)
#include "CompanionTest.moc"
