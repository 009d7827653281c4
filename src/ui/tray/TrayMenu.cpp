/*
 * Keeps the tray menu in step with a DaemonClient: one entry per service with a running dot, above
 * a fixed block of Start All, Stop All, show-window and quit. Service entries sit before the
 * m_servicesEnd separator, where showClientState adds, removes and relabels them. It runs at
 * construction, on setClient, and on the client's servicesChanged and isConnectedChanged. The last
 * shown (name, running) list and connection flag let unchanged updates return early.
 * statusTextChanged is emitted only when the summary text differs.
 */
#include "TrayMenu.h"

#include "DaemonClient.h"
#include "TextRules.h"
#include "kit/Painting.h"
#include "kit/Theme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace brevant {

namespace {

// The running dot of a service entry, as the sidebar draws it, at the menu's icon size.
QIcon dotIcon(bool running) {
    // Without a GUI application the ratio falls back to 1.0; at ratio 2 the 16-pixel icon is drawn
    // into a 32-by-32 pixmap so it stays sharp.
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint::dot(p, QPointF(8, 8), 8, running ? Theme::runningGreen() : Theme::withOpacity(Theme::secondary(), 0.3));
    return QIcon(pixmap);
}

} // namespace

TrayMenu::TrayMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("trayMenu"));
    setAccessibleName(QStringLiteral("Kelvask Brevant"));
    // The separator is the anchor the service entries are inserted before.
    m_servicesEnd = addSeparator();
    m_startAll = addAction(QStringLiteral("Start All"), this, &TrayMenu::startAllRequested);
    m_startAll->setObjectName(QStringLiteral("trayStartAll"));
    m_stopAll = addAction(QStringLiteral("Stop All"), this, &TrayMenu::stopAllRequested);
    m_stopAll->setObjectName(QStringLiteral("trayStopAll"));
    addSeparator();
    m_show = addAction(QStringLiteral("Show Kelvask Brevant"), this, &TrayMenu::showWindowRequested);
    m_show->setObjectName(QStringLiteral("trayShow"));
    m_quit = addAction(QStringLiteral("Quit"), this, &TrayMenu::quitRequested);
    m_quit->setObjectName(QStringLiteral("trayQuit"));
    // always forces the first fill, since nothing yet differs from the empty remembered state.
    showClientState(true);
}

void TrayMenu::setClient(DaemonClient* client) {
    if (m_client == client)
        return;
    // Every connection from the previous client to this menu is dropped, so it no longer drives
    // the entries.
    if (m_client)
        m_client->disconnect(this);
    m_client = client;
    if (client) {
        connect(client, &DaemonClient::servicesChanged, this, [this] { showClientState(); });
        connect(client, &DaemonClient::isConnectedChanged, this, [this] { showClientState(); });
    }
    // A new or absent client always redraws, even if the lists happen to match.
    showClientState(true);
}

DaemonClient* TrayMenu::client() const {
    return m_client;
}

void TrayMenu::showClientState(bool always) {
    const bool connected = m_client && m_client->isConnected();
    QList<std::pair<QString, bool>> wanted;
    if (connected)
        for (const ServiceStatus& s : m_client->services())
            wanted.push_back({s.name, s.isRunning()});
    // Without always, identical services, running states and connection skip all work.
    if (!always && wanted == m_shown && connected == m_shownConnected)
        return;

    // Entries are reused in place: an open menu keeps its geometry while a dot changes.
    while (m_serviceActions.size() > std::max<qsizetype>(wanted.size(), 1))
        delete m_serviceActions.takeLast();
    // At least one entry is kept so the note line has a slot: 3 services give 3 entries, none give
    // 1. Each new entry shows the window when chosen.
    while (m_serviceActions.size() < std::max<qsizetype>(wanted.size(), 1)) {
        auto* action = new QAction(this);
        connect(action, &QAction::triggered, this, &TrayMenu::showWindowRequested);
        insertAction(m_servicesEnd, action);
        m_serviceActions.push_back(action);
    }
    if (wanted.isEmpty()) {
        // Nothing to list: a line that says why, which does nothing.
        QAction* note = m_serviceActions.first();
        note->setText(connected ? QStringLiteral("No services") : QStringLiteral("Not connected to the daemon"));
        note->setIcon(QIcon());
        note->setEnabled(false);
        note->setObjectName(QStringLiteral("trayNote"));
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // Entries follow the client's service order, the same order wanted was built in.
        const ServiceStatus& s = m_client->services()[i];
        QAction* action = m_serviceActions[i];
        action->setText(s.displayName());
        action->setObjectName(QStringLiteral("trayService-") + s.name);
        action->setEnabled(true);
        // The dot icon is rebuilt only when the running state changed or the entry has no icon,
        // e.g. a slot that was the note, whose icon was cleared.
        if (i >= m_shown.size() || m_shown[i].second != wanted[i].second || action->icon().isNull())
            action->setIcon(dotIcon(wanted[i].second));
        // Assistive technology hears the state the dot shows.
        action->setToolTip(s.displayName() + (wanted[i].second ? QStringLiteral(", running")
                                                               : QStringLiteral(", stopped")));
    }
    // Bulk actions are offered only while connected.
    m_startAll->setEnabled(connected);
    m_stopAll->setEnabled(connected);

    m_shown = std::move(wanted);
    m_shownConnected = connected;
    // The summary uses the service list when connected and the same not-connected text as the note
    // otherwise.
    const QString status = connected ? runningServicesText(m_client->services())
                                     : QStringLiteral("Not connected to the daemon");
    if (status != m_statusText) {
        m_statusText = status;
        emit statusTextChanged(m_statusText);
    }
}

} // namespace brevant
