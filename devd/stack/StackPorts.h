#pragma once

#include "Models.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevant::devd {

// The ports of the stack. The defaults keep clear of the distribution's own instances of the
// same programs (80, 443, 3306, 6379), so both can run side by side.
PortConfig defaultPorts(quint16 daemonApi);

// The defaults as they are written into a new configuration file (without the daemon's own
// port, which its command line sets).
QJsonObject portsAsJson(const PortConfig& ports);

// The defaults with the user's choices from the configuration file applied. A value that is not a
// port number, an unknown name or two services on one port is refused with the reason.
std::optional<PortConfig> portsFrom(const QJsonObject& chosen, quint16 daemonApi, QString* why);

} // namespace brevant::devd
