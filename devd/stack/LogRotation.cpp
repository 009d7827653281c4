/*
 * Reads the log limits from the daemon's configuration file and writes their defaults into a new
 * one, and rotates, sizes and tests logs below the daemon's folder. logLimitsFrom checks each key
 * through logLimitNumber and refuses the whole file at the first bad value, so its reason names
 * that key. rotate works from the oldest kept name down to the current log, and every step goes
 * through ConfinedFiles.
 */
#include "LogRotation.h"

#include "ConfinedFiles.h"

#include <QJsonValue>

#include <cmath>

namespace brevant::devd {

QJsonObject logLimitsAsJson(const LogLimits& limits) {
    return {{QLatin1StringView(kLogMaxBytesKey), static_cast<double>(limits.maxBytes)},
            {QLatin1StringView(kLogKeepKey), limits.keep}};
}

namespace {

// A whole number within [low, high], or nothing (with the reason) for anything else.
std::optional<qint64> logLimitNumber(const QJsonObject& file, const char* key, qint64 low, qint64 high, qint64 fallback,
                                  QString* why) {
    const QJsonValue value = file.value(QLatin1StringView(key));
    // Only an absent key takes the default; an explicit null or a string is not a double and is
    // refused.
    if (value.isUndefined())
        return fallback;
    // NaN stands for a value that is not a number, so one test below covers it; the floor test
    // refuses 1.5.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::isnan(number) || number != std::floor(number) || number < static_cast<double>(low) ||
        number > static_cast<double>(high)) {
        *why = QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(QLatin1StringView(key)).arg(low).arg(high);
        return std::nullopt;
    }
    // Exact: the range checked above keeps the value within what a double holds as a whole number.
    return static_cast<qint64>(number);
}

} // namespace

std::optional<LogLimits> logLimitsFrom(const QJsonObject& file, QString* why) {
    const LogLimits defaults;
    // A terabyte: beyond any log anyone means, and well inside what a double holds exactly.
    const std::optional<qint64> maxBytes =
        logLimitNumber(file, kLogMaxBytesKey, LogLimits::kSmallest, qint64{1} << 40, defaults.maxBytes, why);
    if (!maxBytes)
        return std::nullopt;
    const std::optional<qint64> keep = logLimitNumber(file, kLogKeepKey, 1, LogLimits::kMostKept, defaults.keep, why);
    if (!keep)
        return std::nullopt;
    return LogLimits{*maxBytes, static_cast<int>(*keep)};
}

namespace logs {

namespace {

QString rotatedName(const QString& relative, int n) {
    return relative + u'.' + QString::number(n);
}

bool logExists(const QString& root, const QString& relative, QString* why) {
    return confined::status(root, relative, why).has_value();
}

} // namespace

bool rotate(const QString& root, const QString& relative, int keep, QString* why) {
    QString unreachable;
    // A status that fails without a reason is a missing log, and that counts as done; one that
    // fails with a reason is an error.
    if (!logExists(root, relative, &unreachable)) {
        *why = unreachable;
        return unreachable.isEmpty();
    }
    if (!confined::removeFile(root, rotatedName(relative, keep), why))
        return false;
    // Highest first, so no rename lands on a name still in use: with keep 3, ".3" goes, ".2"
    // becomes ".3", ".1" becomes ".2", and the log becomes ".1".
    for (int n = keep - 1; n >= 1; --n) {
        QString missing;
        // A gap among the rotated names is skipped, not an error.
        if (logExists(root, rotatedName(relative, n), &missing) && !confined::rename(root, rotatedName(relative, n), rotatedName(relative, n + 1), why))
            return false;
    }
    return confined::rename(root, relative, rotatedName(relative, 1), why);
}

qint64 sizeOf(const QString& root, const QString& relative) {
    QString why;
    const std::optional<struct stat> info = confined::status(root, relative, &why);
    // A link, a FIFO or any other non-regular file counts as 0 bytes, so it is never full.
    return info && S_ISREG(info->st_mode) ? info->st_size : 0;
}

bool isFull(const QString& root, const QString& relative, const LogLimits& limits) {
    return sizeOf(root, relative) >= limits.maxBytes;
}

} // namespace logs

} // namespace brevant::devd
