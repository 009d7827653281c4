#pragma once

#include "ActivityLog.h"
#include "LogFile.h"
#include "ServiceUnit.h"
#include "StackContext.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

#include <memory>

namespace brevant::devd {

// The seven services of the stack and what the user wants of them. The services that were
// running when the daemon stopped are started again when it starts; a service that fails or
// ends on its own is no longer wanted.
class Supervisor : public QObject {
    Q_OBJECT
public:
    Supervisor(StackContext context, ActivityLog& activity, QObject* parent = nullptr);
    ~Supervisor() override;

    bool load(QString* why);
    const StackContext& context() const { return m_context; }

    bool knows(const QString& name) const { return unit(name) != nullptr; }
    QList<ServiceStatus> statuses() const;
    ServiceStatus status(const QString& name) const;
    QString logPath(const QString& name) const;
    // The last `lines` lines of the service's log.
    QString tail(const QString& name, qint64 lines) const;

    // Nothing on success, or why not (also in the service's log and its status).
    QCoro::Task<std::optional<QString>> start(QString name);
    QCoro::Task<std::optional<QString>> stop(QString name);
    QCoro::Task<std::optional<QString>> restart(QString name);
    // All at once, PHP-FPM before the web servers; the messages of those that failed.
    QCoro::Task<QStringList> startAll();
    QCoro::Task<QStringList> stopAll();

    // The web server `name` checks its configuration and reads it again (see ServiceUnit::reload).
    QCoro::Task<std::optional<QString>> reload(QString name);
    // Starts `name` unless it runs; nothing when it runs then, else why not.
    QCoro::Task<std::optional<QString>> ensureRunning(QString name);
    bool isRunning(const QString& name) const { return unit(name) && unit(name)->state() == ServiceUnit::State::Running; }
    ServiceUnit* unit(const QString& name) const;

    // The daemon's own log (logs/brevant-devd.log), in the owner's folder beside the services'.
    LogFile& daemonLog() const { return *m_daemonLog; }
    // A line for the daemon's log and its standard error (the journal, under systemd).
    void say(const QString& text) const;
    // Rotates every log that has reached its limit; done every minute and when a log is read.
    void checkLogs();

    // Starts what was running when the daemon last stopped.
    QCoro::Task<void> resume();
    // Stops everything for the daemon's own end, keeping what is wanted for the next start.
    QCoro::Task<void> shutdown();

signals:
    void changed();
    // A running service ended on its own: its name and why.
    void serviceDied(const QString& name, const QString& why);

private:
    void want(const QString& name, bool running);
    void saveWanted() const;
    QCoro::Task<QStringList> startSet(QStringList names);

    StackContext m_context;
    ActivityLog& m_activity;
    QList<ServiceUnit*> m_units;
    LogFile* m_daemonLog;
    QSet<QString> m_wanted;
    bool m_shuttingDown = false;
};

} // namespace brevant::devd
