/*
 * Makes and restores gzip tar archives of www/ in backups/ and, once the stack is in use, dumps of
 * each project's database, all done in hidden folders below the daemon's folder. create() takes a
 * free name, dumps the databases into a staging folder, runs tar into a hidden .partial file and
 * renames it to its final name only when tar succeeds. restore() unpacks into a staging folder and
 * checks every dump and the www folder. It then saves the current databases, loads the archived
 * ones (reloading the saved ones should a load fail) and swaps www/ last. m_inProgress and a weak
 * copy of m_alive are the state shared across awaits: the first reserves names, the second is
 * checked after each await before anything else is touched.
 */
#include "BackupStore.h"

#include "ConfinedFiles.h"
#include "Databases.h"
#include "DiskSpace.h"
#include "Names.h"
#include "OwnerWork.h"
#include "ProcessRun.h"
#include "ProjectStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace brevant::devd {

namespace {

// The limit of every tar run, for both packing and unpacking.
constexpr std::chrono::minutes kTarLimit{10};
const QString kBackups = QStringLiteral("backups");
const QString kWww = QStringLiteral("www");

Reply tarMissing() {
    return failure(500, QStringLiteral("TOOL_MISSING"), QStringLiteral("tar is not installed on this machine."));
}

Reply stopping() {
    return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
}

// Seconds and nanoseconds become milliseconds: 1700000000 s and 987654321 ns give 1700000000987
// ms, the rest of the nanoseconds dropped.
QDateTime modified(const struct stat& info) {
    return QDateTime::fromMSecsSinceEpoch(qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1'000'000);
}

} // namespace

bool BackupStore::isBackupName(const QString& name) {
    // Anchored at both ends, so the hidden .partial, .staging- and .restore- names never count as
    // backups: ".backup-…tar.gz.partial" fails at its leading dot.
    static const QRegularExpression pattern(QStringLiteral("^backup-\\d{8}-\\d{6}(-\\d{1,4})?\\.tar\\.gz$"));
    return pattern.match(name).hasMatch();
}

QList<BackupEntry> BackupStore::list() const {
    // The owner's folder: each name looked at as it stands, never through a link.
    QString why;
    QList<std::pair<QDateTime, BackupEntry>> found;
    // A folder that cannot be listed gives an empty list; the reason is not reported.
    for (const QString& name : confined::entries(m_store.root(), kBackups, &why).value_or(QStringList())) {
        if (!isBackupName(name))
            continue;
        const std::optional<struct stat> info = confined::status(m_store.root(), kBackups + u'/' + name, &why);
        // Only regular files are listed; a folder or link bearing a backup's name is skipped.
        if (info && S_ISREG(info->st_mode))
            found.push_back({modified(*info), BackupEntry{name, info->st_size, isoTime(modified(*info))}});
    }
    // Equal modification times fall back to reverse name order, so the result does not depend on
    // the order the folder was read in.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.name > b.second.name;
    });
    QList<BackupEntry> entries;
    for (const auto& [when, entry] : found)
        entries.push_back(entry);
    return entries;
}

QString BackupStore::freshName() const {
    // Local time to the second; a second archive made in the same second gets the same stem with
    // "-2", a third "-3".
    const QString stem = QStringLiteral("backup-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".tar.gz");
        QString why;
        // A name is taken when something already stands at it or a create still running has
        // reserved it; that create's file is still under its .partial name.
        if (!confined::status(m_store.root(), kBackups + u'/' + name, &why) && !m_inProgress.contains(name))
            return name;
    }
}

QCoro::Task<ProcessOutcome> BackupStore::tar(QStringList arguments, int umask) {
    RunPlan run;
    // Empty when tar is absent; create() and restore() check for that before calling this.
    run.program = QStandardPaths::findExecutable(QStringLiteral("tar"));
    run.arguments = std::move(arguments);
    run.workingDirectory = m_store.root();
    run.runAs = m_owner;
    // Simulating, the folder is the daemon's own: tar runs as the daemon.
    run.systemTask = !m_owner;
    run.limit = kTarLimit;
    run.umask = umask;
    co_return co_await runProcess(std::move(run));
}

QCoro::Task<std::optional<QString>> BackupStore::removeAsOwner(QString relative) {
    // The result is the reason the removal failed, nothing on success; the cleanup callers ignore
    // it.
    if (m_owner)
        co_return co_await asOwner::removeTree(*m_owner, m_store.root() + u'/' + relative);
    // Simulating: the whole folder is the daemon's own.
    QString why;
    if (!confined::removeTree(m_store.root(), relative, &why))
        co_return why;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> BackupStore::dumpDatabases(QString folder) {
    QString why;
    // The databases folder is made 0700 before any dump is written into it.
    if (!m_store.makeOwnedFolders(folder + QStringLiteral("/databases"), 0700, &why))
        co_return why;
    // Projects without a database are skipped; each dump is named after its database, which is
    // what checkDumps() later matches.
    for (const Project& p : m_projects->projects()) {
        if (!p.databaseName)
            continue;
        // A new file of the owner's, 0600: a dump holds the data.
        const int out = confined::createFile(m_store.root(), folder + QStringLiteral("/databases/") + *p.databaseName + QStringLiteral(".sql"),
                                             0600, m_store.owner(), &why);
        if (out < 0)
            co_return why;
        const std::optional<QString> failed = co_await m_databases->dump(*p.databaseName, out);
        ::close(out);
        if (failed)
            co_return QStringLiteral("the database %1 could not be dumped: %2").arg(*p.databaseName, *failed);
    }
    co_return std::nullopt;
}

std::optional<QString> BackupStore::checkDumps(const QString& folder, QList<DatabaseAccount>* accounts) const {
    QString why;
    const QString dumps = folder + QStringLiteral("/databases");
    // A failed status with no reason is taken as no databases folder at all, which is accepted;
    // one with a reason refuses the archive.
    if (!confined::status(m_store.root(), dumps, &why))
        return why.isEmpty() ? std::nullopt : std::optional<QString>(why); // an archive of www/ alone
    const std::optional<QStringList> names = confined::entries(m_store.root(), dumps, &why);
    if (!names)
        return why;
    for (const QString& file : *names) {
        // "shop.sql" gives "shop"; a file without .sql, such as "notes.txt", gives an empty name,
        // which is looked up like any other.
        const QString database = file.endsWith(QLatin1StringView(".sql")) ? file.chopped(4) : QString();
        const std::optional<DatabaseAccount> account = m_databases->accountFor(database);
        // Only a project's own database comes back, and only through its own login: an archive
        // holding mysql.sql would otherwise replace the server's accounts.
        if (!account)
            return QStringLiteral("the archive holds databases/%1, which is not the database of a project here; nothing was restored")
                .arg(quoted(file));
        accounts->append(*account);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> BackupStore::loadDatabases(QString folder, QList<DatabaseAccount> accounts) {
    QString why;
    for (const DatabaseAccount& account : accounts) {
        // The owner's file, opened as it stands: a link to a file of root's is refused.
        const int in = confined::openForReading(m_store.root(), folder + QStringLiteral("/databases/") + account.database + QStringLiteral(".sql"),
                                                confined::ReadRules{m_store.owner() ? std::optional<uid_t>(m_store.owner()->uid) : std::nullopt}, &why);
        if (in < 0)
            co_return QStringLiteral("the dump of %1 cannot be read: %2").arg(account.database, why);
        // The first failure stops the loop; databases loaded before it stay loaded.
        const std::optional<QString> failed = co_await m_databases->load(account, in);
        if (failed)
            co_return QStringLiteral("the database %1 could not be restored: %2").arg(account.database, *failed);
    }
    co_return std::nullopt;
}

QCoro::Task<Outcome<BackupResult>> BackupStore::create() {
    // Checked before anything is created, so a missing tar leaves no folders behind.
    if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
        co_return tarMissing();
    const QString name = freshName();
    // Written under a hidden name first, so a listing never shows half an archive.
    const QString partial = kBackups + QStringLiteral("/.") + name + QStringLiteral(".partial");
    // Hidden and random, so it neither shows in list() nor meets another staging folder.
    const QString staging = kBackups + QStringLiteral("/.staging-") + randomHex(6);
    // Reserved from here until the rename, so a second create in the same second picks the next
    // suffix.
    m_inProgress.insert(name);
    const std::weak_ptr<int> alive = m_alive;
    // Captured by reference; it is only awaited inside this frame. It removes the partial archive
    // and the staging folder and releases the name.
    auto fail = [&](const QString& why) -> QCoro::Task<Outcome<BackupResult>> {
        QString ignored;
        confined::removeFile(m_store.root(), partial, &ignored);
        co_await removeAsOwner(staging);
        m_inProgress.remove(name);
        co_return failure(500, QStringLiteral("BACKUP_FAILED"), QStringLiteral("The backup failed: %1").arg(withFullDisk(why, m_store.backups())));
    };

    QString why;
    if (!m_store.makeOwnedFolders(staging, 0700, &why))
        co_return co_await fail(why);
    // Named first: g++ 12 rejects a braced list inside a co_await expression.
    QStringList arguments = {QStringLiteral("-czf"), m_store.root() + u'/' + partial, QStringLiteral("-C"), m_store.root(), kWww};
    // The databases beside www/ in the archive, dumped into the staging folder first.
    if (m_databases) {
        const std::optional<QString> dumpFailed = co_await dumpDatabases(staging);
        // Checked before anything else: once the store is gone its members must not be touched.
        if (alive.expired())
            co_return stopping();
        if (dumpFailed)
            co_return co_await fail(*dumpFailed);
        arguments << QStringLiteral("-C") << m_store.root() + u'/' + staging << QStringLiteral("databases");
    }
    // As the owner, who may read everything in www/; the archive only the owner's to read.
    const ProcessOutcome run = co_await tar(arguments, 077);
    if (alive.expired())
        co_return stopping();
    if (!run.succeeded())
        co_return co_await fail(run.errorTail());
    // Only here does the archive appear under a name that list() shows.
    if (!confined::rename(m_store.root(), partial, kBackups + u'/' + name, &why))
        co_return co_await fail(QStringLiteral("the archive could not be moved into place: ") + why);
    // The name is released only after the rename, so freshName() then sees the file itself.
    m_inProgress.remove(name);
    co_await removeAsOwner(staging);
    const std::optional<struct stat> info = confined::status(m_store.root(), kBackups + u'/' + name, &why);
    // A size of 0 is reported when the file cannot be examined.
    const qint64 size = info ? info->st_size : 0;
    m_activity.record(QStringLiteral("backup-created"), std::nullopt, QStringLiteral("%1 (%2 bytes)").arg(name).arg(size));
    co_return BackupResult{m_databases ? QStringLiteral("Backup %1 created (%2 bytes): www/ and the projects' databases.").arg(name).arg(size)
                                       : QStringLiteral("Backup %1 created (%2 bytes).").arg(name).arg(size)};
}

std::optional<QString> BackupStore::swapWww(const QString& staging) {
    const QString root = m_store.root();
    QString why;
    // The unpacked folder, held open: whatever is renamed into place must be this very folder.
    const Fd unpacked = confined::openFolder(root, staging + QStringLiteral("/www"), &why);
    struct stat held {};
    if (!unpacked.ok() || ::fstat(unpacked.get(), &held) != 0)
        return QStringLiteral("the archive holds no www folder (%1)").arg(why);
    const QString previous = staging + QStringLiteral("/previous-www");
    const std::optional<struct stat> current = confined::status(root, kWww, &why);
    // A www that is not a folder is refused; a missing one is fine and leaves nothing to put back.
    if (current && !S_ISDIR(current->st_mode))
        return QStringLiteral("%1/www is not a folder; it is left alone").arg(root);
    // The old www goes into staging as previous-www and is removed with the staging folder once
    // restore() finishes.
    if (current && !confined::rename(root, kWww, previous, &why))
        return QStringLiteral("the current www folder cannot be moved aside: ") + why;
    auto putBack = [&] {
        QString ignored;
        if (current)
            confined::rename(root, previous, kWww, &ignored);
    };
    if (!confined::rename(root, staging + QStringLiteral("/www"), kWww, &why)) {
        putBack();
        return QStringLiteral("the restored folder cannot be moved into place: ") + why;
    }
    // The staging folder is the owner's, who could have swapped its www for something else (a
    // link to a folder of root's) after it was opened: what now stands at www must be what was held.
    const std::optional<struct stat> placed = confined::status(root, kWww, &why);
    // A placed folder with another inode or device, or not a folder at all, means the entry was
    // swapped after it was opened.
    if (!placed || !S_ISDIR(placed->st_mode) || placed->st_ino != held.st_ino || placed->st_dev != held.st_dev) {
        QString ignored;
        // A foreign folder is moved aside into staging, to go with it; anything else is removed as
        // an entry. The old www is then put back.
        if (placed && S_ISDIR(placed->st_mode))
            confined::rename(root, kWww, staging + QStringLiteral("/swapped"), &ignored);
        else
            confined::removeFile(root, kWww, &ignored);
        putBack();
        return QStringLiteral("the unpacked www folder was replaced while it was put in place; nothing was restored");
    }
    // The placed folder is passed to makeOwnedFolders with 0755.
    if (!m_store.makeOwnedFolders(kWww, 0755, &why))
        return why;
    return std::nullopt;
}

QCoro::Task<Outcome<BackupResult>> BackupStore::restore(QString filename) {
    if (!isPlainComponent(filename))
        co_return failure(400, QStringLiteral("BAD_REQUEST"), QStringLiteral("\"%1\" is not the plain file name of a backup.").arg(quoted(filename)));
    QString why;
    const std::optional<struct stat> archive = confined::status(m_store.root(), kBackups + u'/' + filename, &why);
    // A name without the backup pattern, an absent file and a non-regular file all give the same
    // 404.
    if (!isBackupName(filename) || !archive || !S_ISREG(archive->st_mode))
        co_return failure(404, QStringLiteral("NOT_FOUND"), QStringLiteral("There is no backup named %1.").arg(filename));
    if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
        co_return tarMissing();

    // Unpacked as the owner into a folder of the owner's first: the current files are replaced
    // only by a complete archive.
    const QString staging = (m_databases ? QStringLiteral("data/.restore-") : QStringLiteral("backups/.restore-")) + randomHex(6);
    if (!m_store.makeOwnedFolders(staging, 0700, &why))
        co_return failure(500, QStringLiteral("WRITE_FAILED"), QStringLiteral("Cannot create %1/%2: %3.").arg(m_store.root(), staging, why));
    const std::weak_ptr<int> alive = m_alive;
    auto fail = [&](const QString& reason) -> QCoro::Task<Outcome<BackupResult>> {
        co_await removeAsOwner(staging);
        co_return failure(500, QStringLiteral("RESTORE_FAILED"),
                          QStringLiteral("The restore failed: %1").arg(withFullDisk(reason, m_store.root() + QStringLiteral("/data"))));
    };
    const QStringList arguments = {QStringLiteral("-xzf"), m_store.root() + u'/' + kBackups + u'/' + filename, QStringLiteral("-C"),
                                   m_store.root() + u'/' + staging, QStringLiteral("--no-same-owner")};
    const ProcessOutcome run = co_await tar(arguments, 022);
    if (alive.expired())
        co_return stopping();
    if (!run.succeeded())
        co_return co_await fail(run.errorTail());

    // Everything is checked before anything changes.
    QList<DatabaseAccount> accounts;
    if (m_databases) {
        // Dumps are checked before www, and both before any database or file changes.
        if (const std::optional<QString> refused = checkDumps(staging, &accounts))
            co_return co_await fail(*refused);
    }
    // An archive without www is refused here, before any database is replaced.
    if (const std::optional<QString> missing = confined::openFolder(m_store.root(), staging + QStringLiteral("/www"), &why).ok()
                                                   ? std::nullopt
                                                   : std::optional<QString>(why)) {
        co_return co_await fail(QStringLiteral("the archive holds no www folder (%1)").arg(*missing));
    }
    if (!accounts.isEmpty()) {
        // The databases as they are now, to put back should a load fail half-way.
        const QString before = staging + QStringLiteral("/before");
        if (!m_store.makeOwnedFolders(before, 0700, &why))
            co_return co_await fail(why);
        // Every project database is saved, not only the ones being restored.
        const std::optional<QString> saved = co_await dumpDatabases(before);
        if (alive.expired())
            co_return stopping();
        if (saved)
            co_return co_await fail(*saved);
        const std::optional<QString> failed = co_await loadDatabases(staging, accounts);
        if (alive.expired())
            co_return stopping();
        // Only databases with a saved dump are reloaded; the reload's own outcome is not checked,
        // and the first failure is reported.
        if (failed) {
            QList<DatabaseAccount> restorable;
            for (const DatabaseAccount& a : std::as_const(accounts)) {
                QString missing;
                if (confined::status(m_store.root(), before + QStringLiteral("/databases/") + a.database + QStringLiteral(".sql"), &missing))
                    restorable.append(a);
            }
            co_await loadDatabases(before, restorable);
            co_return co_await fail(*failed);
        }
    }
    // The databases are already loaded when www is swapped.
    if (const std::optional<QString> refused = swapWww(staging))
        co_return co_await fail(*refused);
    // Removes the staging folder, with the old www and the saved dumps in it.
    co_await removeAsOwner(staging);
    m_activity.record(QStringLiteral("backup-restored"), std::nullopt, filename);
    co_return BackupResult{m_databases ? QStringLiteral("Restored www/ and the projects' databases from %1.").arg(filename)
                                       : QStringLiteral("Restored www/ from %1.").arg(filename)};
}

} // namespace brevant::devd
