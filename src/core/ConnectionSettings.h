#pragma once

#include "ListenerCheck.h"
#include "Transport.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace brevant {

// Where the daemon is and how often to talk to it. The defaults are the product's fixed values;
// only tests construct other settings.
struct ConnectionSettings {
    QString baseURL = QStringLiteral("http://127.0.0.1:19400"); // no trailing slash
    QString configPath = QStringLiteral("/opt/brevant/brevant.config.json");
    std::chrono::milliseconds requestTimeout{60'000}; // the whole request, not the silence between bytes
    std::chrono::milliseconds pollInterval{500};
    std::chrono::milliseconds reconnectDelay{3'000};
    int launcherChecks = 20;
    std::chrono::milliseconds launcherInterval{500};
    // Who owns the sockets that would take a loopback connection to a port (tests replace it).
    std::function<QList<uint>(quint16 port)> listenerOwners = loopbackListenerOwners;
};

} // namespace brevant
