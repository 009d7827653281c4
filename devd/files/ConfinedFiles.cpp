/*
 * Reaches files and folders below a root folder one component at a time through descriptors, so
 * that a symbolic link below the root is not followed on the way. Every public call first splits
 * the relative path into plain components. walk then opens them with openat under O_NOFOLLOW, and
 * can make missing ones with a mode and owner; leafOf stops one short to give the parent
 * descriptor and the last name. Writes go through stageFile and renameat, or through writeInPlace
 * for a mounted target. Reads go through openJudged, which accepts only a regular file with a
 * single name, and readAll with a byte cap. removeTree recurses through removeBelow and stays on
 * one filesystem.
 */
#include "ConfinedFiles.h"

#include "Names.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace brevant::devd::confined {

namespace {

// O_DIRECTORY with O_NOFOLLOW makes the open fail on a link or on anything that is not a folder,
// instead of entering it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A tree deeper than this is not the daemon's: its removal stops rather than recurse on.
constexpr int kMaxDepth = 128;
// The in-place rewrite reads the old text first, to put it back on failure.
constexpr qint64 kInPlaceMax = qint64{16} * 1024 * 1024;

// The default argument is evaluated at the call, so the call must come before any other system
// call that could change errno.
QString systemError(int error = errno) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only for messages: ("/srv", "") gives "/srv", and ("/srv", "a/b") gives "/srv/a/b".
QString shownPath(const QString& root, const QString& relative) {
    return relative.isEmpty() ? root : root + u'/' + relative;
}

// The components of `relative`, each a plain name; nothing when one is not. Empty: the root.
std::optional<QStringList> componentsOf(const QString& relative) {
    // An empty path gives an empty list meaning the root itself. Calls that need a last name
    // refuse that case themselves.
    if (relative.isEmpty())
        return QStringList{};
    // split keeps empty pieces, such as those from "a//b" or a trailing slash, and each piece is
    // judged by isPlainComponent.
    QStringList parts = relative.split(u'/');
    for (const QString& p : parts) {
        if (!isPlainComponent(p))
            return std::nullopt;
    }
    return parts;
}

// Returns false so that a caller can return badPath(...) directly.
bool badPath(const QString& relative, QString* why) {
    *why = QStringLiteral("\"%1\" is not a plain path inside the data folder").arg(relative);
    return false;
}

// Why opening the folder `name` in `dir` (shown as `shown`) failed, in words.
QString openFailure(int dir, const QByteArray& name, const QString& shown, int error) {
    // O_NOFOLLOW meets a link as ELOOP, or with O_DIRECTORY as ENOTDIR, like anything but a folder.
    struct stat info {};
    // With O_DIRECTORY a link may show up as ENOTDIR. The lstat-style fstatat tells that case
    // apart from a plain file.
    if (error == ELOOP || (error == ENOTDIR && ::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)))
        return QStringLiteral("%1 is a symbolic link; it is not followed").arg(shown);
    if (error == ENOTDIR)
        return QStringLiteral("%1 is not a folder").arg(shown);
    return QStringLiteral("cannot open %1: %2").arg(shown, systemError(error));
}

// The mode is changed only when asked and when it differs, and the owner only when it differs. On
// failure errno is left for the caller's message.
bool setOwnerAndMode(int fd, const std::optional<FileOwner>& owner, int mode, bool setMode) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    if (setMode && static_cast<int>(info.st_mode & 07777) != mode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return false;
    if (owner && (info.st_uid != owner->uid || info.st_gid != owner->gid) && ::fchown(fd, owner->uid, owner->gid) != 0)
        return false;
    return true;
}

// Opens `root`, then each of `parts` below it as a folder without following links. `create`
// makes the missing ones; with `reachedEnd` a missing one ends the walk early instead of failing.
// How a walk makes what is missing: `mode` set outright on what it makes (and on the last folder
// when `enforceLast`), every folder on the way given to `owner` when one is named.
struct Making {
    // Make a missing folder instead of failing on ENOENT.
    bool create = false;
    // Set outright on each folder made, and on an existing last folder when enforceLast is set.
    int mode = 0755;
    // Given to every folder along the parts, existing or made, but not to the root.
    std::optional<FileOwner> owner;
    bool enforceLast = false;
};

// The root itself is opened without O_NOFOLLOW, so it may be a link; only the parts below it are
// opened without following. An invalid Fd comes back on error, with the reason in `why`.
Fd walk(const QString& root, const QStringList& parts, QString* why, const Making& making = {}, bool* reachedEnd = nullptr) {
    Fd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        *why = QStringLiteral("cannot open %1: %2").arg(root, systemError());
        return Fd();
    }
    QString walked = root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        walked += u'/' + parts[i];
        const QByteArray name = QFile::encodeName(parts[i]);
        Fd next(::openat(dir.get(), name.constData(), kFolderFlags));
        bool made = false;
        // This test comes before the create branch, so with `reachedEnd` a missing folder ends the
        // walk even when `create` is set. The deepest folder that exists is returned.
        if (!next.ok() && errno == ENOENT && reachedEnd) {
            *reachedEnd = false;
            return dir;
        }
        if (!next.ok() && errno == ENOENT && making.create) {
            // EEXIST is tolerated when the folder appeared between openat and mkdirat. The reopen
            // uses the same flags, so a link that appeared in its place still fails.
            if (::mkdirat(dir.get(), name.constData(), static_cast<mode_t>(making.mode)) != 0 && errno != EEXIST) {
                *why = QStringLiteral("cannot create %1: %2").arg(walked, systemError());
                return Fd();
            }
            made = true;
            next = Fd(::openat(dir.get(), name.constData(), kFolderFlags));
        }
        if (!next.ok()) {
            *why = openFailure(dir.get(), name, walked, errno);
            return Fd();
        }
        // Example: create with mode 0700 and an owner on [a, b], where a exists and b is missing.
        // a only gets the owner, while b is made and gets 0700 and the owner. With enforceLast, an
        // existing b is also set to 0700.
        const bool setMode = made || (making.enforceLast && i == parts.size() - 1);
        if ((setMode || making.owner) && !setOwnerAndMode(next.get(), making.owner, making.mode, setMode)) {
            *why = QStringLiteral("cannot set the owner or mode of %1: %2").arg(walked, systemError());
            return Fd();
        }
        dir = std::move(next);
    }
    if (reachedEnd)
        *reachedEnd = true;
    return dir;
}

// The folder of `relative` opened, and its last component; nothing when the path is not plain or
// the folder cannot be reached.
struct Leaf {
    Fd dir;
    QByteArray name;
    QString shown;
};

// An empty path is refused because there is no last name. The parent folders are opened, never
// created.
std::optional<Leaf> leafOf(const QString& root, const QString& relative, QString* why) {
    std::optional<QStringList> parts = componentsOf(relative);
    if (!parts || parts->isEmpty()) {
        badPath(relative, why);
        return std::nullopt;
    }
    const QByteArray name = QFile::encodeName(parts->takeLast());
    Fd dir = walk(root, *parts, why);
    if (!dir.ok())
        return std::nullopt;
    return Leaf{std::move(dir), name, shownPath(root, relative)};
}

// Loops over partial writes and retries on EINTR. A zero-byte write counts as a failure so the
// loop cannot spin.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads `fd` to its end, refusing more than `cap` bytes.
std::optional<QByteArray> readAll(int fd, qint64 cap) {
    // Reads in 64 KiB chunks. Example: with a cap of 1 MiB, a file of 1 MiB plus one byte fails on
    // the last chunk with errno EFBIG, which readFile turns into the size message.
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        if (bytes.size() + n > cap) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, n);
    }
}

// Opens the leaf for reading and judges the opened file: a regular file with one name, of the
// expected owner. -1 with the reason otherwise.
int openJudged(const Leaf& leaf, int flags, const ReadRules& rules, QString* why, bool* missing) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type check below then
    // refuses the FIFO.
    Fd file(::openat(leaf.dir.get(), leaf.name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok()) {
        if (missing)
            *missing = errno == ENOENT;
        *why = errno == ELOOP ? QStringLiteral("%1 is a symbolic link; it is not followed").arg(leaf.shown)
                              : QStringLiteral("cannot open %1: %2").arg(leaf.shown, systemError());
        return -1;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file; it is left alone").arg(leaf.shown);
        return -1;
    }
    // A second name would let the same bytes be reached from outside the walked folders.
    if (info.st_nlink != 1) {
        *why = QStringLiteral("%1 has a second name (a hard link); it is left alone").arg(leaf.shown);
        return -1;
    }
    // Only the uid is compared. Without an owner rule, any owner is accepted.
    if (rules.owner && info.st_uid != *rules.owner) {
        *why = QStringLiteral("%1 belongs to user %2, not to user %3; it is left alone").arg(leaf.shown).arg(info.st_uid).arg(*rules.owner);
        return -1;
    }
    // Regular files never block; the flag only kept a FIFO from stalling the open.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    // The caller takes over the descriptor and must close it. Every failure above returns -1.
    return file.release();
}

// Matches names like ".a.brevant-0123456789ab". "a.brevant-…" fails the leading dot, ".brevant-…"
// fails at > 0, and a tail that is not exactly 12 hex digits fails too.
bool isTemporaryName(const QByteArray& name) {
    const qsizetype at = name.lastIndexOf(".brevant-");
    if (!name.startsWith('.') || at <= 0)
        return false;
    // 9 is the length of ".brevant-".
    const QByteArray tail = name.mid(at + 9);
    return tail.size() == 12 && std::all_of(tail.begin(), tail.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A new file in `dir` holding `bytes`, linked under a temporary name; the name, or nothing.
std::optional<QByteArray> stageFile(int dir, const QByteArray& leaf, const QByteArray& bytes, int mode,
                                    const std::optional<FileOwner>& owner, QString* why, const QString& shown) {
    const QByteArray temporary = "." + leaf + ".brevant-" + randomHex(6).toLatin1();
    // An unnamed file first, named only once it is whole: a crash before the name leaves nothing.
    Fd file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
    const bool unnamed = file.ok();
    // Falls back to a named temporary when O_TMPFILE fails in this folder. O_EXCL with O_NOFOLLOW
    // refuses any existing name there, a link included.
    if (!unnamed)
        file = Fd(::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
    if (!file.ok()) {
        *why = QStringLiteral("cannot write %1: %2").arg(shown, systemError());
        return std::nullopt;
    }
    // Only a named temporary has a name to remove. An unnamed one never got a name in the folder.
    auto abandon = [&](const QString& text) -> std::optional<QByteArray> {
        *why = text;
        if (!unnamed)
            ::unlinkat(dir, temporary.constData(), 0);
        return std::nullopt;
    };
    // A mode the umask would narrow is set outright; an owner is given before the name appears.
    if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0 || (owner && ::fchown(file.get(), owner->uid, owner->gid) != 0))
        return abandon(QStringLiteral("cannot set the owner or mode of %1: %2").arg(shown, systemError()));
    // Synced before the rename, so a crash never leaves an empty file in the old one's place.
    if (!writeAll(file.get(), bytes) || ::fdatasync(file.get()) != 0)
        return abandon(QStringLiteral("cannot write %1: %2").arg(shown, systemError()));
    if (unnamed) {
        // Linking the open descriptor through /proc/self/fd with AT_SYMLINK_FOLLOW gives the
        // unnamed O_TMPFILE file its temporary name.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
        if (::linkat(AT_FDCWD, self.constData(), dir, temporary.constData(), AT_SYMLINK_FOLLOW) != 0)
            return abandon(QStringLiteral("cannot write %1: %2").arg(shown, systemError()));
    }
    // Either way the caller gets a name in `dir` to rename over the target.
    return temporary;
}

// Rewrites the regular file `leaf` where it stands; the old text goes back should that fail.
bool writeInPlace(int dir, const QByteArray& leaf, const QByteArray& bytes, const QString& shown, QString* why) {
    const Fd file(::openat(dir, leaf.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok()) {
        *why = QStringLiteral("cannot open %1: %2").arg(shown, systemError());
        return false;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("cannot rewrite %1: it is not a regular file").arg(shown);
        return false;
    }
    // The old text is kept so it can be put back. A file over 16 MiB is not rewritten at all.
    const std::optional<QByteArray> old = readAll(file.get(), kInPlaceMax);
    if (!old) {
        *why = QStringLiteral("cannot read %1: %2").arg(shown, systemError());
        return false;
    }
    // Seek to the start, write, truncate to the new length, then fsync. Example: an old text of 10
    // bytes and a new one of 4 leaves exactly 4 bytes rather than 4 new bytes followed by 6 old
    // ones.
    auto put = [&](const QByteArray& text) {
        return ::lseek(file.get(), 0, SEEK_SET) == 0 && writeAll(file.get(), text) && ::ftruncate(file.get(), text.size()) == 0 &&
               ::fsync(file.get()) == 0;
    };
    if (put(bytes))
        return true;
    *why = QStringLiteral("cannot write %1: %2").arg(shown, systemError());
    // Putting the old text back is best effort. Its result is ignored and `why` keeps the first
    // error.
    put(*old);
    return false;
}

// Whether `name` in `dir` is the root of a mount (a file bind-mounted over another, say).
bool isMountPoint(int dir, const QByteArray& name) {
    // The statx mount-root attribute is trusted only when the kernel reports it in the mask.
    // Otherwise an entry on a different device from its folder counts as a mount point.
    struct statx inside {};
    if (::statx(dir, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &inside) == 0 &&
        (inside.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (inside.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat file {}, folder {};
    return ::fstatat(dir, name.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(dir, &folder) == 0 &&
           file.st_dev != folder.st_dev;
}

// An entry that is already gone counts as removed. Anything that is not a folder is unlinked, and
// folders are emptied recursively before being removed.
bool removeBelow(int dir, const QByteArray& name, dev_t device, int depth, const QString& shown, QString* why) {
    struct stat info {};
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        *why = QStringLiteral("cannot remove %1: %2").arg(shown, systemError());
        return false;
    }
    // `device` is that of the top folder's parent, so a mount anywhere in the tree, the top
    // included, stops the removal, and so does a depth past kMaxDepth.
    if (info.st_dev != device || depth > kMaxDepth) {
        *why = QStringLiteral("%1 is on another filesystem or too deep; it is left alone").arg(shown);
        return false;
    }
    Fd sub(::openat(dir, name.constData(), kFolderFlags));
    if (!sub.ok()) {
        *why = openFailure(dir, name, shown, errno);
        return false;
    }
    // fdopendir takes over the descriptor and closedir closes it, so a duplicate is handed over
    // and `sub` stays open for the calls below.
    DIR* listing = ::fdopendir(::dup(sub.get()));
    if (!listing) {
        *why = QStringLiteral("cannot list %1: %2").arg(shown, systemError());
        return false;
    }
    // All names are gathered before anything is removed, so the listing is never read while it
    // changes.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray n(entry->d_name);
        if (n != "." && n != "..")
            names.append(n);
    }
    ::closedir(listing);
    for (const QByteArray& n : std::as_const(names)) {
        // The first failure stops the walk, leaving the rest of the tree in place with that reason
        // in `why`.
        if (!removeBelow(sub.get(), n, device, depth + 1, shown + u'/' + QFile::decodeName(n), why))
            return false;
    }
    if (::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    *why = QStringLiteral("cannot remove %1: %2").arg(shown, systemError());
    return false;
}

} // namespace

// An empty relative path opens the root itself. The owner, when given, is applied to each folder
// below the root along the way.
Fd openFolder(const QString& root, const QString& relative, QString* why, bool create, int mode,
              const std::optional<FileOwner>& owner) {
    const std::optional<QStringList> parts = componentsOf(relative);
    if (!parts) {
        badPath(relative, why);
        return Fd();
    }
    return walk(root, *parts, why, Making{create, mode, owner, false});
}

// Missing folders are made with mode 0755 and no owner; existing ones are left as they are. An
// empty path is refused.
bool makeFolders(const QString& root, const QString& relative, QString* why) {
    const std::optional<QStringList> parts = componentsOf(relative);
    if (!parts || parts->isEmpty())
        return badPath(relative, why);
    return walk(root, *parts, why, Making{true, 0755, std::nullopt, false}).ok();
}

bool makeFolders(const QString& root, const QString& relative, int mode, const std::optional<FileOwner>& owner, QString* why,
                 bool enforceMode) {
    const std::optional<QStringList> parts = componentsOf(relative);
    if (!parts || parts->isEmpty())
        return badPath(relative, why);
    return walk(root, *parts, why, Making{true, mode, owner, enforceMode}).ok();
}

// Only the last component is checked here; a link among the parents already fails the walk with
// its own message. If a parent is missing, there is nothing to be a link and the result is true.
bool isLinkFree(const QString& root, const QString& relative, QString* why) {
    std::optional<QStringList> parts = componentsOf(relative);
    if (!parts || parts->isEmpty())
        return badPath(relative, why);
    const QByteArray last = QFile::encodeName(parts->takeLast());
    bool reachedEnd = false;
    const Fd dir = walk(root, *parts, why, {}, &reachedEnd);
    if (!dir.ok())
        return false;
    struct stat info {};
    if (reachedEnd && ::fstatat(dir.get(), last.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        *why = QStringLiteral("%1 is a symbolic link; it is not followed").arg(shownPath(root, relative));
        return false;
    }
    return true;
}

// Nothing comes back for a missing entry, with `why` left untouched. An error puts its reason in
// `why`, so the caller can tell the two apart by `why`.
std::optional<struct stat> status(const QString& root, const QString& relative, QString* why) {
    std::optional<QStringList> parts = componentsOf(relative);
    if (!parts) {
        badPath(relative, why);
        return std::nullopt;
    }
    if (parts->isEmpty()) {
        // An empty path stats the root with lstat, so a root that is a link reports the link
        // itself.
        struct stat info {};
        if (::lstat(QFile::encodeName(root).constData(), &info) == 0)
            return info;
        if (errno != ENOENT)
            *why = QStringLiteral("cannot reach %1: %2").arg(root, systemError());
        return std::nullopt;
    }
    const QByteArray last = QFile::encodeName(parts->takeLast());
    bool reachedEnd = false;
    const Fd dir = walk(root, *parts, why, {}, &reachedEnd);
    if (!dir.ok() || !reachedEnd)
        return std::nullopt;
    struct stat info {};
    if (::fstatat(dir.get(), last.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return info;
    if (errno != ENOENT)
        *why = QStringLiteral("cannot reach %1: %2").arg(shownPath(root, relative), systemError());
    return std::nullopt;
}

// Names come in readdir order, unsorted, without "." and "..". The dup is there for the same
// reason as in removeBelow.
std::optional<QStringList> entries(const QString& root, const QString& relative, QString* why) {
    const Fd dir = openFolder(root, relative, why);
    if (!dir.ok())
        return std::nullopt;
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) {
        *why = QStringLiteral("cannot list %1: %2").arg(shownPath(root, relative), systemError());
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray n(entry->d_name);
        if (n != "." && n != "..")
            names.append(QFile::decodeName(n));
    }
    ::closedir(listing);
    return names;
}

bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, const WriteRules& rules, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return false;
    int mode = rules.mode;
    std::optional<FileOwner> owner = rules.owner;
    struct stat old {};
    // lstat semantics through AT_SYMLINK_NOFOLLOW: a link is seen as a link, not as its target.
    const bool exists = ::fstatat(leaf->dir.get(), leaf->name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        *why = QStringLiteral("%1 is a symbolic link; it is left alone").arg(leaf->shown);
        return false;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file; it is left alone").arg(leaf->shown);
        return false;
    }
    // Example: an existing 0640 file owned by uid 33 keeps 0640 and uid 33, whatever `rules` says.
    if (exists && rules.keepOwnerAndMode) {
        mode = static_cast<int>(old.st_mode & 07777);
        owner = FileOwner{old.st_uid, old.st_gid};
    }
    // A mount point cannot be replaced by a rename: in place, and back should that fail. Known
    // before anything is made beside it, in a folder that may not be ours to litter.
    if (rules.inPlaceWhenMounted && exists && isMountPoint(leaf->dir.get(), leaf->name))
        return writeInPlace(leaf->dir.get(), leaf->name, bytes, leaf->shown, why);
    const std::optional<QByteArray> staged = stageFile(leaf->dir.get(), leaf->name, bytes, mode, owner, why, leaf->shown);
    if (!staged)
        return rules.inPlaceWhenMounted && exists && writeInPlace(leaf->dir.get(), leaf->name, bytes, leaf->shown, why);
    if (::renameat(leaf->dir.get(), staged->constData(), leaf->dir.get(), leaf->name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(leaf->dir.get(), staged->constData(), 0);
        // A mount point cannot be replaced by a rename: in place, and back should that fail.
        if (rules.inPlaceWhenMounted && (error == EBUSY || error == EXDEV || error == EPERM))
            return writeInPlace(leaf->dir.get(), leaf->name, bytes, leaf->shown, why);
        *why = QStringLiteral("cannot replace %1: %2").arg(leaf->shown, systemError(error));
        return false;
    }
    // The rename itself on disk too: after a power cut the folder names the new file, not nothing.
    ::fsync(leaf->dir.get());
    return true;
}

bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, bool ownerOnly, QString* why) {
    WriteRules rules;
    // ownerOnly gives 0600, otherwise 0644, with no owner change.
    rules.mode = ownerOnly ? 0600 : 0644;
    return writeFile(root, relative, bytes, rules, why);
}

bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, int mode,
               const std::optional<FileOwner>& owner, QString* why) {
    WriteRules rules;
    rules.mode = mode;
    rules.owner = owner;
    return writeFile(root, relative, bytes, rules, why);
}

std::optional<QByteArray> readFile(const QString& root, const QString& relative, const ReadRules& rules, QString* why,
                                   bool* missing) {
    // `missing` ends true only when the file's own open gives ENOENT. A missing parent folder
    // fails the walk with `missing` false.
    if (missing)
        *missing = false;
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return std::nullopt;
    const Fd file(openJudged(*leaf, O_RDONLY, rules, why, missing));
    if (!file.ok())
        return std::nullopt;
    struct stat info {};
    // The size from fstat is checked first. The cap in readAll still catches a file that grows
    // while it is read.
    if (::fstat(file.get(), &info) != 0 || info.st_size > rules.maxBytes) {
        *why = QStringLiteral("%1 is larger than %2 bytes; it is not read").arg(leaf->shown).arg(rules.maxBytes);
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readAll(file.get(), rules.maxBytes);
    if (!bytes)
        *why = errno == EFBIG ? QStringLiteral("%1 is larger than %2 bytes; it is not read").arg(leaf->shown).arg(rules.maxBytes)
                              : QStringLiteral("cannot read %1: %2").arg(leaf->shown, systemError());
    return bytes;
}

// The returned descriptor belongs to the caller; -1 means failure, with the reason in `why`.
int openForReading(const QString& root, const QString& relative, const ReadRules& rules, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return -1;
    return openJudged(*leaf, O_RDONLY, rules, why, nullptr);
}

int createFile(const QString& root, const QString& relative, int mode, const std::optional<FileOwner>& owner, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return -1;
    // O_EXCL makes an existing name fail, so the file is always new.
    Fd file(::openat(leaf->dir.get(), leaf->name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode)));
    if (!file.ok()) {
        *why = QStringLiteral("cannot create %1: %2").arg(leaf->shown, systemError());
        return -1;
    }
    // fchmod sets the mode the umask may have narrowed. If that or fchown fails, the new file is
    // removed again.
    if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0 || (owner && ::fchown(file.get(), owner->uid, owner->gid) != 0)) {
        *why = QStringLiteral("cannot set the owner or mode of %1: %2").arg(leaf->shown, systemError());
        ::unlinkat(leaf->dir.get(), leaf->name.constData(), 0);
        return -1;
    }
    return file.release();
}

bool giveTo(const QString& root, const QString& relative, const FileOwner& owner, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return false;
    struct stat info {};
    // Only a link is refused. A folder or any other entry is given to `owner` too.
    if (::fstatat(leaf->dir.get(), leaf->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        *why = QStringLiteral("%1 is a symbolic link; it is left alone").arg(leaf->shown);
        return false;
    }
    if (::fchownat(leaf->dir.get(), leaf->name.constData(), owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = QStringLiteral("cannot give %1 to user %2: %3").arg(leaf->shown).arg(owner.uid).arg(systemError());
        return false;
    }
    return true;
}

int openForAppend(const QString& root, const QString& relative, const std::optional<FileOwner>& owner, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return -1;
    // Opening a FIFO write-only with O_NONBLOCK and no reader fails with ENXIO, hence that message
    // below. A new file gets 0644, which the umask may narrow.
    Fd file(::openat(leaf->dir.get(), leaf->name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0644));
    if (!file.ok()) {
        *why = errno == ELOOP ? QStringLiteral("%1 is a symbolic link; it is not followed").arg(leaf->shown)
               : errno == ENXIO ? QStringLiteral("%1 is not a regular file; it is left alone").arg(leaf->shown)
                                : QStringLiteral("cannot open %1: %2").arg(leaf->shown, systemError());
        return -1;
    }
    struct stat info {};
    // A file with a second name is refused like a non-regular one.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        *why = QStringLiteral("%1 is not a plain file of its own; it is left alone").arg(leaf->shown);
        return -1;
    }
    if (owner && (info.st_uid != owner->uid || info.st_gid != owner->gid) && ::fchown(file.get(), owner->uid, owner->gid) != 0) {
        *why = QStringLiteral("cannot give %1 to user %2: %3").arg(leaf->shown).arg(owner->uid).arg(systemError());
        return -1;
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file.release();
}

bool appendToFile(const QString& root, const QString& relative, const QByteArray& bytes, QString* why) {
    // No owner change is made. The descriptor is closed when `file` goes out of scope.
    const Fd file(openForAppend(root, relative, std::nullopt, why));
    if (!file.ok())
        return false;
    if (!writeAll(file.get(), bytes)) {
        *why = QStringLiteral("cannot append to %1: %2").arg(shownPath(root, relative), systemError());
        return false;
    }
    return true;
}

bool removeFile(const QString& root, const QString& relative, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return false;
    // A file that is already gone counts as removed.
    if (::unlinkat(leaf->dir.get(), leaf->name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    *why = errno == EISDIR ? QStringLiteral("%1 is a folder; it is left alone").arg(leaf->shown)
                           : QStringLiteral("cannot remove %1: %2").arg(leaf->shown, systemError());
    return false;
}

bool removeEmptyFolder(const QString& root, const QString& relative, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return false;
    // A folder that still has entries is kept and still counts as success; some systems report
    // this case as EEXIST rather than ENOTEMPTY.
    if (::unlinkat(leaf->dir.get(), leaf->name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT || errno == ENOTEMPTY ||
        errno == EEXIST)
        return true;
    *why = QStringLiteral("cannot remove %1: %2").arg(leaf->shown, systemError());
    return false;
}

bool removeTree(const QString& root, const QString& relative, QString* why) {
    const std::optional<Leaf> leaf = leafOf(root, relative, why);
    if (!leaf)
        return false;
    struct stat info {};
    // The device of the parent folder bounds the removal to one filesystem.
    if (::fstat(leaf->dir.get(), &info) != 0) {
        *why = QStringLiteral("cannot reach %1: %2").arg(leaf->shown, systemError());
        return false;
    }
    return removeBelow(leaf->dir.get(), leaf->name, info.st_dev, 0, leaf->shown, why);
}

bool rename(const QString& root, const QString& from, const QString& to, QString* why) {
    const std::optional<Leaf> source = leafOf(root, from, why);
    if (!source)
        return false;
    const std::optional<Leaf> target = leafOf(root, to, why);
    if (!target)
        return false;
    // Both paths are judged and their parents opened first. renameat replaces an existing target
    // and does not follow a link at either end.
    if (::renameat(source->dir.get(), source->name.constData(), target->dir.get(), target->name.constData()) == 0)
        return true;
    *why = QStringLiteral("cannot move %1 to %2: %3").arg(source->shown, target->shown, systemError());
    return false;
}

// Removes leftover temporaries of the stageFile form, but only regular files owned by the
// effective user. Every error is ignored and the rest are still tried.
void sweepTemporaries(const QString& root, const QString& relative) {
    QString why;
    const Fd dir = openFolder(root, relative, &why);
    if (!dir.ok())
        return;
    const std::optional<QStringList> names = entries(root, relative, &why);
    for (const QString& name : names.value_or(QStringList())) {
        const QByteArray n = QFile::encodeName(name);
        struct stat info {};
        if (isTemporaryName(n) && ::fstatat(dir.get(), n.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            ::unlinkat(dir.get(), n.constData(), 0);
    }
}

} // namespace brevant::devd::confined
