#pragma once

#include "Models.h"
#include "Supervisor.h"

#include <QCoroTask>

#include <optional>

namespace brevant::devd {

// Each project is a site of its web server: an nginx server block or an Apache virtual host for
// its domain on that server's HTTP port, one file per project (conf/<server>/sites/<name>.conf),
// PHP through PHP-FPM. A new or changed site is checked by the server itself before the server
// reads it; a refused one is taken back, the previous file restored.
class Sites {
public:
    explicit Sites(Supervisor& supervisor) : m_supervisor(supervisor) {}

    // Which PHP serves a project that asks for `version`: a sentence for the site file and the log.
    static QString phpNote(const QString& version);

    // Writes the site of `project`, has its server check it and (when it runs) reload; nothing on
    // success, else why not (the server's own words), with the previous state back in place.
    QCoro::Task<std::optional<QString>> put(Project project);
    // Removes the site of `project`; its server reloads when it runs.
    QCoro::Task<void> remove(Project project);
    // Removes the site file of `project` alone, for a server that does not run (at the daemon's start).
    void forget(const Project& project);
    // Removes the site files that none of `projects` has; what went, for the log.
    QStringList forgetAllBut(const QList<Project>& projects);

private:
    QString relativePath(const Project& project) const;
    std::optional<QByteArray> render(const Project& project, QString* why) const;

    Supervisor& m_supervisor;
};

} // namespace brevant::devd
