#pragma once

#include <QString>

namespace brevant::devd {

// The last `lines` lines of the log at `path`, each ending in a line break. The file is opened
// without following a link: logs live in a folder the owner may write into, and the daemon may
// be root.
QString tailOfLog(const QString& path, qint64 lines);

// The size of the log now: where the lines of a start begin.
qint64 logSize(const QString& path);

// At most the last `lines` lines written to the log after `offset`.
QString logSince(const QString& path, qint64 offset, qint64 lines);

} // namespace brevant::devd
