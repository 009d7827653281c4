/*
 * Looks accounts up in the user database with the reentrant getpwuid_r and getgrouplist calls,
 * then builds the Account for this process itself, with a bare fallback when its uid has no entry.
 */
#include "Account.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace brevant::devd {

std::optional<Account> Account::of(uid_t uid) {
    // The entry's strings must fit these 16 KiB: an entry that does not makes getpwuid_r fail, and
    // the uid is then treated as unknown.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    Account account;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.name = QFile::decodeName(entry.pw_name);
    account.home = QFile::decodeName(entry.pw_dir);
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // For more than 64 groups getgrouplist returns -1 and sets count to the number needed, so a
    // second call with the resized vector gets them all. If that call fails too, only the primary
    // group, added below, is kept.
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0)
            count = 0;
    }
    for (int i = 0; i < count; ++i)
        account.groups.append(groups[static_cast<size_t>(i)]);
    if (!account.groups.contains(account.gid))
        account.groups.prepend(account.gid);
    return account;
}

Account Account::self() {
    if (std::optional<Account> known = of(::geteuid())) {
        // The effective gid replaces the database's primary gid, so a process running under
        // another group keeps that group.
        known->gid = ::getegid();
        return *known;
    }
    // A uid without an entry (a container's odd user) still runs things as itself.
    Account bare;
    bare.uid = ::geteuid();
    bare.gid = ::getegid();
    bare.groups = {bare.gid};
    bare.name = QString::number(bare.uid);
    bare.home = QStringLiteral("/");
    return bare;
}

bool Account::needsSwitch() const {
    return uid != ::geteuid();
}

} // namespace brevant::devd
