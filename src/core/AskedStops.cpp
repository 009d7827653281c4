/*
 * Keeps a process-wide record of stops asked of a daemon, by base URL and optionally by service.
 * Each Request adds an entry while it lives and, when destroyed, stamps it with the last status
 * number handed out. covers matches ended and running entries alike; applied drops only ended
 * ones.
 */
#include "AskedStops.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace brevant::askedStops {

namespace {

struct Entry {
    quint64 id;
    QString baseURL;
    QString service;                 // empty: every service
    std::optional<quint64> endedAt;  // the last status number handed out when it came back
};

quint64 lastStatusNumber = 0;
quint64 lastRequestId = 0;
QList<Entry>& entries() {
    static QList<Entry> list;
    return list;
}

} // namespace

quint64 nextStatusNumber() {
    return ++lastStatusNumber;
}

Request::Request(QString baseURL, QString service) : m_id(++lastRequestId) {
    entries().push_back({m_id, std::move(baseURL), std::move(service), std::nullopt});
}

Request::~Request() {
    for (Entry& e : entries())
        if (e.id == m_id)
            e.endedAt = lastStatusNumber;
}

bool covers(const QString& baseURL, const QString& service) {
    return std::any_of(entries().cbegin(), entries().cend(), [&](const Entry& e) {
        return e.baseURL == baseURL && (e.service.isEmpty() || e.service == service);
    });
}

void applied(const QString& baseURL, quint64 number) {
    // An entry that ended at 5 is dropped when status 6 is applied, and kept when status 5 is
    // applied.
    entries().removeIf(
        [&](const Entry& e) { return e.baseURL == baseURL && e.endedAt && *e.endedAt < number; });
}

} // namespace brevant::askedStops
