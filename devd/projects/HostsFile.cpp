/*
 * Keeps the daemon's own file named hosts in the state store as the record of added names and,
 * when a system side is set, mirrors its entries minus localhost into the machine's hosts file
 * through m_system. parse reads the hosts syntax into address and name pairs; add and addDomain
 * append a line, removeDomain drops lines. Every change goes through writeEntries, which writes
 * the system side first and puts it back if the daemon's own file cannot be written. prepare seeds
 * the file when it is missing.
 */
#include "HostsFile.h"

#include "ConfinedFiles.h"
#include "Names.h"

#include <unistd.h>

namespace brevant::devd {

QList<DNSEntry> HostsFile::parse(const QByteArray& text) {
    QList<DNSEntry> entries;
    for (QByteArray line : text.split('\n')) {
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        const QString ip = QString::fromUtf8(words.front());
        for (qsizetype i = 1; i < words.size(); ++i)
            entries.push_back(DNSEntry{ip, QString::fromUtf8(words[i])});
    }
    return entries;
}

namespace {
const QString kHostsFile = QStringLiteral("hosts");
constexpr qint64 kHostsMax = qint64{16} * 1024 * 1024;
}

QByteArray HostsFile::text() const {
    QString why;
    // The read rules carry the daemon's effective uid and a 16 MiB cap; any failure reads as empty
    // text, its reason dropped.
    return confined::readFile(m_store.root(), kHostsFile, confined::ReadRules{::geteuid(), kHostsMax}, &why).value_or(QByteArray());
}

bool HostsFile::prepare(QString* why) {
    // status returning false with an empty why means the file is missing; a non-empty why is an
    // error.
    if (confined::status(m_store.root(), kHostsFile, why))
        return true;
    if (!why->isEmpty())
        return false;
    const QByteArray seed =
        "# Hosts entries managed by brevant-devd: the hosts editor's and the projects' domains.\n"
        "127.0.0.1\tlocalhost\n"
        "::1\tlocalhost\n";
    return m_store.writeFile(kHostsFile, seed, false, why);
}

QList<DNSEntry> HostsFile::entries() const {
    return parse(text());
}

Outcome<ProActionResult> HostsFile::add(const DNSAddRequest& request) {
    const QString bad = QStringLiteral("BAD_REQUEST");
    if (!isValidIpAddress(request.ip))
        return failure(
            400, bad,
            QStringLiteral("\"%1\" is not a plain IPv4 or IPv6 address (four decimal parts such as "
                           "127.0.0.1, or an IPv6 address such as ::1, without a zone).")
                .arg(quoted(request.ip)));
    if (!isValidHostname(request.hostname))
        return failure(
            400, bad,
            QStringLiteral("\"%1\" is not a valid host name (labels of letters, digits and hyphens, "
                           "1 to 63 characters each, 253 in all).")
                .arg(quoted(request.hostname)));
    QByteArray text = this->text();
    const QString lower = request.hostname.toLower();
    // Names are compared without case, so a name differing only in case is a conflict (409).
    for (const DNSEntry& e : parse(text)) {
        if (e.hostname.toLower() == lower)
            return failure(409, QStringLiteral("CONFLICT"),
                           QStringLiteral("%1 is already listed (as %2).").arg(e.hostname, e.ip));
    }
    // A last line without a newline gets one, so the new entry starts its own line.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += (request.ip + u'\t' + request.hostname + u'\n').toUtf8();
    QString why;
    if (!writeEntries(text, &why))
        return failure(500, QStringLiteral("WRITE_FAILED"), why);
    m_activity.record(QStringLiteral("dns-added"), std::nullopt,
                      QStringLiteral("%1 at %2").arg(request.hostname, request.ip));
    // The message says whether the name will resolve: it does with a system side, and without one
    // the wording tells a daemon not run as root from a simulation.
    if (m_system)
        return ProActionResult{QStringLiteral("Added %1 at %2; the name resolves on this machine now.").arg(request.hostname, request.ip)};
    if (m_real)
        return ProActionResult{QStringLiteral("Added %1 at %2 to brevant-devd's own hosts file. The daemon does not run as root, "
                                              "so the name will not resolve on this machine.")
                                   .arg(request.hostname, request.ip)};
    return ProActionResult{
        QStringLiteral("Added %1 at %2 to the daemon's own hosts file (simulating: the name does not resolve).")
            .arg(request.hostname, request.ip)};
}

bool HostsFile::writeEntries(const QByteArray& text, QString* why) const {
    // The system's file first: a failure there leaves both as they were, so a retry is a retry,
    // not a conflict with an entry that never resolved.
    const QByteArray before = this->text();
    if (m_system && !m_system->write(blockOf(parse(text)), why))
        return false;
    if (m_store.writeFile(kHostsFile, text, false, why))
        return true;
    QString ignored;
    // The system side is put back from the text read before; its own error is ignored so the first
    // reason is the one returned.
    if (m_system)
        m_system->write(blockOf(parse(before)), &ignored);
    return false;
}

QList<DNSEntry> HostsFile::blockOf(const QList<DNSEntry>& entries) {
    // The machine knows localhost already; the block holds what the daemon adds.
    QList<DNSEntry> added;
    for (const DNSEntry& e : entries) {
        if (e.hostname.toLower() != QLatin1StringView("localhost"))
            added.append(e);
    }
    return added;
}

bool HostsFile::sync(QString* why) const {
    if (!m_system)
        return true;
    m_system->sweep();
    return m_system->write(blockOf(entries()), why);
}

bool HostsFile::addDomain(const QString& domain, QString* why) {
    QByteArray text = this->text();
    for (const DNSEntry& e : parse(text)) {
        // Already listed: nothing is written, but the system side is still brought in line.
        if (e.hostname.compare(domain, Qt::CaseInsensitive) == 0)
            return sync(why);
    }
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += (QStringLiteral("127.0.0.1\t") + domain + u'\n').toUtf8();
    return writeEntries(text, why);
}

bool HostsFile::removeDomain(const QString& domain, QString* why) {
    QByteArray kept;
    for (const QByteArray& line : text().split('\n')) {
        const QList<DNSEntry> named = parse(line);
        const bool only = named.size() == 1 && named.front().hostname.compare(domain, Qt::CaseInsensitive) == 0;
        if (!only && !line.isEmpty())
            kept += line + '\n';
    }
    return writeEntries(kept, why);
}

} // namespace brevant::devd
