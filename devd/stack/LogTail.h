#pragma once

#include <QString>

namespace brevant::devd {

// Logs live in a folder the owner may write into, and the daemon may be root: each is opened at
// `relative` below the daemon's folder `root` through ConfinedFiles, so a link, a FIFO or a second
// name in a log's place is read as nothing, and never blocks.

// The last `lines` lines of the log, each ending in a line break.
QString tailOfLog(const QString& root, const QString& relative, qint64 lines);

// The size of the log now: where the lines of a start begin.
qint64 logSize(const QString& root, const QString& relative);

// At most the last `lines` lines written to the log after `offset`.
QString logSince(const QString& root, const QString& relative, qint64 offset, qint64 lines);

} // namespace brevant::devd
