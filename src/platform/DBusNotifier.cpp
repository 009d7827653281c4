/*
 * Sends desktop notifications over the session bus. The first notify() asks the service whether it
 * reads markup, and notifications arriving during that call wait in m_waiting, to be replayed once
 * the answer comes. Each key has a Shown entry with the service's last id. A new notification
 * passes that id so that it replaces the old one. While a Notify call for the key is in flight,
 * only the latest text is kept in next, and it is sent when the reply comes. Replies arrive
 * through QDBusPendingCallWatcher, which deletes itself once it has finished.
 */
#include "DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace brevant {

namespace {
// A notification service that takes longer than this to answer is as good as absent.
constexpr int kCallTimeoutMs = 10'000;
} // namespace

DBusNotifier::DBusNotifier(QString appName, QString desktopEntry, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_desktopEntry(std::move(desktopEntry)) {}

void DBusNotifier::notify(const QString& key, const QString& summary, const QString& body) {
    if (m_markup == Markup::Unknown)
        askCapabilities();
    if (m_markup == Markup::Asking) {
        m_waiting.push_back({key, summary, body});
        return;
    }
    // The first notification of a key creates an entry with id 0, so the service makes a new
    // notification rather than replacing one.
    Shown& shown = m_shown[key];
    if (shown.sending) {
        // Sent when the earlier one has its id, so that it replaces that one rather than stacking.
        shown.next = std::make_pair(summary, body);
        return;
    }
    send(key, summary, body);
}

void DBusNotifier::askCapabilities() {
    m_markup = Markup::Asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // Without an answer, the next notification asks again: the service may have come by then.
        m_markup = reply.isError()                                          ? Markup::Unknown
                   : reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read
                                                                           : Markup::NotRead;
        const QList<Waiting> waiting = std::exchange(m_waiting, {});
        if (m_markup == Markup::Unknown)
            return; // nobody to show them
        for (const Waiting& n : waiting)
            notify(n.key, n.summary, n.body);
    });
}

void DBusNotifier::send(const QString& key, const QString& summary, const QString& body) {
    Shown& shown = m_shown[key];
    shown.sending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}}; // normal
    // The arguments follow the Notify call's order: app name, the id to replace, icon, summary,
    // body, actions (none), hints and timeout.
    call << m_appName << shown.id << m_desktopEntry << summary
         << (m_markup == Markup::Read ? body.toHtmlEscaped() : body) << QStringList() << hints
         << qint32(-1); // the service's own display time
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // The entry is looked up again because other inserts into m_shown since send() may have
        // moved it.
        Shown& shown = m_shown[key];
        shown.sending = false;
        // A failed call keeps the old id, so the next notification still replaces the one already
        // on the screen, if any.
        if (!reply.isError()) {
            shown.id = reply.value();
            emit delivered(key, shown.id);
        }
        if (shown.next) {
            const auto [nextSummary, nextBody] = *std::exchange(shown.next, std::nullopt);
            // The pending text now carries the id that was just received, so it replaces this
            // notification.
            send(key, nextSummary, nextBody);
        }
    });
}

} // namespace brevant
