/*
 * Turns msmtp's failure lines in PHP-FPM's output into one sentence saying why mail() failed. The
 * constructor subscribes read to the php-fpm unit's log. Each batch of lines is searched for two
 * markers and a reason is chosen. The sentence then goes both into that same log and out through
 * the supervisor.
 */
#include "MailWatch.h"

#include "PhpSettings.h"
#include "Supervisor.h"

namespace brevant::devd {

MailWatch::MailWatch(Supervisor& supervisor, QObject* parent) : QObject(parent), m_supervisor(supervisor) {
    connect(&supervisor.unit(QStringLiteral("php-fpm"))->log(), &LogFile::programWrote, this, &MailWatch::read);
}

void MailWatch::read(const QByteArray& lines) {
    // msmtp's last word on a message it could not hand over names the account, which is ours alone.
    const QByteArray failed = "could not send mail (account " + QByteArray(php::kMailAccount) + " from ";
    const QByteArray missing = php::kMsmtp.toUtf8() + ": not found";
    // Counts cover the whole batch, so two failures in one batch give one sentence: failures 2 and
    // absent 0 read "2 messages".
    const qsizetype failures = lines.count(failed), absent = lines.count(missing);
    if (failures == 0 && absent == 0)
        return;
    const qint64 port = m_supervisor.context().ports.mailhogSmtp;
    QString why;
    // A missing msmtp is named first, since the catcher's state does not matter then.
    if (absent > 0)
        why = QStringLiteral("msmtp, which hands PHP's mail to the mail catcher, is not installed (sudo apt install msmtp)");
    else if (!m_supervisor.isRunning(QStringLiteral("mailhog")))
        why = QStringLiteral("the mail catcher (Mailhog) is stopped; start it to catch PHP's mail on 127.0.0.1:%1").arg(port);
    else
        why = QStringLiteral("the mail catcher (Mailhog) on 127.0.0.1:%1 did not take it (msmtp's words are above)").arg(port);
    const QString text = QStringLiteral("mail() could not deliver %1: %2. Nothing was queued or sent anywhere else.")
                             .arg(failures + absent > 1 ? QStringLiteral("%1 messages").arg(failures + absent) : QStringLiteral("a message"), why);
    m_supervisor.unit(QStringLiteral("php-fpm"))->log().note(text);
    m_supervisor.say(text);
}

} // namespace brevant::devd
