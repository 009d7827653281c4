/*
 * Keeps each project's MariaDB database and login in state/databases.json and makes, drops, dumps
 * and restores databases by running the MariaDB client programs as the owner, statements passed on
 * standard input through a pipe filled before the run. load must run first to fill the accounts
 * that accountOf, accountFor and keep use; keep writes the file before memory changes. create,
 * drop and the restore first make sure MariaDB runs, then work through execute, which goes through
 * runClient as root. query skips that check, and create calls it only after its own check.
 */
#include "Databases.h"

#include "ConfinedFiles.h"
#include "Names.h"
#include "ProcessRun.h"
#include "Spawn.h"

#include <fcntl.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

const QString kClient = QStringLiteral("/usr/bin/mariadb");
const QString kDump = QStringLiteral("/usr/bin/mariadb-dump");

struct AccountsFile {
    QList<DatabaseAccount> accounts;
    static constexpr auto fields() { return std::make_tuple(json::field("accounts", &AccountsFile::accounts)); }
};

// Backslashes are escaped before quotes, so the backslash added for a quote is not doubled: it's
// gives 'it\'s', and a\b gives 'a\\b'.
QString sqlString(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\\', QLatin1StringView("\\\\")).replace(u'\'', QLatin1StringView("\\'"));
    return u'\'' + quoted + u'\'';
}

// A database name as a GRANT reads it: `_` and `%` are wildcards there, so `a_b` would also name
// `axb` unless they are escaped.
QString grantPattern(const QString& database) {
    QString escaped = database;
    // For example site_2 becomes site\_2. Backslashes are left alone, which holds because
    // isIdentifier admits none.
    escaped.replace(u'_', QLatin1StringView("\\_")).replace(u'%', QLatin1StringView("\\%"));
    return escaped;
}

// What the daemon makes: letters, digits and underscores (identifierFor's alphabet).
bool isIdentifier(const QString& name) {
    // Only lowercase ASCII letters pass, matching identifierFor's output, which lowercases first.
    return !name.isEmpty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// A pipe already holding `bytes`, its reading end returned (the text is small: SQL statements).
int pipeWith(const QByteArray& bytes) {
    // The writing end is closed once the bytes are in, so the client reads end of input right
    // after the statements. Returns -1 when no pipe can be made.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fds[1], bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fds[1]);
    return fds[0];
}

} // namespace

// Runs of other characters become one underscore, and leading ones are dropped: "My Site!" gives
// my_site_, then my_site once trailing underscores go. "3D Shop" gives 3d_shop, which starts with
// a digit and so becomes site_3d_shop. A name of punctuation alone gives site_. Truncating before
// chopping also removes an underscore left at the cut. The longest result, site_ plus 40
// characters plus a suffix such as _99, stays within isIdentifier's 64.
QString ProjectDatabases::identifierFor(const QString& name) {
    QString id;
    for (const QChar c : name.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            id += c;
        else if (!id.isEmpty() && !id.endsWith(u'_'))
            id += u'_';
    }
    id.truncate(40);
    while (id.endsWith(u'_'))
        id.chop(1);
    if (id.isEmpty() || id.front().isDigit())
        id.prepend(QStringLiteral("site_"));
    return id;
}

// Returns true with no accounts when the state store has no file and why stays empty. A read error
// is retried as a file owned by the owner when the store has one; the entries are then checked and
// the file saved again as the daemon's.
bool ProjectDatabases::load(QString* why) {
    const StateStore& store = m_supervisor.context().store;
    std::optional<AccountsFile> file = store.load<AccountsFile>(QStringLiteral("databases"), why);
    bool taken = false;
    if (!file && !why->isEmpty() && store.owner()) {
        // Earlier versions gave this file to the owner; taken back once its names are checked.
        QString again;
        // Read with the owner's uid and a 16 MiB cap as its rules, its error kept apart from why.
        const std::optional<QByteArray> bytes = confined::readFile(store.root(), QStringLiteral("state/databases.json"),
                                                                   confined::ReadRules{store.owner()->uid, qint64{16} * 1024 * 1024}, &again);
        if (bytes)
            file = json::decode<AccountsFile>(*bytes, &again);
        taken = file.has_value();
        if (taken)
            why->clear();
    }
    if (!why->isEmpty())
        return false;
    if (!file)
        return true;
    for (const DatabaseAccount& a : std::as_const(file->accounts)) {
        // Names must pass isIdentifier because drop and load paste them between backticks without
        // escaping.
        if (!isIdentifier(a.database) || !isIdentifier(a.user)) {
            *why = QStringLiteral("%1 names a database or user that brevant-devd never makes (%2); move it away to start afresh")
                       .arg(store.statePath(QStringLiteral("databases")), quoted(a.database + u'/' + a.user));
            return false;
        }
    }
    m_accounts = file->accounts;
    // Saved only when taken from the owner.
    return !taken || save(m_accounts, why);
}

// First match in file order, or nothing.
std::optional<DatabaseAccount> ProjectDatabases::accountFor(const QString& database) const {
    for (const DatabaseAccount& a : m_accounts) {
        if (a.database == database)
            return a;
    }
    return std::nullopt;
}

std::optional<DatabaseAccount> ProjectDatabases::accountOf(const QString& projectId) const {
    for (const DatabaseAccount& a : m_accounts) {
        if (a.projectId == projectId)
            return a;
    }
    return std::nullopt;
}

bool ProjectDatabases::save(const QList<DatabaseAccount>& accounts, QString* why) const {
    const std::optional<QByteArray> bytes = json::encode(AccountsFile{accounts});
    // The daemon's own: the owner reads a project's password in the files written for it.
    return bytes && m_supervisor.context().store.writeFile(QStringLiteral("state/databases.json"), *bytes, true, why);
}

// The longer list is written before memory changes, so a failed save leaves m_accounts as it was.
// No check stops a second account for the same project.
bool ProjectDatabases::keep(const DatabaseAccount& account, QString* why) {
    QList<DatabaseAccount> next = m_accounts;
    next.append(account);
    if (!save(next, why))
        return false;
    m_accounts = std::move(next);
    return true;
}

// Runs as the owner in the MariaDB data folder with a 10-minute limit. Logs in with root's client
// settings unless defaultsFile names others, and closes in after the run, so the caller hands it
// over. out is left for the caller to close.
QCoro::Task<std::optional<QString>> ProjectDatabases::runClient(QString program, QStringList arguments, int in, int out,
                                                                 QString defaultsFile) {
    const StackContext& c = m_supervisor.context();
    RunPlan run;
    run.program = program;
    run.arguments = QStringList{QStringLiteral("--defaults-file=") + (defaultsFile.isEmpty() ? c.mariadbClientFile() : defaultsFile)} +
                    arguments;
    run.runAs = c.owner;
    run.workingDirectory = c.dataOf(QStringLiteral("mariadb"));
    run.standardInput = in;
    run.standardOutput = out;
    run.limit = std::chrono::minutes(10);
    run.umask = 077; // dumps hold the data
    const ProcessOutcome outcome = co_await runProcess(std::move(run));
    if (in >= 0)
        ::close(in);
    if (!outcome.succeeded())
        co_return outcome.errorTail(4);
    co_return std::nullopt;
}

// --batch with --skip-column-names prints rows tab-separated without a header. The reading end is
// closed here, as runClient is not used.
QCoro::Task<std::optional<QByteArray>> ProjectDatabases::query(QString sql) {
    const StackContext& c = m_supervisor.context();
    RunPlan run;
    run.program = kClient;
    run.arguments = {QStringLiteral("--defaults-file=") + c.mariadbClientFile(), QStringLiteral("--batch"),
                     QStringLiteral("--skip-column-names")};
    run.runAs = c.owner;
    run.workingDirectory = c.dataOf(QStringLiteral("mariadb"));
    run.standardInput = pipeWith(sql.toUtf8());
    run.limit = std::chrono::seconds(30);
    const int in = run.standardInput;
    const ProcessOutcome outcome = co_await runProcess(std::move(run));
    ::close(in);
    if (!outcome.succeeded())
        co_return std::nullopt;
    co_return outcome.standardOutput;
}

// All statements go in one client run as root; database, when given, is the client's default
// database.
QCoro::Task<std::optional<QString>> ProjectDatabases::execute(QString sql, QString database) {
    if (const std::optional<QString> down = co_await m_supervisor.ensureRunning(QStringLiteral("mariadb")))
        co_return *down;
    QStringList arguments{QStringLiteral("--batch")};
    if (!database.isEmpty())
        arguments.append(database);
    co_return co_await runClient(kClient, arguments, pipeWith(sql.toUtf8()), -1);
}

QCoro::Task<Outcome<DatabaseAccount>> ProjectDatabases::create(QString projectId, QString projectName) {
    if (const std::optional<QString> down = co_await m_supervisor.ensureRunning(QStringLiteral("mariadb")))
        co_return failure(500, QStringLiteral("DATABASE_FAILED"), QStringLiteral("The project's database needs MariaDB: %1").arg(*down));
    // The first free name: a database kept from a deleted project is never taken over.
    const QString base = identifierFor(projectName);
    QString name = base;
    // Each pass asks whether a database and a user of that name exist; the two counts print as two
    // lines, which simplified joins into one string, so "1 0" means the database is taken. Tries
    // base, then base_2 up to base_99: at n = 100 a taken base_99 ends in failure.
    for (int n = 2;; ++n) {
        const std::optional<QByteArray> counts = co_await query(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1;\n"
                           "SELECT COUNT(*) FROM mysql.user WHERE User = %1;")
                .arg(sqlString(name)));
        if (!counts)
            co_return failure(500, QStringLiteral("DATABASE_FAILED"), QStringLiteral("MariaDB did not answer."));
        if (counts->simplified() == "0 0")
            break;
        if (n > 99)
            co_return failure(500, QStringLiteral("DATABASE_FAILED"), QStringLiteral("No free database name for %1.").arg(base));
        name = base + QStringLiteral("_%1").arg(n);
    }
    // The user has the database's name.
    DatabaseAccount account{projectId, name, name, randomHex(12)};
    QStringList sql{QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;").arg(name)};
    // One user per host form, since MariaDB tells accounts apart by host.
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
        const QString who = QStringLiteral("%1@'%2'").arg(sqlString(name), QLatin1StringView(host));
        sql << QStringLiteral("CREATE USER %1 IDENTIFIED BY %2;").arg(who, sqlString(account.password))
            << QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO %2;").arg(grantPattern(name), who);
    }
    if (const std::optional<QString> failed = co_await execute(sql.join(u'\n')))
        co_return failure(500, QStringLiteral("DATABASE_FAILED"),
                          QStringLiteral("The database %1 could not be created: %2").arg(name, *failed));
    co_return account;
}

// IF EXISTS lets it undo a create that stopped halfway. The outcome of execute is not looked at.
QCoro::Task<void> ProjectDatabases::drop(DatabaseAccount account) {
    QStringList sql{QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(account.database)};
    for (const char* host : {"localhost", "127.0.0.1", "::1"})
        sql << QStringLiteral("DROP USER IF EXISTS %1@'%2';").arg(sqlString(account.user), QLatin1StringView(host));
    co_await execute(sql.join(u'\n'));
}

// --single-transaction gives a consistent snapshot without locking tables. Stored routines,
// triggers and events are dumped too.
QCoro::Task<std::optional<QString>> ProjectDatabases::dump(QString database, int out) {
    if (const std::optional<QString> down = co_await m_supervisor.ensureRunning(QStringLiteral("mariadb")))
        co_return *down;
    const QStringList arguments{QStringLiteral("--single-transaction"), QStringLiteral("--routines"), QStringLiteral("--triggers"),
                                QStringLiteral("--events"), database};
    co_return co_await runClient(kDump, arguments, -1, out);
}

QCoro::Task<std::optional<QString>> ProjectDatabases::load(DatabaseAccount account, int in) {
    // Made afresh as root because the project's login may not create a database; the dump then
    // loads into an empty one.
    const QString fresh = QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` CHARACTER SET utf8mb4 "
                                         "COLLATE utf8mb4_unicode_ci;")
                              .arg(account.database);
    // Every path closes in, as the header promises; on the client's path runClient does it.
    if (const std::optional<QString> failed = co_await execute(fresh)) {
        ::close(in);
        co_return *failed;
    }
    // Loaded with the project's own login, which reaches its database alone, in the client's
    // sandbox (no shell, no files) and binary mode (no client commands hidden in the data): a dump
    // is only as trustworthy as the archive it came from.
    const StackContext& c = m_supervisor.context();
    // A random name under conf/, so restores do not share settings files.
    const QString settings = QStringLiteral("conf/restore-%1.cnf").arg(randomHex(6));
    const QByteArray text = QStringLiteral("# Written by brevant-devd for one restore; removed after it.\n[client]\nuser = %1\n"
                                           "password = \"%2\"\nsocket = %3\n")
                                .arg(account.user, account.password, c.mariadbSocket())
                                .toUtf8();
    QString why;
    if (!c.store.writeOwnedFile(settings, text, 0600, &why)) {
        ::close(in);
        co_return why;
    }
    const QStringList arguments{QStringLiteral("--batch"), QStringLiteral("--binary-mode"), QStringLiteral("--sandbox"), account.database};
    // The client gets an absolute path.
    const std::optional<QString> failed = co_await runClient(kClient, arguments, in, -1, c.store.root() + u'/' + settings);
    // Removed whatever the client's outcome; an error in removing is not returned.
    confined::removeFile(c.store.root(), settings, &why);
    co_return failed;
}

} // namespace brevant::devd
