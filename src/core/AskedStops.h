#pragma once

#include <QString>

namespace brevant {

// What this program has asked the daemon to stop (a stop, a restart or stop-all), across the
// clients of all its windows: a service that stops while such a request is under way, or before a
// status asked for after it came back has been applied, stopped because it was asked to. Status
// replies may arrive out of order (polls and actions travel on connections of their own), so the
// end of the request alone does not settle it. Main thread only.
namespace askedStops {

// Every status request of every client takes the next number as it is sent.
quint64 nextStatusNumber();

// A stop asked of the daemon at `baseURL` for `service` (empty: every service), under way for
// the lifetime of this object.
class Request {
public:
    Request(QString baseURL, QString service);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

private:
    quint64 m_id;
};

// Whether `service` going out of "running" in a status reply about to be applied was asked for.
bool covers(const QString& baseURL, const QString& service);
// The reply to status request `number` has been applied: stops that had come back before it was
// sent are settled.
void applied(const QString& baseURL, quint64 number);

} // namespace askedStops

} // namespace brevant
