/*
 * Builds the summary and body of a desktop notification for two events: an action the daemon
 * refused, and a service that stopped without being asked. The returned Alert's key is the service
 * name, so a later alert for the same service replaces the earlier one.
 */
#include "ServiceAlerts.h"

namespace brevant {

namespace {
// Wraps the bare name in an otherwise empty ServiceStatus to reuse its displayName rule.
QString displayNameOf(const QString& service) {
    ServiceStatus s;
    s.name = service;
    return s.displayName();
}
} // namespace

Alert actionRefusedAlert(const QString& service, DaemonClient::ServiceAction action, const QString& reason) {
    using Action = DaemonClient::ServiceAction;
    QString summary;
    // The StartAll and StopAll summaries name no service. The alert's key is still the given
    // service argument.
    switch (action) {
    case Action::Start:
        summary = QStringLiteral("%1 could not start").arg(displayNameOf(service));
        break;
    case Action::Stop:
        summary = QStringLiteral("%1 could not stop").arg(displayNameOf(service));
        break;
    case Action::Restart:
        summary = QStringLiteral("%1 could not restart").arg(displayNameOf(service));
        break;
    case Action::StartAll:
        summary = QStringLiteral("The services could not all start");
        break;
    case Action::StopAll:
        summary = QStringLiteral("The services could not all stop");
        break;
    }
    // The daemon's message often starts with what the summary already says.
    const QString repeated = summary + QStringLiteral(": ");
    // With the summary "X could not start" and the reason "X could not start: port busy", the body
    // is "port busy". A reason that is exactly "X could not start: " is kept whole, so the body is
    // never empty because of this step.
    const QString body = reason.startsWith(repeated) && reason.size() > repeated.size() ? reason.mid(repeated.size())
                                                                                       : reason;
    return {service, summary, body};
}

Alert unaskedStopAlert(const ServiceStatus& service) {
    const QString name = service.displayName();
    // An absent error, or one of only whitespace, falls back to the generic sentence.
    QString body = service.error.value_or(QString()).trimmed();
    if (body.isEmpty())
        body = QStringLiteral("%1 was running and has stopped; nobody stopped it from Kelvask Brevant.").arg(name);
    return {service.name, QStringLiteral("%1 stopped").arg(name), body};
}

} // namespace brevant
