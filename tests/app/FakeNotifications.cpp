/*
 * Serves the desktop notification interface on a session bus connection of its own, apart from the
 * program's default one. start connects, exports the public slots at the standard path and takes
 * the well-known name. Notify records each call and hands back an id. stop gives the name and the
 * object up again and is also run from the destructor.
 */
#include "FakeNotifications.h"

#include <QDBusConnection>

namespace brevant::test {

namespace {
// Named, so that stop reaches the same connection that start opened.
const QString kConnection = QStringLiteral("fake-notifications");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
} // namespace

FakeNotifications::~FakeNotifications() {
    stop();
}

bool FakeNotifications::start() {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    m_started = bus.isConnected() &&
                bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
                bus.registerService(kService);
    return m_started;
}

void FakeNotifications::stop() {
    if (!m_started)
        return;
    // Cleared first, so a second stop, or the one in the destructor, does nothing.
    m_started = false;
    QDBusConnection bus(kConnection);
    bus.unregisterService(kService);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

uint FakeNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                               const QString& summary, const QString& body, const QStringList&,
                               const QVariantMap& hints, int expireTimeout) {
    // As the desktop's services do: a replaced notification keeps its id.
    const uint id = replacesId != 0 ? replacesId : ++m_lastId;
    received.push_back({appName, replacesId, appIcon, summary, body, hints, expireTimeout, id});
    return id;
}

QStringList FakeNotifications::GetCapabilities() {
    ++capabilityQueries;
    return capabilities;
}

void FakeNotifications::CloseNotification(uint) {}

} // namespace brevant::test
