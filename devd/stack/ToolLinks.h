#pragma once

#include "StackContext.h"

namespace brevant::devd {

// The folders the terminal puts first on its search path, each holding links to the installed
// programs: bin/php/bin (php, a script that gives it the stack's settings), bin/node/bin (node, npm, and pm2 for the stack's PM2) and
// bin/mariadb/bin (mysql, mariadb, mysqldump). Links to programs that are not installed are left
// out; links that point elsewhere are replaced. Returns what could not be made, if anything.
QStringList linkTools(const StackContext& context, const QString& phpVersion);

} // namespace brevant::devd
