#pragma once

#include <QString>
#include <QStringList>

namespace brevant::devd {

// The PHP-FPM versions installed by the distribution (/usr/sbin/php-fpm8.2, ...), newest first.
QStringList installedPhpVersions(const QString& sbin = QStringLiteral("/usr/sbin"));

// The newest installed PHP-FPM version, or `fallback` when there is none.
QString defaultPhpVersion(const QString& fallback = QStringLiteral("8.2"));

} // namespace brevant::devd
