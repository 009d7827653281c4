#pragma once

#include "Models.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace brevant::devd {

// The block of the system's hosts file that one daemon keeps: the projects' domains and the hosts
// editor's entries, between two marker lines that name the daemon's data root, so that two daemons
// (an installed one and a test's) never take each other's block. Nothing outside it is changed.
class SystemHosts {
public:
    static constexpr char kBegin[] = "# BEGIN dev.kelvask.brevant";
    static constexpr char kEnd[] = "# END dev.kelvask.brevant";
    // A block whose marker names no root is from before roots were named: the installed daemon's.
    static inline const QString kDefaultRoot = QStringLiteral("/opt/brevant");

    // `path`: the system's hosts file; `dataRoot`: the daemon's folder, which names its block and
    // keeps the file's original once, in state/hosts.original.
    SystemHosts(QString path, QString dataRoot) : m_path(std::move(path)), m_dataRoot(std::move(dataRoot)) {}

    // `hosts` with the block of `dataRoot` replaced by one holding `entries` (or added at the end
    // when there is none, or taken out when `entries` is empty). Text before and after it, other
    // daemons' blocks included, stays byte for byte.
    static QByteArray withBlock(const QByteArray& hosts, const QList<DNSEntry>& entries, const QString& dataRoot = kDefaultRoot);

    // Writes the block: a new file renamed over the old, with the old one's owner and mode; where
    // the file is a mount point (containers bind-mount it, and a rename over it fails), in place,
    // with the previous text put back should the write fail. Keeps a copy of the original the first
    // time. Returns false with the reason.
    bool write(const QList<DNSEntry>& entries, QString* why) const;

    // Removes what a write cut short by a crash left beside the file.
    void sweep() const;

private:
    QString m_path;
    QString m_dataRoot;
};

} // namespace brevant::devd
