#pragma once

#include "Account.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace brevant::devd {

// How one program is started. Every descriptor the daemon holds is closed in the child but the
// three given here; signal handling starts afresh (nothing blocked, nothing ignored); the child
// leads a session of its own (no controlling terminal, its own process group) and gets the
// open-files limit the daemon started with, not the one it raised for its connections.
struct SpawnPlan {
    QString program;         // an absolute path; no search
    QStringList arguments;   // after argv[0], which is the program
    QStringList environment; // "KEY=value", the child's whole environment
    QString workingDirectory;
    int standardInput = -1;  // -1: /dev/null
    int standardOutput = -1; // -1: /dev/null
    int standardError = -1;  // -1: /dev/null
    // What the program creates is readable by others unless it says otherwise; 077 for the
    // programs that write secrets (archives, dumps).
    int umask = 022;
    // Switch to this account before the program runs (the daemon must be root for another one).
    std::optional<Account> runAs;
    // The signal the program gets when the daemon dies (0: none), so that no service outlives a
    // daemon killed outright.
    int deathSignal = SIGTERM;
};

struct Spawned {
    pid_t pid = -1;
    QString error; // why the program could not be run; empty on success
    bool ok() const { return pid > 0; }
};

// Forks and runs the program. Returns once the program has replaced the child (or failed to), so
// a missing program or a refused switch of user is an error here, not a silent exit code 127.
// The caller watches the child's end through ChildWatch.
Spawned spawnProgram(const SpawnPlan& plan);

// The environment a program of the stack gets: a fixed search path, the account's HOME, USER and
// LOGNAME, the C.UTF-8 locale, plus `extra` ("KEY=value").
QStringList stackEnvironment(const Account& account, const QStringList& extra = {});

} // namespace brevant::devd
