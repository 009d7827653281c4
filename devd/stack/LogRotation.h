#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevant::devd {

// How large a log may grow and how many rotated ones are kept: "nginx-access.log" becomes
// ".1" once it passes `maxBytes`, ".1" becomes ".2", and so on; what would pass ".keep" goes.
// Rotated logs are kept as they are, not compressed: the log viewer and a plain `tail` read them,
// and the disk they take is bounded all the same, by (keep + 1) × maxBytes a log.
struct LogLimits {
    qint64 maxBytes = qint64{10} * 1024 * 1024;
    int keep = 3;

    static constexpr qint64 kSmallest = 4096;
    static constexpr int kMostKept = 99;
};

// The keys of the daemon's configuration file, with the defaults written into a new one.
inline constexpr char kLogMaxBytesKey[] = "logMaxBytes";
inline constexpr char kLogKeepKey[] = "logKeep";
QJsonObject logLimitsAsJson(const LogLimits& limits = {});

// The limits that the configuration file `file` chooses (missing keys keep their defaults); a
// value that is not a whole number in range is refused with the reason.
std::optional<LogLimits> logLimitsFrom(const QJsonObject& file, QString* why);

namespace logs {

// Renames the log `relative` (below the daemon's folder `root`) to ".1", after shifting the older
// ones up and removing the one that would pass `keep`. Every step is a rename or a removal of a
// name in the owner's folder through ConfinedFiles, so a link planted among them moves or goes as
// a link and is never followed. A missing log is no error.
bool rotate(const QString& root, const QString& relative, int keep, QString* why);

// The size of the regular file `relative`, 0 when it is missing or anything else.
qint64 sizeOf(const QString& root, const QString& relative);

// Whether `relative` has reached the limit.
bool isFull(const QString& root, const QString& relative, const LogLimits& limits);

} // namespace logs

} // namespace brevant::devd
