// The service rows of the table: texts, button sets, the actions they ask for, the Admin link,
// hover, the dot's colours, and that fields no row shows cost no repaint.

#include "services/ServiceRow.h"
#include "UiTestSupport.h"
#include "kit/PaintedList.h"
#include "kit/ServiceListModel.h"
#include "kit/Theme.h"
#include "services/ServiceTable.h"

#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

namespace {

ServiceStatus service(const char* name, const char* status, std::optional<qint64> port = std::nullopt) {
    ServiceStatus s;
    s.name = QString::fromLatin1(name);
    s.status = QString::fromLatin1(status);
    s.port = port;
    return s;
}

// A shown table of `services` that records what its buttons ask for.
struct Table {
    // The constructor's initializer list replaces this default, so the table is built once with
    // the apachePort argument.
    ServiceTable table{8080};
    // Each requested action lands here as "<verb> <service>" in the order the signals come, so a
    // test compares the whole sequence at once.
    QStringList log;
    explicit Table(const QList<ServiceStatus>& services, qint64 apachePort = 8080) : table(apachePort) {
        table.setServices(services);
        table.resize(640, 200);
        // Shown so the viewport has real geometry for the clicks, hover and cursor checks below.
        table.show();
        QObject::connect(&table, &ServiceTable::startRequested,
                         [this](const QString& s) { log << "start " + s; });
        QObject::connect(&table, &ServiceTable::stopRequested,
                         [this](const QString& s) { log << "stop " + s; });
        QObject::connect(&table, &ServiceTable::restartRequested,
                         [this](const QString& s) { log << "restart " + s; });
        QObject::connect(&table, &ServiceTable::logsRequested,
                         [this](const QString& s) { log << "logs " + s; });
    }
    // The row's rectangle in viewport coordinates, the frame that both the delegate's actionRects
    // and the mouse events use.
    QRect rowRect(int row) const { return table.list()->visualRect(table.model()->index(row)); }
    QPoint button(int row, const QString& title) const {
        const QModelIndex index = table.model()->index(row);
        const auto rects = table.list()->rowDelegate()->actionRects(index, rowRect(row));
        // The delegate's rects come in the same order as buttonTitles, so a title's index picks
        // its rect; an absent title gives index -1, and QList::value then returns an empty QRect.
        return rects.value(table.buttonTitles(row).indexOf(title)).center();
    }
    void click(int row, const QString& title) {
        // The point is in viewport coordinates, so the click goes to the viewport rather than to
        // the table.
        QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, button(row, title));
    }
};

} // namespace

class ServiceRowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initUiTest(); }

    // Each row gives a service and the state text, port cell and button titles expected for it.
    void cellsAndButtons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("mariadb running") << "mariadb"
                                         << "running" << 3306 << "Running"
                                         << ":3306" << QStringList{"Stop", "Restart", "Logs", "Admin"};
        QTest::newRow("mariadb stopped") << "mariadb"
                                         << "stopped" << 3306 << "Stopped"
                                         << ":3306" << QStringList{"Start", "Logs"};
        // Port 0 in this column stands for no port, since cellsAndButtons turns 0 into
        // std::nullopt; the cell then shows an em dash.
        QTest::newRow("redis without port") << "redis"
                                            << "running" << 0 << "Running"
                                            << "\u2014" << QStringList{"Stop", "Restart", "Logs"};
        // Only the exact status "running" counts as running, so "starting" gets the stopped
        // buttons.
        QTest::newRow("starting counts as stopped") << "nginx"
                                                    << "starting" << 8081 << "Stopped"
                                                    << ":8081" << QStringList{"Start", "Logs"};
        // Admin goes with the lowercase name only: the match is case-sensitive, and a capitalised
        // name keeps just the three running buttons.
        QTest::newRow("Mariadb is not mariadb") << "Mariadb"
                                                << "running" << 3306 << "Running"
                                                << ":3306" << QStringList{"Stop", "Restart", "Logs"};
    }
    void cellsAndButtons() {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(int, port);
        // The helper takes Latin-1 char pointers, so it is called with empty strings and the
        // fetched QStrings are assigned afterwards.
        ServiceStatus s = service("", "", port ? std::optional<qint64>(port) : std::nullopt);
        s.name = name;
        s.status = status;
        // QTEST compares against the column of that name in the current data row.
        QTEST(ServiceListModel::stateText(s), "state");
        QTEST(ServiceRow::portText(s), "portText");
        // A fresh table that is never shown: the button titles depend only on the services given.
        ServiceTable table(8080);
        table.setServices({s});
        QTEST(table.buttonTitles(0), "buttons");
    }

    void buttonsAskForTheirActions() {
        // Row 0 is stopped and row 1 running, so both button sets can be clicked in one table.
        Table t({service("redis", "stopped"), service("mariadb", "running", 3306)});
        QVERIFY(QTest::qWaitForWindowExposed(&t.table));
        for (const char* b : {"Stop", "Restart", "Logs"})
            t.click(1, QString::fromLatin1(b));
        t.click(0, QStringLiteral("Start"));
        // One entry per click, in click order, each naming the row's service.
        QCOMPARE(t.log, (QStringList{"stop mariadb", "restart mariadb", "logs mariadb", "start redis"}));
        // The pointer over a button shows the hand, over the row the hover fill.
        QTest::mouseMove(t.table.list()->viewport(), t.button(1, QStringLiteral("Stop")));
        // QTRY because the cursor changes only once the move event has been handled.
        QTRY_COMPARE(t.table.list()->viewport()->cursor().shape(), Qt::PointingHandCursor);
        // 200 pixels left of the centre puts the pointer at about x 120 of the 640-wide table,
        // inside row 0 but off its button rects.
        QTest::mouseMove(t.table.list()->viewport(), t.rowRect(0).center() - QPoint(200, 0));
        QTRY_COMPARE(t.table.list()->hoveredIndex().row(), 0);
        QCOMPARE(t.table.list()->viewport()->cursor().shape(), Qt::ArrowCursor);
        // -1 means no action lies under the pointer.
        QCOMPARE(t.table.list()->hoveredAction(), -1);
    }

    void buttonSetSwitchesWithStatus() {
        Table t({service("mariadb", "running", 3306)});
        QVERIFY(QTest::qWaitForWindowExposed(&t.table));
        // Same service, new status: the button set follows the status on the next setServices.
        t.table.setServices({service("mariadb", "stopped", 3306)});
        QCOMPARE(t.table.buttonTitles(0), (QStringList{"Start", "Logs"}));
        t.click(0, QStringLiteral("Start"));
        QCOMPARE(t.log, QStringList{"start mariadb"});
        t.table.setServices({service("mariadb", "running", 3306)});
        // Back to running, the Admin button returns.
        QCOMPARE(t.table.buttonTitles(0), (QStringList{"Stop", "Restart", "Logs", "Admin"}));

        // A poll between press and release changes nothing of the click: the action pressed, for
        // the service pressed; a service gone by the release takes its click with it.
        QWidget* viewport = t.table.list()->viewport();
        // Stop's point is taken while the row is running; both presses below land there.
        const QPoint stop = t.button(0, QStringLiteral("Stop"));
        QTest::mousePress(viewport, Qt::LeftButton, {}, stop);
        // The row turns stopped before the release, yet the click still logs "stop", the action
        // that was pressed.
        t.table.setServices({service("mariadb", "stopped", 3306)});
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, stop);
        t.table.setServices({service("mariadb", "running", 3306)});
        QTest::mousePress(viewport, Qt::LeftButton, {}, stop);
        // The pressed service is gone by the release, so this click logs nothing.
        t.table.setServices({service("redis", "running")});
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, stop);
        // The first press adds "stop mariadb" and the second press nothing.
        QCOMPARE(t.log, (QStringList{"start mariadb", "stop mariadb"}));
    }

    void adminOpensPhpMyAdmin_data() {
        QTest::addColumn<int>("apachePort");
        QTest::addColumn<QString>("url");
        // The URL carries the port handed to the table, written out even when it is 80.
        QTest::newRow("8080") << 8080 << "http://localhost:8080/phpmyadmin";
        QTest::newRow("80") << 80 << "http://localhost:80/phpmyadmin";
    }
    void adminOpensPhpMyAdmin() {
        QFETCH(int, apachePort);
        QFETCH(QString, url);
        // The guard collects the URLs the code asks to open, read back through
        // desktop().openedUrls.
        DesktopGuard guard;
        Table t({service("mariadb", "running", 3306)}, apachePort);
        QVERIFY(QTest::qWaitForWindowExposed(&t.table));
        t.click(0, QStringLiteral("Admin"));
        QCOMPARE(guard.desktop().openedUrls, QList<QUrl>{QUrl(url)});
        // Admin opens its URL itself and emits none of the four request signals.
        QVERIFY(t.log.isEmpty());
    }

    void unshownFieldsCostNoRepaint() {
        Table t({service("mariadb", "running", 3306)});
        QVERIFY(QTest::qWaitForWindowExposed(&t.table));
        // A short wait, so paints left over from showing are not counted.
        QTest::qWait(20);
        QSignalSpy changed(t.table.model(), &QAbstractItemModel::dataChanged);
        PaintCounter paints(&t.table);
        // pid, cpu and uptime change, but they are fields no row shows.
        ServiceStatus busier = service("mariadb", "running", 3306);
        busier.pid = 4242;
        busier.cpu = 12.5;
        busier.uptime = 99;
        t.table.setServices({busier});
        // Applied twice; neither call may emit dataChanged or cause a paint.
        t.table.setServices({busier});
        QTest::qWait(50);
        QCOMPARE(paints.count(), 0);
        QCOMPARE(changed.size(), 0);
        // The model still holds the newer values even though it sent no signal.
        QCOMPARE(t.table.model()->service(0).pid, std::optional<qint64>(4242)); // still the latest values
        // The port is shown in the port cell, so this change gives exactly one dataChanged.
        t.table.setServices({service("mariadb", "running", 3307)});
        QCOMPARE(changed.size(), 1);
        // QTRY because the repaint comes from the event loop.
        QTRY_VERIFY(paints.count() > 0);
    }

    void dotColours() {
        Table t({service("redis", "running", 6379), service("mailhog", "stopped", 8025)});
        QVERIFY(QTest::qWaitForWindowExposed(&t.table));
        const QImage image = t.table.list()->viewport()->grab().toImage();
        // The dot's centre: side margin plus half its 10-pixel cell, in the middle of the line.
        const auto centre = [&](int row) {
            const QRect r = t.rowRect(row);
            // (height - 1) / 2 picks the upper of the two middle pixels on an even height: a
            // 40-pixel row gives top + 19.
            return QPoint(ServiceRow::kSideMargin + 5, r.top() + (r.height() - 1) / 2);
        };
        QCOMPARE(image.pixelColor(centre(0)).rgb(), Theme::runningGreen().rgb());
        // The stopped dot must differ from the running green; its own colour is left open.
        QVERIFY(image.pixelColor(centre(1)).rgb() != Theme::runningGreen().rgb());
        // The glow reaches beyond a running dot's edge, and no glow around a stopped one.
        const QPoint beyond(6, 0);
        // 6 pixels right of the centre lies past the 10-pixel dot's 5-pixel radius, where only the
        // running row has glow, so the two pixels differ.
        QVERIFY(image.pixelColor(centre(0) + beyond) != image.pixelColor(centre(1) + beyond));
    }
};

// QTEST_MAIN creates the application and runs the private slots in order; the .moc include is
// needed because the Q_OBJECT class lives in a .cpp.
QTEST_MAIN(ServiceRowTest)
#include "ServiceRowTest.moc"
