#pragma once

#include "LogFile.h"
#include "Models.h"
#include "ServiceRecipe.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace brevant::devd {

// One service of the stack under supervision: its program runs in the foreground as a child of
// the daemon, in a process group of its own, as the owner. "running" only once the program
// answers; a stop sends the program's graceful signal, then SIGKILL after its grace period; an
// end nobody asked for is seen at once (the child's exit) and announced.
//
// One operation at a time: a start asked for while one runs waits for it and shares its outcome;
// a stop asked for while a start runs cuts the start short.
class ServiceUnit : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Starting, Running, Stopping, Failed, Missing };

    ServiceUnit(std::unique_ptr<ServiceRecipe> recipe, const StackContext& context, QObject* parent = nullptr);
    ~ServiceUnit() override;

    QString name() const { return m_recipe->name(); }
    QString title() const { return m_recipe->title(); }
    State state() const { return m_state; }
    ServiceStatus status() const;
    QString logPath() const;
    QString logRelative() const { return QStringLiteral("logs/") + name() + QStringLiteral(".log"); }
    // The log of the program's output and of what the daemon says about it.
    LogFile& log() const { return *m_log; }
    // Rotates its logs that have reached their limit and has the running program open its own
    // again (see ServiceRecipe::programLogs).
    void checkLogs();

    // Each returns nothing on success, or why not: a message for a person.
    QCoro::Task<std::optional<QString>> start();
    QCoro::Task<std::optional<QString>> stop();
    QCoro::Task<std::optional<QString>> restart();

    // Has the program check its configuration, then (when it runs) read it again; nothing when it
    // took it, else why not in the program's own words.
    QCoro::Task<std::optional<QString>> reload();
    ServiceRecipe& recipe() const { return *m_recipe; }

    // Kills the program's group at once (the daemon is going away without the event loop).
    void killNow();

signals:
    void changed();
    // The program ended while running, without a stop from here: why, for the log and a reply.
    void died(const QString& why);
    void settled(); // an operation has finished
    void exited();  // the program's end was seen

private:
    QCoro::Task<std::optional<QString>> doStart();
    QCoro::Task<void> doStop();
    std::optional<QString> missingProgram() const;
    std::optional<QString> takenPort() const;
    // Pid files left by an earlier run: gone when stale, a refusal when one names a live process of
    // someone else or another copy of the program.
    std::optional<QString> leftoverPidFile() const;
    // Ends a start that did not come to "running": the state, the log, the outcome.
    std::optional<QString> fail(State state, const QString& why);
    void setState(State state);
    void onExit(int status);
    void note(const QString& line) const;
    // The program's last lines since this start, quoted for a message.
    QString lastLines(qint64 count = 8) const;
    // Ends what the program left: its process group, and helpers it detached.
    void sweep();

    std::unique_ptr<ServiceRecipe> m_recipe;
    const StackContext& m_context;
    LogFile* m_log;
    State m_state = State::Stopped;
    QString m_error;
    pid_t m_pid = -1;
    // The process group of the last run, whose members may still be on their way out (holding its
    // ports) when the next start comes.
    pid_t m_group = -1;
    bool m_exited = true;
    int m_exitStatus = 0;
    bool m_cancel = false;
    QDateTime m_since;
    LogFile::Mark m_logMark;
};

} // namespace brevant::devd
