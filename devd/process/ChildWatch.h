#pragma once

#include <QHash>
#include <QObject>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;

namespace brevant::devd {

// The one place where the daemon's children are reaped. SIGCHLD only wakes the event loop
// (through a pipe); the exits are collected there with waitpid and handed to whoever watches
// that child. Children nobody watches (helpers that a service detached, which come to the
// daemon as their subreaper) are reaped too, so none is left a zombie.
class ChildWatch : public QObject {
    Q_OBJECT
public:
    static ChildWatch& instance();

    // `onExit` gets the wait status once the child has ended. Register right after the spawn,
    // before the event loop runs again.
    void watch(pid_t pid, std::function<void(int status)> onExit);
    void forget(pid_t pid);

    // Orphaned descendants of our children come to this process instead of to init, and every
    // child is reaped here from now on (the daemon itself; a test program leaves the children it
    // starts by other means alone).
    static bool becomeSubreaper();

    // "exited with status 1", "was killed by signal 9 (Killed)".
    static QString describe(int status);

signals:
    // A child that nobody watched ended (an adopted orphan, typically).
    void orphanReaped(pid_t pid, int status);

private:
    ChildWatch();
    void reap();

    QSocketNotifier* m_notifier = nullptr;
    QHash<pid_t, std::function<void(int)>> m_watched;
};

} // namespace brevant::devd
