#pragma once

// Where a project can be reached from the desktop: its site and its folder.

#include "Models.h"

#include <QUrl>

#include <optional>

namespace brevant {

// http://<domain>:<port>/ on the HTTP port of the project's web server (apache or nginx, in any
// case) in the daemon's configuration. None while the configuration is not loaded, for another
// web server, without a port, or for a domain that is no host name.
std::optional<QUrl> projectSiteUrl(const Project& project, const std::optional<AppConfig>& config);

// The project's document root as a file URL; none when it is not an absolute path.
std::optional<QUrl> projectFolderUrl(const Project& project);

} // namespace brevant
