#include "BackupStore.h"

#include "Databases.h"
#include "Names.h"
#include "ProcessRun.h"
#include "ProjectStore.h"
#include "Spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace brevant::devd {

namespace {

constexpr std::chrono::minutes kTarLimit{10};

Reply tarMissing() {
    return failure(500, QStringLiteral("TOOL_MISSING"),
                   QStringLiteral("tar is not installed on this machine."));
}

} // namespace

bool BackupStore::isBackupName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^backup-\\d{8}-\\d{6}(-\\d{1,4})?\\.tar\\.gz$"));
    return pattern.match(name).hasMatch();
}

QList<BackupEntry> BackupStore::list() const {
    const QFileInfoList files = QDir(m_store.backups()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    QList<std::pair<QFileInfo, BackupEntry>> found;
    for (const QFileInfo& f : files) {
        if (isBackupName(f.fileName()))
            found.push_back({f, BackupEntry{f.fileName(), f.size(), isoTime(f.lastModified())}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first.lastModified() != b.first.lastModified())
            return a.first.lastModified() > b.first.lastModified();
        return a.second.name > b.second.name;
    });
    QList<BackupEntry> entries;
    for (const auto& [info, entry] : found)
        entries.push_back(entry);
    return entries;
}

QString BackupStore::freshName() const {
    const QString stem =
        QStringLiteral("backup-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(m_store.backups());
    for (int n = 1;; ++n) {
        QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".tar.gz");
        if (!dir.exists(name) && !m_inProgress.contains(name))
            return name;
    }
}

QCoro::Task<ProcessOutcome> BackupStore::tar(QStringList arguments) {
    RunPlan run;
    run.program = QStandardPaths::findExecutable(QStringLiteral("tar"));
    run.arguments = std::move(arguments);
    run.workingDirectory = m_store.root();
    run.runAs = m_owner;
    run.limit = kTarLimit;
    co_return co_await runProcess(std::move(run));
}

QCoro::Task<std::optional<QString>> BackupStore::dumpDatabases(QString folder) {
    QString why;
    if (!m_store.makeOwnedFolders(folder + QStringLiteral("/databases"), &why))
        co_return why;
    for (const Project& p : m_projects->projects()) {
        if (!p.databaseName)
            continue;
        const int out = m_store.openOwnedLog(folder + QStringLiteral("/databases/") + *p.databaseName + QStringLiteral(".sql"), &why);
        if (out < 0)
            co_return why;
        const std::optional<QString> failed = co_await m_databases->dump(*p.databaseName, out);
        ::close(out);
        if (failed)
            co_return QStringLiteral("the database %1 could not be dumped: %2").arg(*p.databaseName, *failed);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> BackupStore::loadDatabases(QString folder) {
    const QDir dumps(folder + QStringLiteral("/databases"));
    for (const QString& file : dumps.entryList({QStringLiteral("*.sql")}, QDir::Files)) {
        const QString database = file.chopped(4);
        if (ProjectDatabases::identifierFor(database) != database) // a name the daemon never makes
            continue;
        // Never through a link: the archive is the owner's, and the daemon may be root.
        const int in = ::open(QFile::encodeName(dumps.filePath(file)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (in >= 0)
                ::close(in);
            co_return QStringLiteral("the dump of %1 is not a plain file").arg(database);
        }
        const std::optional<QString> failed = co_await m_databases->load(database, in);
        if (failed)
            co_return QStringLiteral("the database %1 could not be restored: %2").arg(database, *failed);
    }
    co_return std::nullopt;
}

QCoro::Task<Outcome<BackupResult>> BackupStore::create() {
    if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
        co_return tarMissing();
    const QString name = freshName();
    const QString target = m_store.backups() + u'/' + name;
    // Written under a hidden name first, so a listing never shows half an archive.
    const QString partial = m_store.backups() + QStringLiteral("/.") + name + QStringLiteral(".partial");
    m_inProgress.insert(name);
    const std::weak_ptr<int> alive = m_alive;

    // Named first: g++ 12 rejects a braced list inside a co_await expression.
    QStringList arguments = {QStringLiteral("-czf"), partial, QStringLiteral("-C"), m_store.root(), QStringLiteral("www")};
    // The databases beside www/ in the archive, dumped into a folder of their own first.
    const QString dumps = QStringLiteral("data/.backup-") + randomHex(6);
    std::optional<QString> dumpFailed;
    if (m_databases) {
        dumpFailed = co_await dumpDatabases(dumps);
        arguments << QStringLiteral("-C") << m_store.root() + u'/' + dumps << QStringLiteral("databases");
    }
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
    if (dumpFailed) {
        m_inProgress.remove(name);
        QDir(m_store.root() + u'/' + dumps).removeRecursively();
        co_return failure(500, QStringLiteral("BACKUP_FAILED"), QStringLiteral("The backup failed: %1").arg(*dumpFailed));
    }
    const ProcessOutcome run = co_await tar(arguments);
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
    m_inProgress.remove(name);
    if (m_databases)
        QDir(m_store.root() + u'/' + dumps).removeRecursively();
    if (!run.succeeded() || !QFile::rename(partial, target)) {
        QFile::remove(partial);
        const QString detail =
            run.succeeded() ? QStringLiteral("the archive could not be moved into place") : run.errorTail();
        co_return failure(500, QStringLiteral("BACKUP_FAILED"),
                          QStringLiteral("The backup failed: %1").arg(detail));
    }
    const qint64 size = QFileInfo(target).size();
    m_activity.record(QStringLiteral("backup-created"), std::nullopt,
                      QStringLiteral("%1 (%2 bytes)").arg(name).arg(size));
    co_return BackupResult{m_databases ? QStringLiteral("Backup %1 created (%2 bytes): www/ and the projects' databases.").arg(name).arg(size)
                                       : QStringLiteral("Backup %1 created (%2 bytes).").arg(name).arg(size)};
}

QCoro::Task<Outcome<BackupResult>> BackupStore::restore(QString filename) {
    if (!isPlainComponent(filename))
        co_return failure(400, QStringLiteral("BAD_REQUEST"),
                          QStringLiteral("\"%1\" is not the plain file name of a backup.").arg(filename));
    const QString archive = m_store.backups() + u'/' + filename;
    if (!isBackupName(filename) || !QFileInfo(archive).isFile())
        co_return failure(404, QStringLiteral("NOT_FOUND"),
                          QStringLiteral("There is no backup named %1.").arg(filename));
    if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
        co_return tarMissing();

    // Unpacked beside www/ first: the current files are replaced only by a complete archive. With
    // the stack, in the owner's data folder, where tar (as the owner) may write.
    const QString suffix = randomHex(6);
    const QString stagingRelative = (m_databases ? QStringLiteral("data/.restore-") : QStringLiteral(".restore-")) + suffix;
    const QString staging = m_store.root() + u'/' + stagingRelative;
    QString madeWhy;
    if (!m_store.makeOwnedFolders(stagingRelative, &madeWhy))
        co_return failure(500, QStringLiteral("WRITE_FAILED"),
                          QStringLiteral("Cannot create %1: %2.").arg(staging, madeWhy));
    const std::weak_ptr<int> alive = m_alive;
    const QStringList arguments = {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), staging,
                                   QStringLiteral("--no-same-owner")};
    const ProcessOutcome run = co_await tar(arguments);
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));

    auto fail = [&](const QString& why) -> Outcome<BackupResult> {
        QDir(staging).removeRecursively();
        return failure(500, QStringLiteral("RESTORE_FAILED"),
                       QStringLiteral("The restore failed: %1").arg(why));
    };
    if (!run.succeeded())
        co_return fail(run.errorTail());
    const QString unpacked = staging + QStringLiteral("/www");
    if (!QFileInfo(unpacked).isDir())
        co_return fail(QStringLiteral("the archive holds no www folder"));
    if (m_databases) {
        const std::optional<QString> failed = co_await loadDatabases(staging);
        if (alive.expired())
            co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
        if (failed)
            co_return fail(*failed);
    }
    const QString www = m_store.www();
    const QString replaced = m_store.root() + QStringLiteral("/.replaced-") + suffix;
    if (QFileInfo::exists(www) && !QFile::rename(www, replaced))
        co_return fail(QStringLiteral("the current www folder cannot be moved aside"));
    if (!QFile::rename(unpacked, www)) {
        QFile::rename(replaced, www);
        co_return fail(QStringLiteral("the restored folder cannot be moved into place"));
    }
    QDir(replaced).removeRecursively();
    QDir(staging).removeRecursively();
    m_activity.record(QStringLiteral("backup-restored"), std::nullopt, filename);
    co_return BackupResult{m_databases ? QStringLiteral("Restored www/ and the projects' databases from %1.").arg(filename)
                                       : QStringLiteral("Restored www/ from %1.").arg(filename)};
}

} // namespace brevant::devd
