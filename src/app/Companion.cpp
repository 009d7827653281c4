/*
 * Builds the tray icon and the desktop notifications around the main windows' daemon clients.
 * setWindows connects each new client's refused actions once, then follow moves the unasked-stop
 * connection and the tray menu's client to the first window's client. showTray builds the menu and
 * icon once, routes Start All and Stop All to the followed window's dashboard, and passes the
 * other requests on as this object's signals. Each refusal or unasked stop becomes an alert handed
 * to the notifier under the alert's key.
 */
#include "Companion.h"

#include "AppIdentity.h"
#include "DBusNotifier.h"
#include "MainWindow.h"
#include "ServiceAlerts.h"
#include "shell/DashboardView.h"
#include "tray/TrayMenu.h"

#include <QSystemTrayIcon>

namespace brevant {

Companion::Companion(QObject* parent)
    : QObject(parent), m_notifier(new DBusNotifier(QStringLiteral("Kelvask Brevant"),
                                                   QLatin1StringView(identity::kDesktopFileName), this)) {}

Companion::~Companion() {
    // The menu is no child of a widget: it goes with the icon.
    delete m_tray;
    delete m_menu;
}

void Companion::setWindows(const QList<MainWindow*>& windows) {
    for (MainWindow* w : windows) {
        DaemonClient* client = w->dashboard()->client();
        // Without this check a client passed in again would be connected twice and tell each
        // refusal twice.
        if (m_heard.contains(client))
            continue;
        // Clients already destroyed leave null guards here; dropping them keeps the list from
        // growing as windows close.
        m_heard.removeAll(nullptr);
        m_heard.push_back(client);
        connect(client, &DaemonClient::serviceActionFailed, this, &Companion::actionRefused);
    }
    // With no windows, value(0) is null, so the companion stops following and the tray menu gets
    // no client.
    follow(windows.value(0));
}

void Companion::follow(MainWindow* window) {
    // A repeat call with the same window keeps the existing connection instead of disconnecting
    // and connecting again.
    if (m_followed == window)
        return;
    // Refusals are heard from every window; a stop unasked is told once, through the followed one.
    if (m_followedClient)
        disconnect(m_followedClient, &DaemonClient::serviceStoppedUnasked, this, &Companion::stoppedUnasked);
    m_followed = window;
    DaemonClient* client = window ? window->dashboard()->client() : nullptr;
    m_followedClient = client;
    if (client)
        connect(client, &DaemonClient::serviceStoppedUnasked, this, &Companion::stoppedUnasked);
    if (m_menu)
        m_menu->setClient(client);
}

void Companion::showTray() {
    if (m_tray)
        return;
    // The menu has no parent here, so the destructor deletes it after the icon.
    m_menu = new TrayMenu;
    m_menu->setClient(m_followedClient);
    m_tray = new QSystemTrayIcon(identity::icon(), this);
    m_tray->setContextMenu(m_menu);
    const auto tip = [this](const QString& status) {
        m_tray->setToolTip(QStringLiteral("Kelvask Brevant: ") + status);
    };
    tip(m_menu->statusText());
    connect(m_menu, &TrayMenu::statusTextChanged, this, tip);
    connect(m_menu, &TrayMenu::showWindowRequested, this, &Companion::showWindowRequested);
    connect(m_menu, &TrayMenu::quitRequested, this, &Companion::quitRequested);
    connect(m_menu, &TrayMenu::startAllRequested, this, [this] {
        if (m_followed)
            m_followed->dashboard()->startAll();
    });
    connect(m_menu, &TrayMenu::stopAllRequested, this, [this] {
        if (m_followed)
            m_followed->dashboard()->stopAll();
    });
    // The dots are fresh when the menu opens, also while a minimised window does not poll.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // Before the dashboard has gone live, the menu opens without a status fetch.
        if (m_followed && m_followed->dashboard()->hasGoneLive())
            m_followed->dashboard()->client()->fetchStatus();
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context click, are left to the icon's menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showWindowRequested();
    });
    m_tray->show();
}

void Companion::actionRefused(const QString& service, DaemonClient::ServiceAction action, const QString& reason) {
    const Alert alert = actionRefusedAlert(service, action, reason);
    m_notifier->notify(alert.key, alert.summary, alert.body);
}

void Companion::stoppedUnasked(const ServiceStatus& service) {
    const Alert alert = unaskedStopAlert(service);
    m_notifier->notify(alert.key, alert.summary, alert.body);
}

} // namespace brevant
