// The Projects section against the fixture: header count, empty state and list, the painted
// rows (icon colour, pointer handling of the delete button), the delete path and the rows' context
// menu.

#include "projects/ProjectsView.h"
#include "UiTestSupport.h"
#include "kit/Button.h"
#include "kit/Theme.h"
#include "projects/ProjectListModel.h"
#include "projects/ProjectRowDelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

namespace {
QString countText(const ProjectsView& v) {
    return v.findChild<QLabel*>(QStringLiteral("countLabel"))->text();
}
// Uses isVisibleTo(&v) rather than isVisible() because countAndBody never shows its view; it asks
// whether the list would be visible once the view is shown.
bool showsList(const ProjectsView& v) {
    return v.list()->isVisibleTo(&v);
}
// Looks the empty state up by its object name, so the test depends on ProjectsView naming that
// widget "emptyState".
bool showsEmptyState(const ProjectsView& v) {
    return v.findChild<QWidget*>(QStringLiteral("emptyState"))->isVisibleTo(&v);
}
// Computes the delete button's spot with the delegate's own static deleteHitRect applied to the
// row's visualRect. The point is in viewport coordinates and lands where the delegate hit-tests.
QPoint deleteCentre(const ProjectsView& v, int row) {
    return ProjectRowDelegate::deleteHitRect(v.list()->visualRect(v.model()->index(row))).center();
}
void clickDelete(ProjectsView& v, int row) {
    // The click goes to the viewport, not the list, because visualRect and so deleteCentre are in
    // viewport coordinates.
    QTest::mouseClick(v.list()->viewport(), Qt::LeftButton, {}, deleteCentre(v, row));
}
// Scans the area inclusively, since QRect::bottom() and right() are the last pixel rows and
// columns.
bool hasColourNear(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel matches when each channel is within 7 of the target, so blended edge pixels
            // still count. A pixel that is 7 off in every channel matches, but one that is 8 off
            // in any channel does not.
            if (qAbs(c.red() - colour.red()) < 8 && qAbs(c.green() - colour.green()) < 8 &&
                qAbs(c.blue() - colour.blue()) < 8)
                return true;
        }
    return false;
}
} // namespace

class ProjectsViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

    // Every shown test runs at 620x480; longTextsNeverWiden measures against that width. A null
    // return when the window is never exposed lets callers fail with QVERIFY(v).
    std::unique_ptr<ProjectsView> shownView() {
        auto v = std::make_unique<ProjectsView>(f->client.get());
        v->resize(620, 480);
        v->show();
        if (!QTest::qWaitForWindowExposed(v.get()))
            return nullptr;
        return v;
    }

private slots:
    void initTestCase() { initUiTest(); }
    // Gives each test function a fresh fixture, so daemon replies and the client's cached projects
    // never carry over between tests.
    void init() { f = std::make_unique<Fixture>(); }
    void cleanup() { f.reset(); }

    // Right click, the Menu key and Shift+F10 each open the row's menu; its actions go through the
    // desktop services.
    void contextMenu() {
        DesktopGuard guard;
        f->daemon.setData("GET", "/api/vhosts",
                          projectListJson({projectJson("a", "shop", "nginx"), projectJson("b", "blog", "Apache")}));
        auto v = shownView();
        QVERIFY(v);
        // Polls until the asynchronous load has filled the model; rows 0 and 1 are then shop and
        // blog in that order.
        QTRY_COMPARE(v->model()->rowCount(), 2);
        // Runs the trigger, then takes the menu the view reports as opened. It yields null if no
        // menu appeared or the menu never got exposed.
        const auto openMenu = [&](const std::function<void()>& how) -> QMenu* {
            how();
            QMenu* menu = v->contextMenu();
            if (!menu || !QTest::qWaitForWindowExposed(menu))
                return nullptr;
            return menu;
        };
        // Picks an action the way a keyboard user does, by making it active and pressing Return.
        // The QPointer lets the wait pass whether the menu is hidden or deleted afterwards.
        const auto choose = [](QMenu* menu, const char* name) {
            QAction* action = menu->findChild<QAction*>(QLatin1StringView(name));
            QVERIFY(action);
            QVERIFY(action->isEnabled());
            const QPointer<QMenu> open(menu);
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            QTRY_VERIFY(!open || !open->isVisible());
        };
        QWidget* viewport = v->list()->viewport();
        // Centre of the blog row, in viewport coordinates, for the mouse-reason event below.
        const QPoint blogRow = v->list()->visualRect(v->model()->index(1)).center();

        // Before the configuration is known there is no port to open.
        QMenu* menu = openMenu([&] {
            // A mouse-reason context event carries both the local position and the global
            // position.
            QContextMenuEvent click(QContextMenuEvent::Mouse, blogRow, viewport->mapToGlobal(blogRow));
            QApplication::sendEvent(viewport, &click);
        });
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Open Site", "Open Folder", "Copy Domain"}));
        QCOMPARE(menu->accessibleName(), QStringLiteral("Project blog"));
        // No configuration has been fetched yet, so the site URL has no port and Open Site stays
        // disabled.
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("openSiteAction"))->isEnabled());
        // Opening the menu also makes its row current. The keyboard-reason menu below relies on
        // that.
        QCOMPARE(v->list()->currentIndex().row(), 1); // the row the menu is for
        choose(menu, "openFolderAction");
        // The folder URL comes from the blog project's data in the fixture.
        QCOMPARE(guard.desktop().openedUrls, (QList<QUrl>{QUrl(QStringLiteral("file:///www/blog"))}));

        // Only the Apache HTTP port is set, to 8088. Blog's server is "Apache", so its site URL
        // takes that port once the client has the config.
        f->daemon.setData("GET", "/api/config", configJson({.apacheHttp = 8088}));
        QCoro::waitFor(f->client->fetchConfig());
        menu = openMenu([&] {
            // A keyboard-reason event has no position, so the menu is for the current row, still
            // row 1 (blog).
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
            QApplication::sendEvent(viewport, &key);
        });
        QVERIFY(menu);
        choose(menu, "openSiteAction");
        QCOMPARE(guard.desktop().openedUrls.last(), QUrl(QStringLiteral("http://blog.test:8088/")));

        v->list()->setFocus(Qt::TabFocusReason);
        // Up moves the current row from blog (1) to shop (0), the nginx project.
        QTest::keyClick(v->list(), Qt::Key_Up);
        menu = openMenu([&] { QTest::keyClick(v->list(), Qt::Key_F10, Qt::ShiftModifier); });
        QVERIFY(menu);
        choose(menu, "openSiteAction");
        // Shop's port of 8081 is not set by this test; it comes from the rest of what configJson
        // fills in.
        QCOMPARE(guard.desktop().openedUrls.last(), QUrl(QStringLiteral("http://shop.test:8081/")));
        menu = openMenu([&] { QTest::keyClick(v->list(), Qt::Key_F10, Qt::ShiftModifier); });
        QVERIFY(menu);
        choose(menu, "copyDomainAction");
        QCOMPARE(guard.desktop().copied, (QStringList{"shop.test"}));
        // Copy Domain adds no URL: only the folder and the two site opens were recorded.
        QCOMPARE(guard.desktop().openedUrls.size(), 3);
    }

    void countAndBody_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "0 virtual hosts";
        // Exactly one takes the singular noun.
        QTest::newRow("one") << 1 << "1 virtual host";
        QTest::newRow("twelve") << 12 << "12 virtual hosts";
    }
    void countAndBody() {
        QFETCH(int, count);
        f->daemon.setData("GET", "/api/vhosts", projectListJson(count));
        // Left unshown on purpose. The load starts on construction, and the checks below run
        // before the reply arrives.
        ProjectsView v(f->client.get());
        // Before the reply: nothing loaded, so the empty state.
        QCOMPARE(countText(v), QStringLiteral("0 virtual hosts"));
        QVERIFY(showsEmptyState(v));
        // Waits on the client's own list, which the view follows for its count and body.
        QTRY_COMPARE(f->client->projects().size(), count);
        QTEST(countText(v), "text");
        // The list and the empty state are exclusive: one shows exactly when the other does not.
        QCOMPARE(showsList(v), count > 0);
        QCOMPARE(showsEmptyState(v), count == 0);
        QCOMPARE(v.model()->rowCount(), count);
    }

    void loadsEachTimeItIsBuilt() {
        f->daemon.setData("GET", "/api/vhosts", projectListJson(2));
        { ProjectsView first(f->client.get()); }
        QTRY_COMPARE(f->client->projects().size(), 2);
        // A failed load keeps what the client has; the new panel shows it at once.
        f->daemon.setReply("GET", "/api/vhosts", {500, "{}"});
        ProjectsView second(f->client.get());
        // The new panel shows the client's cached projects before its own request returns.
        QCOMPARE(countText(second), QStringLiteral("2 virtual hosts"));
        // The second panel still issues its own load, so the daemon sees a second GET.
        QTRY_COMPARE(f->daemon.count("GET", "/api/vhosts"), 2);
        // Gives the failed reply time to be handled before checking that the count and list are
        // unchanged.
        QTest::qWait(50);
        QCOMPARE(countText(second), QStringLiteral("2 virtual hosts"));
        QVERIFY(showsList(second));
    }

    void deleteSuccessRemovesFailureKeeps() {
        f->daemon.setData("GET", "/api/vhosts", projectListJson(3));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 3);

        // A reply saying deleted=false is still a success.
        f->daemon.setData("DELETE", "/api/vhosts/p1", "{\"deleted\":false,\"id\":\"p1\"}");
        clickDelete(*v, 1);
        QTRY_COMPARE(v->model()->rowCount(), 2);
        QCOMPARE(f->daemon.requestsTo("/api/vhosts/p1").size(), 1);
        // The delete is sent as a DELETE with an empty body; the id travels only in the path.
        QVERIFY(f->daemon.requestsTo("/api/vhosts/p1").at(0).body.isEmpty());
        QCOMPARE(countText(*v), QStringLiteral("2 virtual hosts"));
        // With p1 gone, p2 moves up into row 1.
        QCOMPARE(v->model()->index(1).data(ProjectListModel::IdRole).toString(), QStringLiteral("p2"));

        // A 500 reply must leave the row in place. Row 1 is now p2.
        f->daemon.setReply("DELETE", "/api/vhosts/p2", {500, "{\"success\":false}"});
        clickDelete(*v, 1);
        // Waits for the request itself, then 50 ms more so the failed reply is processed before
        // checking.
        QTRY_COMPARE(f->daemon.count("DELETE", "/api/vhosts/p2"), 1);
        QTest::qWait(50);
        QCOMPARE(v->model()->rowCount(), 2);
        QCOMPARE(countText(*v), QStringLiteral("2 virtual hosts"));

        // The last one gone: the empty state comes back.
        f->daemon.setData("DELETE", "/api/vhosts/p0", "{\"deleted\":true}");
        f->daemon.setData("DELETE", "/api/vhosts/p2", "{\"deleted\":true}");
        // Deletes row 1 (p2) first, so that row 0 (p0) is the last one left.
        clickDelete(*v, 1);
        QTRY_COMPARE(v->model()->rowCount(), 1);
        clickDelete(*v, 0);
        QTRY_VERIFY(showsEmptyState(*v));
        QCOMPARE(countText(*v), QStringLiteral("0 virtual hosts"));
    }

    void deleteFromTheKeyboard() {
        f->daemon.setData("GET", "/api/vhosts", projectListJson(3));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 3);
        f->daemon.setData("DELETE", "/api/vhosts/p1", "{\"deleted\":true}");
        // Tab from the header's button reaches the list; the arrows pick a row, Space deletes it.
        QList<QWidget*> chain = tabChain(v->findChild<QWidget*>("newProjectButton"));
        QVERIFY(chain.contains(v->list()));
        v->list()->setFocus(Qt::TabFocusReason);
        // Down makes row 1 current. The list's accessible description then names the delete action
        // for that row.
        QTest::keyClick(v->list(), Qt::Key_Down);
        QCOMPARE(v->list()->accessibleDescription(), QStringLiteral("Delete project-1"));
        // Space deletes the current row, which is p1, with the DELETE set up above.
        QTest::keyClick(v->list(), Qt::Key_Space);
        QTRY_COMPARE(v->model()->rowCount(), 2);
        QCOMPARE(f->daemon.count("DELETE", "/api/vhosts/p1"), 1);
    }

    void deleteButtonPointerHandling() {
        f->daemon.setData("GET", "/api/vhosts", projectListJson(2));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 2);
        QWidget* viewport = v->list()->viewport();

        QTest::mouseMove(viewport, deleteCentre(*v, 0));
        // QTRY is used because the cursor changes only once the viewport has handled the move.
        QTRY_COMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(v->delegate()->hoveredDelete().row(), 0);
        // Over the name: the ordinary cursor, nothing hovered.
        QTest::mouseMove(viewport, QPoint(80, deleteCentre(*v, 0).y()));
        QTRY_COMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!v->delegate()->hoveredDelete().isValid());

        // Pressed on the button, released elsewhere: no click. A click on the row: nothing.
        QTest::mousePress(viewport, Qt::LeftButton, {}, deleteCentre(*v, 0));
        // Release away from the button where the press happened: the delegate only counts a click
        // when press and release are both on it.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(80, deleteCentre(*v, 0).y()));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(80, deleteCentre(*v, 1).y()));
        // Long enough for any wrongly sent DELETE to reach the daemon before the counts are
        // checked.
        QTest::qWait(50);
        QCOMPARE(f->daemon.count("DELETE", "/api/vhosts/p0"), 0);
        QCOMPARE(f->daemon.count("DELETE", "/api/vhosts/p1"), 0);

        // Two clicks, two requests: there is no busy state.
        f->daemon.setReply("DELETE", "/api/vhosts/p1", {500, "{}"});
        clickDelete(*v, 1);
        clickDelete(*v, 1);
        QTRY_COMPARE(f->daemon.count("DELETE", "/api/vhosts/p1"), 2);
    }

    void securityIconColour() {
        // The first project is flagged secure with its trailing true; the second uses
        // projectJson's defaults.
        QList<QByteArray> list{projectJson("s", "secure", "apache", "8.3", true), projectJson("p", "plain")};
        f->daemon.setData("GET", "/api/vhosts", projectListJson(list));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 2);
        // Grabs the painted viewport so the icon colours can be checked pixel by pixel.
        const QImage image = v->list()->viewport()->grab().toImage();
        auto iconArea = [&](int row) {
            const QRect r = v->list()->visualRect(v->model()->index(row));
            // The icon column is x 16 to 39 of each row, clipped to the image so pixelColor stays
            // in range.
            return QRect(16, r.top(), 24, r.height()).intersected(image.rect());
        };
        // A secure row paints its icon green and never blue; a plain row paints it blue and never
        // green.
        QVERIFY(hasColourNear(image, iconArea(0), Theme::green()));
        QVERIFY(!hasColourNear(image, iconArea(0), Theme::blue()));
        QVERIFY(hasColourNear(image, iconArea(1), Theme::blue()));
        QVERIFY(!hasColourNear(image, iconArea(1), Theme::green()));
    }

    void longTextsNeverWiden() {
        // A 600-character name and a 300-character second field, far wider than the 620-pixel
        // window.
        const QByteArray longName(600, 'n');
        f->daemon.setData("GET", "/api/vhosts",
                          projectListJson({projectJson("l", longName, QByteArray(300, 'w'))}));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 1);
        QVERIFY(v->minimumSizeHint().width() < 620);
        // A maximum of 0 means nothing overflowed sideways, so the long text was elided or
        // clipped.
        QVERIFY(v->list()->horizontalScrollBar()->maximum() == 0);
        // The delete button keeps its place at the right edge.
        QVERIFY(deleteCentre(*v, 0).x() > v->list()->viewport()->width() - 40);
    }

    void formToggles() {
        ProjectsView v(f->client.get());
        auto* header = v.findChild<Button*>(QStringLiteral("newProjectButton"));
        auto* empty = v.findChild<Button*>(QStringLiteral("emptyNewProjectButton"));
        QWidget* form = v.findChild<QWidget*>(QStringLiteral("newProjectForm"));
        QVERIFY(!form->isVisibleTo(&v));
        // The header button toggles the form: each click flips its visibility.
        header->click();
        QVERIFY(form->isVisibleTo(&v));
        header->click();
        QVERIFY(!form->isVisibleTo(&v));
        // The empty state's button opens and never closes.
        empty->click();
        QVERIFY(form->isVisibleTo(&v));
        empty->click();
        QVERIFY(form->isVisibleTo(&v));
        QVERIFY(v.showingNewProject());
    }

    void deleteKeepsScrollPosition() {
        f->daemon.setData("GET", "/api/vhosts", projectListJson(200));
        auto v = shownView();
        QVERIFY(v);
        QTRY_COMPARE(v->model()->rowCount(), 200);
        QScrollBar* bar = v->list()->verticalScrollBar();
        // Scrolls to the middle so that a deletion above or at the top row could shift the view.
        bar->setValue(bar->maximum() / 2);
        const int before = bar->value();
        // The row currently at the top of the viewport. Its id is read through IdRole for the
        // DELETE path.
        const QModelIndex top = v->list()->indexAt(QPoint(20, 10));
        f->daemon.setData("DELETE", "/api/vhosts/" + top.data(ProjectListModel::IdRole).toByteArray(),
                          "{\"deleted\":true}");
        clickDelete(*v, top.row());
        QTRY_COMPARE(v->model()->rowCount(), 199);
        // The scroll bar value stays put after the row is removed.
        QCOMPARE(bar->value(), before);
    }
};

QTEST_MAIN(ProjectsViewTest)
#include "ProjectsViewTest.moc"
