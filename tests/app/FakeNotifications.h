#pragma once

// A desktop notification service (org.freedesktop.Notifications) on a connection of its own to
// the session bus, which records every notification it is given.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace brevant::test {

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // the id handed back
    };
    QList<Notification> received;
    QStringList capabilities{QStringLiteral("body")};
    int capabilityQueries = 0;

    ~FakeNotifications() override;
    // Takes the service's name on the session bus; false without a bus.
    bool start();
    // Gives the name up: no notification service is there any more.
    void stop();

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    uint m_lastId = 0;
    bool m_started = false;
};

} // namespace brevant::test
