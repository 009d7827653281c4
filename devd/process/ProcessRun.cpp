/*
 * Runs one program as a coroutine. runProcess spawns the program with pipes for its output,
 * registers its exit with ChildWatch and then waits for Run::ended. Run::check emits that signal
 * only once the child has exited and every PipeReader has reached end of file or been abandoned. A
 * single-shot timer kills the process group when the limit passes and abandons the readers, so a
 * helper that still holds a pipe cannot keep the wait open.
 */
#include "ProcessRun.h"

#include "ChildWatch.h"
#include "Spawn.h"

#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Await.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevant::devd {

QString ProcessOutcome::errorTail(int lines) const {
    if (!started)
        return startError;
    // Standard error is preferred; when it holds only white space, the output is quoted instead.
    const QByteArray& text = standardError.trimmed().isEmpty() ? standardOutput : standardError;
    QStringList all = QString::fromUtf8(text).trimmed().split(u'\n', Qt::SkipEmptyParts);
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    QString tail = all.join(u'\n');
    // With no text at all, the reason comes from the flags, a timeout taking precedence; after a
    // crash exitCode holds the signal number, as runProcess sets it.
    if (tail.isEmpty())
        tail = timedOut ? QStringLiteral("it took too long and was stopped")
                        : crashed ? QStringLiteral("it was killed by signal %1").arg(exitCode)
                                  : QStringLiteral("it ended with status %1").arg(exitCode);
    return tail;
}

namespace {

// Reads one pipe to its end without blocking, keeping the last bytes.
class PipeReader : public QObject {
    Q_OBJECT
public:
    PipeReader(int fd, QByteArray* sink, QObject* parent) : QObject(parent), m_fd(fd), m_sink(sink) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PipeReader::drain);
    }
    ~PipeReader() override { close(); }
    bool done() const { return m_fd < 0; }
    // Stops reading: a helper that kept the pipe open must not hold the run.
    void abandon() {
        if (done())
            return;
        close();
        emit finished();
    }

signals:
    void finished();

private:
    void drain() {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_sink->append(buffer, n);
                // Keeps only the newest kCaptureBytes: once 300 KiB have arrived, the oldest 44
                // KiB are dropped.
                if (m_sink->size() > ProcessOutcome::kCaptureBytes)
                    m_sink->remove(0, m_sink->size() - ProcessOutcome::kCaptureBytes);
                continue;
            }
            // EINTR retries the read, and EAGAIN means the non-blocking pipe is empty for now, so
            // the reader waits for the notifier. Zero (end of file) or any other error closes the
            // pipe and reports finished.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            close();
            emit finished();
            return;
        }
    }
    void close() {
        if (m_fd < 0)
            return;
        // The notifier is disabled before the close, so it no longer watches that descriptor.
        m_notifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    QByteArray* m_sink;
    QSocketNotifier* m_notifier;
};

// One run: the child's end and the end of its output, gathered into one signal.
class Run : public QObject {
    Q_OBJECT
public:
    ProcessOutcome outcome;
    bool exited = false;
    pid_t pid = -1;
    QList<PipeReader*> readers;

    void check() {
        // ended needs both the exit and every reader done, so the outcome holds the exit status
        // and all captured output when the coroutine resumes.
        if (!exited)
            return;
        for (PipeReader* r : std::as_const(readers)) {
            if (!r->done())
                return;
        }
        emit ended();
    }

signals:
    void ended();
};

int pipeForReading(int* writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    *writeEnd = fds[1];
    return fds[0];
}

} // namespace

QCoro::Task<ProcessOutcome> runProcess(RunPlan plan) {
    std::unique_ptr<Run> run(new Run);
    const Account account = plan.runAs ? *plan.runAs : Account::self();
    // Refused before anything is spawned: a root daemon without another account to run as runs
    // nothing as root, except a systemTask.
    if (::geteuid() == 0 && account.uid == 0 && !plan.systemTask) {
        run->outcome.startError = QStringLiteral("%1 is not run: brevant-devd runs as root without an owner to run it as; "
                                                 "start the daemon with --owner USER")
                                      .arg(QFileInfo(plan.program).fileName());
        co_return run->outcome;
    }
    SpawnPlan s;
    s.program = plan.program;
    s.arguments = plan.arguments;
    s.workingDirectory = plan.workingDirectory;
    s.umask = plan.umask;
    s.environment = plan.environment.isEmpty() ? stackEnvironment(account) : plan.environment;
    s.runAs = plan.runAs;
    s.standardInput = plan.standardInput;
    int outWrite = -1, errWrite = -1;
    // When the caller supplies a descriptor for the output, no pipe is made for it and only
    // standard error is captured.
    const int outRead = plan.standardOutput >= 0 ? -1 : pipeForReading(&outWrite);
    const int errRead = pipeForReading(&errWrite);
    s.standardOutput = plan.standardOutput >= 0 ? plan.standardOutput : outWrite;
    s.standardError = errWrite;
    const Spawned spawned = spawnProgram(s);
    // The parent closes its copies of the write ends at once; otherwise the read ends would never
    // see end of file after the child exits.
    if (outWrite >= 0)
        ::close(outWrite);
    if (errWrite >= 0)
        ::close(errWrite);
    if (!spawned.ok()) {
        if (outRead >= 0)
            ::close(outRead);
        if (errRead >= 0)
            ::close(errRead);
        run->outcome.startError = spawned.error;
        co_return run->outcome;
    }
    run->outcome.started = true;
    run->pid = spawned.pid;
    QPointer<Run> guard(run.get());
    // Registered right after the spawn and before the coroutine suspends, as ChildWatch requires.
    // The QPointer makes an exit reported after the Run is gone do nothing.
    ChildWatch::instance().watch(spawned.pid, [guard](int status) {
        if (!guard)
            return;
        guard->exited = true;
        guard->outcome.crashed = WIFSIGNALED(status);
        // For a signal the code holds the signal number, e.g. 9 for SIGKILL; for a normal exit,
        // the exit status.
        guard->outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
        guard->check();
    });
    if (outRead >= 0)
        run->readers.append(new PipeReader(outRead, &run->outcome.standardOutput, run.get()));
    if (errRead >= 0)
        run->readers.append(new PipeReader(errRead, &run->outcome.standardError, run.get()));
    for (PipeReader* r : std::as_const(run->readers))
        QObject::connect(r, &PipeReader::finished, run.get(), &Run::check);

    QTimer limit;
    limit.setSingleShot(true);
    // When the limit passes, a child that has not exited is marked timed out and killed. The
    // readers are abandoned in either case, so a child that has exited while a helper holds its
    // pipe still ends the run.
    QObject::connect(&limit, &QTimer::timeout, run.get(), [r = run.get()] {
        if (!r->exited) {
            r->outcome.timedOut = true;
            ::kill(-r->pid, SIGKILL); // the whole group: helpers of the program too
        }
        for (PipeReader* reader : std::as_const(r->readers))
            reader->abandon();
    });
    // The timer lives in the coroutine frame, so it keeps running while the coroutine is
    // suspended.
    limit.start(plan.limit);
    // No limit is passed here: the wait ends only on ended, or if the Run is destroyed.
    co_await untilSignal(run.get(), &Run::ended);
    co_return run->outcome;
}

QCoro::Task<ProcessOutcome> runProcess(QString program, QStringList arguments, QString workingDirectory,
                                       std::chrono::milliseconds limit) {
    // runAs and environment stay empty, so the program runs as the daemon's own account with
    // stackEnvironment.
    RunPlan plan;
    plan.program = std::move(program);
    plan.arguments = std::move(arguments);
    plan.workingDirectory = std::move(workingDirectory);
    plan.limit = limit;
    co_return co_await runProcess(std::move(plan));
}

} // namespace brevant::devd

#include "ProcessRun.moc"
