#include "PhpMyAdmin.h"
#include "PortProbe.h"
#include "ServiceRecipe.h"

namespace brevant::devd {

namespace {

const QString kApache = QStringLiteral("/usr/sbin/apache2");

class ApacheRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("apache"); }
    QString title() const override { return QStringLiteral("Apache"); }
    QList<Requirement> requirements(const StackContext&) const override {
        return {{kApache, QStringLiteral("the Debian package apache2"), QStringLiteral("sudo apt install apache2")}};
    }
    std::optional<quint16> port(const StackContext& c) const override { return static_cast<quint16>(c.ports.apacheHttp); }
    QStringList pidFiles() const override { return {QStringLiteral("apache.pid")}; }
    // SIGTERM stops Apache at once; SIGWINCH would wait for every open connection.

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        QString why;
        if (!c.store.makeFolders(QStringLiteral("conf/apache/sites"), &why))
            co_return why;
        if (auto failed = makeDataFolders(c))
            co_return failed;
        if (auto failed = phpmyadmin::prepareApache(c))
            co_return failed;
        co_return writeConfig(c, QStringLiteral("apache.conf"), QStringLiteral("apache/apache.conf"),
                              {{QStringLiteral("port"), QString::number(c.ports.apacheHttp)}});
    }
    Launch launch(const StackContext& c) const override {
        return {kApache, {QStringLiteral("-f"), c.confFile(QStringLiteral("apache/apache.conf")), QStringLiteral("-DFOREGROUND")}, {}};
    }
    std::optional<Launch> configTest(const StackContext& c) const override {
        return Launch{kApache, {QStringLiteral("-t"), QStringLiteral("-f"), c.confFile(QStringLiteral("apache/apache.conf"))}, {}};
    }
    // A graceful restart: connections under way are answered first. Its new workers start either at
    // once or a second later, when the old one had not ended before the parent's first look.
    int reloadSignal() const override { return SIGUSR1; }
    // Its access log; its error log is its output. Only a graceful restart opens it again, and
    // that reads the configuration too, so it is checked first.
    QStringList programLogs(const StackContext&) const override {
        return {StackContext::logRelative(QStringLiteral("apache-access.log"))};
    }
    int reopenSignal() const override { return SIGUSR1; }
    // With no connection to finish, a restart outright: the old workers are ended and the new ones
    // started at once, in tens of milliseconds every time.
    int idleReloadSignal() const override { return SIGHUP; }
    QCoro::Task<bool> ready(const StackContext& c) override {
        co_return co_await ports::answers(static_cast<quint16>(c.ports.apacheHttp), QByteArray(), QByteArray(), std::chrono::milliseconds(500));
    }
};

} // namespace

std::unique_ptr<ServiceRecipe> makeApacheRecipe() {
    return std::make_unique<ApacheRecipe>();
}

} // namespace brevant::devd
