#pragma once

#include "DaemonClient.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace brevant {

class DBusNotifier;
class MainWindow;
class TrayMenu;

// The panel beyond its windows: the tray icon with its menu, and the desktop's notifications when
// the daemon refuses a service action asked from here or a running service stops unasked. It has
// no client of its own: it follows the first open window's (its services, its Start All and Stop
// All), and hears the refused actions of every window's. Made after the first frame; the bus is
// touched at the first notification.
class Companion : public QObject {
    Q_OBJECT
public:
    explicit Companion(QObject* parent = nullptr);
    ~Companion() override;

    // The open main windows, in the order they were opened.
    void setWindows(const QList<MainWindow*>& windows);
    MainWindow* followedWindow() const { return m_followed; }

    // Puts the badge in the tray with its menu (the application does so where the desktop has a tray).
    void showTray();
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    TrayMenu* trayMenu() const { return m_menu; }
    DBusNotifier* notifier() const { return m_notifier; }

signals:
    void showWindowRequested();
    void quitRequested();

private:
    void follow(MainWindow* window);
    void actionRefused(const QString& service, DaemonClient::ServiceAction action, const QString& reason);
    void stoppedUnasked(const ServiceStatus& service);

    QPointer<MainWindow> m_followed;
    QPointer<DaemonClient> m_followedClient; // the followed window's, guarded on its own
    QList<QPointer<DaemonClient>> m_heard; // the clients whose refused actions are told
    DBusNotifier* m_notifier;
    QSystemTrayIcon* m_tray = nullptr;
    TrayMenu* m_menu = nullptr;
};

} // namespace brevant
