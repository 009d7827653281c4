#include "StateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

const QString kMarker = QStringLiteral(".brevant-devd");
// The largest state file read back: far beyond thousands of projects.
constexpr qint64 kStateMax = qint64{64} * 1024 * 1024;

QString userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? QStringLiteral("%1 (uid %2)").arg(QFile::decodeName(entry->pw_name)).arg(uid) : QStringLiteral("uid %1").arg(uid);
}

// Why `path` with status `info` cannot be trusted by a process of user `self`, or nothing.
// `sticky` allows a folder open to all that keeps each entry to its owner (/tmp).
std::optional<QString> distrust(const QString& path, const struct stat& info, uid_t self, bool allowSticky) {
    if (info.st_uid != self)
        return QStringLiteral("%1 belongs to %2, not to %3").arg(path, userName(info.st_uid), userName(self));
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(allowSticky && (info.st_mode & S_ISVTX) != 0))
        return QStringLiteral("%1 can be changed by other users (mode %2)").arg(path).arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

} // namespace

StateStore::StateStore(QString root, std::optional<FileOwner> owner)
    : m_root(QDir::cleanPath(root)), m_owner(owner) {}

bool StateStore::isTrustworthy(const QString& root, QString* why) {
    const uid_t self = ::geteuid();
    const QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString fix = self == 0 ? QStringLiteral(" A daemon run as root does not use a folder that another user can change (it may "
                                                   "have been left by a run of brevant-devd as that user). Give it to root "
                                                   "(sudo chown root:root <folder> && sudo chmod go-w <folder>, after checking what it "
                                                   "holds), or move %1 away to start afresh.")
                                        .arg(clean)
                                  : QStringLiteral(" The daemon does not use a folder that another user can change.");
    // The folders above: a user who can rename one of them can put another tree in its place.
    if (self == 0) {
        QStringList above;
        for (QString at = QFileInfo(clean).absolutePath(); !at.isEmpty(); at = at == QLatin1StringView("/") ? QString() : QFileInfo(at).absolutePath())
            above.prepend(at);
        for (const QString& folder : std::as_const(above)) {
            struct stat info {};
            if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
                break; // made later, by root
            if (const std::optional<QString> problem = distrust(folder, info, 0, true)) {
                *why = *problem + u'.' + fix;
                return false;
            }
        }
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(clean).constData(), &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(clean);
        return false;
    }
    if (const std::optional<QString> problem = distrust(clean, info, self, false)) {
        *why = *problem + u'.' + fix;
        return false;
    }
    for (const char* part : {"state", "conf", "bin"}) {
        const QString path = clean + u'/' + QLatin1StringView(part);
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        std::optional<QString> problem = S_ISDIR(info.st_mode) ? distrust(path, info, self, false)
                                                               : QStringLiteral("%1 is not a folder").arg(path);
        if (problem) {
            *why = *problem + u'.' + fix;
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> StateStore::readStateFile(const QString& name, QString* why, bool* missing) const {
    return confined::readFile(m_root, QStringLiteral("state/") + name + QStringLiteral(".json"),
                              confined::ReadRules{::geteuid(), kStateMax}, why, missing);
}

bool StateStore::prepare(QString* why, const QString& configFile) {
    if (!isTrustworthy(m_root, why))
        return false;
    QDir dir(m_root);
    const QFileInfo info(m_root);
    const QStringList present = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const bool fresh = !info.exists() || present.isEmpty() || (!configFile.isEmpty() && present == QStringList{configFile});
    if (!fresh && !QFileInfo::exists(dir.filePath(kMarker))) {
        *why = QStringLiteral("%1 is not empty and was not created by brevant-devd; it is left alone. "
                              "Choose another folder with --data-dir.")
                   .arg(m_root);
        return false;
    }
    if (!QDir().mkpath(m_root)) {
        *why = QStringLiteral("cannot create the folder %1").arg(m_root);
        return false;
    }
    // The daemon's own parts; the state (secrets among it) for the daemon alone.
    if (!confined::makeFolders(m_root, QStringLiteral("state"), 0700, std::nullopt, why) ||
        !confined::makeFolders(m_root, QStringLiteral("conf"), 0755, std::nullopt, why) ||
        !confined::makeFolders(m_root, QStringLiteral("bin"), 0755, std::nullopt, why))
        return false;
    // The owner's: the web root open to read, like a home's public folder; the services' data,
    // the logs and the archives (which hold database dumps) for the owner alone.
    if (!makeOwnedFolders(QStringLiteral("www"), 0755, why) || !makeOwnedFolders(QStringLiteral("data"), 0700, why) ||
        !makeOwnedFolders(QStringLiteral("logs"), 0700, why) || !makeOwnedFolders(QStringLiteral("backups"), 0700, why))
        return false;
    if (fresh) {
        const QByteArray note = "This folder belongs to brevant-devd, the daemon of Kelvask Brevant.\n";
        if (!writeFile(kMarker, note, false, why))
            return false;
    }
    // A lock left by a daemon that died is recognised by its process id and taken over.
    m_lock = std::make_unique<QLockFile>(dir.filePath(QStringLiteral("state/.lock")));
    if (!m_lock->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        m_lock->getLockInfo(&pid, &host, &app);
        *why = QStringLiteral("%1 is in use by another brevant-devd (process %2)").arg(m_root).arg(pid);
        m_lock.reset();
        return false;
    }
    // What a write cut short by a crash left behind.
    confined::sweepTemporaries(m_root, QStringLiteral("state"));
    return true;
}

} // namespace brevant::devd
