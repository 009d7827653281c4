#pragma once

#include "StackContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>

namespace brevant::devd {

// A program a service needs, and what provides it when it is missing.
struct Requirement {
    QString path;
    QString provider; // "the Debian package nginx", ...
    QString remedy;   // "sudo apt install nginx", ...
};

// How the service's program is run, in the foreground.
struct Launch {
    QString program;
    QStringList arguments;
    QStringList environment; // "KEY=value", added to the stack's environment
};

// How one service of the stack is run: what it needs, its configuration, its command line and how
// to tell that it is ready. The supervisor (ServiceUnit) does the rest the same way for all.
class ServiceRecipe {
public:
    virtual ~ServiceRecipe() = default;

    virtual QString name() const = 0;  // "nginx": the name in paths and replies
    virtual QString title() const = 0; // "Nginx": the name in messages
    virtual QList<Requirement> requirements(const StackContext& context) const = 0;
    // The port a reply shows; also the first one that must be free before a start.
    virtual std::optional<quint16> port(const StackContext& context) const = 0;
    // Every TCP port the program listens on.
    virtual QList<quint16> listenPorts(const StackContext& context) const;
    // The pid files the program writes, below its data folder: checked before every start.
    virtual QStringList pidFiles() const { return {}; }
    virtual int stopSignal() const { return SIGTERM; }
    // What the program gets should the daemon die outright: its graceful signal, unless it may
    // miss that one (see MariaDB's).
    virtual int deathSignal() const { return SIGTERM; }
    virtual std::chrono::milliseconds stopGrace() const { return std::chrono::seconds(10); }
    virtual std::chrono::milliseconds readyLimit() const { return std::chrono::seconds(30); }
    // How often readiness is asked while starting.
    virtual std::chrono::milliseconds probeInterval() const { return std::chrono::milliseconds(10); }

    // Writes the configuration and makes the data folders; may run programs (as the owner), as
    // MariaDB's first initialisation does. Returns why it failed, or nothing.
    virtual QCoro::Task<std::optional<QString>> prepare(const StackContext& context) = 0;
    virtual Launch launch(const StackContext& context) const = 0;
    // One look at whether the program serves yet.
    virtual QCoro::Task<bool> ready(const StackContext& context) = 0;
    // Web servers: the program's own check of its configuration (as the owner), and the signal that
    // makes it read the configuration again without dropping a connection.
    virtual std::optional<Launch> configTest(const StackContext&) const { return std::nullopt; }
    virtual int reloadSignal() const { return 0; }
    // Logs the program writes itself rather than to its output (access logs, PHP-FPM's slow
    // log), below the daemon's folder. The daemon rotates them, then sends the running program
    // `reopenSignal` so that it opens them again; 0: it opens them at every write. When that is
    // also its reload signal, the configuration is checked first, as for any reload.
    virtual QStringList programLogs(const StackContext&) const { return {}; }
    virtual int reopenSignal() const { return 0; }
    // The signal for the same while the program holds no client connection, where a quicker one
    // loses nothing; 0 when there is none.
    virtual int idleReloadSignal() const { return 0; }
    // After the program became ready, and after it ended.
    virtual void whenReady(const StackContext&) {}
    virtual void whenEnded(const StackContext&) {}

protected:
    // Renders the template `templateName` into the configuration folder as `file`, readable by
    // everyone, with the common values (data, conf, logs, www, bind, fpmSocket) and `values`.
    std::optional<QString> writeConfig(const StackContext& context, const QString& templateName,
                                       const QString& file, QHash<QString, QString> values) const;
    // Makes the service's data folder and the given folders below it, all the owner's.
    std::optional<QString> makeDataFolders(const StackContext& context, const QStringList& below = {}) const;
};

// The seven services, in the order the daemon lists them.
std::unique_ptr<ServiceRecipe> makeApacheRecipe();
std::unique_ptr<ServiceRecipe> makeNginxRecipe();
std::unique_ptr<ServiceRecipe> makeMariadbRecipe();
std::unique_ptr<ServiceRecipe> makePhpFpmRecipe();
std::unique_ptr<ServiceRecipe> makePm2Recipe();
std::unique_ptr<ServiceRecipe> makeMailCatcherRecipe();
std::unique_ptr<ServiceRecipe> makeRedisRecipe();

} // namespace brevant::devd
