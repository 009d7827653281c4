#pragma once

#include "Models.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace brevant::devd {

// The block of the system's hosts file that the daemon keeps: the projects' domains and the hosts
// editor's entries, between two marker lines. Nothing outside the block is ever changed.
class SystemHosts {
public:
    static constexpr char kBegin[] = "# BEGIN dev.kelvask.brevant";
    static constexpr char kEnd[] = "# END dev.kelvask.brevant";

    // `path`: the system's hosts file; `keptCopy`: where its original is kept, once.
    SystemHosts(QString path, QString keptCopy) : m_path(std::move(path)), m_keptCopy(std::move(keptCopy)) {}

    // `hosts` with the block replaced by one holding `entries` (or added at the end when there is
    // none, or taken out when `entries` is empty). Text before and after it stays byte for byte.
    static QByteArray withBlock(const QByteArray& hosts, const QList<DNSEntry>& entries);

    // Writes the block: a new file renamed over the old, with the old one's owner and mode; where
    // the file is a mount point (containers bind-mount it, and a rename over it fails), in place,
    // with the previous text put back should the write fail. Keeps a copy of the original the first
    // time. Returns false with the reason.
    bool write(const QList<DNSEntry>& entries, QString* why) const;

private:
    QString m_path;
    QString m_keptCopy;
};

} // namespace brevant::devd
