#pragma once

#include "StackContext.h"

#include <optional>

namespace brevant::devd {

// The distribution's phpMyAdmin, set up for the stack's MariaDB without touching the
// distribution's own configuration: its files are used where they are, and a tree of links beside
// them (conf/phpmyadmin/root, root's) differs only in the one file that names the configuration, so that
// phpMyAdmin reads the stack's (conf/phpmyadmin/config.inc.php). It runs in a PHP-FPM pool of its
// own, at /phpmyadmin on Apache's port.
namespace phpmyadmin {

bool installed();
QString socket(const StackContext& context);

// The tree, the settings and the pool (PHP-FPM's part); nothing to do when it is not installed.
std::optional<QString> prepare(const StackContext& context);
// Apache's part: the alias, or no file when it is not installed.
std::optional<QString> prepareApache(const StackContext& context);

} // namespace phpmyadmin

} // namespace brevant::devd
