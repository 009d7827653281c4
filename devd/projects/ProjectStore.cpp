/*
 * Keeps the list of projects under the store's "projects" name and checks, records and removes
 * them. Each change saves a whole new list before the in-memory one is replaced. check() is the
 * gate for a new project: create() runs it itself, while record() relies on a caller that ran it
 * and made the folder. Reservations add held names and domains to the checks, so a project still
 * being made already conflicts. The folder helpers work on www/<name> through confined calls
 * relative to the store's root.
 */
#include "ProjectStore.h"

#include "ConfinedFiles.h"
#include "Names.h"

namespace brevant::devd {

bool ProjectStore::load(QString* why) {
    std::optional<ProjectListData> file = m_store.load<ProjectListData>(QStringLiteral("projects"), why);
    // A missing file with no reason leaves the list as it is. Only a reason makes loading fail.
    if (!why->isEmpty())
        return false;
    if (file)
        m_projects = std::move(file->projects);
    return true;
}

bool ProjectStore::documentRootIsEmpty(const QString& name) const {
    QString why;
    const QString folder = QStringLiteral("www/") + name;
    // When the status cannot be had, an empty reason means the folder is missing, which counts as
    // empty. A reason means it could not be looked at, which counts as not empty.
    if (!confined::status(m_store.root(), folder, &why))
        return why.isEmpty();
    const std::optional<QStringList> held = confined::entries(m_store.root(), folder, &why);
    // A folder whose entries cannot be listed counts as not empty.
    return held && held->isEmpty();
}

bool ProjectStore::documentRootExists(const QString& name) const {
    QString why;
    return confined::status(m_store.root(), QStringLiteral("www/") + name, &why).has_value();
}

bool ProjectStore::removeFromDocumentRoot(const QString& name, const QString& file, QString* why) const {
    return confined::removeFile(m_store.root(), QStringLiteral("www/") + name + u'/' + file, why);
}

bool ProjectStore::removeEmptyDocumentRoot(const QString& name, QString* why) const {
    return confined::removeEmptyFolder(m_store.root(), QStringLiteral("www/") + name, why);
}

bool ProjectStore::removeDocumentRootTree(const QString& name, QString* why) const {
    return confined::removeTree(m_store.root(), QStringLiteral("www/") + name, why);
}

bool ProjectStore::nameTaken(const QString& name) const {
    // Names compare exactly, so "Shop" and "shop" are different names, unlike domains.
    return m_reservedNames.contains(name) || std::any_of(m_projects.begin(), m_projects.end(),
                                                         [&](const Project& p) { return p.name == name; });
}

bool ProjectStore::domainTaken(const QString& domain) const {
    // Domains compare without case, both against the reserved set (kept in lower case) and against
    // each project's domain, so "Shop.test" conflicts with "shop.test".
    const QString lower = domain.toLower();
    return m_reservedDomains.contains(lower) ||
           std::any_of(m_projects.begin(), m_projects.end(),
                       [&](const Project& p) { return p.domain.toLower() == lower; });
}

std::optional<Reply> ProjectStore::check(const CreateProjectRequest& request) const {
    const QString bad = QStringLiteral("BAD_REQUEST");
    // The checks run in order and the first that fails answers. Every shape error gives 400 before
    // any conflict gives 409, so a malformed name is never reported as taken.
    if (!isNonBlank(request.name))
        return failure(400, bad, QStringLiteral("A project needs a name."));
    if (!isPlainComponent(request.name))
        return failure(
            400, bad,
            QStringLiteral("The name \"%1\" cannot be a folder name: use no \"/\", \"\\\", control "
                           "characters, \".\" or \"..\".")
                .arg(quoted(request.name)));
    if (!isNonBlank(request.domain))
        return failure(400, bad, QStringLiteral("A project needs a domain."));
    if (!isValidHostname(request.domain))
        return failure(400, bad,
                       QStringLiteral("The domain \"%1\" is not a host name: labels of letters, digits and "
                                      "hyphens, 1 to 63 characters each, 253 in all.")
                           .arg(quoted(request.domain)));
    if (request.webServer != QLatin1StringView("apache") && request.webServer != QLatin1StringView("nginx"))
        return failure(400, bad, QStringLiteral("The web server must be \"apache\" or \"nginx\"."));
    if (!isNonBlank(request.phpVersion))
        return failure(400, bad, QStringLiteral("A project needs a PHP version."));
    if (!isPhpVersion(request.phpVersion))
        return failure(400, bad,
                       QStringLiteral("The PHP version \"%1\" is not a version such as 8.3: one to three "
                                      "numbers joined by dots.")
                           .arg(quoted(request.phpVersion)));
    // The domain is checked before the name, so a request whose domain and name are both in use
    // gets the domain's message.
    if (domainTaken(request.domain))
        return failure(
            409, QStringLiteral("CONFLICT"),
            QStringLiteral("The domain %1 is already used by another project.").arg(request.domain));
    if (nameTaken(request.name))
        return failure(409, QStringLiteral("CONFLICT"),
                       QStringLiteral("There is already a project named %1.").arg(request.name));
    return std::nullopt;
}

Outcome<Project> ProjectStore::create(const CreateProjectRequest& request, const QString& source) {
    if (std::optional<Reply> refused = check(request))
        return *refused;
    const QString root = documentRoot(request.name);
    QString refused;
    if (!makeDocumentRoot(request.name, &refused))
        return failure(500, QStringLiteral("WRITE_FAILED"),
                       QStringLiteral("Cannot create the folder %1: %2.").arg(root, refused));

    Project p;
    p.id = randomHex(8);
    p.name = request.name;
    p.domain = request.domain;
    p.documentRoot = root;
    p.webServer = request.webServer;
    p.phpVersion = request.phpVersion;
    p.sslEnabled = request.sslEnabled;
    if (request.createDatabase) {
        // Only the name: simulating, there is no database server to create it in.
        QString db = request.name;
        // Each character that is not an ASCII letter or digit becomes an underscore: "my shop-2"
        // gives "my_shop_2", and "café" gives "caf_".
        for (QChar& c : db) {
            if (!c.isLetterOrNumber() || c.unicode() > 127)
                c = u'_';
        }
        p.databaseName = db;
    }
    p.createdAt = isoNow();
    p.updatedAt = p.createdAt;
    return record(p, source);
}

Outcome<Project> ProjectStore::record(const Project& p, const QString& source) {
    // A copy is extended and saved first. The member list changes only once the write succeeded,
    // so a failure leaves memory and disk as they were, with no activity entry.
    QList<Project> next = m_projects;
    next.push_back(p);
    QString why;
    if (!m_store.save(QStringLiteral("projects"), ProjectListData{next, next.size()}, &why))
        return failure(500, QStringLiteral("WRITE_FAILED"), why);
    m_projects = std::move(next);
    m_activity.record(source, std::nullopt, QStringLiteral("created project %1 (%2)").arg(p.name, p.domain));
    return p;
}

Reply ProjectStore::remove(const QString& id) {
    // The id must be a plain component before it is looked up. An unknown id gives 404 without any
    // write.
    if (!isPlainComponent(id))
        return failure(400, QStringLiteral("BAD_REQUEST"),
                       QStringLiteral("\"%1\" is not a project id.").arg(id));
    QList<Project> next = m_projects;
    const auto removed = next.removeIf([&](const Project& p) { return p.id == id; });
    if (removed == 0)
        return failure(404, QStringLiteral("NOT_FOUND"),
                       QStringLiteral("There is no project with the id %1.").arg(id));
    QString why;
    if (!m_store.save(QStringLiteral("projects"), ProjectListData{next, next.size()}, &why))
        return failure(500, QStringLiteral("WRITE_FAILED"), why);
    // The name for the activity entry comes from the old list before it is replaced. The id was
    // found there just above, so gone points at a project.
    const auto gone =
        std::find_if(m_projects.begin(), m_projects.end(), [&](const Project& p) { return p.id == id; });
    m_activity.record(QStringLiteral("project-deleted"), std::nullopt,
                      QStringLiteral("removed project %1; its folder was kept").arg(gone->name));
    m_projects = std::move(next);
    return success(DeleteResult{true, id});
}

void ProjectStore::reserve(const QString& name, const QString& domain) {
    // Holding a name or domain twice still holds it once in the set, so a single release frees it.
    m_reservedNames.insert(name);
    m_reservedDomains.insert(domain.toLower());
}

void ProjectStore::release(const QString& name, const QString& domain) {
    m_reservedNames.remove(name);
    m_reservedDomains.remove(domain.toLower());
}

} // namespace brevant::devd
