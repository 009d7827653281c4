#pragma once

#include <QObject>

namespace brevant::devd {

class Supervisor;

// Says why PHP's mail() failed, where a developer looks: msmtp's own lines in PHP-FPM's log
// ("cannot connect to 127.0.0.1, port 1025") are followed there, and in the daemon's log, by the
// reason in words: the mail catcher is stopped, it refused the message, or msmtp is missing. In
// every case nothing was queued or sent anywhere else.
class MailWatch : public QObject {
    Q_OBJECT
public:
    explicit MailWatch(Supervisor& supervisor, QObject* parent = nullptr);

private:
    void read(const QByteArray& lines);

    Supervisor& m_supervisor;
};

} // namespace brevant::devd
