#pragma once

#include "uninstall/UninstallView.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QAction;
class QApplication;
class QMenuBar;

namespace brevant {

class Companion;
class DashboardView;
class MainWindow;

// The application: opens main windows (each with its own client) and the one uninstall window,
// and carries the application menu (About, Uninstall, Quit) and the File menu (New Window), and,
// after the first window's first frame, the companion (tray icon and notifications).
// Keeps no state beyond its open windows.
class KelvaskBrevantApp : public QObject {
    Q_OBJECT
public:
    // Builds the content of each new main window; tests hand in dashboards of their fixture.
    using DashboardFactory = std::function<DashboardView*()>;
    // Builds the content of the uninstall window; tests hand in one that touches nothing.
    using UninstallFactory = std::function<UninstallView*()>;

    explicit KelvaskBrevantApp(QApplication& app, DashboardFactory factory = {},
                               UninstallFactory uninstallFactory = {});
    ~KelvaskBrevantApp() override;

    MainWindow* openMainWindow();
    QList<MainWindow*> windows() const;
    // Opens the uninstall window, or brings the open one to the front.
    UninstallView* openUninstallWindow();
    UninstallView* uninstallWindow() const { return m_uninstallWindow; }
    void showAbout();
    void quit();
    // Brings the first main window to the front, restored from minimised (a second launch asks
    // for this); opens one where none is open.
    void bringForward();
    // The tray icon and the notifications; none before the first frame.
    Companion* companion() const { return m_companion; }

    QAction* newWindowAction() const { return m_newWindow; }
    QAction* aboutAction() const { return m_about; }
    QAction* uninstallAction() const { return m_uninstall; }
    QAction* quitAction() const { return m_quit; }

    static QString version();

private:
    void addMenus(QMenuBar* bar);
    // The window icon and the companion: once, after the first window's first frame.
    void finishStartUp();
    void windowsChanged();
    // Puts the companion's icon in the tray once the desktop has one; looks again after `next`.
    void lookForTray(std::chrono::seconds next);

    DashboardFactory m_factory;
    UninstallFactory m_uninstallFactory;
    QAction* m_newWindow;
    QAction* m_about;
    QAction* m_uninstall;
    QAction* m_quit;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<UninstallView> m_uninstallWindow;
    bool m_startUpFinished = false;
    Companion* m_companion = nullptr;
};

} // namespace brevant
