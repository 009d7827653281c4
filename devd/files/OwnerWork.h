#pragma once

// Work in a tree of the owner's done as the owner, so that it can reach nothing the owner could
// not: whatever the tree holds (links to anywhere, other filesystems mounted inside, files swapped
// while the work runs), the owner's own rights are the limit, never root's.

#include "Account.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace brevant::devd::asOwner {

// Removes `path` and everything below it, staying on its filesystem; nothing on success (also
// when it was not there), else why not.
QCoro::Task<std::optional<QString>> removeTree(Account owner, QString path);

// Removes everything below the folder `path`, keeping the folder itself.
QCoro::Task<std::optional<QString>> emptyFolder(Account owner, QString path);

} // namespace brevant::devd::asOwner
