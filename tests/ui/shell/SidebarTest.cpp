// The sidebar against the fixture: which services it lists, the count line, the footer, the
// navigation and the web panel link.

#include "UiTestSupport.h"
#include "kit/PaintedList.h"
#include "kit/ServiceListModel.h"
#include "kit/Theme.h"
#include "shell/DashboardView.h"
#include "shell/SidebarParts.h"
#include "shell/SidebarView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

// Each test gets a new fixture and a new view from init, and both are torn down in cleanup.
class SidebarTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    DashboardView* view = nullptr;

    // Looked up on every call, so it always finds the sidebar that exists now.
    SidebarView* sidebar() const { return view->findChild<SidebarView*>(); }

    // Serves `services`, refreshes once and waits for the reply to land.
    void showServices(const QList<Svc>& services) {
        // Served on every later status request until replaced.
        f->daemon.setData("GET", "/api/status", statusJson(services));
        // Wait for this reply itself: an earlier one may already have made the client connected.
        QSignalSpy applied(view->client(), &DaemonClient::servicesChanged);
        view->client()->fetchStatus();
        QVERIFY(applied.wait(5000));
        QTRY_VERIFY(view->client()->isConnected());
        // Waits until the model's rows match the names the sidebar lists.
        QTRY_COMPARE(sidebar()->serviceModel()->rowCount(), sidebar()->listedServices().size());
    }

private slots:
    void initTestCase() { initUiTest(); }
    // No status data is set here, and the footer test expects "Disconnected" until showServices
    // runs.
    void init() {
        f = std::make_unique<Fixture>();
        view = new DashboardView(f->makeClient());
        view->show();
        view->sectionView(); // builds the sidebar now rather than after the first frame
    }
    void cleanup() {
        delete view;
        f.reset();
    }

    void filterAndCount_data() {
        QTest::addColumn<QList<Svc>>("services");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("count");
        // The stopped nginx is left out while apache runs, yet it still counts toward the total: 2
        // of 3.
        QTest::newRow("apache runs: nginx hidden")
            << QList<Svc>{{"apache", "running"}, {"nginx", "stopped"}, {"mariadb", "running"}}
            << QStringList{"apache", "mariadb"} << "2/3 active";
        // With both running, both are listed.
        QTest::newRow("both run: both listed and counted")
            << QList<Svc>{{"apache", "running"}, {"nginx", "running"}, {"redis", "stopped"}}
            << QStringList{"apache", "nginx", "redis"} << "2/3 active";
        // With neither running, both are listed.
        QTest::newRow("neither runs: both listed") << QList<Svc>{{"apache", "stopped"}, {"nginx", "stopped"}}
                                                   << QStringList{"apache", "nginx"} << "0/2 active";
        // The status match is case-sensitive, so "Running" counts as stopped; the order follows
        // the reply.
        QTest::newRow("capital Running is stopped") << QList<Svc>{{"nginx", "Running"}, {"apache", "stopped"}}
                                                    << QStringList{"nginx", "apache"} << "0/2 active";
        // No services give "0/0 active".
        QTest::newRow("no services") << QList<Svc>{} << QStringList{} << "0/0 active";
    }
    void filterAndCount() {
        QFETCH(QList<Svc>, services);
        QFETCH(QStringList, listed);
        QFETCH(QString, count);
        showServices(services);
        QTRY_COMPARE(sidebar()->listedServices(), listed);
        QCOMPARE(sidebar()->countText(), count);
    }

    void linesFollowStateChanges() {
        // The capitalised "Running" makes the second line read Stopped.
        showServices({{"mariadb", "running"}, {"redis", "Running"}, {"postgres", "running"}});
        ServiceListModel* lines = sidebar()->serviceModel();
        const auto line = [lines](int row) {
            // The accessible text is "<display name>, <state>", with the display name spelled out
            // as shown below.
            return lines->index(row).data(Qt::AccessibleTextRole).toString();
        };
        QCOMPARE(lines->rowCount(), 3);
        QCOMPARE(line(0), QStringLiteral("MariaDB, Running"));
        QCOMPARE(line(1), QStringLiteral("Redis, Stopped"));
        QCOMPARE(line(2), QStringLiteral("Postgres, Running"));
        // The same names again: the lines are kept and only their state changes.
        QSignalSpy inserted(lines, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(lines, &QAbstractItemModel::modelReset);
        showServices({{"mariadb", "stopped"}, {"redis", "running"}, {"postgres", "running"}});
        // No inserts and no reset: the rows are updated in place.
        QCOMPARE(inserted.size() + reset.size(), 0);
        QCOMPARE(line(0), QStringLiteral("MariaDB, Stopped"));
        QCOMPARE(line(1), QStringLiteral("Redis, Running"));
    }

    void lineColours() {
        showServices({{"mariadb", "running"}, {"redis", "stopped"}});
        QVERIFY(QTest::qWaitForWindowExposed(view));
        PaintedListView* list = sidebar()->serviceList();
        const QImage image = list->viewport()->grab().toImage();
        // The 7-pixel dot sits 8 from a line's right edge, centred on the line (above its gap).
        const auto dot = [&](int row) {
            // The last two pixels are the gap below a line, cut off before centring.
            const QRect line = list->visualRect(sidebar()->serviceModel()->index(row)).adjusted(0, 0, 0, -2);
            // 8 pixels in from the right edge plus 3, half of the 7-pixel dot less one, gives the
            // dot's centre column.
            return QPoint(line.right() - 8 - 3, line.center().y());
        };
        QCOMPARE(image.pixelColor(dot(0)).rgb(), Theme::runningGreen().rgb());
        QVERIFY(image.pixelColor(dot(1)).rgb() != Theme::runningGreen().rgb());
    }

    void footer() {
        QCOMPARE(sidebar()->footerText(), QStringLiteral("Disconnected"));
        showServices({{"redis", "running"}});
        // The first status reply makes the footer read connected.
        QCOMPARE(sidebar()->footerText(), QStringLiteral("Connected"));
        f->daemon.setData("GET", "/api/system/info",
                          systemInfoJson({8, {1.5}, 1LL << 34, 1LL << 33, 63, 500LL << 30, 212LL << 30, 58}));
        view->client()->fetchSystemInfo();
        // Once system figures arrive, the RAM percentage is added to the footer.
        QTRY_COMPARE(sidebar()->footerText(), QStringLiteral("Connected 63% RAM"));
        f->daemon.stop();
        // The daemon is stopped, so this fetch fails.
        view->client()->fetchStatus();
        // The dashboard gives way to the connection screen, the sidebar still knows the state.
        QTRY_COMPARE(sidebar()->footerText(), QStringLiteral("Disconnected 63% RAM"));
    }

    void webPanelUrl() {
        DesktopGuard guard;
        showServices({{"redis", "running"}});
        auto* button = view->findChild<QAbstractButton*>("openWebPanelButton");
        QVERIFY(button);
        // Before a configuration arrives, the button opens the default port, 19400.
        QTest::mouseClick(button, Qt::LeftButton);
        f->daemon.setData("GET", "/api/config", configJson({.daemonApi = 19555, .apacheHttp = 8080}));
        view->client()->fetchConfig();
        QTRY_VERIFY(view->client()->appConfig().has_value());
        // After the configuration arrives, the button uses its daemonApi port.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(guard.desktop().openedUrls,
                 (QList<QUrl>{QUrl("http://127.0.0.1:19400"), QUrl("http://127.0.0.1:19555")}));
    }

    void navigation() {
        showServices({{"redis", "running"}});
        QCOMPARE(view->selectedTab(), SidebarTab::services);
        // The services section is shown from the start.
        QVERIFY(view->sectionView()->objectName() == QStringLiteral("servicesView"));
        auto nav = [&](const char* name) {
            auto* item = view->findChild<sidebar::NavItem*>(name);
            Q_ASSERT(item);
            return item;
        };
        QVERIFY(nav("nav-Services")->isSelected());
        QTest::mouseClick(nav("nav-ProTools"), Qt::LeftButton);
        QCOMPARE(view->selectedTab(), SidebarTab::proTools);
        QVERIFY(nav("nav-ProTools")->isSelected());
        QVERIFY(!nav("nav-Services")->isSelected());
        QCOMPARE(view->sectionView()->objectName(), QStringLiteral("proToolsView"));

        // Selecting the selected entry again keeps its view; another section builds afresh.
        QWidget* shown = view->sectionView();
        // Clicking the selected entry again keeps the same widget.
        QTest::mouseClick(nav("nav-ProTools"), Qt::LeftButton);
        QCOMPARE(view->sectionView(), shown);
        QTest::mouseClick(nav("nav-Services"), Qt::LeftButton);
        // Another section builds its view afresh.
        QCOMPARE(view->sectionView()->objectName(), QStringLiteral("servicesView"));
    }

    void navigationFromTheKeyboard() {
        showServices({{"redis", "running"}});
        auto* services = view->findChild<sidebar::NavItem*>("nav-Services");
        services->setFocus(Qt::TabFocusReason);
        // Up on the first entry does not wrap around.
        QTest::keyClick(services, Qt::Key_Up); // the first entry stays
        QCOMPARE(QApplication::focusWidget(), services);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Two Downs from Services, by the order tabLabels checks (Services, Projects, Pro Tools,
        // Settings), reach Pro Tools.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("nav-ProTools"));
        QCOMPARE(view->selectedTab(), SidebarTab::services); // moving does not choose
        // Return chooses the focused entry.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(view->selectedTab(), SidebarTab::proTools);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // Up moves to Projects and Space chooses it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(view->selectedTab(), SidebarTab::projects);
    }

    // The badge's letters come from the application icon's outlines: white strokes inside the
    // gradient square, and the rounded corners left clear.
    void badgeLetters() {
        // A transparent 96 by 96 canvas, so anything the badge leaves unpainted stays at alpha 0.
        QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        sidebar::paintBadge(p, QRectF(0, 0, 96, 96));
        p.end();
        int white = 0;
        // Counts pure-white pixels in the central 64 by 48 box.
        for (int y = 24; y < 72; ++y)
            for (int x = 16; x < 80; ++x)
                white += image.pixelColor(x, y) == QColor(Qt::white);
        // Over 300 pixels but under half of the 3072 in the box: strokes, not a filled area.
        QVERIFY2(white > 300 && white < 48 * 64 / 2, qPrintable(QString::number(white)));
        // The corner stays transparent, clear of the rounded square.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // Near the top middle, the gradient has more blue than red.
        QVERIFY(image.pixelColor(48, 4).blue() > image.pixelColor(48, 4).red());
    }

    void tabLabels() {
        QStringList labels;
        for (SidebarTab t : kAllSidebarTabs) {
            labels << label(t);
            // Every tab's label maps back to the same tab.
            QCOMPARE(sidebarTabFromLabel(label(t)), std::optional(t));
        }
        QCOMPARE(labels, (QStringList{"Services", "Projects", "Pro Tools", "Settings"}));
        // The lookup is exact: lowercase or unspaced spellings find no tab.
        QCOMPARE(sidebarTabFromLabel("services"), std::nullopt);
        QCOMPARE(sidebarTabFromLabel("ProTools"), std::nullopt);
    }
};

QTEST_MAIN(SidebarTest)
#include "SidebarTest.moc"
