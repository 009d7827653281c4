#include "ProjectLinks.h"

#include <QDir>

namespace brevant {

std::optional<QUrl> projectSiteUrl(const Project& project, const std::optional<AppConfig>& config) {
    if (!config)
        return std::nullopt;
    const QString server = project.webServer.toLower();
    const qint64 port = server == QLatin1StringView("nginx")    ? config->ports.nginxHttp
                        : server == QLatin1StringView("apache") ? config->ports.apacheHttp
                                                                : 0;
    if (port <= 0 || port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(project.domain, QUrl::StrictMode);
    url.setPort(int(port));
    url.setPath(QStringLiteral("/"));
    // A domain with a slash, blank or colon in it is no host name (strict mode leaves the URL invalid).
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> projectFolderUrl(const Project& project) {
    if (!QDir::isAbsolutePath(project.documentRoot))
        return std::nullopt;
    return QUrl::fromLocalFile(project.documentRoot);
}

} // namespace brevant
