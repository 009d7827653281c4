#pragma once

#include "ConfinedFiles.h"
#include "JsonCodec.h"

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace brevant::devd {

// The daemon's data folder: its layout, its ownership marker and the JSON state files in
// state/, each written whole through a rename so that a crash never leaves half a file. Every
// write and every folder it makes inside goes through ConfinedFiles and never follows a link.
//
// Root's parts, never writable by anyone else:      The owner's parts, when root runs the stack
//   state/*.json  the daemon's records (0700)          for a desktop user:
//   conf/         generated configuration (0755)        www/<project>/  document roots (0755)
//   bin/          the terminal's programs (0755)        data/<svc>/     services' data (0700)
//   hosts         the hosts entries it manages          logs/           logs (0700)
//                                                       backups/        archives (0700)
class StateStore {
public:
    // `owner`: who gets the folders and files the stack's programs and the user work in
    // (www, data, logs, backups), when the daemon runs as root for that user.
    explicit StateStore(QString root, std::optional<FileOwner> owner = std::nullopt);

    // Creates the folder, or takes over an empty one (or one holding only the file named
    // `configFile`), or reopens one that carries the marker. Refuses any other folder: it
    // belongs to someone else. Also refuses a folder that another running daemon holds, since
    // two writers would undo each other's changes, and one that the daemon cannot trust (below).
    bool prepare(QString* why, const QString& configFile = {});

    // Whether the folder `root` and the daemon's own parts in it (state, conf, bin) belong to this
    // process's user and can be changed by no one else, and, run as root, whether every folder
    // above it is root's and closed to others (or sticky, as /tmp is). What is missing is fine:
    // it will be made. Nothing with the reason and what to do otherwise.
    static bool isTrustworthy(const QString& root, QString* why);

    const std::optional<FileOwner>& owner() const { return m_owner; }

    const QString& root() const { return m_root; }
    QString www() const { return m_root + QStringLiteral("/www"); }
    QString backups() const { return m_root + QStringLiteral("/backups"); }
    QString logs() const { return m_root + QStringLiteral("/logs"); }
    QString conf() const { return m_root + QStringLiteral("/conf"); }
    QString bin() const { return m_root + QStringLiteral("/bin"); }
    QString data() const { return m_root + QStringLiteral("/data"); }
    QString hostsFile() const { return m_root + QStringLiteral("/hosts"); }
    QString statePath(const QString& name) const {
        return m_root + QStringLiteral("/state/") + name + ".json";
    }

    // A missing file is an empty optional with `why` left empty; a broken one sets `why`.
    template <class T> std::optional<T> load(const QString& name, QString* why) const {
        bool missing = false;
        const std::optional<QByteArray> bytes = readStateFile(name, why, &missing);
        if (!bytes) {
            if (missing)
                why->clear();
            return std::nullopt;
        }
        QString problem;
        std::optional<T> value = json::decode<T>(*bytes, &problem);
        if (!value)
            *why = QStringLiteral("%1 is damaged (%2); move it away to start afresh")
                       .arg(statePath(name), problem);
        return value;
    }

    template <class T>
    bool save(const QString& name, const T& value, QString* why, bool ownerOnly = false) const {
        const std::optional<QByteArray> bytes = json::encode(value);
        if (!bytes) {
            *why = QStringLiteral("cannot encode %1").arg(name);
            return false;
        }
        return writeFile(QStringLiteral("state/") + name + QStringLiteral(".json"), *bytes, ownerOnly, why);
    }

    // `relative` is a path below the folder ("www/site/index.php"); see ConfinedFiles.
    bool writeFile(const QString& relative, const QByteArray& bytes, bool ownerOnly, QString* why) const {
        return confined::writeFile(m_root, relative, bytes, ownerOnly, why);
    }
    bool appendToFile(const QString& relative, const QByteArray& bytes, QString* why) const {
        return confined::appendToFile(m_root, relative, bytes, why);
    }
    bool makeFolders(const QString& relative, QString* why) const {
        return confined::makeFolders(m_root, relative, why);
    }
    // The same for what the owner works in: folders and files given to the owner (new folders
    // 0755, or `mode`, which the last folder then gets even when it existed).
    bool makeOwnedFolders(const QString& relative, QString* why) const {
        return confined::makeFolders(m_root, relative, 0755, m_owner, why, false);
    }
    bool makeOwnedFolders(const QString& relative, int mode, QString* why) const {
        return confined::makeFolders(m_root, relative, mode, m_owner, why);
    }
    bool writeOwnedFile(const QString& relative, const QByteArray& bytes, int mode, QString* why) const {
        return confined::writeFile(m_root, relative, bytes, mode, m_owner, why);
    }
    // A log the owner's programs write into; -1 with the reason when it cannot be opened.
    int openOwnedLog(const QString& relative, QString* why) const {
        return confined::openForAppend(m_root, relative, m_owner, why);
    }
    bool isLinkFree(const QString& relative, QString* why) const {
        return confined::isLinkFree(m_root, relative, why);
    }

private:
    std::optional<QByteArray> readStateFile(const QString& name, QString* why, bool* missing) const;

    QString m_root;
    std::optional<FileOwner> m_owner;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace brevant::devd
