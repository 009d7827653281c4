/*
 * Runs Nginx for the stack. Its folders and configuration are made with the HTTP port, and it is
 * launched in the foreground with the stack's configuration and its data folder as prefix. It is
 * tested with the same command plus -t, and judged ready once the port answers. Stop, reload and
 * log reopening are each a signal.
 */
#include "PortProbe.h"
#include "ServiceRecipe.h"

namespace brevant::devd {

namespace {

const QString kNginx = QStringLiteral("/usr/sbin/nginx");

class NginxRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("nginx"); }
    QString title() const override { return QStringLiteral("Nginx"); }
    QList<Requirement> requirements(const StackContext&) const override {
        return {{kNginx, QStringLiteral("the Debian package nginx"), QStringLiteral("sudo apt install nginx")}};
    }
    std::optional<quint16> port(const StackContext& c) const override { return static_cast<quint16>(c.ports.nginxHttp); }
    // A graceful stop: requests under way are answered first.
    int stopSignal() const override { return SIGQUIT; }
    QStringList pidFiles() const override { return {QStringLiteral("nginx.pid")}; }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        QString why;
        if (!c.store.makeFolders(QStringLiteral("conf/nginx/sites"), &why))
            co_return why;
        // Its temporary folders are made under its own data folder before Nginx starts.
        if (auto failed = makeDataFolders(c, {QStringLiteral("client_body"), QStringLiteral("proxy"),
                                              QStringLiteral("fastcgi"), QStringLiteral("uwsgi"), QStringLiteral("scgi")}))
            co_return failed;
        co_return writeConfig(c, QStringLiteral("nginx.conf"), QStringLiteral("nginx/nginx.conf"),
                              {{QStringLiteral("port"), QString::number(c.ports.nginxHttp)}});
    }
    // -p makes relative paths resolve in the data folder; daemon off keeps it in the foreground,
    // so the daemon holds its process and reads its output.
    Launch launch(const StackContext& c) const override {
        // -e: the error log before the configuration is read would otherwise be the system's.
        return {kNginx,
                {QStringLiteral("-c"), c.confFile(QStringLiteral("nginx/nginx.conf")), QStringLiteral("-p"),
                 c.dataOf(name()), QStringLiteral("-e"), QStringLiteral("stderr"), QStringLiteral("-g"),
                 QStringLiteral("daemon off;")},
                {}};
    }
    std::optional<Launch> configTest(const StackContext& c) const override {
        // Built from launch, so the test reads the same configuration, prefix and error log as the
        // real start.
        Launch test = launch(c);
        test.arguments.append(QStringLiteral("-t"));
        return test;
    }
    int reloadSignal() const override { return SIGHUP; }
    // Its access log; its error log is its output. SIGUSR1 opens its logs again, workers too.
    QStringList programLogs(const StackContext&) const override {
        return {StackContext::logRelative(QStringLiteral("nginx-access.log"))};
    }
    int reopenSignal() const override { return SIGUSR1; }
    // Ready once the HTTP port answers within 500 ms, with empty bytes passed as what to send and
    // what to expect.
    QCoro::Task<bool> ready(const StackContext& c) override {
        co_return co_await ports::answers(static_cast<quint16>(c.ports.nginxHttp), QByteArray(), QByteArray(), std::chrono::milliseconds(500));
    }
};

} // namespace

std::unique_ptr<ServiceRecipe> makeNginxRecipe() {
    return std::make_unique<NginxRecipe>();
}

} // namespace brevant::devd
