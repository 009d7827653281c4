#pragma once

// The one way the daemon touches a tree that someone else may write: the owner's folders below
// its data root, and the system files it keeps a block in. Paths are given relative to a trusted
// folder (the data root, /etc) and walked one component at a time, each opened relative to the one
// before with O_NOFOLLOW, so a link planted anywhere on the way is refused, never followed; what is
// opened is judged on the opened descriptor itself (a regular file, one name, the expected owner,
// a size cap), so nothing can be swapped in between a check and its use. O_NONBLOCK on every open:
// a FIFO planted in place of a file never stalls the daemon. Removals and renames work on the
// names themselves (unlinkat, renameat), which never follow a link either.

#include "ConfigOwner.h"
#include "Fd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace brevant::devd::confined {

// What a file that is read must be: whose, and how large at most.
struct ReadRules {
    std::optional<uid_t> owner;              // nothing: anyone's
    qint64 maxBytes = qint64{1024} * 1024;   // a larger file is refused, never read
};

// How a file is written.
struct WriteRules {
    int mode = 0644;                 // set outright, whatever the umask
    std::optional<FileOwner> owner;  // given to this user before the new name appears
    // Take mode and owner from the file that is replaced (the system's hosts file).
    bool keepOwnerAndMode = false;
    // Where a rename over the file fails because it is a mount point (containers bind-mount
    // /etc/hosts), rewrite it in place, and put the old text back should that fail.
    bool inPlaceWhenMounted = false;
};

// Opens the folder `relative` below `root` (empty: `root` itself) without following a link.
// `create`: makes the missing folders with `mode`, each given to `owner` when one is named.
Fd openFolder(const QString& root, const QString& relative, QString* why, bool create = false, int mode = 0755,
              const std::optional<FileOwner>& owner = std::nullopt);

// Creates the folders of `relative` that are missing (0755 before the umask). Fails when a
// component is a link or not a folder.
bool makeFolders(const QString& root, const QString& relative, QString* why);
// The same with `mode` set outright on what is made and every folder on the way (existing ones
// too) given to `owner`; with `enforceMode` the last one also gets `mode` when it existed.
bool makeFolders(const QString& root, const QString& relative, int mode, const std::optional<FileOwner>& owner, QString* why,
                 bool enforceMode = true);

// True when no existing component of `relative` is a link and every existing one but the last
// is a folder; the path need not exist.
bool isLinkFree(const QString& root, const QString& relative, QString* why);

// The status of `relative` itself (a link is reported as a link); nothing when it does not exist
// (with `why` empty) or cannot be reached (with the reason).
std::optional<struct stat> status(const QString& root, const QString& relative, QString* why);

// The names in the folder `relative`, without "." and "..".
std::optional<QStringList> entries(const QString& root, const QString& relative, QString* why);

// Replaces the file `relative` whole, through a temporary file and a rename, so a reader never
// sees half of it and a crash leaves the old text or the new. Its folder must exist; a link or a
// folder in its place is refused.
bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, const WriteRules& rules, QString* why);
// Shorter forms: `ownerOnly` is mode 0600.
bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, bool ownerOnly, QString* why);
bool writeFile(const QString& root, const QString& relative, const QByteArray& bytes, int mode,
               const std::optional<FileOwner>& owner, QString* why);

// Reads the regular file `relative` whole, within `rules`. Nothing with the reason when it is
// missing (`missing` set), a link, not a regular file, has a second name, belongs to someone else
// or is too large.
std::optional<QByteArray> readFile(const QString& root, const QString& relative, const ReadRules& rules, QString* why,
                                   bool* missing = nullptr);

// Opens the regular file `relative` for reading (close-on-exec), judged as readFile judges it but
// without a size cap; -1 with the reason.
int openForReading(const QString& root, const QString& relative, const ReadRules& rules, QString* why);

// Creates the new file `relative` (never an existing one) with `mode`, given to `owner` when one
// is named, and returns its descriptor for writing, or -1 with the reason.
int createFile(const QString& root, const QString& relative, int mode, const std::optional<FileOwner>& owner, QString* why);

// Gives the existing file or folder `relative` (not a link) to `owner`.
bool giveTo(const QString& root, const QString& relative, const FileOwner& owner, QString* why);

// Opens the regular file `relative` for appending, creating it (given to `owner` if one is
// named), and returns its descriptor (close-on-exec), or -1 with the reason. A link, or a file
// with a second name (a hard link to something else), is refused.
int openForAppend(const QString& root, const QString& relative, const std::optional<FileOwner>& owner, QString* why);

// Appends to the file `relative`, creating it; each call's bytes land together at the end.
bool appendToFile(const QString& root, const QString& relative, const QByteArray& bytes, QString* why);

// Removes the name `relative` when it is not a folder (a link goes, its target stays); a missing
// name is no error.
bool removeFile(const QString& root, const QString& relative, QString* why);
// Removes the empty folder `relative`; a missing one is no error, one that holds anything stays.
bool removeEmptyFolder(const QString& root, const QString& relative, QString* why);
// Removes `relative` and everything below it without following a link or leaving its
// filesystem. For the daemon's own trees; a tree of the owner's is removed as the owner.
bool removeTree(const QString& root, const QString& relative, QString* why);

// Renames `from` to `to` (both below `root`), replacing what `to` names (never a folder that holds
// something). The names are taken as they are: a link is moved as a link.
bool rename(const QString& root, const QString& from, const QString& to, QString* why);

// Removes what a write interrupted by a crash left in the folder `relative`: the temporary
// files of writeFile, ours by their names and owned by this process's user.
void sweepTemporaries(const QString& root, const QString& relative);

} // namespace brevant::devd::confined
