/*
 * Helpers shared by the widget tests. DesktopGuard installs a RecordingDesktop through
 * setDesktopServices when built and sets nullptr when destroyed, without restoring any earlier
 * one. waitFor and tabChain drive the event loop through QTest, and inReadingOrder judges such a
 * chain by on-screen geometry. clickServiceButton finds a row's action rectangle and clicks it in
 * the viewport. PaintCounter watches paint events application-wide and keeps those of one widget
 * subtree.
 */
#include "UiTestSupport.h"

#include "kit/PaintedList.h"
#include "kit/ServiceListModel.h"
#include "kit/Theme.h"
#include "services/ServiceTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

namespace brevant::test {

DesktopGuard::DesktopGuard() : m_desktop(std::make_shared<RecordingDesktop>()) {
    setDesktopServices(m_desktop);
}
DesktopGuard::~DesktopGuard() {
    setDesktopServices(nullptr);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // qWait processes events for 20 ms between checks. done is checked once more after the loop,
    // so a condition met right at the timeout still counts.
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

void initUiTest() {
    // Only a QApplication gets the theme; a bare QCoreApplication is left alone.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Theme::applyPalette(*app);
        app->setFont(Theme::font(13));
    }
}

QList<QWidget*> tabChain(QWidget* start) {
    QList<QWidget*> chain;
    start->setFocus(Qt::TabFocusReason);
    QWidget* w = QApplication::focusWidget();
    // Stops at the first widget seen twice, when nothing has focus, or after 500 widgets.
    while (w && !chain.contains(w) && chain.size() < 500) {
        chain.push_back(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
    }
    return chain;
}

bool inReadingOrder(const QList<QWidget*>& widgets, QString* why) {
    for (qsizetype i = 1; i < widgets.size(); ++i) {
        const QRect a(widgets[i - 1]->mapToGlobal(QPoint(0, 0)), widgets[i - 1]->size());
        const QRect b(widgets[i]->mapToGlobal(QPoint(0, 0)), widgets[i]->size());
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        // Two widgets share a row when their vertical overlap exceeds half the shorter height. For
        // 20-pixel boxes at y 0 and y 5, the overlap is 19 − 5 = 14, and 28 > 20, so the second
        // must start strictly further right. Otherwise its top must be no higher.
        const bool sameRow = overlap * 2 > std::min(a.height(), b.height());
        if (sameRow ? b.left() > a.left() : b.top() >= a.top())
            continue;
        if (why)
            *why = QStringLiteral("%1 comes after %2")
                       .arg(widgets[i]->accessibleName(), widgets[i - 1]->accessibleName());
        return false;
    }
    return true;
}

void clickServiceButton(ServiceTable* table, const QString& name, const QString& title) {
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->service(row).name != name)
            continue;
        const QModelIndex index = table->model()->index(row);
        // Scrolled first so that visualRect, and so the click point, lie inside the viewport.
        table->list()->scrollTo(index);
        const QList<QRect> rects =
            table->list()->rowDelegate()->actionRects(index, table->list()->visualRect(index));
        // The rectangle is picked by the title's place in buttonTitles. QVERIFY2 and QFAIL return
        // from this function when they fail.
        const qsizetype at = table->buttonTitles(row).indexOf(title);
        QVERIFY2(at >= 0, qPrintable(name + QLatin1Char(' ') + title));
        QTest::mouseClick(table->list()->viewport(), Qt::LeftButton, {}, rects.at(at).center());
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no row for ") + name));
}

PaintCounter::PaintCounter(QWidget* root) : m_root(root) {
    // Filters on the application, so paint events of every widget pass through eventFilter, which
    // keeps those of m_root and its descendants.
    qApp->installEventFilter(this);
}
PaintCounter::~PaintCounter() {
    qApp->removeEventFilter(this);
}

QStringList PaintCounter::painted() const {
    return QStringList(m_painted.begin(), m_painted.end());
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == m_root || m_root->isAncestorOf(w))) {
            ++m_count;
            m_painted.insert(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                       : w->objectName());
            // Regions accumulate as a union until reset.
            m_regions[w] += static_cast<QPaintEvent*>(event)->region();
        }
    }
    // Never consumes the event, so painting goes ahead.
    return false;
}

} // namespace brevant::test
