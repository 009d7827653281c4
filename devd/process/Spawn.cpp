#include "Spawn.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brevant::devd {

namespace {

// What went wrong in the child before exec, sent back through the status pipe.
enum class Stage : int { Descriptors = 1, Groups, Group, User, Directory, Exec, Session };

struct ChildFailure {
    int stage;
    int error;
};

QString stageText(Stage stage) {
    switch (stage) {
    case Stage::Descriptors: return QStringLiteral("set up its input and output");
    case Stage::Groups: return QStringLiteral("take the groups of its user");
    case Stage::Group: return QStringLiteral("switch to its group");
    case Stage::User: return QStringLiteral("switch to its user");
    case Stage::Directory: return QStringLiteral("enter its working folder");
    case Stage::Exec: return QStringLiteral("be run");
    case Stage::Session: return QStringLiteral("lead a session of its own");
    }
    return {};
}

// Only async-signal-safe calls from here on: the child of a forked process.
[[noreturn]] void fail(int statusPipe, Stage stage) {
    const ChildFailure failure{static_cast<int>(stage), errno};
    [[maybe_unused]] const ssize_t n = ::write(statusPipe, &failure, sizeof failure);
    ::_exit(127);
}

int openNull(int flags) {
    return ::open("/dev/null", flags | O_CLOEXEC);
}

// The open-files limit the daemon started with: its front raises its own to the hard limit, and a
// program of the stack must not inherit that (select() in a child would overflow at 1024).
const rlimit kStartLimit = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        limit.rlim_cur = limit.rlim_max = 1024;
    return limit;
}();

// Closes every descriptor from `from` up to `to` (inclusive): close_range where the kernel has
// it, else one by one up to the limit.
void closeFrom(unsigned from, unsigned to, long openMax) {
    if (from > to)
        return;
    if (::syscall(SYS_close_range, from, to, 0u) == 0)
        return;
    const long last = std::min<long>(to, openMax - 1);
    for (long fd = from; fd <= last; ++fd)
        ::close(static_cast<int>(fd));
}

} // namespace

Spawned spawnProgram(const SpawnPlan& plan) {
    // Everything the child needs is made before the fork: it may not allocate.
    const QByteArray program = QFile::encodeName(plan.program);
    std::vector<QByteArray> argStore{program};
    for (const QString& a : plan.arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(argStore.size() + 1);
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& e : plan.environment)
        envStore.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    envp.reserve(envStore.size() + 1);
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(plan.workingDirectory);
    std::vector<gid_t> groups;
    if (plan.runAs)
        groups.assign(plan.runAs->groups.cbegin(), plan.runAs->groups.cend());

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return {-1, QStringLiteral("cannot start %1: %2").arg(plan.program, QString::fromLocal8Bit(std::strerror(errno)))};
    // The three descriptors of the child, /dev/null where none is given.
    int in = plan.standardInput >= 0 ? plan.standardInput : openNull(O_RDONLY);
    int out = plan.standardOutput >= 0 ? plan.standardOutput : openNull(O_WRONLY);
    int err = plan.standardError >= 0 ? plan.standardError : openNull(O_WRONLY);
    const pid_t parent = ::getpid();
    // sysconf is not safe after fork: asked here.
    const long openMax = std::max<long>(::sysconf(_SC_OPEN_MAX), 1024);
    const rlimit childLimit = kStartLimit;

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int statusPipe = status[1];
        // A session of its own: no controlling terminal to read from, and a process group that a
        // stop reaches whole (the program and all its workers).
        if (::setsid() < 0)
            fail(statusPipe, Stage::Session);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            ::signal(s, SIG_DFL);
        // Moved above the three standard numbers first, so that dup2 cannot overwrite one with another.
        int fds[3] = {::fcntl(in, F_DUPFD_CLOEXEC, 3), ::fcntl(out, F_DUPFD_CLOEXEC, 3),
                      ::fcntl(err, F_DUPFD_CLOEXEC, 3)};
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0 || ::dup2(fds[i], i) < 0)
                fail(statusPipe, Stage::Descriptors);
        }
        // Everything else goes, whatever the daemon had open without close-on-exec.
        const auto keep = static_cast<unsigned>(statusPipe);
        closeFrom(3u, keep - 1, openMax);
        closeFrom(keep + 1, ~0u, openMax);
        ::setrlimit(RLIMIT_NOFILE, &childLimit);
        ::umask(static_cast<mode_t>(plan.umask));
        if (plan.runAs && plan.runAs->needsSwitch()) {
            if (::setgroups(groups.size(), groups.data()) != 0)
                fail(statusPipe, Stage::Groups);
            if (::setresgid(plan.runAs->gid, plan.runAs->gid, plan.runAs->gid) != 0)
                fail(statusPipe, Stage::Group);
            if (::setresuid(plan.runAs->uid, plan.runAs->uid, plan.runAs->uid) != 0)
                fail(statusPipe, Stage::User);
        }
        // After the switch of user, which would clear it.
        if (plan.deathSignal != 0) {
            ::prctl(PR_SET_PDEATHSIG, plan.deathSignal);
            if (::getppid() != parent) // the daemon died before the line above
                ::_exit(1);
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0)
            fail(statusPipe, Stage::Directory);
        ::execve(argv[0], argv.data(), envp.data());
        fail(statusPipe, Stage::Exec);
    }
    const int forkError = errno;
    ::close(status[1]);
    if (plan.standardInput < 0)
        ::close(in);
    if (plan.standardOutput < 0)
        ::close(out);
    if (plan.standardError < 0)
        ::close(err);
    if (pid < 0) {
        ::close(status[0]);
        return {-1, QStringLiteral("cannot start %1: %2").arg(plan.program, QString::fromLocal8Bit(std::strerror(forkError)))};
    }
    // The pipe closes on a successful exec; a failure sends its stage first.
    ChildFailure failure{};
    ssize_t n;
    do {
        n = ::read(status[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        // Reaped here: the child ended before anyone could watch it.
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return {-1, QStringLiteral("%1 could not %2: %3")
                        .arg(plan.program, stageText(static_cast<Stage>(failure.stage)),
                             QString::fromLocal8Bit(std::strerror(failure.error)))};
    }
    return {pid, {}};
}

QStringList stackEnvironment(const Account& account, const QStringList& extra) {
    QStringList env{QStringLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
                    QStringLiteral("HOME=") + account.home, QStringLiteral("USER=") + account.name,
                    QStringLiteral("LOGNAME=") + account.name, QStringLiteral("LANG=C.UTF-8")};
    env += extra;
    return env;
}

} // namespace brevant::devd
