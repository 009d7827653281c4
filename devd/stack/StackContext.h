#pragma once

#include "Account.h"
#include "LogRotation.h"
#include "Models.h"
#include "StateStore.h"

#include <QString>

namespace brevant::devd {

// What every service of the stack is set up from: the daemon's folders, the ports, the account
// the programs run as and where the npm programs are.
struct StackContext {
    const StateStore& store;
    PortConfig ports;
    Account owner;
    QString npmModules; // the node_modules folder that holds maildev and pm2
    QString mariadbRootPassword;
    QString bindAddress = QStringLiteral("127.0.0.1");
    LogLimits logLimits = {};

    // A service's own data folder, relative to the daemon's root and absolute.
    static QString dataRelative(const QString& service) { return QStringLiteral("data/") + service; }
    QString dataOf(const QString& service) const { return store.data() + u'/' + service; }
    QString confFile(const QString& name) const { return store.conf() + u'/' + name; }
    QString logOf(const QString& service) const { return store.logs() + u'/' + service + QStringLiteral(".log"); }
    // A log below the daemon's folder, as ConfinedFiles takes it: "logs/nginx-access.log".
    static QString logRelative(const QString& file) { return QStringLiteral("logs/") + file; }
    // The PHP-FPM socket both web servers pass PHP requests to.
    QString fpmSocket() const { return dataOf(QStringLiteral("php-fpm")) + QStringLiteral("/php-fpm.sock"); }
    // The MariaDB client settings (the root password among them), readable by the owner only.
    QString mariadbClientFile() const { return confFile(QStringLiteral("mariadb-client.cnf")); }
    QString mariadbSocket() const { return dataOf(QStringLiteral("mariadb")) + QStringLiteral("/mariadb.sock"); }
};

} // namespace brevant::devd
