/*
 * Handles the /pro routes: git clone into a new project, CMS install, hosts entries and backups.
 * Each handler decodes a request body, delegates to a store or the installer, and broadcasts a hub
 * topic on success. Coroutine handlers copy a weak pointer to m_alive before each await; if the
 * object was destroyed in the meantime, they answer without touching members. Without a lifecycle,
 * clone goes through the store directly and CMS install only makes the project with a notice file.
 */
#include "ToolRoutes.h"

#include "DevdConfig.h"
#include "DiskSpace.h"
#include "OwnerWork.h"
#include "Names.h"
#include "PhpInstalls.h"
#include "ProcessRun.h"
#include "Spawn.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace brevant::devd {

namespace {

// A whole git clone gets ten minutes before it is killed.
constexpr std::chrono::minutes kCloneLimit{10};

Reply badRequest(const QString& message) {
    return failure(400, QStringLiteral("BAD_REQUEST"), message);
}

struct CmsChoice {
    const char* id;
    const char* label;
};
// The accepted cms ids; both CMS routes reject any other id before doing any work.
constexpr CmsChoice kCms[] = {{"wordpress", "WordPress"}, {"laravel", "Laravel"}, {"drupal", "Drupal"}};

const CmsChoice* findCms(const QString& id) {
    for (const CmsChoice& c : kCms) {
        if (id == QLatin1StringView(c.id))
            return &c;
    }
    return nullptr;
}

// A project made by a tool: served by Apache with the default PHP, under a .test domain.
CreateProjectRequest toolProject(const QString& name, bool withDatabase) {
    // Apache and PHP 8.3 are fixed here, and the real-stack paths overwrite phpVersion with
    // defaultPhpVersion(). withDatabase goes into the last field.
    return {name,        ToolRoutes::domainFor(name), QStringLiteral("apache"), QStringLiteral("8.3"), false,
            withDatabase};
}

} // namespace

// Example: "--Café 2" is lowercased, its leading hyphens are skipped while label is still empty,
// "caf" is kept, é and the space collapse into one hyphen, and 2 is kept, giving "caf-2.test".
QString ToolRoutes::domainFor(const QString& name) {
    QString label;
    for (const QChar c : name.toLower()) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (keep)
            label += c;
        else if (!label.isEmpty() && !label.endsWith(u'-'))
            label += u'-';
    }
    // Cut to 63 characters, the longest host-name label, before trailing hyphens are stripped, so
    // a cut just after a hyphen leaves none. A name with no letter or digit becomes
    // "project.test".
    label.truncate(63);
    while (label.endsWith(u'-'))
        label.chop(1);
    return (label.isEmpty() ? QStringLiteral("project") : label) + QStringLiteral(".test");
}

void ToolRoutes::addTo(Router& router) {
    router.add("POST", QStringLiteral("/pro/git/clone"),
               [this](Request r) { return gitClone(std::move(r)); });
    router.add("POST", QStringLiteral("/pro/cms/install"), [this](Request r) -> QCoro::Task<Reply> {
        // With an installer the real install runs; without one, the route falls back to
        // cmsInstall.
        if (m_cms)
            co_return co_await installCms(std::move(r));
        co_return cmsInstall(r);
    });
    router.add("GET", QStringLiteral("/pro/dns"),
               Router::immediate([this](const Request& r) { return listHosts(r); }));
    router.add("POST", QStringLiteral("/pro/dns"),
               Router::immediate([this](const Request& r) { return addHost(r); }));
    router.add("GET", QStringLiteral("/pro/backups"),
               Router::immediate([this](const Request& r) { return listBackups(r); }));
    router.add("POST", QStringLiteral("/pro/backup/create"),
               [this](Request r) { return createBackup(std::move(r)); });
    router.add("POST", QStringLiteral("/pro/backup/restore"),
               [this](Request r) { return restoreBackup(std::move(r)); });
}

// Example: "git@host:team/site.git/" loses its trailing slash, is cut after the last '/' and
// yields "site". If there is neither '/' nor ':', the whole trimmed text remains, and "host:repo"
// gives "repo".
QString ToolRoutes::cloneName(const QString& url) {
    QString rest = url.trimmed();
    while (rest.endsWith(u'/'))
        rest.chop(1);
    const qsizetype cut = std::max(rest.lastIndexOf(u'/'), rest.lastIndexOf(u':'));
    QString name = rest.mid(cut + 1);
    if (name.endsWith(QLatin1StringView(".git")))
        name.chop(4);
    return name;
}

QCoro::Task<Reply> ToolRoutes::gitClone(Request request) {
    Reply refused;
    const std::optional<GitCloneRequest> body = decodeBody<GitCloneRequest>(request, refused);
    if (!body)
        co_return refused;
    const QString url = body->url;
    if (!isNonBlank(url))
        co_return badRequest(QStringLiteral("A repository URL is needed."));
    // A URL starting with '-' is refused so that git cannot read it as an option; the "--" in the
    // arguments ends git's options as well.
    if (url.trimmed().startsWith(u'-'))
        co_return badRequest(QStringLiteral("\"%1\" is not a repository URL.").arg(url));
    // A given name is checked as it stands. A derived name that is blank or not a plain component
    // gets a message asking for a name.
    const QString name = body->name ? *body->name : cloneName(url);
    if (!isNonBlank(name) || !isPlainComponent(name))
        co_return badRequest(
            body->name ? QStringLiteral("The name \"%1\" cannot be a folder name.").arg(name)
                       : QStringLiteral("No project name can be taken from \"%1\"; give one.").arg(url));

    CreateProjectRequest project = toolProject(name, false);
    // With a lifecycle, the PHP version becomes defaultPhpVersion() instead of 8.3.
    if (m_lifecycle)
        project.phpVersion = defaultPhpVersion();
    if (std::optional<Reply> conflict = m_projects.check(project))
        co_return *conflict;
    const QString target = m_projects.documentRoot(name);
    QString linked;
    // A document root reached through a link is refused, and the store's explanation in linked
    // becomes the message.
    if (!m_projects.documentRootIsLinkFree(name, &linked))
        co_return failure(409, QStringLiteral("CONFLICT"), linked + u'.');
    // Recorded before the clone so that cleanup knows whether the folder was made by the clone.
    const bool folderExisted = m_projects.documentRootExists(name);
    if (!m_projects.documentRootIsEmpty(name))
        co_return failure(409, QStringLiteral("CONFLICT"),
                          QStringLiteral("%1 exists and is not empty.").arg(target));
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        co_return failure(500, QStringLiteral("TOOL_MISSING"),
                          QStringLiteral("git is not installed on this machine."));

    RunPlan clone;
    clone.program = git;
    // As the owner: a local path or file:// URL reaches only what the owner may read.
    clone.runAs = m_owner;
    // Simulating, there is no owner: the folder is the daemon's own.
    clone.systemTask = !m_lifecycle;
    // GIT_ALLOW_PROTOCOL limits the transports git may use to file, git, http, https and ssh.
    clone.environment = stackEnvironment(m_owner, {QStringLiteral("GIT_TERMINAL_PROMPT=0"), // never wait for a password
                                                   QStringLiteral("GIT_ALLOW_PROTOCOL=file:git:http:https:ssh")});
    clone.workingDirectory = m_projects.wwwRoot();
    clone.limit = kCloneLimit;

    // The reservation is held only while git runs, so a second request for the same name or domain
    // conflicts in check.
    m_projects.reserve(project.name, project.domain);
    const std::weak_ptr<int> alive = m_alive;
    clone.arguments = {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--"), url, target};
    const ProcessOutcome run = co_await runProcess(std::move(clone));
    // If the routes were destroyed during the clone, m_alive is gone and the reply is built
    // without touching any member.
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
    m_projects.release(project.name, project.domain);
    if (!run.succeeded()) {
        // A timeout is reported as such; any other failure quotes the last five stderr lines.
        const QString why = run.timedOut ? QStringLiteral("it took too long and was stopped") : run.errorTail();
        // git takes back its own clone, but not one it was killed in the middle of; a folder that
        // was there (empty) stays.
        if (!folderExisted && m_projects.documentRootExists(name)) {
            // With the real stack the folder is removed as the owner, who made the files; when
            // simulating, the store removes it.
            if (m_lifecycle) {
                co_await asOwner::removeTree(m_owner, target);
            } else {
                QString ignored;
                m_projects.removeDocumentRootTree(name, &ignored);
            }
        }
        co_return failure(500, QStringLiteral("GIT_CLONE_FAILED"),
                          QStringLiteral("git clone failed: %1").arg(withFullDisk(why, m_projects.wwwRoot())));
    }
    // Starts as a failure Reply only so the variable has a value; both branches assign it.
    Outcome<Project> created = Reply{};
    if (m_lifecycle) {
        ProjectLifecycle::Extras cloned;
        cloned.populated = true;
        created = co_await m_lifecycle->create(project, QStringLiteral("git-clone"), cloned);
    } else {
        created = m_projects.create(project, QStringLiteral("git-clone"));
    }
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
    if (!created.ok())
        co_return created.failure();
    // Clients listening on "projects" hear of the project only after it has been created.
    m_hub.broadcast(QStringLiteral("projects"));
    co_return success(GitCloneResult{
        name, target, QStringLiteral("Cloned %1 into %2 (project %3).").arg(url, target, project.domain)});
}

// The path taken when there is no installer: the project is made directly in the store, with a
// database for every cms except laravel, and the folder gets only a notice file.
Reply ToolRoutes::cmsInstall(const Request& request) {
    Reply refused;
    const std::optional<CMSInstallRequest> body = decodeBody<CMSInstallRequest>(request, refused);
    if (!body)
        return refused;
    const CmsChoice* cms = findCms(body->cms);
    if (!cms)
        return badRequest(QStringLiteral("\"%1\" is not one of wordpress, laravel, drupal.").arg(body->cms));
    const Outcome<Project> created = m_projects.create(
        toolProject(body->name, body->cms != QLatin1StringView("laravel")), QStringLiteral("cms-install"));
    if (!created.ok())
        return created.failure();
    const QString label = QString::fromLatin1(cms->label);
    const QString folder = created.value().documentRoot;
    const QByteArray notice =
        QStringLiteral("This project was made by brevant-devd, the stand-in daemon.\n"
                       "The real daemon would install %1 into this folder; the stand-in downloads nothing.\n")
            .arg(label)
            .toUtf8();
    QString why;
    // A notice that cannot be written does not fail the request; its reason is appended to the
    // message instead.
    const bool wrote =
        m_projects.writeIntoDocumentRoot(body->name, QStringLiteral("BREVANT-DEVD-NOTICE.txt"), notice, &why);
    m_hub.broadcast(QStringLiteral("projects"));
    QString message = QStringLiteral("Created project %1 (%2) for %3. The stand-in daemon downloads nothing: "
                                     "the folder holds only a notice.")
                          .arg(body->name, created.value().domain, label);
    if (!wrote)
        message += QStringLiteral(" The notice could not be written: ") + why;
    return success(CMSInstallResult{body->cms, body->name, folder, message});
}

// Validates the cms id, asks for a database and the default PHP version, and hands the whole
// install to the installer, whose lifecycle call makes the project. Only the broadcast is left to
// do here.
QCoro::Task<Reply> ToolRoutes::installCms(Request request) {
    Reply refused;
    const std::optional<CMSInstallRequest> body = decodeBody<CMSInstallRequest>(request, refused);
    if (!body)
        co_return refused;
    if (!findCms(body->cms))
        co_return badRequest(QStringLiteral("\"%1\" is not one of wordpress, laravel, drupal.").arg(quoted(body->cms)));
    CreateProjectRequest project = toolProject(body->name, true);
    project.phpVersion = defaultPhpVersion();
    const std::weak_ptr<int> alive = m_alive;
    const Outcome<CMSInstallResult> installed = co_await m_cms->install(body->cms, project);
    // Same guard as in gitClone: if the routes are gone, the reply does not touch them.
    if (alive.expired())
        co_return failure(503, QStringLiteral("SHUTTING_DOWN"), QStringLiteral("The daemon is stopping."));
    if (!installed.ok())
        co_return installed.failure();
    m_hub.broadcast(QStringLiteral("projects"));
    co_return success(installed.value());
}

Reply ToolRoutes::listHosts(const Request&) {
    return success(DNSData{m_hosts.entries()});
}

Reply ToolRoutes::addHost(const Request& request) {
    Reply refused;
    const std::optional<DNSAddRequest> body = decodeBody<DNSAddRequest>(request, refused);
    if (!body)
        return refused;
    // The hosts file does the validation, and only a successful add is broadcast on "hosts".
    const Outcome<ProActionResult> added = m_hosts.add(*body);
    if (!added.ok())
        return added.failure();
    m_hub.broadcast(QStringLiteral("hosts"));
    return success(added.value());
}

Reply ToolRoutes::listBackups(const Request&) {
    return success(BackupsData{m_backups.list()});
}

QCoro::Task<Reply> ToolRoutes::createBackup(Request request) {
    // The body is an empty object; an empty body is taken as one too.
    if (!request.body.trimmed().isEmpty()) {
        Reply refused;
        // Any non-blank body must decode as an empty object; otherwise the decoding error is
        // returned.
        if (!decodeBody<EmptyRequest>(request, refused))
            co_return refused;
    }
    const std::weak_ptr<int> alive = m_alive;
    const Outcome<BackupResult> made = co_await m_backups.create();
    // After destruction or on failure, the outcome is returned without a broadcast.
    if (alive.expired() || !made.ok())
        co_return made.ok() ? success(made.value()) : made.failure();
    m_hub.broadcast(QStringLiteral("backups"));
    co_return success(made.value());
}

QCoro::Task<Reply> ToolRoutes::restoreBackup(Request request) {
    Reply refused;
    const std::optional<BackupRestoreRequest> body = decodeBody<BackupRestoreRequest>(request, refused);
    if (!body)
        co_return refused;
    const std::weak_ptr<int> alive = m_alive;
    const Outcome<BackupResult> restored = co_await m_backups.restore(body->filename);
    if (alive.expired() || !restored.ok())
        co_return restored.ok() ? success(restored.value()) : restored.failure();
    // Projects made after the backup keep a document root, if an empty one.
    for (const Project& p : m_projects.projects()) {
        QString ignored; // a folder that cannot be made shows as missing, as it is
        m_projects.makeDocumentRoot(p.name, &ignored);
    }
    m_hub.broadcast(QStringLiteral("backups"));
    co_return success(restored.value());
}

} // namespace brevant::devd
