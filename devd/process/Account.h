#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace brevant::devd {

// The account that the stack's programs run as: the desktop user who edits the projects. Run as
// root, the daemon switches every program it starts to this account, with its groups.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> groups; // supplementary groups, the primary one included
    QString name;
    QString home;

    // The account of `uid` in the user database, with its groups; nothing for an unknown uid.
    static std::optional<Account> of(uid_t uid);
    // The account this process runs as.
    static Account self();

    // Whether starting a program as this account needs a switch of user (only root can).
    bool needsSwitch() const;
};

} // namespace brevant::devd
