#pragma once

#include "Account.h"
#include "ActivityLog.h"
#include "Databases.h"
#include "ProcessRun.h"
#include "Models.h"
#include "Reply.h"
#include "StateStore.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace brevant::devd {

class ProjectStore;

// Compressed archives of www/ in backups/, made and unpacked by the system's tar without
// blocking the event loop. Names look like backup-20240305-102030.tar.gz (with -2, -3... when
// two are made within one second). With the real stack an archive also holds a consistent dump of
// each project's database (databases/<name>.sql), tar runs as the owner, and everything the daemon
// itself does in the owner's folders goes through ConfinedFiles: an archive is the owner's, and
// whatever it holds (links, dumps of other databases) is taken as hostile.
class BackupStore {
public:
    BackupStore(const StateStore& store, ActivityLog& activity) : m_store(store), m_activity(activity) {}

    // The real stack: the projects whose databases go into the archives, and who runs tar.
    void useStack(const ProjectStore* projects, ProjectDatabases* databases, Account owner) {
        m_projects = projects;
        m_databases = databases;
        m_owner = std::move(owner);
    }

    static bool isBackupName(const QString& name);

    // Newest first, with real sizes and modification times.
    QList<BackupEntry> list() const;

    QCoro::Task<Outcome<BackupResult>> create();
    // 400 for a name that is not a plain file name, 404 for one that is not a backup here.
    QCoro::Task<Outcome<BackupResult>> restore(QString filename);

private:
    QString freshName() const;
    QCoro::Task<ProcessOutcome> tar(QStringList arguments, int umask);
    // Removes `relative` (below the daemon's folder), as the owner when there is one.
    QCoro::Task<std::optional<QString>> removeAsOwner(QString relative);
    // Dumps every project database into `folder` (relative to the daemon's folder); why not, if not.
    QCoro::Task<std::optional<QString>> dumpDatabases(QString folder);
    // The accounts of the dumps in `folder`/databases, or why the archive is refused: a dump of a
    // database that belongs to no project.
    std::optional<QString> checkDumps(const QString& folder, QList<DatabaseAccount>* accounts) const;
    QCoro::Task<std::optional<QString>> loadDatabases(QString folder, QList<DatabaseAccount> accounts);
    // Puts `staging`/www in the place of www/, the old one moved into `staging`.
    std::optional<QString> swapWww(const QString& staging);

    const StateStore& m_store;
    ActivityLog& m_activity;
    QSet<QString> m_inProgress;
    const ProjectStore* m_projects = nullptr;
    ProjectDatabases* m_databases = nullptr;
    std::optional<Account> m_owner;
    // Coroutines still out when the store goes away see it expire and touch nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brevant::devd
