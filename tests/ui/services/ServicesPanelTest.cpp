// The services panel over the fixture: gauge texts, the gauge strip's presence, the bulk
// buttons' busy flags, the table's rows and dividers, the row wiring, and the cost of a poll
// that changes nothing and of a ring's animation.

#include "DaemonClient.h"
#include "UiTestSupport.h"
#include "kit/Button.h"
#include "kit/PaintedList.h"
#include "kit/RingGauge.h"
#include "kit/ServiceListModel.h"
#include "kit/StatusLine.h"
#include "services/GaugeView.h"
#include "services/ServiceContextMenu.h"
#include "services/ServiceTable.h"
#include "services/ServicesView.h"
#include "shell/DashboardView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;
using namespace std::chrono_literals;

// Each test gets a new fixture and a new view from init, and both are torn down in cleanup.
class ServicesPanelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    // Built over a client made by the fixture and deleted in cleanup before the fixture is reset.
    DashboardView* view = nullptr;

    // Looked up on every call, since choosing the section again builds a new panel and a kept
    // pointer would point at the old one.
    ServicesView* panel() const { return view->findChild<ServicesView*>(); }
    DaemonClient* client() const { return view->client(); }

    // Waits until the client reports connected; if it already was, this passes at once without
    // proving the new reply landed, which is why later checks use QTRY.
    void refresh() {
        client()->fetchStatus();
        QTRY_VERIFY(client()->isConnected());
    }
    void loadSystemInfo(const QByteArray& json) {
        // Served on every later request to this route until replaced.
        f->daemon.setData("GET", "/api/system/info", json);
        // Wait for the reply itself: an earlier value may already be present.
        QSignalSpy applied(client(), &DaemonClient::systemInfoChanged);
        client()->fetchSystemInfo();
        // Spins the event loop for up to 5 seconds and fails the test if no reply is applied.
        QVERIFY(applied.wait(5000));
    }

private slots:
    void initTestCase() { initUiTest(); }
    void init() {
        f = std::make_unique<Fixture>();
        // Three services: two running with ports and one stopped without a port.
        f->daemon.setData(
            "GET", "/api/status",
            statusJson({{"apache", "running", 8080}, {"mariadb", "running", 3306}, {"redis", "stopped"}}));
        view = new DashboardView(f->makeClient());
        // A fixed size keeps layouts and row rectangles the same from run to run.
        view->resize(860, 540);
        view->show();
        refresh();
    }
    void cleanup() {
        delete view;
        f.reset();
    }

    // Each row gives the system figures and the ring text, detail and sub-detail that each of the
    // three gauges should show.
    void gaugeTexts_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QStringList>("cpu");
        QTest::addColumn<QStringList>("ram");
        QTest::addColumn<QStringList>("disk");
        // The expected texts read 1.5 load over 8 cores as 18.75%, shown as "18%"; 34359738368
        // bytes (32 × 2^30) as "32GB", 25769803776 as "24GB", 500 << 30 as "500GB", and 750000000
        // bytes (about 715.3 × 2^20) as "715MB".
        QTest::newRow("typical")
            << systemInfoJson({8, {1.5, 1.0, 0.9}, 34359738368, 25769803776, 75, 500LL << 30, 750000000, 99})
            << QStringList{"18%", "8 Cores Active", "Load: 1.5"}
            << QStringList{"75%", "32GB Total", "24GB Used"} << QStringList{"99%", "500GB SSD", "715MB Free"};
        // No load figures read as 0.0; percentages are shown as given, even 130 and -5; 1 << 29
        // bytes, under 2^30, is written in MB as "512MB".
        QTest::newRow("no load, one core, overfull")
            << systemInfoJson({1, {}, 1LL << 29, 0, 130, 0, 0, -5})
            << QStringList{"0%", "1 Cores Active", "Load: 0.0"}
            << QStringList{"130%", "512MB Total", "0MB Used"} << QStringList{"-5%", "0MB SSD", "0MB Free"};
        // A load of 12 over 4 cores would be 300% and shows as "100%"; (1 << 30) - 1 bytes is
        // 1023.999 × 2^20 and reads "1024MB".
        QTest::newRow("load over cores")
            << systemInfoJson({4, {12}, 1LL << 30, (1LL << 30) - 1, 99, 1, 1, 1})
            << QStringList{"100%", "4 Cores Active", "Load: 12.0"}
            << QStringList{"99%", "1GB Total", "1024MB Used"} << QStringList{"1%", "0MB SSD", "0MB Free"};
    }
    void gaugeTexts() {
        QFETCH(QByteArray, info);
        QFETCH(QStringList, cpu);
        QFETCH(QStringList, ram);
        QFETCH(QStringList, disk);
        loadSystemInfo(info);
        // The three texts of a gauge go in one list, so a failure shows all three together.
        auto texts = [](GaugeView* g) {
            return QStringList{g->ring()->valueText(), g->detail(), g->subDetail()};
        };
        QCOMPARE(texts(panel()->cpuGauge()), cpu);
        QCOMPARE(texts(panel()->ramGauge()), ram);
        QCOMPARE(texts(panel()->diskGauge()), disk);
        // The labels stay fixed whatever the figures are.
        QCOMPARE(panel()->cpuGauge()->label(), QStringLiteral("CPU Usage"));
        QCOMPARE(panel()->ramGauge()->label(), QStringLiteral("RAM Usage"));
        QCOMPARE(panel()->diskGauge()->label(), QStringLiteral("Disk Usage"));
    }

    void gaugeStripOnlyWithHostFigures() {
        // Before any system information arrives, the strip is hidden.
        QVERIFY(!panel()->showsGauges());
        loadSystemInfo(systemInfoJson({8, {2.4}, 1LL << 34, 11LL << 30, 69, 500LL << 30, 212LL << 30, 58}));
        QVERIFY(panel()->showsGauges());
        // A new panel (the section selected again) shows them from the start.
        view->selectTab(SidebarTab::settings);
        // Leaving and coming back builds a new ServicesView, which must take the figures the
        // client already holds.
        view->selectTab(SidebarTab::services);
        QVERIFY(panel()->showsGauges());
    }

    void ringAnimatesToItsValue() {
        // The fifth figure, the one gaugeTexts shows as the RAM ring's percentage, is 50 here, so
        // the ring settles at a fraction of 0.5.
        loadSystemInfo(systemInfoJson({8, {2.0}, 1LL << 34, 1LL << 33, 50, 1LL << 40, 1LL << 39, 50}));
        RingGauge* ring = panel()->ramGauge()->ring();
        // Waits out the animation started by this first value.
        QTRY_COMPARE(ring->shownFraction(), 0.5);
        loadSystemInfo(systemInfoJson({8, {2.0}, 1LL << 34, 1LL << 33, 90, 1LL << 40, 1LL << 39, 50}));
        QCOMPARE(ring->valueText(), QStringLiteral("90%")); // the number changes at once
        // Within 600 ms the drawn fraction leaves 0.5.
        QTRY_VERIFY_WITH_TIMEOUT(ring->shownFraction() > 0.5, 600);
        QVERIFY(ring->shownFraction() < 0.9); // on its way, not there at once
        // Within a second the ring arrives at 0.9.
        QTRY_COMPARE_WITH_TIMEOUT(ring->shownFraction(), 0.9, 1000);
    }

    // A frame of the animation repaints the ring alone; the gauge's text is drawn once, for the
    // figure that changed.
    void animationFramesRepaintOnlyTheRing() {
        // A RAM figure of 20, so the next load gives the ring a distance to travel.
        loadSystemInfo(systemInfoJson({8, {2.0}, 1LL << 34, 1LL << 33, 20, 1LL << 40, 1LL << 39, 50}));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        RingGauge* ring = panel()->ramGauge()->ring();
        // The animation from the first load must finish, so none of its frames are counted.
        QTRY_VERIFY(!ring->isAnimating());
        PaintCounter ringPaints(ring);
        PaintCounter gaugePaints(panel()->ramGauge()); // and its ring
        // The RAM figure goes from 20 to 80 and the used amount to 3 << 32 bytes; the other
        // figures are unchanged.
        loadSystemInfo(systemInfoJson({8, {2.0}, 1LL << 34, 3LL << 32, 80, 1LL << 40, 1LL << 39, 50}));
        // The animation has started by the time the reply is applied.
        QVERIFY(ring->isAnimating());
        QTRY_VERIFY(!ring->isAnimating());
        // At least four frames; on failure the message gives the count.
        QVERIFY2(ringPaints.count() >= 4, qPrintable(QString::number(ringPaints.count())));
        // The gauge counter also counts the ring's paints, so the difference is the gauge's own
        // paints: exactly one.
        QCOMPARE(gaugePaints.count() - ringPaints.count(), 1);
    }

    void bulkButtonsBusyIndependently() {
        // Start All answers 200 after 400 ms and Stop All answers 500 after 200 ms, so Stop All
        // finishes first while Start All is still pending.
        f->daemon.setReply("POST", "/api/services/start-all",
                           {200, FakeDaemon::envelope(statusJson({{"apache", "running"}})), 400ms});
        f->daemon.setReply("POST", "/api/services/stop-all",
                           {500, FakeDaemon::envelope(statusJson({{"apache", "running"}})), 200ms});
        auto* startAll = view->findChild<Button*>("startAllButton");
        auto* stopAll = view->findChild<Button*>("stopAllButton");
        QTest::mouseClick(startAll, Qt::LeftButton);
        QVERIFY(view->isStartingAll());
        QVERIFY(!startAll->isEnabled());
        QVERIFY(startAll->isBusy());
        // The busy state disables only its own button.
        QVERIFY(stopAll->isEnabled());
        QTest::mouseClick(stopAll, Qt::LeftButton);
        QVERIFY(view->isStoppingAll());
        QVERIFY(!stopAll->isEnabled());
        // A second click on a busy button sends nothing.
        QTest::mouseClick(startAll, Qt::LeftButton);
        // Stop All fails and still clears its flag; Start All is still in flight then.
        QTRY_VERIFY(!view->isStoppingAll());
        // A failed reply still clears the flag, re-enables the button and stops its busy display.
        QVERIFY(stopAll->isEnabled() && !stopAll->isBusy());
        // Start All's 400 ms reply has not come yet.
        QVERIFY(view->isStartingAll());
        QTRY_VERIFY(!view->isStartingAll());
        QVERIFY(startAll->isEnabled() && !startAll->isBusy());
        // One request each: the click on the disabled Start All sent nothing.
        QCOMPARE(f->daemon.count("POST", "/api/services/start-all"), 1);
        QCOMPARE(f->daemon.count("POST", "/api/services/stop-all"), 1);
    }

    void busyFlagSurvivesSectionSwitch() {
        f->daemon.setReply("POST", "/api/services/start-all",
                           {200, FakeDaemon::envelope(statusJson({{"apache", "running"}})), 300ms});
        QTest::mouseClick(view->findChild<Button*>("startAllButton"), Qt::LeftButton);
        view->selectTab(SidebarTab::projects);
        view->selectTab(SidebarTab::services);
        // The flag is kept on the DashboardView, so the rebuilt panel's button starts disabled.
        QVERIFY(!view->findChild<Button*>("startAllButton")->isEnabled());
        // Once the reply lands, the rebuilt button is enabled again.
        QTRY_VERIFY(view->findChild<Button*>("startAllButton")->isEnabled());
    }

    void rowsAndDividers() {
        ServiceTable* table = panel()->table();
        // Counts the rows whose DividerRole is true.
        auto dividers = [table] {
            int n = 0;
            for (int row = 0; row < table->model()->rowCount(); ++row)
                n += table->model()->index(row).data(ServiceListModel::DividerRole).toBool();
            return n;
        };
        QCOMPARE(table->model()->rowCount(), 3);
        // Three rows carry two dividers, and the single row below carries none.
        QCOMPARE(dividers(), 2);
        f->daemon.setData("GET", "/api/status", statusJson({{"redis", "stopped"}}));
        refresh();
        // QTRY because refresh returns at once when the client is already connected.
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QCOMPARE(dividers(), 0);
        f->daemon.setData("GET", "/api/status", statusJson({}));
        // Called directly: refresh's wait for a connection would pass at once anyway.
        client()->fetchStatus();
        QTRY_COMPARE(table->model()->rowCount(), 0);
        // The header stays visible with no rows.
        QVERIFY(view->findChild<QWidget*>("serviceTableHeader")->isVisible());
    }

    void rowWiring() {
        // A reply for each action's route, so every click below gets an answer.
        f->daemon.setData("POST", "/api/services/redis/start", "{\"service\":\"redis\",\"pid\":7}");
        f->daemon.setData("POST", "/api/services/mariadb/stop",
                          "{\"service\":\"mariadb\",\"status\":\"stopped\"}");
        f->daemon.setData("POST", "/api/services/mariadb/restart", "{\"service\":\"mariadb\"}");
        // clickServiceButton finds the row by service name and clicks the titled button.
        auto click = [this](const char* name, const char* title) {
            clickServiceButton(panel()->table(), QString::fromLatin1(name), QString::fromLatin1(title));
        };
        QVERIFY(QTest::qWaitForWindowExposed(view));
        click("redis", "Start");
        click("mariadb", "Stop");
        click("mariadb", "Restart");
        // QTRY because the requests go out asynchronously.
        QTRY_COMPARE(f->daemon.count("POST", "/api/services/redis/start"), 1);
        QTRY_COMPARE(f->daemon.count("POST", "/api/services/mariadb/stop"), 1);
        QTRY_COMPARE(f->daemon.count("POST", "/api/services/mariadb/restart"), 1);

        click("redis", "Logs");
        // Logs sends no request; it moves the dashboard to the log section for that service.
        QCOMPARE(view->selectedLogService(), std::optional<QString>("redis"));
        QVERIFY(view->showingLogs());
    }

    // PHP-FPM's row alone has a context menu, opened as a project row's is (right click, the Menu
    // key, Shift+F10); its checkable "Xdebug", found and pressed through the accessible names,
    // shows and flips the daemon's switch, and a refusal's reason shows in the status line.
    void xdebugFromPhpFpmsMenu() {
        // The first row is the service with a menu, and the second row one without.
        f->daemon.setData("GET", "/api/status", statusJson({{"php-fpm", "running"}, {"redis", "running"}}));
        refresh();
        ServiceTable* table = panel()->table();
        QTRY_COMPARE(table->model()->rowCount(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // The daemon's switch record, on or off.
        const auto record = [](bool on) {
            return QStringLiteral("{\"enabled\":%1,\"mode\":\"%2\",\"clientHost\":\"127.0.0.1\",\"clientPort\":9003}")
                .arg(QLatin1StringView(on ? "true" : "false"), QLatin1StringView(on ? "debug" : "off"))
                .toUtf8();
        };
        QWidget* viewport = table->list()->viewport();
        const auto rightClick = [&](int row) {
            const QPoint at = table->list()->visualRect(table->model()->index(row)).center();
            // A mouse-reason context-menu event at the row's centre, with its global position,
            // sent straight to the viewport.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &click);
        };
        // The menu's "Xdebug" as an assistive technology sees it, once the daemon's answer is in.
        const auto openedXdebug = [&](const std::function<void()>& how) -> QAccessibleInterface* {
            how();
            QMenu* menu = panel()->contextMenu();
            if (!menu || !QTest::qWaitForWindowExposed(menu))
                return nullptr;
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
            if (list->text(QAccessible::Name) != QLatin1StringView("Service PHP-FPM"))
                return nullptr;
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* item = list->child(i);
                if (item->text(QAccessible::Name) == QLatin1StringView("Xdebug") &&
                    QTest::qWaitFor([item] { return !item->state().disabled; }) && item->state().checkable)
                    return item;
            }
            return nullptr;
        };
        const auto press = [](QAccessibleInterface* item) {
            // Presses the item through its accessible action, the way assistive software does.
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };

        rightClick(1);
        // Right-clicking the second row opens no menu.
        QVERIFY(!panel()->contextMenu()); // Redis has none

        f->daemon.setData("GET", "/api/php/xdebug", record(false));
        // The daemon refuses to switch on with a 503 and a message, which the status line should
        // show after its own prefix.
        f->daemon.setReply("POST", "/api/php/xdebug",
                           {503, "{\"success\":false,\"error\":{\"code\":\"XDEBUG_NOT_INSTALLED\",\"message\":"
                                 "\"Xdebug is not installed for PHP 8.2: install the Debian package php8.2-xdebug\"}}"});
        QAccessibleInterface* xdebug = openedXdebug([&] {
            table->list()->setFocus(Qt::TabFocusReason);
            table->list()->setCurrentIndex(table->model()->index(0));
            // A keyboard-reason event with empty positions, what the Menu key sends, for the
            // current row 0.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
            QApplication::sendEvent(viewport, &key);
        });
        QVERIFY(xdebug);
        QVERIFY(!xdebug->state().checked);
        // The record says off, so the press asks for on.
        press(xdebug);
        QTRY_VERIFY(panel()->statusLine()->isVisible());
        QVERIFY(panel()->statusLine()->isError());
        QCOMPARE(panel()->statusLine()->message(),
                 QStringLiteral("Xdebug could not be switched on: Xdebug is not installed for PHP 8.2: install the Debian package "
                                "php8.2-xdebug"));
        // The request body asks for on even though the daemon refused.
        QCOMPARE(f->daemon.requests().last().body, QByteArray("{\"enabled\":true}"));

        f->daemon.setData("POST", "/api/php/xdebug", record(true));
        // Shift+F10 on the list opens the same menu for the current row.
        xdebug = openedXdebug([&] { QTest::keyClick(table->list(), Qt::Key_F10, Qt::ShiftModifier); });
        QVERIFY(xdebug);
        press(xdebug);
        // Success clears the error state; the message is built from the record's client host and
        // port.
        QTRY_VERIFY(!panel()->statusLine()->isError());
        QCOMPARE(panel()->statusLine()->message(),
                 QStringLiteral("Xdebug is on: a request with XDEBUG_TRIGGER starts a session with the IDE on 127.0.0.1:9003."));

        // The GET now reports on, so the item opens checked, and the POST answers off.
        f->daemon.setData("GET", "/api/php/xdebug", record(true));
        f->daemon.setData("POST", "/api/php/xdebug", record(false));
        xdebug = openedXdebug([&] { rightClick(0); });
        QVERIFY(xdebug);
        QVERIFY(xdebug->state().checked);
        press(xdebug);
        QTRY_COMPARE(panel()->statusLine()->message(), QStringLiteral("Xdebug is off."));
        QCOMPARE(f->daemon.requests().last().body, QByteArray("{\"enabled\":false}"));
        // Three switch requests: the refused one, on, and off.
        QCOMPARE(f->daemon.count("POST", "/api/php/xdebug"), 3);
    }

    void apachePortFromConfiguration() {
        ServiceTable* table = panel()->table();
        QCOMPARE(table->adminUrl(), QStringLiteral("http://localhost:8080/phpmyadmin"));
        // A new configuration with a different HTTP port, which the Admin URL must follow.
        f->daemon.setData("GET", "/api/config", configJson({.daemonApi = 19400, .apacheHttp = 8888}));
        client()->fetchConfig();
        QTRY_COMPARE(table->adminUrl(), QStringLiteral("http://localhost:8888/phpmyadmin"));
    }

    void unchangedPollRepaintsNothing() {
        loadSystemInfo(systemInfoJson({8, {2.4}, 1LL << 34, 11LL << 30, 69, 500LL << 30, 212LL << 30, 58}));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Long enough for the rings' animation to end, so its frames are not counted.
        QTest::qWait(800); // the rings' animation ends
        PaintCounter paints(view);
        // Polling keeps fetching the same, unchanged data.
        client()->startPolling();
        const int before = f->daemon.count("GET", "/api/system/info");
        // At least five more system fetches, all with the same figures.
        QTRY_VERIFY(f->daemon.count("GET", "/api/system/info") >= before + 5);
        QTest::qWait(20);
        // An empty list: no widget was repainted over these polls.
        QCOMPARE(paints.painted(), QStringList());

        // One changed service repaints its row and its sidebar line, not the whole window.
        f->daemon.setData(
            "GET", "/api/status",
            statusJson({{"apache", "running", 8080}, {"mariadb", "running", 3306}, {"redis", "running"}}));
        ServiceTable* table = panel()->table();
        QWidget* rows = table->list()->viewport();
        const auto rowRect = [table](int row) {
            return table->list()->visualRect(table->model()->index(row));
        };
        // The last row's service changed state, so its rectangle must be repainted.
        QTRY_VERIFY(paints.region(rows).intersects(rowRect(2)));
        client()->stopPolling();
        // The row above it did not change and must not be painted; on failure the message gives
        // both regions.
        QVERIFY2(!paints.region(rows).intersects(rowRect(1)),
                 qPrintable(QStringLiteral("%1 painted, row 1 is %2")
                                .arg(QDebug::toString(paints.region(rows)), QDebug::toString(rowRect(1)))));
        const QStringList painted = paints.painted();
        // The gauges are not repainted by a change in the service list.
        QVERIFY2(!painted.contains("cpuGauge"), qPrintable(painted.join(',')));
    }
};

QTEST_MAIN(ServicesPanelTest)
#include "ServicesPanelTest.moc"
