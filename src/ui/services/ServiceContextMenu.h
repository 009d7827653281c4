#pragma once

#include <QMenu>

namespace brevant {

class DaemonClient;

// The context menu of a service row (right click, the Menu key or Shift+F10). PHP-FPM's holds
// the checkable "Xdebug": it shows the daemon's switch, asked for when the menu opens (disabled
// until the answer comes), and asks for the other state when chosen. The switch itself is the
// panel's to run, since the menu closes at once.
class ServiceContextMenu : public QMenu {
    Q_OBJECT
public:
    // Whether the row of `service` has a menu.
    static bool hasMenu(const QString& service);

    ServiceContextMenu(DaemonClient* client, const QString& service, QWidget* parent = nullptr);

    QAction* xdebugAction() const { return m_xdebug; }

signals:
    void xdebugRequested(bool enabled);

private:
    QAction* m_xdebug = nullptr;
};

} // namespace brevant
