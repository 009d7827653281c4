#include "DiskSpace.h"

#include <cerrno>
#include <cstring>

namespace brevant::devd {

QString withFullDisk(const QString& failure, const QString& folder) {
    // Our own writes say strerror's words; cp, tar, git, composer and the database's tools too.
    static const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    if (!failure.contains(full, Qt::CaseInsensitive) && !failure.contains(QLatin1StringView("No space left"), Qt::CaseInsensitive))
        return failure;
    return QStringLiteral("no space left on %1 (%2)").arg(folder, failure);
}

} // namespace brevant::devd
