/*
 * Builds the services section top to bottom: a title bar with the two bulk buttons, a status line,
 * the CPU, RAM and disk gauge strip, then the table. The status line stays hidden until a debugger
 * switch reports back. Data comes from the DaemonClient. servicesChanged refreshes the table
 * through filteredServices, systemInfoChanged refreshes the gauges and shows or hides the strip,
 * and appConfigChanged updates the table's admin port. Row start, stop and restart go straight to
 * the client, while logs and the bulk actions are re-emitted for the window to handle.
 */
#include "ServicesView.h"

#include "DaemonClient.h"
#include "GaugeView.h"
#include "ServiceContextMenu.h"
#include "ServiceTable.h"
#include "TextRules.h"
#include "kit/Button.h"
#include "kit/Divider.h"
#include "kit/Painting.h"
#include "kit/RingGauge.h"
#include "kit/StatusLine.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brevant {

namespace {

// A 90-pixel vertical rule, centred between two gauges by the AlignVCenter used when it is added.
Divider* gaugeDivider(QWidget* parent) {
    auto* d = new Divider(Qt::Vertical, 0, parent);
    d->setFixedHeight(90);
    return d;
}

} // namespace

ServicesView::ServicesView(DaemonClient* client, QWidget* parent) : QWidget(parent), m_client(client) {
    setObjectName(QStringLiteral("servicesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(24, 16, 24, 16);
    auto* title = new QLabel(QStringLiteral("Services"), this);
    title->setObjectName(QStringLiteral("servicesTitle"));
    title->setFont(Theme::font(18, QFont::Bold));
    titleBar->addWidget(title);
    titleBar->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_startAll = new Button(QStringLiteral("Start All"), Button::Style::Prominent, this);
    m_startAll->setObjectName(QStringLiteral("startAllButton"));
    m_startAll->setTint(Theme::startAllTint());
    m_startAll->setIcon(QStringLiteral("play.fill"), 9);
    m_startAll->setFixedSize(85, 26);
    m_stopAll = new Button(QStringLiteral("Stop All"), Button::Style::Bordered, this);
    m_stopAll->setObjectName(QStringLiteral("stopAllButton"));
    m_stopAll->setIcon(QStringLiteral("stop.fill"), 9);
    m_stopAll->setFixedSize(85, 26);
    buttons->addWidget(m_startAll);
    buttons->addWidget(m_stopAll);
    titleBar->addLayout(buttons);
    column->addLayout(titleBar);
    // How a switch from a row's menu went; hidden until there is one.
    m_status = new StatusLine(this);
    m_status->setObjectName(QStringLiteral("servicesStatusLine"));
    m_status->setStatus(std::nullopt, false);
    // Closing the line hides it with the same empty status it started with.
    connect(m_status, &StatusLine::closeRequested, this, [this] { m_status->setStatus(std::nullopt, false); });
    column->addWidget(m_status);
    column->addWidget(new Divider(Qt::Horizontal, 0, this));

    // The section and the strip get separate opaque colours; each gauge and its ring take the
    // strip's colour so they match it.
    paint::setOpaqueBackground(this, Theme::windowBackground());
    m_gaugeStrip = new QWidget(this);
    paint::setOpaqueBackground(m_gaugeStrip, Theme::gaugeStripBackground());
    m_gaugeStrip->setObjectName(QStringLiteral("gaugeStrip"));
    auto* gauges = new QHBoxLayout(m_gaugeStrip);
    gauges->setContentsMargins(0, 20, 0, 20);
    gauges->setSpacing(0);
    m_cpu = new GaugeView(QStringLiteral("CPU Usage"), Theme::cpuGauge(), m_gaugeStrip);
    m_cpu->setObjectName(QStringLiteral("cpuGauge"));
    m_ram = new GaugeView(QStringLiteral("RAM Usage"), Theme::ramGauge(), m_gaugeStrip);
    m_ram->setObjectName(QStringLiteral("ramGauge"));
    m_disk = new GaugeView(QStringLiteral("Disk Usage"), Theme::diskGauge(), m_gaugeStrip);
    m_disk->setObjectName(QStringLiteral("diskGauge"));
    for (GaugeView* g : {m_cpu, m_ram, m_disk}) {
        paint::setOpaqueBackground(g, Theme::gaugeStripBackground());
        paint::setOpaqueBackground(g->ring(), Theme::gaugeStripBackground());
    }
    gauges->addWidget(m_cpu, 1);
    // Gauges stretch equally (factor 1) while the dividers keep their own width.
    gauges->addWidget(gaugeDivider(m_gaugeStrip), 0, Qt::AlignVCenter);
    gauges->addWidget(m_ram, 1);
    gauges->addWidget(gaugeDivider(m_gaugeStrip), 0, Qt::AlignVCenter);
    gauges->addWidget(m_disk, 1);
    column->addWidget(m_gaugeStrip);
    m_gaugeDivider = new Divider(Qt::Horizontal, 0, this);
    column->addWidget(m_gaugeDivider);

    // The table gets the port known now; the appConfigChanged connection below keeps it current
    // afterwards.
    m_table = new ServiceTable(apachePort(), this);
    // Row actions start a client operation and let it run: no busy state, a second click sends
    // a second request.
    connect(m_table, &ServiceTable::startRequested, this,
            [this](const QString& name) { m_client->startService(name); });
    connect(m_table, &ServiceTable::stopRequested, this,
            [this](const QString& name) { m_client->stopService(name); });
    connect(m_table, &ServiceTable::restartRequested, this,
            [this](const QString& name) { m_client->restartService(name); });
    // Logs are not handled here: the request is re-emitted as the section's own signal.
    connect(m_table, &ServiceTable::logsRequested, this, &ServicesView::logsRequested);
    connect(m_table, &ServiceTable::contextMenuRequested, this, &ServicesView::showContextMenu);
    column->addWidget(m_table, 1);

    connect(m_startAll, &QAbstractButton::clicked, this, &ServicesView::startAllRequested);
    connect(m_stopAll, &QAbstractButton::clicked, this, &ServicesView::stopAllRequested);
    connect(client, &DaemonClient::servicesChanged, this, &ServicesView::updateServices);
    connect(client, &DaemonClient::systemInfoChanged, this, &ServicesView::updateGauges);
    connect(client, &DaemonClient::appConfigChanged, this, [this] { m_table->setApachePort(apachePort()); });

    // Both refreshes run once here so the first paint shows the client's current figures and
    // services, not only what later signals bring.
    updateGauges();
    updateServices();
}

qint64 ServicesView::apachePort() const {
    const auto& config = m_client->appConfig();
    // Until the client has a config, 8080 is used, so the Admin button always has a port.
    return config ? config->ports.apacheHttp : 8080;
}

bool ServicesView::showsGauges() const {
    // isHidden, not isVisible, so the answer follows updateGauges even while the whole section is
    // not on screen.
    return !m_gaugeStrip->isHidden();
}

void ServicesView::updateServices() {
    m_table->setServices(filteredServices(m_client->services()));
}

void ServicesView::updateGauges() {
    const auto& info = m_client->systemInfo();
    const bool show = info.has_value();
    // Equal values mean the strip is out of step: hidden while figures exist, or shown without
    // them. Example: strip hidden (true), info arrives (true), so both strip and divider are
    // shown.
    if (m_gaugeStrip->isHidden() == show) {
        m_gaugeStrip->setVisible(show);
        m_gaugeDivider->setVisible(show);
    }
    // With no figures the gauges keep their last values; they are hidden anyway.
    if (!info)
        return;
    // Load is printed with one decimal, so 1.234 reads "Load: 1.2".
    m_cpu->setFigures(cpuPercent(*info), QString::number(info->cpu.cores) + QStringLiteral(" Cores Active"),
                      QStringLiteral("Load: ") + QString::asprintf("%.1f", firstLoadAverage(*info)));
    // percentUsed is truncated by int, so 63.9 shows as 63.
    m_ram->setFigures(int(info->memory.percentUsed),
                      formatBytes(info->memory.total) + QStringLiteral(" Total"),
                      formatBytes(info->memory.used) + QStringLiteral(" Used"));
    m_disk->setFigures(int(info->disk.percentUsed), formatBytes(info->disk.total) + QStringLiteral(" SSD"),
                       formatBytes(info->disk.free) + QStringLiteral(" Free"));
}

ServiceContextMenu* ServicesView::contextMenu() const {
    // m_contextMenu is a QPointer, so this reads null once the menu has been deleted.
    return m_contextMenu;
}

void ServicesView::showContextMenu(const QString& service, const QPoint& globalPos) {
    // A service without a menu gets nothing, and any menu already open is left as it is.
    if (!ServiceContextMenu::hasMenu(service))
        return;
    // Only one menu exists at a time: the previous one is deleted first, and deleting a null
    // pointer does nothing.
    delete m_contextMenu;
    m_contextMenu = new ServiceContextMenu(m_client, service, this);
    connect(m_contextMenu, &ServiceContextMenu::xdebugRequested, this, &ServicesView::switchXdebug);
    m_contextMenu->popup(globalPos);
}

void ServicesView::switchXdebug(bool enabled) {
    // The reply comes once PHP-FPM serves with the new setting; the line says how it went.
    QCoro::connect(m_client->setXdebug(enabled), this, [this, enabled](const Result<XdebugStatus>& done) {
        // On failure the error's reason is shown if it has one, else its description, with the
        // line's error flag set; e.g. "Xdebug could not be switched on: " plus that text.
        if (!done) {
            m_status->setStatus(QStringLiteral("Xdebug could not be switched %1: %2")
                                    .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"),
                                         done.error().reason.value_or(done.error().description)),
                                true);
        } else if (done.value().enabled) {
            // On success the line names the client host and port from the reply.
            m_status->setStatus(QStringLiteral("Xdebug is on: a request with XDEBUG_TRIGGER starts a session with the IDE on %1:%2.")
                                    .arg(done.value().clientHost)
                                    .arg(done.value().clientPort),
                                false);
        } else {
            m_status->setStatus(QStringLiteral("Xdebug is off."), false);
        }
    });
}

void ServicesView::setBusyFlags(bool isStartingAll, bool isStoppingAll) {
    // Each flag drives only its own button, so both can be busy at once.
    m_startAll->setEnabled(!isStartingAll);
    m_startAll->setBusy(isStartingAll);
    m_stopAll->setEnabled(!isStoppingAll);
    m_stopAll->setBusy(isStoppingAll);
}

} // namespace brevant
