/*
 * Builds the context menu of a service row. Only the service named by kMenuService gets an entry:
 * a checkable Xdebug action whose state is fetched from the daemon when the menu is built.
 */
#include "ServiceContextMenu.h"

#include "DaemonClient.h"

#include <QCoroTask>

namespace brevant {

namespace {

const QString kMenuService = QStringLiteral("php-fpm");

} // namespace

bool ServiceContextMenu::hasMenu(const QString& service) {
    return service == kMenuService;
}

ServiceContextMenu::ServiceContextMenu(DaemonClient* client, const QString& service, QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("serviceContextMenu"));
    ServiceStatus named;
    named.name = service;
    // A ServiceStatus carrying only the name lends its displayName to the accessible name.
    setAccessibleName(QStringLiteral("Service %1").arg(named.displayName()));
    setAttribute(Qt::WA_DeleteOnClose);
    // Other services get an empty menu and a null xdebugAction, and the client is never touched,
    // so only for them may it be null.
    if (service != kMenuService)
        return;
    m_xdebug = addAction(QStringLiteral("Xdebug"));
    m_xdebug->setObjectName(QStringLiteral("xdebugAction"));
    m_xdebug->setCheckable(true);
    m_xdebug->setEnabled(false);
    m_xdebug->setToolTip(QStringLiteral("Step debugging for the stack's PHP, for requests that carry XDEBUG_TRIGGER"));
    // Checking flips the mark at once; what the daemon then says is the panel's to show.
    connect(m_xdebug, &QAction::triggered, this, [this](bool checked) { emit xdebugRequested(checked); });
    QCoro::connect(client->fetchXdebug(), this, [this](const Result<XdebugStatus>& now) {
        // On failure the action stays disabled, and its text shows the error's reason, or its
        // description when there is no reason.
        if (!now) {
            m_xdebug->setText(QStringLiteral("Xdebug (unknown: %1)").arg(now.error().reason.value_or(now.error().description)));
            return;
        }
        m_xdebug->setChecked(now.value().enabled);
        m_xdebug->setEnabled(true);
    });
}

} // namespace brevant
