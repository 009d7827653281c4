/*
 * Builds the stack's port settings. It starts from the defaults and applies the user's choices
 * from the configuration JSON. A single key table drives both the JSON output and the parsing.
 * Redis and the daemon's own port are handled outside that table. Choices are validated one by
 * one, and then every port is checked for a clash with the ports claimed before it.
 */
#include "StackPorts.h"

#include <QHash>

#include <cmath>

namespace brevant::devd {

namespace {

// Each port a user may set, and where it lives in the record.
struct PortField {
    const char* key;
    // Points at the PortConfig member, so one loop can both read and write every port in the
    // table.
    qint64 PortConfig::*member;
};
// Redis is left out because it is optional and handled apart, and the daemon's port is left out
// because only --port sets it.
constexpr PortField kFields[] = {
    {"apacheHttp", &PortConfig::apacheHttp},   {"apacheHttps", &PortConfig::apacheHttps},
    {"nginxHttp", &PortConfig::nginxHttp},     {"nginxHttps", &PortConfig::nginxHttps},
    {"mariadb", &PortConfig::mariadb},         {"phpFpm", &PortConfig::phpFpm},
    {"pm2Web", &PortConfig::pm2Web},           {"mailhogSmtp", &PortConfig::mailhogSmtp},
    {"mailhogWeb", &PortConfig::mailhogWeb},
};

} // namespace

// Aggregate initialization is positional, so these values must stay in PortConfig's member order.
PortConfig defaultPorts(quint16 daemonApi) {
    return {8080, 8443, 8081, 8444, 3307, 9000, 9615, 1025, 8025, daemonApi, 6380};
}

QJsonObject portsAsJson(const PortConfig& ports) {
    QJsonObject object;
    for (const PortField& f : kFields)
        object.insert(QLatin1StringView(f.key), ports.*f.member);
    // An unset redis port is written as 0.
    object.insert(QStringLiteral("redis"), ports.redis.value_or(0));
    return object;
}

std::optional<PortConfig> portsFrom(const QJsonObject& chosen, quint16 daemonApi, QString* why) {
    PortConfig ports = defaultPorts(daemonApi);
    for (auto it = chosen.begin(); it != chosen.end(); ++it) {
        const QJsonValue value = it.value();
        const double number = value.toDouble(-1);
        // A string such as "8080", 0, 70000 or 8080.5 is refused. Non-numbers are caught by
        // isDouble, and the -1 default also fails the range test.
        if (!value.isDouble() || number < 1 || number > 65535 || number != std::floor(number)) {
            *why = QStringLiteral("ports.%1 must be a port number from 1 to 65535").arg(it.key());
            return std::nullopt;
        }
        const auto port = static_cast<qint64>(number);
        bool known = false;
        for (const PortField& f : kFields) {
            if (it.key() == QLatin1StringView(f.key)) {
                ports.*f.member = port;
                known = true;
            }
        }
        if (it.key() == QLatin1StringView("redis")) {
            ports.redis = port;
            known = true;
        }
        if (!known) {
            *why = QStringLiteral("ports.%1 is not a port of the stack (the daemon's own port is set by --port)")
                       .arg(it.key());
            return std::nullopt;
        }
    }
    // The daemon's port is claimed first, so a stack port equal to it is refused with "the daemon"
    // named.
    QHash<qint64, QString> taken{{ports.daemonApi, QStringLiteral("the daemon")}};
    auto claim = [&](const QString& key, qint64 port) {
        if (taken.contains(port)) {
            *why = QStringLiteral("ports.%1 and %2 both use port %3").arg(key, taken.value(port)).arg(port);
            return false;
        }
        taken.insert(port, QStringLiteral("ports.") + key);
        return true;
    };
    // Ports are claimed in table order, and a clash names the later key first. For example,
    // nginxHttp set to 8080 against the default apacheHttp of 8080 gives "ports.nginxHttp and
    // ports.apacheHttp both use port 8080".
    for (const PortField& f : kFields) {
        if (!claim(QLatin1StringView(f.key), ports.*f.member))
            return std::nullopt;
    }
    // Parsing only ever assigns redis, never clears it, so it is dereferenced here without a
    // check.
    if (!claim(QStringLiteral("redis"), *ports.redis))
        return std::nullopt;
    return ports;
}

} // namespace brevant::devd
