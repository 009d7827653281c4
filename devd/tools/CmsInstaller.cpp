/*
 * Installs WordPress, Laravel or Drupal into a new project and then registers it with the project
 * lifecycle. install checks the request, reserves the name and domain in the store, and then
 * either copies the packaged WordPress tree or runs Composer create-project. It creates the
 * database when asked and writes the matching config file: wp-config.php for WordPress, .env for
 * Laravel. Each helper returns an error text or nothing, and the first error skips every later
 * step. On any failure, takeBack drops the database, empties or removes the folder and releases
 * the reservation before the reply goes out.
 */
#include "CmsInstaller.h"

#include "ConfinedFiles.h"
#include "DiskSpace.h"
#include "Names.h"
#include "OwnerWork.h"
#include "ProcessRun.h"
#include "Spawn.h"
#include "Template.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace brevant::devd {

namespace {

const QString kWordPress = QStringLiteral("/usr/share/wordpress");
const QString kComposer = QStringLiteral("/usr/bin/composer");

// Each failure during the install steps becomes this 500 reply; refusals before any work starts
// (bad name, conflict, store check) carry their own codes.
Reply installFailed(const QString& message) {
    return failure(500, QStringLiteral("CMS_INSTALL_FAILED"), message);
}

} // namespace

QCoro::Task<std::optional<QString>> CmsInstaller::copyWordPress(QString folder) {
    // Nothing is copied unless wp-settings.php is present in the package tree; without it the
    // reply tells how to install the package.
    if (!QFileInfo(kWordPress + QStringLiteral("/wp-settings.php")).isFile())
        co_return QStringLiteral("WordPress is not installed: install the Debian package wordpress (sudo apt install wordpress "
                                 "wordpress-theme-twentytwentythree)");
    // The trailing "/." copies the package's contents, not the folder itself, into the document
    // root that install has already made. Dropping mode and ownership means cp, running as the
    // owner, gives the copies the owner's ordinary defaults.
    RunPlan copy;
    copy.program = QStringLiteral("/bin/cp");
    // -L: the package's links (to /etc/wordpress and shared libraries) become the project's own files.
    copy.arguments = {QStringLiteral("-RL"), QStringLiteral("--no-preserve=mode,ownership"), kWordPress + QStringLiteral("/."),
                      folder + u'/'};
    copy.runAs = m_supervisor.context().owner;
    copy.workingDirectory = folder;
    copy.limit = std::chrono::minutes(5);
    const ProcessOutcome run = co_await runProcess(std::move(copy));
    if (!run.succeeded())
        co_return QStringLiteral("WordPress's files could not be copied: %1").arg(run.errorTail());
    // The package's own wp-config.php reads /etc/wordpress; the project gets one of its own. The
    // owner's folder: the name is removed as it stands.
    QString why;
    // The document root's last component is the project name the store expects. The copied
    // wp-config.php is removed here, and writeWordPressConfig writes the project's own only when a
    // database was made.
    if (!m_store.removeFromDocumentRoot(QFileInfo(folder).fileName(), QStringLiteral("wp-config.php"), &why))
        co_return why;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CmsInstaller::composerProject(QString package, QString folder) {
    if (!QFileInfo(kComposer).isFile())
        co_return QStringLiteral("Composer is not installed: install the Debian package composer (sudo apt install composer)");
    const StackContext& c = m_supervisor.context();
    QString why;
    // COMPOSER_HOME points at the data/composer folder, which is created owner-owned first so that
    // Composer, running as the owner, can write there.
    if (!c.store.makeOwnedFolders(QStringLiteral("data/composer"), &why))
        co_return why;
    RunPlan create;
    create.program = kComposer;
    // create-project makes the target folder itself, which is why install does not create it for
    // Laravel or Drupal.
    create.arguments = {QStringLiteral("create-project"), QStringLiteral("--no-interaction"), QStringLiteral("--no-progress"),
                        QStringLiteral("--prefer-dist"), package, folder};
    create.runAs = c.owner;
    create.environment = stackEnvironment(c.owner, {QStringLiteral("COMPOSER_HOME=") + c.dataOf(QStringLiteral("composer")),
                                                    QStringLiteral("COMPOSER_NO_INTERACTION=1"),
                                                    // Its messages unwrapped, for a reply to quote.
                                                    QStringLiteral("COLUMNS=1000"),
                                                    QStringLiteral("COMPOSER_PROCESS_TIMEOUT=600")});
    // The 15-minute limit covers the whole run, while COMPOSER_PROCESS_TIMEOUT=600 caps each
    // process Composer starts at ten minutes.
    create.workingDirectory = c.store.www();
    create.limit = std::chrono::minutes(15);
    const ProcessOutcome run = co_await runProcess(std::move(create));
    if (!run.succeeded()) {
        // Composer's own words, without the frame around them and the usage line after them.
        QStringList said;
        // Example: stderr with five text lines inside a boxed frame, blank padding and a line
        // "create-project [options] ..." keeps the five text lines, and the reply quotes the last
        // three joined by spaces. If no line is kept, the last five stderr lines from errorTail
        // are used instead.
        for (const QString& line : QString::fromUtf8(run.standardError).split(u'\n')) {
            const QString text = line.trimmed();
            if (!text.isEmpty() && !text.startsWith(QLatin1StringView("create-project [")))
                said.append(text);
        }
        co_return QStringLiteral("composer create-project %1 failed: %2")
            .arg(package, said.isEmpty() ? run.errorTail() : said.mid(std::max<qsizetype>(0, said.size() - 3)).join(u' '));
    }
    co_return std::nullopt;
}

// Fills the wp-config.php template with the project name, the database account, the MariaDB port
// and eight fresh random salts, salt1 to salt8.
std::optional<QString> CmsInstaller::writeWordPressConfig(const QString& name, const DatabaseAccount& account) {
    QHash<QString, QString> values{{QStringLiteral("name"), name},
                                   {QStringLiteral("database"), account.database},
                                   {QStringLiteral("user"), account.user},
                                   {QStringLiteral("password"), account.password},
                                   {QStringLiteral("port"), QString::number(m_supervisor.context().ports.mariadb)}};
    for (int i = 1; i <= 8; ++i)
        values.insert(QStringLiteral("salt%1").arg(i), randomHex(32));
    QString why;
    // A non-empty why from rendering counts as a failure even though bytes come back, so a
    // half-rendered file is never written.
    const QByteArray text = renderTemplate(QStringLiteral("wp-config.php"), values, &why);
    // It holds the database password: for the owner alone (the web servers run as the owner).
    if (!why.isEmpty() || !m_store.writeIntoDocumentRoot(name, QStringLiteral("wp-config.php"), text, &why, 0600))
        return why;
    return std::nullopt;
}

// Merges the database settings into the project's existing .env instead of writing a new file.
std::optional<QString> CmsInstaller::writeLaravelEnvironment(const QString& name, const DatabaseAccount& account) {
    // The owner's file, read as it stands: never through a link, never more than a .env holds.
    QString why;
    bool missing = false;
    // The file is read relative to the store root, with the owner's uid and a limit of 1024 × 1024
    // bytes as its rules; failures other than a missing file are returned.
    const std::optional<QByteArray> bytes =
        confined::readFile(m_supervisor.context().store.root(), QStringLiteral("www/") + name + QStringLiteral("/.env"),
                           confined::ReadRules{m_supervisor.context().owner.uid, qint64{1024} * 1024}, &why, &missing);
    if (!bytes)
        return missing ? std::nullopt : std::optional<QString>(why); // no .env: the framework's own defaults stay
    QString env = QString::fromUtf8(*bytes);
    const QList<std::pair<QString, QString>> settings{
        {QStringLiteral("DB_CONNECTION"), QStringLiteral("mysql")},
        {QStringLiteral("DB_HOST"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("DB_PORT"), QString::number(m_supervisor.context().ports.mariadb)},
        {QStringLiteral("DB_DATABASE"), account.database},
        {QStringLiteral("DB_USERNAME"), account.user},
        {QStringLiteral("DB_PASSWORD"), account.password}};
    for (const auto& [key, value] : settings) {
        const QRegularExpression line(QStringLiteral("^#?\\s*%1=.*$").arg(key), QRegularExpression::MultilineOption);
        if (env.contains(line))
            env.replace(line, key + u'=' + value);
        else
            env += QStringLiteral("\n%1=%2").arg(key, value);
    }
    if (!m_store.writeIntoDocumentRoot(name, QStringLiteral(".env"), env.toUtf8(), &why, 0600))
        return why;
    return std::nullopt;
}

QCoro::Task<Outcome<CMSInstallResult>> CmsInstaller::install(QString cms, CreateProjectRequest project) {
    // The store check, the name rule and the emptiness check all refuse before anything is made or
    // reserved.
    if (std::optional<Reply> refused = m_store.check(project))
        co_return *refused;
    if (!ProjectLifecycle::isServableName(project.name))
        co_return failure(400, QStringLiteral("BAD_REQUEST"),
                          QStringLiteral("The name \"%1\" may hold letters, digits, spaces, dots, hyphens and underscores only.")
                              .arg(quoted(project.name)));
    const QString folder = m_store.documentRoot(project.name);
    if (!m_store.documentRootIsEmpty(project.name))
        co_return failure(409, QStringLiteral("CONFLICT"), QStringLiteral("%1 exists and is not empty.").arg(folder));
    // Recorded before any work so that takeBack knows whether to empty the folder or remove it.
    const bool folderExisted = m_store.documentRootExists(project.name);
    // Held while the files come, so that a second request for the name or domain conflicts.
    m_store.reserve(project.name, project.domain);
    std::optional<DatabaseAccount> database;
    // Captures by reference, so it sees the database as far as the install got. It runs on every
    // failure after the reservation, both before and after the lifecycle call.
    auto takeBack = [&]() -> QCoro::Task<void> {
        if (database)
            co_await m_lifecycle.databases().drop(*database);
        // Only what this install made: a folder that was there (empty) stays. Removed as the
        // owner, whose folder it is and who may have changed anything in it meanwhile.
        const Account& owner = m_supervisor.context().owner;
        if (folderExisted)
            co_await asOwner::emptyFolder(owner, folder);
        else
            co_await asOwner::removeTree(owner, folder);
        m_store.release(project.name, project.domain);
    };

    QString label;
    ProjectLifecycle::Extras extras;
    extras.populated = true;
    std::optional<QString> failed;
    QString why;
    // Any cms other than "wordpress" or "laravel" takes the Drupal branch. The route validates the
    // id against its list before calling install.
    if (cms == QLatin1StringView("wordpress")) {
        label = QStringLiteral("WordPress");
        if (!m_store.makeDocumentRoot(project.name, &why))
            failed = why;
        if (!failed)
            failed = co_await copyWordPress(folder);
    } else {
        const bool laravel = cms == QLatin1StringView("laravel");
        label = laravel ? QStringLiteral("Laravel") : QStringLiteral("Drupal");
        // below is "public" for Laravel and "web" for Drupal; WordPress leaves it unset.
        extras.below = laravel ? QStringLiteral("public") : QStringLiteral("web");
        // Composer makes the folder itself and wants it absent or empty.
        failed = co_await composerProject(laravel ? QStringLiteral("laravel/laravel") : QStringLiteral("drupal/recommended-project"),
                                          folder);
    }
    // The database is made only after the files arrive, so a failed copy or download never creates
    // one. A failed creation is reported without its details.
    if (!failed && project.createDatabase) {
        const Outcome<DatabaseAccount> made = co_await m_lifecycle.databases().create(QString(), project.name);
        if (made.ok())
            database = made.value();
        else
            failed = QStringLiteral("its database could not be created");
    }
    // Drupal gets no config file here; WordPress and Laravel get one only when a database was
    // made.
    if (!failed && database && cms == QLatin1StringView("wordpress"))
        failed = writeWordPressConfig(project.name, *database);
    if (!failed && database && cms == QLatin1StringView("laravel"))
        failed = writeLaravelEnvironment(project.name, *database);
    if (failed) {
        co_await takeBack();
        co_return installFailed(QStringLiteral("%1 could not be installed: %2").arg(label, withFullDisk(*failed, m_store.wwwRoot())));
    }

    // The reservation ends before m_lifecycle.create, which is handed the same name and domain.
    m_store.release(project.name, project.domain);
    extras.database = database;
    // createDatabase is cleared so the lifecycle does not make a second database; the one made
    // above travels in extras.database instead.
    project.createDatabase = false; // made above, with the files that use it
    const Outcome<Project> created = co_await m_lifecycle.create(project, QStringLiteral("cms-install"), extras);
    if (!created.ok()) {
        // A lifecycle failure still takes back everything this install made, including the
        // database and the files.
        co_await takeBack();
        co_return created.failure();
    }
    const Project& p = created.value();
    const qint64 port = p.webServer == QLatin1StringView("nginx") ? m_supervisor.context().ports.nginxHttp
                                                                   : m_supervisor.context().ports.apacheHttp;
    const QString address = QStringLiteral("http://%1:%2/").arg(p.domain).arg(port);
    const QString next = cms == QLatin1StringView("wordpress") ? QStringLiteral("open %1 to finish its set-up").arg(address)
                                                               : QStringLiteral("it answers at %1").arg(address);
    co_return CMSInstallResult{cms, p.name, folder, QStringLiteral("Installed %1 into %2; %3.").arg(label, folder, next)};
}

} // namespace brevant::devd
