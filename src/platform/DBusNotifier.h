#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace brevant {

// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications). Nothing touches the bus before the first notification. One
// notification per key stays on the screen: a later one replaces it, also when it comes while the
// earlier one is still on its way. Texts are plain: where the service reads markup in the body
// (a configuration error may quote "<VirtualHost>"), the body is escaped. Without a bus or a
// notification service nothing is shown, and nothing waits or fails.
class DBusNotifier : public QObject {
    Q_OBJECT
public:
    // `appName` names the sender; `desktopEntry` is the desktop entry's name, which is also the
    // installed icon's.
    DBusNotifier(QString appName, QString desktopEntry, QObject* parent = nullptr);

    void notify(const QString& key, const QString& summary, const QString& body);

signals:
    // The notification service took a notification of `key` and named it `id`.
    void delivered(const QString& key, uint id);

private:
    struct Shown {
        uint id = 0;         // the service's id of the last one shown, 0 before
        bool sending = false;
        std::optional<std::pair<QString, QString>> next; // summary and body that came while sending
    };
    void send(const QString& key, const QString& summary, const QString& body);
    // Asks the service once whether it reads markup in the body; what comes meanwhile waits.
    void askCapabilities();

    struct Waiting {
        QString key;
        QString summary;
        QString body;
    };
    enum class Markup { Unknown, Asking, Read, NotRead };
    Markup m_markup = Markup::Unknown;
    QList<Waiting> m_waiting;

    QString m_appName;
    QString m_desktopEntry;
    QHash<QString, Shown> m_shown;
};

} // namespace brevant
