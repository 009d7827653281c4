#pragma once

#include "Reply.h"
#include "Supervisor.h"

#include <QCoroTask>

#include <optional>

namespace brevant::devd {

// A project's own database and the account that may use only it.
struct DatabaseAccount {
    QString projectId;
    QString database;
    QString user;
    QString password;
    static constexpr auto fields() {
        return std::make_tuple(json::field("projectId", &DatabaseAccount::projectId),
                               json::field("database", &DatabaseAccount::database), json::field("user", &DatabaseAccount::user),
                               json::field("password", &DatabaseAccount::password));
    }
};

// The projects' databases in the stack's MariaDB, made and dumped through its own client programs
// run as the owner (the root password travels in the owner's client settings, never on a command
// line). MariaDB is started when it is needed and not running. The accounts are kept in
// state/databases.json, the daemon's alone.
class ProjectDatabases {
public:
    explicit ProjectDatabases(Supervisor& supervisor) : m_supervisor(supervisor) {}

    bool load(QString* why);
    std::optional<DatabaseAccount> accountOf(const QString& projectId) const;
    // The account whose database is `database`: only such databases are ever restored.
    std::optional<DatabaseAccount> accountFor(const QString& database) const;
    const QList<DatabaseAccount>& accounts() const { return m_accounts; }

    // A database named after the project (letters, digits and underscores; a free name), and a user
    // with a fresh password who may use it alone, from the socket and from loopback.
    QCoro::Task<Outcome<DatabaseAccount>> create(QString projectId, QString projectName);
    // Forgets the account and drops the database and its user (used to undo a create).
    QCoro::Task<void> drop(DatabaseAccount account);
    // Keeps `account` for its project.
    bool keep(const DatabaseAccount& account, QString* why);

    // Runs SQL as root; nothing on success, else the client's words.
    QCoro::Task<std::optional<QString>> execute(QString sql, QString database = {});
    // The rows a query prints (tab-separated, no column names); nothing when it failed.
    QCoro::Task<std::optional<QByteArray>> query(QString sql);
    // A consistent dump of `database` into the file descriptor `out`.
    QCoro::Task<std::optional<QString>> dump(QString database, int out);
    // Replaces the account's database with what the dump `in` holds, loaded with the account's
    // own login; closes `in`.
    QCoro::Task<std::optional<QString>> load(DatabaseAccount account, int in);

    static QString identifierFor(const QString& name);

private:
    bool save(const QList<DatabaseAccount>& accounts, QString* why) const;
    // `defaultsFile`: the client settings to log in with; empty: root's.
    QCoro::Task<std::optional<QString>> runClient(QString program, QStringList arguments, int in, int out, QString defaultsFile = {});

    Supervisor& m_supervisor;
    QList<DatabaseAccount> m_accounts;
};

} // namespace brevant::devd
