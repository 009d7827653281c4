#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <utility>

namespace brevant {

class DaemonClient;

// The tray icon's menu over a window's client: the services, each with its running dot, then
// "Start All", "Stop All", "Show Kelvask Brevant" and "Quit". It reads the client and reports the
// commands upward; choosing a service shows the window. It changes only when what it shows does,
// not on every poll.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget* parent = nullptr);

    // The client whose services are listed; none lists none.
    void setClient(DaemonClient* client);
    DaemonClient* client() const;

    // For the tray icon's tooltip: how many services run, or that the daemon is not reached.
    const QString& statusText() const { return m_statusText; }

    QAction* startAllAction() const { return m_startAll; }
    QAction* stopAllAction() const { return m_stopAll; }
    QAction* showAction() const { return m_show; }
    QAction* quitAction() const { return m_quit; }
    // The service entries, in the daemon's order.
    QList<QAction*> serviceActions() const { return m_serviceActions; }

signals:
    void startAllRequested();
    void stopAllRequested();
    void showWindowRequested();
    void quitRequested();
    void statusTextChanged(const QString& text);

private:
    // Shows what the client holds now; unless `always`, only where that differs from what is shown.
    void showClientState(bool always = false);

    QPointer<DaemonClient> m_client;
    QAction* m_servicesEnd; // the separator under the services
    QAction* m_startAll;
    QAction* m_stopAll;
    QAction* m_show;
    QAction* m_quit;
    QList<QAction*> m_serviceActions;
    QList<std::pair<QString, bool>> m_shown; // name and running, as the entries show them
    bool m_shownConnected = false;
    QString m_statusText;
};

} // namespace brevant
