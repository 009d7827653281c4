#pragma once

#include "Databases.h"
#include "HostsFile.h"
#include "ProjectJournal.h"
#include "ProjectStore.h"
#include "Sites.h"

#include <QCoroTask>

namespace brevant::devd {

// A project with the real stack: its folder, its database, its site on its web server and its
// domain in the hosts block, made together or not at all. A step that fails takes back what the
// steps before it made (a folder that was there before stays, with what it held).
class ProjectLifecycle {
public:
    ProjectLifecycle(ProjectStore& store, Sites& sites, ProjectDatabases& databases, HostsFile& hosts, ProjectJournal& journal)
        : m_store(store), m_sites(sites), m_databases(databases), m_hosts(hosts), m_journal(journal) {}

    // What a tool brings to a project it makes.
    struct Extras {
        bool populated = false;               // the folder holds the tool's files: no starter page
        QString below;                        // the document root below the folder ("public", ...)
        std::optional<DatabaseAccount> database; // made by the tool already
    };

    // Whether a project name can be served: letters, digits, spaces, dots, hyphens, underscores.
    static bool isServableName(const QString& name);

    QCoro::Task<Outcome<Project>> create(CreateProjectRequest request, QString source, Extras extras);
    QCoro::Task<Outcome<Project>> create(CreateProjectRequest request) { return create(std::move(request), QStringLiteral("project"), {}); }
    // Removes the project's record, site and domain; its folder and database stay.
    QCoro::Task<Reply> remove(QString id);

    ProjectDatabases& databases() { return m_databases; }

    // At start, before any service runs: finishes or takes back every change a killed daemon left
    // half-done (the journal), and removes site files that no project has. What it did, for the log.
    QStringList recover();
    // Once the services run: drops the databases made for projects that recover() took back.
    QCoro::Task<void> dropAbandoned();

private:
    void takeBackFiles(const ProjectIntent& intent);
    bool domainInUse(const QString& domain) const;

    ProjectStore& m_store;
    Sites& m_sites;
    ProjectDatabases& m_databases;
    HostsFile& m_hosts;
    ProjectJournal& m_journal;
};

} // namespace brevant::devd
