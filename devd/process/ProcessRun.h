#pragma once

#include "Account.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace brevant::devd {

struct ProcessOutcome {
    bool started = false;  // false: the program could not be run at all
    bool timedOut = false; // killed after the time limit
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    QString startError; // why it could not be run
    QByteArray standardOutput; // at most the last kCaptureBytes of each
    QByteArray standardError;

    static constexpr qsizetype kCaptureBytes = qsizetype{256} * 1024;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
    // The last `lines` lines of standard error (or of the output when there is no error text), or
    // why the program did not run, for a reply.
    QString errorTail(int lines = 5) const;
};

// One run of a program to its end. Run as root, the daemon runs nothing as root on the owner's
// behalf: a plan without an account of another user is refused, unless it is the daemon's own work
// on the system (`systemTask`, such as updating the system's certificate store).
struct RunPlan {
    QString program; // absolute path
    QStringList arguments;
    QString workingDirectory;
    QStringList environment; // the whole environment; empty: the stack's (stackEnvironment)
    std::optional<Account> runAs; // the account to run as; nothing: the daemon's own
    bool systemTask = false;      // the daemon's own work, which may run as root
    int umask = 022;              // 077 for programs that write secrets
    std::chrono::milliseconds limit{60'000};
    int standardInput = -1;  // a descriptor to read from; -1: nothing
    int standardOutput = -1; // a descriptor to write to instead of capturing; -1: captured
};

// Runs a program without blocking the event loop: the awaiting coroutine resumes once the program
// has ended and its output is read, or could not start, or was killed (with its process group)
// after the time limit.
QCoro::Task<ProcessOutcome> runProcess(RunPlan plan);

// The short form: as the daemon's own account, with the stack's environment.
QCoro::Task<ProcessOutcome> runProcess(QString program, QStringList arguments, QString workingDirectory,
                                       std::chrono::milliseconds limit);

} // namespace brevant::devd
