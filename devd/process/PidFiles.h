#pragma once

// The processes that leftover pid files name: a pid file of a killed program is stale and goes, but
// one that names a live process of someone else, or another copy of the same program, is never
// started over.

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace brevant::devd {

// A live process as /proc shows it.
struct LiveProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    QString name;       // its command name
    QString executable; // the program it runs; empty when it cannot be seen
};

// The process number a pid file's text names ("1234\n"), or nothing for anything else.
std::optional<pid_t> pidIn(const QByteArray& text);

// The process `pid` when it is alive (a zombie counts as gone).
std::optional<LiveProcess> liveProcess(pid_t pid);

} // namespace brevant::devd
