/*
 * Finds PHP-FPM versions from the program names in an sbin folder and picks the newest.
 */
#include "PhpInstalls.h"

#include <QDir>
#include <QVersionNumber>

#include <algorithm>

namespace brevant::devd {

QStringList installedPhpVersions(const QString& sbin) {
    QStringList versions;
    const QStringList programs = QDir(sbin).entryList({QStringLiteral("php-fpm*")}, QDir::Files | QDir::System);
    for (const QString& program : programs) {
        // Drops the seven letters of "php-fpm": "php-fpm8.2" gives "8.2", and a bare "php-fpm"
        // gives nothing and is skipped.
        const QString version = program.mid(7);
        if (!version.isEmpty() && !QVersionNumber::fromString(version).isNull())
            versions.append(version);
    }
    // Descending by number: 8.10 comes before 8.2.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(b) < QVersionNumber::fromString(a);
    });
    return versions;
}

QString defaultPhpVersion(const QString& fallback) {
    const QStringList versions = installedPhpVersions();
    return versions.isEmpty() ? fallback : versions.first();
}

} // namespace brevant::devd
