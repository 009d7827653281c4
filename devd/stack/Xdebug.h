#pragma once

#include "Models.h"
#include "Reply.h"
#include "StackContext.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace brevant::devd {

class Router;
class StateStore;
class Supervisor;

namespace xdebug {

// What GET and POST /php/xdebug tell besides the switch: Xdebug debugs, and only a request that
// asks for it (XDEBUG_TRIGGER) connects to the IDE on this machine's port 9003.
inline const QString kMode = QStringLiteral("debug");
inline const QString kClientHost = QStringLiteral("127.0.0.1");
inline constexpr int kClientPort = 9003;

// The Debian package that brings Xdebug to PHP `version`: "php8.2-xdebug".
QString package(const QString& version);

// Whether it is switched on (state/xdebug.json; off when never switched).
bool wanted(const StateStore& store);

// The xdebug.so that the distribution's PHP-FPM `version` would load, when it is installed. Its
// extension folder is asked of the program once (`php-fpmX.Y -n -i`, as the owner).
QCoro::Task<std::optional<QString>> library(const StackContext& context, QString version);

} // namespace xdebug

// The switch of /php/xdebug. Off by default, since Xdebug slows every request; on, it is loaded by
// the stack's PHP-FPM and the terminal's php only (never by the distribution's own PHP), and PHP-FPM
// is reloaded gracefully: the reply comes once it serves with the new settings, and a request under
// way is finished first (within PHP-FPM's process_control_timeout). The state is kept in state/, so
// it survives a restart of the daemon. Without a supervisor (--simulate) it is a record only.
class XdebugSwitch : public QObject {
    Q_OBJECT
public:
    XdebugSwitch(const StateStore& store, Supervisor* supervisor, QString phpVersion, QObject* parent = nullptr);

    // Writes the terminal's settings as the switch stands (they are read at every run of php).
    QCoro::Task<void> prepareCommandLine();

    void addTo(Router& router);

    // GET: the switch as PHP has it (on only while the package is installed too).
    QCoro::Task<XdebugStatus> status();
    // POST: the new state once PHP-FPM serves with it, or the failure to answer.
    QCoro::Task<Outcome<XdebugStatus>> set(bool enabled);

signals:
    void settled(); // a switch has finished
    void phpFpmReady(); // PHP-FPM said it serves again after a reload, or ended

private:
    QCoro::Task<std::optional<QString>> reloadPhpFpm();
    XdebugStatus record(bool enabled) const;

    const StateStore& m_store;
    Supervisor* m_supervisor;
    QString m_version;
    bool m_busy = false;
};

} // namespace brevant::devd
