#include "ProjectLifecycle.h"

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
    const bool folderExisted = m_store.documentRootExists(p.name);
    bool wroteStarter = false;
    std::optional<DatabaseAccount> made;
    auto undo = [&]() -> QCoro::Task<void> {
        if (made)
            co_await m_databases.drop(*made);
        // The owner's folder: names removed as they stand, never through a link.
        QString ignored;
        if (wroteStarter)
            m_store.removeFromDocumentRoot(p.name, QStringLiteral("index.php"), &ignored);
        if (!folderExisted)
            m_store.removeEmptyDocumentRoot(p.name, &ignored); // a tool's files are the tool's to take back
        m_store.release(p.name, p.domain);
    };

    if (!m_store.makeDocumentRoot(p.name, &why)) {
        co_await undo();
        co_return internal(QStringLiteral("WRITE_FAILED"), QStringLiteral("Cannot create the folder %1: %2.").arg(folder, why));
    }
    if (!extras.populated && m_store.documentRootIsEmpty(p.name)) {
        if (!m_store.writeIntoDocumentRoot(p.name, QStringLiteral("index.php"), starterPage(p), &why)) {
            co_await undo();
            co_return internal(QStringLiteral("WRITE_FAILED"), why);
        }
        wroteStarter = true;
    }

    std::optional<DatabaseAccount> database = extras.database;
    if (request.createDatabase && !database) {
        const Outcome<DatabaseAccount> created = co_await m_databases.create(p.id, p.name);
        if (!created.ok()) {
            co_await undo();
            co_return created.failure();
        }
        made = created.value();
        database = made;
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
    co_return p;
}

QCoro::Task<Reply> ProjectLifecycle::remove(QString id) {
    std::optional<Project> project;
    for (const Project& p : m_store.projects()) {
        if (p.id == id)
            project = p;
    }
    const Reply reply = m_store.remove(id);
    if (reply.status != 200 || !project)
        co_return reply;
    co_await m_sites.remove(*project);
    QString why;
    if (!m_hosts.removeDomain(project->domain, &why))
        std::fprintf(stderr, "brevant-devd: %s stays in the hosts block: %s\n", qPrintable(project->domain), qPrintable(why));
    co_return reply;
}

} // namespace brevant::devd
