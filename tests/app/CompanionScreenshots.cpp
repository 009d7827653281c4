// Renders the tray menu and two notifications into PNG files, from the real X screen: run under
// Xvfb with a session bus, a tray (trayer) and a notification daemon (dunst), as
// scripts/screenshots does. The panel runs on the in-process FakeDaemon.
//   brevant-companion-screenshots <out-dir>

#include "Companion.h"
#include "DBusNotifier.h"
#include "KelvaskBrevantApp.h"
#include "MainWindow.h"
#include "UiTestSupport.h"
#include "shell/DashboardView.h"
#include "tray/TrayMenu.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>

using namespace brevant;
using namespace brevant::test;

namespace {

QImage screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Waits until what another program draws in `area` has changed from `before` and holds still;
// returns the box of what changed there.
QRect settledChange(const QImage& before, const QRect& area) {
    QImage last;
    QRect changed;
    waitFor([&] {
        const QImage now = screen().copy(area);
        const bool still = now == last;
        last = now;
        changed = {};
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (now.pixel(x, y) != before.pixel(area.x() + x, area.y() + y))
                    changed |= QRect(area.x() + x, area.y() + y, 1, 1);
        return still && !changed.isEmpty();
    });
    return changed;
}

// The top right of the screen down to below `box`, with some of the window beside it.
bool saveCorner(const QRect& box, const QString& path) {
    const QImage shot = screen();
    const QRect corner(QPoint(box.left() - 200, 0), QPoint(shot.width() - 1, box.bottom() + 24));
    const bool ok = !box.isEmpty() && shot.copy(corner).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QByteArray refusal(const QByteArray& message) {
    return "{\"success\":false,\"error\":{\"code\":\"port_in_use\",\"message\":\"" + message + "\"}}";
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    initUiTest();
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
        return 2;
    }
    const QDir out(app.arguments()[1]);
    QDir().mkpath(out.path());

    Fixture f;
    // The dashboard's services; Mailhog's state is what changes behind the panel's back.
    auto serveStatus = [&f](const char* mailhog) {
        f.daemon.setData("GET", "/api/status", statusJson({{"apache", "running", 8080},
                                                          {"nginx", "stopped", 8081},
                                                          {"mariadb", "running", 3306},
                                                          {"php-fpm", "running", 9000},
                                                          {"pm2", "stopped", 9615},
                                                          {"mailhog", mailhog, 8025},
                                                          {"redis", "stopped", 6379}}));
    };
    serveStatus("running");
    f.daemon.setData("GET", "/api/system/info",
                     systemInfoJson({8, {2.4, 2.1, 1.9}, 1LL << 34, 11LL << 30, 69, 500LL << 30, 212LL << 30, 58}));
    f.daemon.setData("GET", "/api/config", configJson());
    f.daemon.setReply("POST", "/api/services/nginx/start",
                      {409, refusal("Nginx could not start: port 8081 is used by python3 (pid 2417)")});

    KelvaskBrevantApp shell(app, [&f] { return new DashboardView(f.makeClient()); });
    MainWindow* window = shell.openMainWindow();
    const QRect available = QGuiApplication::primaryScreen()->geometry();
    window->move(available.right() + 1 - window->width(), 26); // under the panel, at the right edge
    DaemonClient* client = window->dashboard()->client();
    bool ok = waitFor([&] {
        return shell.companion() && shell.companion()->trayIcon() && client->isPolling() &&
               !client->services().isEmpty() && shell.companion()->trayIcon()->geometry().isValid();
    });
    if (!ok) {
        std::fprintf(stderr, "no tray: is a tray running on this display?\n");
        return 1;
    }
    QTest::qWait(900); // the rings come to rest

    // The menu, where the tray opens it.
    Companion* companion = shell.companion();
    TrayMenu* menu = companion->trayMenu();
    menu->popup(companion->trayIcon()->geometry().bottomLeft());
    ok &= waitFor([&] { return menu->isVisible(); });
    QTest::qWait(200); // drawn and on the screen
    ok &= saveCorner(menu->geometry() | companion->trayIcon()->geometry(), out.filePath("tray-menu.png"));
    menu->close();

    // A start refused for a taken port, then a service that stops behind the panel's back.
    QTest::qWait(200);
    const QImage before = screen();
    QSignalSpy delivered(companion->notifier(), &DBusNotifier::delivered);
    client->startService(QStringLiteral("nginx"));
    ok &= delivered.wait(10000);
    serveStatus("stopped");
    ok &= delivered.wait(10000);
    // Where the notification daemon puts them (its configuration in scripts/screenshots).
    const QRect column(available.right() - 52 - 380, 60, 381, 260);
    ok &= saveCorner(settledChange(before, column), out.filePath("notification.png"));
    return ok ? 0 : 1;
}
