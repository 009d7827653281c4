// The tray icon's menu over a client of the fixture: its entries and dots, the status for the
// tooltip, what it does while the daemon is away, and the commands it reports.

#include "UiTestSupport.h"
#include "kit/Theme.h"
#include "tray/TrayMenu.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

// Runs a TrayMenu against a Fixture whose fake daemon is fed status JSON through serve. init
// fetches three services before the menu exists and only then attaches the client, so the menu
// must pick up a status that was already fetched. Each test reads the menu back through its action
// texts, the colours of its dots and signal spies.
class TrayMenuTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    std::unique_ptr<TrayMenu> menu;

    // Sets the daemon's reply and then blocks on the fetch, so the menu has handled the new status
    // by the time serve returns.
    void serve(const QList<Svc>& services) {
        f->daemon.setData("GET", "/api/status", statusJson(services));
        QCoro::waitFor(f->client->fetchStatus());
    }
    // Separators come back as "--" so the expected lists can show where the sections break.
    QStringList entries() const {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
        return texts;
    }
    // The colour at the middle of an entry's dot.
    static QString dot(QAction* action) {
        // HexArgb keeps the alpha channel, so a faint dot can be told apart from a solid one.
        return action->icon().pixmap(16).toImage().pixelColor(8, 8).name(QColor::HexArgb);
    }
    static QString green() { return Theme::runningGreen().name(QColor::HexArgb); }

private slots:
    void initTestCase() { initUiTest(); }
    void init() {
        f = std::make_unique<Fixture>();
        serve({{"nginx", "running"}, {"redis", "stopped"}, {"php-fpm", "running"}});
        menu = std::make_unique<TrayMenu>();
        menu->setClient(f->client.get());
    }
    void cleanup() {
        // The menu is dropped before the fixture, so it never outlives the client it was given.
        menu.reset();
        f.reset();
    }

    void entriesAndDots() {
        QCOMPARE(entries(), (QStringList{"Nginx", "Redis", "PHP-FPM", "--", "Start All", "Stop All", "--",
                                         "Show Kelvask Brevant", "Quit"}));
        const QList<QAction*> services = menu->serviceActions();
        QCOMPARE(dot(services[0]), green());
        QVERIFY(QColor(dot(services[1])).alpha() < 128); // the grey of a stopped service, faint
        QCOMPARE(services[1]->toolTip(), QStringLiteral("Redis, stopped"));
        QCOMPARE(menu->statusText(), QStringLiteral("2 of 3 services running"));

        // A poll that changes nothing touches nothing; a changed state changes only its dot.
        QSignalSpy status(menu.get(), &TrayMenu::statusTextChanged);
        // Equal cache keys mean the same icon, so these snapshots show whether a later poll
        // rebuilt a dot.
        const qint64 nginxDot = services[0]->icon().cacheKey();
        const qint64 redisDot = services[1]->icon().cacheKey();
        serve({{"nginx", "running"}, {"redis", "stopped"}, {"php-fpm", "running"}});
        QCOMPARE(status.count(), 0);
        QCOMPARE(services[1]->icon().cacheKey(), redisDot);
        serve({{"nginx", "running"}, {"redis", "running"}, {"php-fpm", "running"}});
        // The same QAction pointers come back, so a change of state updates the entries in place
        // rather than rebuilding them.
        QCOMPARE(menu->serviceActions(), services);
        QCOMPARE(services[0]->icon().cacheKey(), nginxDot);
        QCOMPARE(dot(services[1]), green());
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0][0].toString(), QStringLiteral("3 of 3 services running"));

        // A different service list replaces the old entries, and "mariadb" is shown as "MariaDB".
        serve({{"mariadb", "stopped"}});
        QCOMPARE(entries().mid(0, 2), (QStringList{"MariaDB", "--"}));
    }

    void withoutTheDaemon() {
        f->daemon.stop();
        QCoro::waitFor(f->client->fetchStatus());
        QCOMPARE(entries().first(), QStringLiteral("Not connected to the daemon"));
        QVERIFY(!menu->actions().first()->isEnabled());
        // The lone "not connected" entry still counts as a service action.
        QCOMPARE(menu->serviceActions().size(), 1);
        QVERIFY(!menu->startAllAction()->isEnabled());
        QVERIFY(!menu->stopAllAction()->isEnabled());
        QVERIFY(menu->showAction()->isEnabled() && menu->quitAction()->isEnabled());
        QCOMPARE(menu->statusText(), QStringLiteral("Not connected to the daemon"));
        // With no client at all, the menu keeps showing the same placeholder.
        menu->setClient(nullptr);
        QCOMPARE(entries().first(), QStringLiteral("Not connected to the daemon"));
    }

    void commandsAreReportedUpward() {
        QSignalSpy startAll(menu.get(), &TrayMenu::startAllRequested);
        QSignalSpy stopAll(menu.get(), &TrayMenu::stopAllRequested);
        QSignalSpy show(menu.get(), &TrayMenu::showWindowRequested);
        QSignalSpy quit(menu.get(), &TrayMenu::quitRequested);
        menu->startAllAction()->trigger();
        menu->stopAllAction()->trigger();
        menu->serviceActions()[1]->trigger(); // a service shows the window
        menu->showAction()->trigger();
        menu->quitAction()->trigger();
        QCOMPARE(startAll.count(), 1);
        QCOMPARE(stopAll.count(), 1);
        // Two, because the service entry and Show both emit showWindowRequested.
        QCOMPARE(show.count(), 2);
        QCOMPARE(quit.count(), 1);
        QCOMPARE(f->daemon.count("POST", "/api/services/start-all"), 0); // the window acts, not the menu
    }
};

QTEST_MAIN(TrayMenuTest)
#include "TrayMenuTest.moc"
