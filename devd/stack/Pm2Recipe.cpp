#include "ConfinedFiles.h"
#include "NodeProgram.h"
#include "PortProbe.h"

#include <QFileInfo>

namespace brevant::devd {

namespace {

const QString kDaemon = QStringLiteral("pm2/lib/Daemon.js");

// PM2's own daemon, run in the foreground as a child like every other service; the pm2 command
// line (with PM2_HOME set to its data folder) talks to it through its socket.
class Pm2Recipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("pm2"); }
    QString title() const override { return QStringLiteral("PM2"); }
    QList<Requirement> requirements(const StackContext& c) const override {
        return {nodeRequirement(), npmRequirement(c, kDaemon, QStringLiteral("pm2"))};
    }
    // Its daemon listens on no port; `pm2 web` would use this one.
    std::optional<quint16> port(const StackContext&) const override { return std::nullopt; }
    QStringList pidFiles() const override { return {QStringLiteral("pm2.pid")}; }
    std::chrono::milliseconds probeInterval() const override { return std::chrono::milliseconds(25); }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        if (auto failed = makeDataFolders(c))
            co_return failed;
        QString why;
        const QString settings = StackContext::dataRelative(name()) + QStringLiteral("/module_conf.json");
        if (!confined::status(c.store.root(), settings, &why) && (!why.isEmpty() || !c.store.writeOwnedFile(settings, "{}\n", 0644, &why)))
            co_return why;
        // Sockets of a killed daemon would pass for a ready one; the owner's folder, so the names
        // are removed as they stand.
        for (const char* socket : {"/rpc.sock", "/pub.sock"}) {
            if (!confined::removeFile(c.store.root(), StackContext::dataRelative(name()) + QLatin1StringView(socket), &why))
                co_return why;
        }
        co_return std::nullopt;
    }
    Launch launch(const StackContext& c) const override {
        return {kNode,
                {c.npmModules + u'/' + kDaemon},
                {QStringLiteral("PM2_HOME=") + c.dataOf(name()), QStringLiteral("PM2_API_PORT=") + QString::number(c.ports.pm2Web),
                 QStringLiteral("PM2_DISCRETE_MODE=true")}};
    }
    QCoro::Task<bool> ready(const StackContext& c) override { co_return ports::unixSocketAnswers(rpcSocket(c)); }
    // The logs of its apps (logs/<app>-out.log and -error.log in its home), which its daemon
    // holds open; SIGUSR2 makes it open them again (its reloadLogs).
    QStringList programLogs(const StackContext& c) const override {
        const QString folder = StackContext::dataRelative(name()) + QStringLiteral("/logs");
        QString why;
        QStringList logs;
        for (const QString& entry : confined::entries(c.store.root(), folder, &why).value_or(QStringList())) {
            if (entry.endsWith(QLatin1StringView(".log")))
                logs.append(folder + u'/' + entry);
        }
        return logs;
    }
    int reopenSignal() const override { return SIGUSR2; }

private:
    static QString rpcSocket(const StackContext& c) { return c.dataOf(QStringLiteral("pm2")) + QStringLiteral("/rpc.sock"); }
};

} // namespace

std::unique_ptr<ServiceRecipe> makePm2Recipe() {
    return std::make_unique<Pm2Recipe>();
}

} // namespace brevant::devd
