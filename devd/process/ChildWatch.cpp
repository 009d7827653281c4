#include "ChildWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevant::devd {

namespace {

int wakePipe[2] = {-1, -1};
struct sigaction previous {};
bool reapAll = false;

void onSigchld(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
    errno = saved;
    // Whoever watched before (a process library in the same program) still hears of its children.
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
        previous.sa_sigaction(signal, info, context);
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler)
        previous.sa_handler(signal);
}

} // namespace

ChildWatch& ChildWatch::instance() {
    static ChildWatch* watch = new ChildWatch; // lives as long as the process: children may outlive any owner
    return *watch;
}

ChildWatch::ChildWatch() {
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("brevant-devd: cannot create the child watch pipe: %s", std::strerror(errno));
    struct sigaction action {};
    action.sa_sigaction = onSigchld;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO;
    ::sigaction(SIGCHLD, &action, &previous);
    m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChildWatch::reap);
}

void ChildWatch::watch(pid_t pid, std::function<void(int status)> onExit) {
    m_watched.emplace(pid, std::move(onExit));
    // A child that ended before this call has already sent its byte: the loop picks it up.
}

void ChildWatch::forget(pid_t pid) {
    m_watched.remove(pid);
}

bool ChildWatch::becomeSubreaper() {
    instance();
    reapAll = true;
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void ChildWatch::reap() {
    char drain[64];
    while (::read(wakePipe[0], drain, sizeof drain) > 0) {
    }
    if (!reapAll) {
        // Only our own: other children of this process are someone else's to wait for.
        const QList<pid_t> watched = m_watched.keys();
        for (const pid_t pid : watched) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid && m_watched.contains(pid))
                m_watched.take(pid)(status);
        }
        return;
    }
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            break;
        if (auto it = m_watched.find(pid); it != m_watched.end()) {
            std::function<void(int)> onExit = std::move(*it);
            m_watched.erase(it);
            onExit(status);
        } else {
            emit orphanReaped(pid, status);
        }
    }
}

QString ChildWatch::describe(int status) {
    if (WIFEXITED(status))
        return QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("was killed by signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
    return QStringLiteral("ended");
}

} // namespace brevant::devd
