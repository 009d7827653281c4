/*
 * Writes, reloads and removes each project's site file at conf/<server>/sites/<name>.conf under
 * the stack's store root. The file is filled from the server's template with the project's fields
 * and the supervisor's stack context. put() renders and writes the file, then asks the supervisor
 * to reload that server; when the reload is refused, it puts back the previous file or removes the
 * new one. forget() and forgetAllBut() delete files without any reload.
 */
#include "Sites.h"

#include "ConfinedFiles.h"
#include "PhpInstalls.h"
#include "Template.h"


#include <cstdio>

namespace brevant::devd {

QString Sites::phpNote(const QString& version) {
    // Only the default version is served as asked. Any other falls back to it, and the note says
    // whether the asked version is installed: asking 8.1 with default 8.3 gives either "installed,
    // but served by PHP 8.3" or "not installed".
    const QString served = defaultPhpVersion();
    if (version == served)
        return QStringLiteral("PHP %1, by the stack's PHP-FPM.").arg(version);
    if (installedPhpVersions().contains(version))
        return QStringLiteral("PHP %1 is installed, but the stack runs PHP-FPM %2 only: served by PHP %2.").arg(version, served);
    return QStringLiteral("PHP %1 is not installed: served by PHP %2, the default.").arg(version, served);
}

QString Sites::relativePath(const Project& project) const {
    return QStringLiteral("conf/%1/sites/%2.conf").arg(project.webServer, project.name);
}

std::optional<QByteArray> Sites::render(const Project& project, QString* why) const {
    const StackContext& c = m_supervisor.context();
    const bool nginx = project.webServer == QLatin1StringView("nginx");
    // nginx gets its HTTP port, and every other server value gets Apache's.
    const QHash<QString, QString> values{
        {QStringLiteral("name"), project.name},
        {QStringLiteral("domain"), project.domain},
        {QStringLiteral("root"), project.documentRoot},
        {QStringLiteral("bind"), c.bindAddress},
        {QStringLiteral("port"), QString::number(nginx ? c.ports.nginxHttp : c.ports.apacheHttp)},
        {QStringLiteral("fpmSocket"), c.fpmSocket()},
        {QStringLiteral("php"), phpNote(project.phpVersion)},
    };
    const QByteArray text = renderTemplate(nginx ? QStringLiteral("nginx-site.conf") : QStringLiteral("apache-site.conf"), values, why);
    // A failed render is known by its reason, not by the returned text.
    if (!why->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> Sites::put(Project project) {
    const StackContext& c = m_supervisor.context();
    QString why;
    const std::optional<QByteArray> text = render(project, &why);
    if (!text)
        co_return why;
    const QString relative = relativePath(project);
    if (!c.store.makeFolders(QStringLiteral("conf/%1/sites").arg(project.webServer), &why))
        co_return why;
    // What was there before, to put back if the server refuses the new file.
    QString unread;
    // The file is read before writing so that a refused reload can put the old bytes back. A file
    // that cannot be read counts as absent, and its reason is discarded.
    const std::optional<QByteArray> previous = confined::readFile(c.store.root(), relative, confined::ReadRules{}, &unread);
    const bool had = previous.has_value();
    if (!confined::writeFile(c.store.root(), relative, *text, 0644, std::nullopt, &why))
        co_return why;
    const std::optional<QString> refused = co_await m_supervisor.reload(project.webServer);
    if (!refused) {
        std::fprintf(stderr, "brevant-devd: site %s on %s: %s\n", qPrintable(project.domain), qPrintable(project.webServer),
                     qPrintable(phpNote(project.phpVersion)));
        co_return std::nullopt;
    }
    QString ignored;
    // Errors while restoring are ignored, and the server's refusal is what the caller gets.
    if (had)
        confined::writeFile(c.store.root(), relative, *previous, 0644, std::nullopt, &ignored);
    else
        confined::removeFile(c.store.root(), relative, &ignored);
    co_return refused;
}

QCoro::Task<void> Sites::remove(Project project) {
    const StackContext& c = m_supervisor.context();
    QString why;
    // The server reloads only when a file was there and was removed, so a project without a site
    // file costs no reload.
    if (confined::status(c.store.root(), relativePath(project), &why) && confined::removeFile(c.store.root(), relativePath(project), &why))
        co_await m_supervisor.reload(project.webServer);
}

void Sites::forget(const Project& project) {
    QString why;
    confined::removeFile(m_supervisor.context().store.root(), relativePath(project), &why);
}

QStringList Sites::forgetAllBut(const QList<Project>& projects) {
    QStringList gone;
    const QString root = m_supervisor.context().store.root();
    for (const char* server : {"nginx", "apache"}) {
        const QString folder = QStringLiteral("conf/%1/sites").arg(QLatin1StringView(server));
        QString why;
        // A folder that cannot be listed is skipped. Only .conf files that no project with this
        // server and name claims are removed: nginx/shop.conf stays only while a project named
        // shop uses nginx.
        for (const QString& file : confined::entries(root, folder, &why).value_or(QStringList())) {
            const bool known = std::any_of(projects.begin(), projects.end(), [&](const Project& p) {
                return p.webServer == QLatin1StringView(server) && file == p.name + QStringLiteral(".conf");
            });
            if (!known && file.endsWith(QLatin1StringView(".conf")) && confined::removeFile(root, folder + u'/' + file, &why))
                gone << QStringLiteral("removed the site file %1/%2, which no project has").arg(folder, file);
        }
    }
    return gone;
}

} // namespace brevant::devd
