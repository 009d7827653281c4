#include "ProjectLifecycle.h"

#include "DiskSpace.h"
#include "Names.h"


#include <cstdio>

namespace brevant::devd {

namespace {

// The page a new project starts with, so that its address shows something at once.
QByteArray starterPage(const Project& p) {
    return QStringLiteral("<?php /* Written by Kelvask Brevant for the new project %1: replace it with your site. */ ?>\n"
                          "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                          "<body style=\"font-family: sans-serif; margin: 3em; line-height: 1.5\">\n"
                          "<h1>%1</h1>\n"
                          "<p>%2 is served by <?= htmlspecialchars($_SERVER['SERVER_SOFTWARE'] ?? 'the web server') ?> "
                          "with PHP <?= PHP_VERSION ?>.</p>\n"
                          "<p>Its files are in <code>%3</code>.</p>\n</body>\n</html>\n")
        .arg(p.name, p.domain, p.documentRoot)
        .toUtf8();
}

Reply internal(const QString& code, const QString& message) {
    return failure(500, code, message);
}

} // namespace

bool ProjectLifecycle::isServableName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u' ') || name.endsWith(u' '))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'.' ||
               c == u'-' || c == u'_';
    });
}

QCoro::Task<Outcome<Project>> ProjectLifecycle::create(CreateProjectRequest request, QString source, Extras extras) {
    if (std::optional<Reply> refused = m_store.check(request))
        co_return *refused;
    if (!isServableName(request.name))
        co_return failure(400, QStringLiteral("BAD_REQUEST"),
                          QStringLiteral("The name \"%1\" may hold letters, digits, spaces, dots, hyphens and underscores only "
                                         "(and start with neither a dot nor a space), so that the web servers can serve its folder.")
                              .arg(quoted(request.name)));
    // Held while the steps below run, so that a second request for the name or domain conflicts.
    m_store.reserve(request.name, request.domain);

    Project p;
    p.id = randomHex(8);
    p.name = request.name;
    p.domain = request.domain;
    p.webServer = request.webServer;
    p.phpVersion = request.phpVersion;
    p.sslEnabled = request.sslEnabled;
    const QString folder = m_store.documentRoot(request.name);
    p.documentRoot = extras.below.isEmpty() ? folder : folder + u'/' + extras.below;

    QString why;
    // Written down before the first step, kept up to date after each: a daemon killed half-way
    // finishes or takes back what this began, at its next start (recover()).
    ProjectIntent intent{QStringLiteral("create"), p, std::nullopt, m_store.documentRootExists(p.name), false};
    if (!m_journal.note(intent, &why)) {
        m_store.release(p.name, p.domain);
        co_return internal(QStringLiteral("WRITE_FAILED"), why);
    }
    std::optional<DatabaseAccount> made;
    auto undo = [&]() -> QCoro::Task<void> {
        if (made)
            co_await m_databases.drop(*made);
        takeBackFiles(intent);
        QString ignored;
        m_journal.settle(p.id, &ignored);
        m_store.release(p.name, p.domain);
    };

    if (!m_store.makeDocumentRoot(p.name, &why)) {
        co_await undo();
        co_return internal(QStringLiteral("WRITE_FAILED"),
                           withFullDisk(QStringLiteral("Cannot create the folder %1: %2.").arg(folder, why), m_store.wwwRoot()));
    }
    if (!extras.populated && m_store.documentRootIsEmpty(p.name)) {
        intent.wroteStarter = true;
        if (!m_journal.note(intent, &why) || !m_store.writeIntoDocumentRoot(p.name, QStringLiteral("index.php"), starterPage(p), &why)) {
            co_await undo();
            co_return internal(QStringLiteral("WRITE_FAILED"), withFullDisk(why, m_store.wwwRoot()));
        }
    }

    std::optional<DatabaseAccount> database = extras.database;
    if (request.createDatabase && !database) {
        // Named in the journal before it exists: a kill in between leaves a name to drop, not a
        // database nobody knows of.
        intent.database = ProjectDatabases::identifierFor(p.name);
        m_journal.note(intent, &why);
        const Outcome<DatabaseAccount> created = co_await m_databases.create(p.id, p.name);
        if (!created.ok()) {
            intent.database.reset();
            co_await undo();
            co_return created.failure();
        }
        made = created.value();
        database = made;
        intent.database = made->database;
        m_journal.note(intent, &why);
    }
    if (database) {
        database->projectId = p.id;
        p.databaseName = database->database;
    }

    if (const std::optional<QString> refused = co_await m_sites.put(p)) {
        co_await undo();
        co_return internal(QStringLiteral("SITE_REFUSED"), QStringLiteral("The site of %1 could not be set up: %2").arg(p.domain, *refused));
    }
    p.createdAt = isoNow();
    p.updatedAt = p.createdAt;
    const Outcome<Project> recorded = m_store.record(p, source);
    if (!recorded.ok()) {
        co_await m_sites.remove(p);
        co_await undo();
        co_return recorded;
    }
    m_store.release(p.name, p.domain);
    if (database && !m_databases.keep(*database, &why))
        std::fprintf(stderr, "brevant-devd: the account of the database %s is not kept: %s\n", qPrintable(database->database),
                     qPrintable(why));
    // The site answers by its Host header either way; a name that does not resolve is said in the log.
    if (!m_hosts.addDomain(p.domain, &why))
        std::fprintf(stderr, "brevant-devd: %s will not resolve: %s\n", qPrintable(p.domain), qPrintable(why));
    m_journal.settle(p.id, &why);
    co_return p;
}

void ProjectLifecycle::takeBackFiles(const ProjectIntent& intent) {
    // The owner's folder: names removed as they stand, never through a link; a tool's files are
    // the tool's to take back.
    QString ignored;
    if (intent.wroteStarter)
        m_store.removeFromDocumentRoot(intent.project.name, QStringLiteral("index.php"), &ignored);
    if (!intent.folderExisted)
        m_store.removeEmptyDocumentRoot(intent.project.name, &ignored);
}

QCoro::Task<Reply> ProjectLifecycle::remove(QString id) {
    std::optional<Project> project;
    for (const Project& p : m_store.projects()) {
        if (p.id == id)
            project = p;
    }
    QString why;
    if (project && !m_journal.note(ProjectIntent{QStringLiteral("delete"), *project, std::nullopt, true, false}, &why))
        co_return internal(QStringLiteral("WRITE_FAILED"), why);
    const Reply reply = m_store.remove(id);
    if (reply.status != 200 || !project) {
        if (project)
            m_journal.settle(project->id, &why);
        co_return reply;
    }
    co_await m_sites.remove(*project);
    if (!m_hosts.removeDomain(project->domain, &why))
        std::fprintf(stderr, "brevant-devd: %s stays in the hosts block: %s\n", qPrintable(project->domain), qPrintable(why));
    m_journal.settle(project->id, &why);
    co_return reply;
}

QStringList ProjectLifecycle::recover() {
    QStringList done;
    QString why;
    for (const ProjectIntent& intent : QList<ProjectIntent>(m_journal.pending())) {
        if (intent.action == QLatin1StringView("drop"))
            continue; // for dropAbandoned()
        const Project& p = intent.project;
        const bool recorded = std::any_of(m_store.projects().begin(), m_store.projects().end(),
                                          [&](const Project& q) { return q.id == p.id; });
        if (intent.action == QLatin1StringView("create") && recorded) {
            // Made whole but for its name: finished.
            if (!m_hosts.addDomain(p.domain, &why))
                std::fprintf(stderr, "brevant-devd: %s will not resolve: %s\n", qPrintable(p.domain), qPrintable(why));
            done << QStringLiteral("finished making the project %1").arg(p.name);
        } else {
            // A creation that never came to be, or a deletion under way: whatever it left goes.
            if (recorded)
                m_store.remove(p.id);
            m_sites.forget(p);
            // A creation adds its name only once it is recorded; a deletion takes it out.
            if (intent.action == QLatin1StringView("delete") && !domainInUse(p.domain))
                m_hosts.removeDomain(p.domain, &why);
            if (intent.action == QLatin1StringView("create")) {
                takeBackFiles(intent);
                // A database needs MariaDB, which runs later: dropAbandoned() takes it then.
                if (intent.database && !m_databases.accountOf(p.id)) {
                    ProjectIntent remaining = intent;
                    remaining.action = QStringLiteral("drop");
                    m_journal.note(remaining, &why);
                    done << QStringLiteral("took back the project %1").arg(p.name);
                    continue;
                }
            }
            done << QStringLiteral("%1 the project %2").arg(intent.action == QLatin1StringView("create") ? QStringLiteral("took back")
                                                                                                          : QStringLiteral("finished deleting"),
                                                             p.name);
        }
        m_journal.settle(p.id, &why);
    }
    done += m_sites.forgetAllBut(m_store.projects());
    return done;
}

bool ProjectLifecycle::domainInUse(const QString& domain) const {
    return std::any_of(m_store.projects().begin(), m_store.projects().end(),
                       [&](const Project& q) { return q.domain.compare(domain, Qt::CaseInsensitive) == 0; });
}

QCoro::Task<void> ProjectLifecycle::dropAbandoned() {
    QString why;
    for (const ProjectIntent& intent : QList<ProjectIntent>(m_journal.pending())) {
        if (intent.action != QLatin1StringView("drop") || !intent.database)
            continue;
        const QString database = *intent.database;
        // Only what the daemon would have made for it; the user's own databases are never dropped.
        // Named first: g++ 12 destroys a braced temporary inside a co_await expression twice.
        const DatabaseAccount abandoned{intent.project.id, database, database, QString()};
        co_await m_databases.drop(abandoned);
        m_journal.settle(intent.project.id, &why);
        std::fprintf(stderr, "brevant-devd: dropped the database %s of a project that was never made\n", qPrintable(database));
    }
}

} // namespace brevant::devd
