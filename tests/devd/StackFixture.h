#pragma once

// The built brevant-devd running the real stack as an ordinary owner, for the tests that run inside
// a private network and mount namespace (tests/support/isolate.sh): its own loopback and its own
// /opt/brevant. With the helpers those tests share.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

class QTcpSocket;

namespace brevant::devd::test {

inline const QString kStackRoot = QStringLiteral("/opt/brevant");

// The processes of a service: its process group (the program and its workers, which rename
// themselves and so cannot be told by name) and anything that carries the daemon's mark for it in
// its environment (what the program detached) below the daemon `daemon`. Each with its user.
QList<std::pair<int, uint>> processesOf(const QString& service, qint64 group, qint64 daemon);

// One HTTP/1.0 GET on loopback with the given Host: the body of the answer.
QByteArray httpGet(quint16 port, const QString& path, const QString& host = QStringLiteral("localhost"));

// A line-by-line conversation: each command waits for a reply that starts with its `expect`.
bool converse(QTcpSocket& socket, const QList<std::pair<QByteArray, QByteArray>>& steps, QString* why);

// Runs a program as `user` (with the user's groups) to its end; its standard output.
QByteArray runAs(const QString& user, const QString& program, const QStringList& arguments, int* exitCode = nullptr);

class StackDaemon {
public:
    StackDaemon();
    ~StackDaemon();

    QString ownerName;
    uint owner = 0;
    quint16 port = 0;
    QString token;
    QJsonObject ports;

    bool start(const QStringList& extra = {});
    // SIGTERM, as the service manager stops it; false when it did not end cleanly within a minute.
    bool stop();
    // SIGKILL: the daemon ends at once, without a word to its services.
    void kill();
    quint16 portOf(const char* name) const { return static_cast<quint16>(ports.value(QLatin1StringView(name)).toInt()); }

    // An API call; the envelope as JSON.
    QJsonObject call(const QByteArray& method, const QString& path, const QByteArray& body = {}, int* status = nullptr);
    QJsonObject statusOf(const QString& name);
    // The error message of a failed call (with its status).
    QString failureOf(const QByteArray& method, const QString& path, const QByteArray& body, int* status);
    // A statement run as MariaDB's root over TCP (with the revealed password); its output, or
    // nothing with `ok` false when the client failed.
    QByteArray rootSql(const QString& statement, bool* ok = nullptr);

    QHash<QString, qint64> groups; // each started service's process group
    QList<std::pair<int, uint>> processesOf(const QString& name) const {
        return test::processesOf(name, groups.value(name, -1), m_process.processId());
    }
    qint64 pid() const { return m_process.processId(); }
    // Starts a service through the API and checks that it runs, as the owner (QVERIFY inside).
    void startService(const QString& name);
    void stopService(const QString& name);

private:
    QProcess m_process;
};

} // namespace brevant::devd::test
