/*
 * Loads the daemon's JSON configuration file, or creates it with a fresh token when there is none.
 * loadOrCreateConfig is the entry point. An existing path goes through readConfig, which accepts
 * only a size-capped regular file that carries the marker key and a non-blank token. A missing
 * path first gets its folders from makeReachableFolders, then is written whole by
 * writeFileAtomically with owner-only permissions. Either way the file is then given to the owner
 * when one is named; loadOrCreateToken takes the same path with no default ports and keeps only
 * the token.
 */
#include "DevdConfig.h"

#include "ConfinedFiles.h"
#include "Names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace brevant::devd {

// QSaveFile writes to a temporary file beside `path` and renames it over `path` only on commit.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly, QString* why) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Before any byte is written, so the secret is never readable by others, not even briefly.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *why = QStringLiteral("cannot restrict the permissions of %1").arg(path);
        // The temporary file is discarded, so `path` keeps whatever it held before.
        file.cancelWriting();
        return false;
    }
    // A short write counts as a failure. Without a commit, the target is left as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

namespace {

std::optional<DaemonFile> readConfig(const QString& path, QString* why) {
    // The owner's file: never through a link, never a FIFO, never more than a configuration holds.
    const QFileInfo info(path);
    const std::optional<QByteArray> bytes =
        confined::readFile(info.absolutePath(), info.fileName(), confined::ReadRules{std::nullopt, qint64{1024} * 1024}, why);
    if (!bytes)
        return std::nullopt;
    // object() of a document that is not an object is empty. The one test therefore covers parse
    // errors, arrays, and a missing or different marker.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    const QJsonObject object = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        object.value(QLatin1StringView(kMarkerKey)).toString() != QLatin1StringView(kMarkerValue)) {
        *why =
            QStringLiteral("%1 was not created by brevant-devd and may belong to another program; "
                           "it is left alone. Start with --config pointing elsewhere.")
                .arg(path);
        return std::nullopt;
    }
    const QString token = object.value(QLatin1StringView("authToken")).toString();
    if (!isNonBlank(token)) {
        *why = QStringLiteral("%1 has no authToken; delete the file to get a new one").arg(path);
        return std::nullopt;
    }
    const QJsonValue ports = object.value(QLatin1StringView("ports"));
    // A missing "ports" key is allowed and becomes an empty object. "ports": 5 or "ports": [] is
    // refused.
    if (!ports.isUndefined() && !ports.isObject()) {
        *why = QStringLiteral("%1: \"ports\" must be an object of port names and numbers").arg(path);
        return std::nullopt;
    }
    // settings keeps the whole parsed object, including the token and the marker.
    return DaemonFile{token, ports.toObject(), object};
}

} // namespace

namespace {

// Creates the missing folders of `path` with mode 0755 whatever the umask: the desktop user
// must be able to reach the configuration file inside.
bool makeReachableFolders(const QString& path, QString* why) {
    // Folders are collected deepest first and prepended. Example: for /a/b/c where only /a exists,
    // the list becomes [/a/b, /a/b/c], so they are created from the top down.
    QStringList missing;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // exists() follows links, so a dangling link would look missing. The isSymLink test stops the
    // climb there instead.
    while (!QFileInfo::exists(at) && !QFileInfo(at).isSymLink()) {
        missing.prepend(at);
        at = QFileInfo(at).absolutePath();
    }
    for (const QString& folder : std::as_const(missing)) {
        // The permissions are set after mkdir so that each new folder ends up 0755 whatever the
        // umask narrowed it to.
        if (!QDir().mkdir(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther)) {
            *why = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QString> loadOrCreateToken(const QString& path, QString* why,
                                         const std::optional<FileOwner>& owner) {
    // An empty ports object means a new file gets no "ports" key.
    std::optional<DaemonFile> file = loadOrCreateConfig(path, {}, why, owner);
    if (!file)
        return std::nullopt;
    return file->token;
}

std::optional<DaemonFile> loadOrCreateConfig(const QString& path, const QJsonObject& defaultPorts, QString* why,
                                             const std::optional<FileOwner>& owner, const QJsonObject& otherDefaults) {
    const QFileInfo info(path);
    std::optional<DaemonFile> token;
    // isSymLink also catches a dangling link. It goes to readConfig, which refuses links, rather
    // than being written over as a missing file.
    if (info.exists() || info.isSymLink()) {
        // isDir follows links, so a link to a folder is refused here too.
        if (info.isDir()) {
            *why = QStringLiteral("%1 is a folder, not a configuration file").arg(path);
            return std::nullopt;
        }
        token = readConfig(path, why);
    } else {
        if (!makeReachableFolders(info.absolutePath(), why))
            return std::nullopt;
        // The token and the marker are inserted after otherDefaults, so they replace any keys of
        // the same name in it.
        QJsonObject object = otherDefaults;
        object.insert(QStringLiteral("authToken"), randomHex(32));
        object.insert(QLatin1StringView(kMarkerKey), QLatin1StringView(kMarkerValue));
        if (!defaultPorts.isEmpty())
            object.insert(QStringLiteral("ports"), defaultPorts);
        // The DaemonFile is built before writing, but it is returned only if the write succeeds.
        token = DaemonFile{object.value(QStringLiteral("authToken")).toString(), defaultPorts, object};
        if (!writeFileAtomically(path, QJsonDocument(object).toJson(), true, why))
            return std::nullopt;
    }
    // The owner is applied to an old file as well as a new one. A failure to give it away discards
    // the token even though the file exists.
    if (token && owner && !giveConfigTo(path, *owner, why))
        return std::nullopt;
    return token;
}

} // namespace brevant::devd
