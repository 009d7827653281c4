/*
 * Runs Redis from the distribution's redis-server. prepare makes its data folder and renders the
 * redis.conf template with the port. launch passes that file as the only argument. ready sends an
 * inline PING and accepts a reply beginning with +PONG within 500 ms.
 */
#include "PortProbe.h"
#include "ServiceRecipe.h"

namespace brevant::devd {

namespace {

const QString kRedis = QStringLiteral("/usr/bin/redis-server");

class RedisRecipe : public ServiceRecipe {
public:
    QString name() const override { return QStringLiteral("redis"); }
    QString title() const override { return QStringLiteral("Redis"); }
    QList<Requirement> requirements(const StackContext&) const override {
        return {{kRedis, QStringLiteral("the Debian package redis-server"), QStringLiteral("sudo apt install redis-server")}};
    }
    // Always holds a value, 6380 when the stack sets no Redis port, so callers dereference it
    // without a check.
    std::optional<quint16> port(const StackContext& c) const override { return static_cast<quint16>(c.ports.redis.value_or(6380)); }

    QCoro::Task<std::optional<QString>> prepare(const StackContext& c) override {
        if (auto failed = makeDataFolders(c))
            co_return failed;
        co_return writeConfig(c, QStringLiteral("redis.conf"), QStringLiteral("redis.conf"),
                              {{QStringLiteral("port"), QString::number(*port(c))}});
    }
    Launch launch(const StackContext& c) const override { return {kRedis, {c.confFile(QStringLiteral("redis.conf"))}, {}}; }
    QCoro::Task<bool> ready(const StackContext& c) override {
        co_return co_await ports::answers(*port(c), QByteArrayLiteral("PING\r\n"), QByteArrayLiteral("+PONG"),
                                          std::chrono::milliseconds(500));
    }
};

} // namespace

std::unique_ptr<ServiceRecipe> makeRedisRecipe() {
    return std::make_unique<RedisRecipe>();
}

} // namespace brevant::devd
