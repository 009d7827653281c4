#include "SystemHosts.h"

#include "ConfinedFiles.h"

#include <QFileInfo>

#include <unistd.h>

namespace brevant::devd {

namespace {

constexpr qint64 kSystemHostsMax = qint64{16} * 1024 * 1024;

// The data root a marker line names, or nothing when `line` is not such a marker. A marker that
// names none is from before roots were named.
std::optional<QString> markedRoot(const QByteArray& line, const char* marker) {
    if (!line.startsWith(marker))
        return std::nullopt;
    const QByteArray rest = line.mid(static_cast<qsizetype>(qstrlen(marker)));
    if (!rest.startsWith(" /"))
        return SystemHosts::kDefaultRoot;
    const qsizetype note = rest.indexOf(" (");
    return QString::fromUtf8((note < 0 ? rest : rest.left(note)).trimmed());
}

} // namespace

QByteArray SystemHosts::withBlock(const QByteArray& hosts, const QList<DNSEntry>& entries, const QString& dataRoot) {
    QByteArray block;
    if (!entries.isEmpty()) {
        block = QByteArray(kBegin) + ' ' + dataRoot.toUtf8() + " (kept by brevant-devd; changes inside are replaced)\n";
        for (const DNSEntry& e : entries)
            block += (e.ip + u'\t' + e.hostname + u'\n').toUtf8();
        block += QByteArray(kEnd) + ' ' + dataRoot.toUtf8() + '\n';
    }
    // The lines of this root's old blocks go, whatever they hold (a hand edit may have doubled
    // one), and the new block takes the first one's place; everything else stays as it was. A
    // begin line without an end line is the daemon's alone: what follows it is someone else's.
    const QList<QByteArray> lines = hosts.split('\n');
    QByteArray out;
    bool placed = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (markedRoot(lines[i], kBegin) == dataRoot) {
            qsizetype end = i;
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                if (markedRoot(lines[j], kEnd) == dataRoot) {
                    end = j;
                    break;
                }
            }
            if (!placed) {
                if (!block.isEmpty() && !out.isEmpty() && !out.endsWith('\n'))
                    out += '\n';
                out += block;
                placed = true;
            }
            i = end;
            continue;
        }
        out += i == lines.size() - 1 ? lines[i] : lines[i] + '\n';
    }
    if (!placed) {
        if (!block.isEmpty() && !out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
        out += block;
    }
    return out;
}

bool SystemHosts::write(const QList<DNSEntry>& entries, QString* why) const {
    const QFileInfo file(m_path);
    const QString folder = file.absolutePath(), name = file.fileName();
    // Root's own file; a link or a FIFO in its place is refused.
    const std::optional<QByteArray> old = confined::readFile(folder, name, confined::ReadRules{std::nullopt, kSystemHostsMax}, why);
    if (!old)
        return false;
    const QByteArray next = withBlock(*old, entries, m_dataRoot);
    if (next == *old)
        return true;
    QString missing;
    if (!confined::status(m_dataRoot, QStringLiteral("state/hosts.original"), &missing) &&
        !confined::writeFile(m_dataRoot, QStringLiteral("state/hosts.original"), *old, true, why)) {
        *why = QStringLiteral("cannot keep a copy of %1: %2").arg(m_path, *why);
        return false;
    }
    confined::WriteRules rules;
    rules.keepOwnerAndMode = true;
    rules.inPlaceWhenMounted = true;
    return confined::writeFile(folder, name, next, rules, why);
}

void SystemHosts::sweep() const {
    const QFileInfo file(m_path);
    confined::sweepTemporaries(file.absolutePath(), QString());
}

} // namespace brevant::devd
