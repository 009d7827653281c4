#pragma once

#include "ActivityLog.h"
#include "Models.h"
#include "Reply.h"
#include "StateStore.h"
#include "SystemHosts.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace brevant::devd {

// The hosts entries the daemon manages (the hosts editor's and the projects' domains), kept in a
// hosts-format file of its own folder. Run as root for the real stack, it also writes them into
// the system's hosts file (its block there), so that the names resolve; otherwise they stay in its
// own file and the replies say that they do not resolve.
class HostsFile {
public:
    HostsFile(const StateStore& store, ActivityLog& activity) : m_store(store), m_activity(activity) {}

    // The names are to resolve: the block of `system` follows every change (run as root).
    void resolveThrough(std::optional<SystemHosts> system) { m_system = std::move(system); }
    // Running the real stack without root: the replies say that the names do not resolve.
    void markReal() { m_real = true; }

    // One entry per host name, in file order; comments and blank lines are skipped.
    static QList<DNSEntry> parse(const QByteArray& text);

    // Creates the file with the loopback names when it does not exist yet.
    bool prepare(QString* why);
    QList<DNSEntry> entries() const;

    // 400 for an address or host name that is not one, 409 for a host name already listed.
    Outcome<ProActionResult> add(const DNSAddRequest& request);

    // A project's domain on loopback; one already listed is left as it is.
    bool addDomain(const QString& domain, QString* why);
    bool removeDomain(const QString& domain, QString* why);

    // Writes the system's block from the file (nothing without root), after clearing what a write
    // cut short left beside the system's file. Returns false with the reason.
    bool sync(QString* why) const;

private:
    // The daemon's own file as it stands.
    QByteArray text() const;
    bool writeEntries(const QByteArray& text, QString* why) const;
    // What goes into the system's block: all but localhost.
    static QList<DNSEntry> blockOf(const QList<DNSEntry>& entries);

    const StateStore& m_store;
    ActivityLog& m_activity;
    std::optional<SystemHosts> m_system;
    bool m_real = false;
};

} // namespace brevant::devd
