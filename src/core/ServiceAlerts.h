#pragma once

// The words the desktop is given when a service fails: one notification per event.

#include "DaemonClient.h"
#include "Models.h"

#include <QString>

namespace brevant {

struct Alert {
    QString key; // a later alert of the same key replaces this one on the screen: the service's name
    QString summary;
    QString body;
};

// A start, stop or restart (of one service, or of all with an empty name) that the daemon refused,
// with the daemon's reason as the body (without a beginning that repeats the summary).
Alert actionRefusedAlert(const QString& service, DaemonClient::ServiceAction action, const QString& reason);

// A service that was running and stopped without being asked to from here; its own error as the
// body where the daemon gives one.
Alert unaskedStopAlert(const ServiceStatus& service);

} // namespace brevant
