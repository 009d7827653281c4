#pragma once

#include "ProjectLifecycle.h"

#include <QCoroTask>

namespace brevant::devd {

// WordPress, Laravel and Drupal into a new project, with the real stack. WordPress comes from the
// distribution's package, offline: its files copied into the project (links resolved), a database
// and user, and a wp-config.php with fresh salts, so that the site answers with WordPress's own
// install page. Laravel and Drupal come through the distribution's Composer (create-project), which
// needs the network; without it Composer's own error comes back within seconds. Every program runs
// as the owner, and a failed install leaves nothing: no folder, no database, no project.
class CmsInstaller {
public:
    CmsInstaller(ProjectStore& store, ProjectLifecycle& lifecycle, Supervisor& supervisor)
        : m_store(store), m_lifecycle(lifecycle), m_supervisor(supervisor) {}

    QCoro::Task<Outcome<CMSInstallResult>> install(QString cms, CreateProjectRequest project);

private:
    QCoro::Task<std::optional<QString>> copyWordPress(QString folder);
    QCoro::Task<std::optional<QString>> composerProject(QString package, QString folder);
    std::optional<QString> writeWordPressConfig(const QString& name, const DatabaseAccount& account);
    std::optional<QString> writeLaravelEnvironment(const QString& name, const DatabaseAccount& account);

    ProjectStore& m_store;
    ProjectLifecycle& m_lifecycle;
    Supervisor& m_supervisor;
};

} // namespace brevant::devd
