/*
 * Pure text and count helpers for the views: formatting of sizes and counts, a CPU percentage, a
 * service list that hides the idle web server, and a log cut down for display.
 */
#include "TextRules.h"

#include <cmath>
#include <limits>

namespace brevant {

// Only whitespace starts a new word: "hELLO wORLD" gives "Hello World", but "foo-bar" gives
// "Foo-bar".
QString capitalized(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            out += c;
            atWordStart = true;
        } else {
            out += atWordStart ? c.toUpper() : c.toLower();
            atWordStart = false;
        }
    }
    return out;
}

QString formatBytes(qint64 bytes) {
    // %.0f rounds rather than truncates. 1.5 GiB shows "2GB". One byte under 1 GiB is below the
    // GiB branch and shows "1024MB".
    const double g = static_cast<double>(bytes) / 1073741824.0;
    if (g >= 1)
        return QString::asprintf("%.0fGB", g);
    return QString::asprintf("%.0fMB", static_cast<double>(bytes) / 1048576.0);
}

QString formatSize(qint64 bytes) {
    // Integer division truncates: 1536 bytes gives "1 KB", and 2 MiB less one byte gives "1 MB".
    if (bytes <= 1023)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(bytes / 1048576);
    return QStringLiteral("%1 KB").arg(bytes / 1024);
}

double firstLoadAverage(const SystemInfo& info) {
    return info.cpu.loadAverage.isEmpty() ? 0.0 : info.cpu.loadAverage.first();
}

int cpuPercent(const SystemInfo& info) {
    if (info.cpu.cores == 0)
        return 0;
    // For example, a load of 3.0 on 4 cores gives 75.0, which returns 75. A load of 6.0 on 4 cores
    // is capped at 100.
    const double percent = firstLoadAverage(info) / static_cast<double>(info.cpu.cores) * 100.0;
    // Truncation toward zero; converting NaN or a value outside int's range would be undefined.
    if (std::isnan(percent))
        return 0;
    if (percent >= 100.0)
        return 100;
    // Only the low end is clamped: a negative load gives a negative percentage, truncated toward
    // zero.
    if (percent <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(percent);
}

int runningCount(const QList<ServiceStatus>& services) {
    int n = 0;
    for (const auto& s : services)
        n += s.isRunning() ? 1 : 0;
    return n;
}

QList<ServiceStatus> filteredServices(const QList<ServiceStatus>& services) {
    // Looks only at the first entry of each name. A later duplicate that is running does not
    // count.
    auto firstRunning = [&](QLatin1StringView name) {
        for (const auto& s : services)
            if (s.name == name)
                return s.isRunning();
        return false;
    };
    const bool apacheRunning = firstRunning(QLatin1StringView("apache"));
    const bool nginxRunning = firstRunning(QLatin1StringView("nginx"));
    // While neither server runs, the list comes back unchanged, so both rows stay.
    if (!apacheRunning && !nginxRunning)
        return services;
    QList<ServiceStatus> out;
    out.reserve(services.size());
    // Only the idle one goes: with both running (Start All starts both), hiding both would leave two
    // running servers without a row to stop them from.
    for (const auto& s : services) {
        if (apacheRunning && !nginxRunning && s.name == QLatin1StringView("nginx"))
            continue;
        if (nginxRunning && !apacheRunning && s.name == QLatin1StringView("apache"))
            continue;
        out.push_back(s);
    }
    return out;
}

QString activeCountText(const QList<ServiceStatus>& services) {
    return QStringLiteral("%1/%2 active").arg(runningCount(services)).arg(services.size());
}

QString runningServicesText(const QList<ServiceStatus>& services) {
    return QStringLiteral("%1 of %2 service%3 running")
        .arg(runningCount(services))
        .arg(services.size())
        .arg(services.size() == 1 ? QString() : QStringLiteral("s"));
}

QString virtualHostCountText(qsizetype count) {
    return QStringLiteral("%1 virtual host%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString shownLog(const QString& log, qsizetype maxLine, qsizetype maxTotal) {
    if (log.size() <= maxLine && log.size() <= maxTotal)
        return log; // the usual log: nothing to cut, no copy
    QStringList lines;
    qsizetype total = 0;
    // From the end: the viewer sits at the bottom, the newest lines matter most.
    qsizetype end = log.size();
    // Walks the log from its end, one line per pass, so that the newest lines are kept first.
    while (end >= 0) {
        // The line starts after the previous '\n'. A log ending in '\n' yields an empty last line
        // on the first pass.
        const qsizetype start = end == 0 ? 0 : log.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
        const QStringView line = QStringView(log).mid(start, end - start);
        QString shown = line.size() > maxLine
                            ? line.left(maxLine).toString() +
                                  QStringLiteral(" \u2026 (%1 more characters)").arg(line.size() - maxLine)
                            : line.toString();
        // The +1 counts the newline that join puts back between lines.
        total += shown.size() + 1;
        // The newest line is always kept, even when it alone exceeds maxTotal. This way the result
        // is never empty for a log that is not empty.
        if (total > maxTotal && !lines.isEmpty())
            break;
        lines.prepend(std::move(shown));
        if (start == 0)
            break;
        // Steps over the '\n' that ended the previous line.
        end = start - 1;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace brevant
