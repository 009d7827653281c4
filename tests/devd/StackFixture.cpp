/*
 * Provides the helpers the stack tests share and StackDaemon, which launches the built daemon as a
 * child with an ephemeral port and the chosen owner. start reads the listening port from the
 * daemon's first output line and the token and service ports from the stack configuration; start
 * must succeed before any call, since every request uses that port and token. call sends raw HTTP
 * with the bearer token and returns the JSON envelope; startService and stopService build on call
 * and statusOf, then check the service's processes with processesOf, which scans /proc. httpGet,
 * converse and runAs talk to the stack's programs directly.
 */
#include "StackFixture.h"

#include "DevdTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <pwd.h>

namespace brevant::devd::test {

// A process matches when its process group equals `group`, or when its environment holds
// BREVANT_SERVICE=<service> and its parent chain reaches `daemon`; passing -1 as the group leaves
// only the second rule, since no process group is -1.
QList<std::pair<int, uint>> processesOf(const QString& service, qint64 group, qint64 daemon) {
    // One pass over /proc: each process's parent and group, and whether it carries the mark.
    struct Seen {
        int parent = 0;
        qint64 group = 0;
        bool marked = false;
        uint user = 0;
    };
    QHash<int, Seen> seen;
    const QByteArray marker = "BREVANT_SERVICE=" + service.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds named entries such as self and sys; only numeric ones are processes.
        if (!pid.front().isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid)), environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        const QByteArray fields = stat.readAll();
        // The command name in parentheses may itself hold spaces or ')', so the fields are split
        // after the last ')': for "812 (php-fpm: pool www) S 800 800 ..." the list starts "S",
        // "800", "800", that is state, parent and group.
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 3)
            continue;
        // An environment that cannot be read counts as unmarked, and the owner of the /proc
        // directory gives the process's uid.
        seen.insert(pid.toInt(), {after[1].toInt(), after[2].toLongLong(),
                                  environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker),
                                  QFileInfo(QStringLiteral("/proc/") + pid).ownerId()});
    }
    // A mark counts only below this test's daemon: other stacks may run on the same machine.
    auto below = [&](int pid) {
        // Walks upward from the process itself through the snapshot, at most 64 steps, stopping at
        // pid 1; an unknown parent reads as 0 and ends the walk.
        for (int at = pid, steps = 0; at > 1 && steps < 64; at = seen.value(at).parent, ++steps) {
            if (at == daemon)
                return true;
        }
        return false;
    };
    QList<std::pair<int, uint>> found;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it->group == group || (it->marked && below(it.key())))
            found.append({it.key(), it->user});
    }
    return found;
}

// HTTP/1.0 makes the server close the connection after its answer; the body is everything after
// the first blank line, and an answer without one yields the answer from its fourth byte on.
QByteArray httpGet(quint16 port, const QString& path, const QString& host) {
    const RawExchange got =
        exchange(port, "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: " + host.toUtf8() + "\r\n\r\n", 10000);
    return got.answer.mid(got.answer.indexOf("\r\n\r\n") + 4);
}

bool converse(QTcpSocket& socket, const QList<std::pair<QByteArray, QByteArray>>& steps, QString* why) {
    // An empty `send` only listens, as for a greeting the server sends first.
    for (const auto& [send, expect] : steps) {
        if (!send.isEmpty())
            socket.write(send);
        QByteArray reply;
        // Reading stops at the first chunk that holds a newline or after five seconds without
        // data, and the reply is compared by prefix, so only the start of a multi-line answer is
        // checked.
        while (!reply.contains('\n') && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        if (!reply.startsWith(expect)) {
            *why = QStringLiteral("after %1: %2").arg(QString::fromUtf8(send.trimmed()), QString::fromUtf8(reply));
            return false;
        }
    }
    return true;
}

// setpriv switches real and effective uid and gid and loads the user's supplementary groups before
// running the program; an unknown user falls back to gid 65534.
QByteArray runAs(const QString& user, const QString& program, const QStringList& arguments, int* exitCode) {
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{"--reuid", user, "--regid", QString::number(entry ? entry->pw_gid : 65534),
                                                   "--init-groups", program} + arguments);
    p.waitForFinished(120'000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// The owner account comes from BREVANT_TEST_OWNER, defaulting to nobody; `owner` stays 0 when the
// account does not exist.
StackDaemon::StackDaemon() {
    // An ordinary account to own the stack; the tests run as root inside their namespace.
    ownerName = qEnvironmentVariable("BREVANT_TEST_OWNER", QStringLiteral("nobody"));
    if (const passwd* entry = ::getpwnam(ownerName.toLocal8Bit().constData()))
        owner = entry->pw_uid;
}

StackDaemon::~StackDaemon() {
    // Stops only a daemon still running, so a daemon already stopped or killed is left alone.
    if (m_process.state() == QProcess::Running)
        stop();
}

bool StackDaemon::start(const QStringList& extra) {
    // Port 0 lets the daemon take any free port, which it reports on its first output line;
    // `extra` comes last, after the default npm directory.
    QStringList arguments =
        QStringList{"--port", "0", "--owner", ownerName, "--npm-dir", QStringLiteral(BREVANT_NPM_BUILD_DIR)} + extra;
    // The request lines go to the test's output only when asked for.
    if (!qEnvironmentVariableIsSet("BREVANT_TEST_VERBOSE"))
        arguments.append(QStringLiteral("--quiet"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(BREVANT_DEVD_BINARY), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Waits up to ten seconds for a whole first line, giving up early if the daemon exits.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && waited.elapsed() < 10000)
        m_process.waitForReadyRead(100);
    const QString line = QString::fromUtf8(m_process.readLine());
    port = static_cast<quint16>(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+) ")).match(line).captured(1).toUInt());
    QFile config(kStackRoot + QStringLiteral("/brevant.config.json"));
    config.open(QIODevice::ReadOnly);
    // Token and ports are read from the stack configuration after the daemon is up, and again on
    // each start.
    const QJsonObject file = QJsonDocument::fromJson(config.readAll()).object();
    token = file.value(QStringLiteral("authToken")).toString();
    ports = file.value(QStringLiteral("ports")).toObject();
    return port != 0;
}

bool StackDaemon::stop() {
    m_process.terminate();
    // Clean means a normal exit with code 0 within a minute of SIGTERM.
    return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void StackDaemon::kill() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    // Waits for the killed daemon so its exit is reaped before the next start.
    m_process.waitForFinished(10000);
}

QByteArray StackDaemon::rootSql(const QString& statement, bool* ok) {
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password is asked from the API on every call, so this needs a running daemon and started
    // MariaDB.
    env.insert(QStringLiteral("MYSQL_PWD"), call("GET", "/config/credentials").value("data").toObject().value("mariadbRootPassword").toString());
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("/usr/bin/mariadb"),
                 {"--no-defaults", "-h", "127.0.0.1", "-P", QString::number(portOf("mariadb")), "-u", "root", "-N", "-e", statement});
    client.waitForFinished(30000);
    if (ok)
        *ok = client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    return client.readAllStandardOutput().trimmed();
}

QJsonObject StackDaemon::call(const QByteArray& method, const QString& path, const QByteArray& body, int* status) {
    // Connection: close ends the exchange with the answer, and every path is placed under /api
    // with the bearer token from the configuration.
    const QByteArray request = method + " /api" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                               token.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The five-minute limit leaves room for slow requests such as starting every service at once.
    const RawExchange got = exchange(port, request, 300'000);
    if (status)
        *status = got.status;
    // An answer that is not a JSON object gives an empty object, so missing fields read as empty
    // strings.
    return QJsonDocument::fromJson(got.answer.mid(got.answer.indexOf("\r\n\r\n") + 4)).object();
}

QString StackDaemon::failureOf(const QByteArray& method, const QString& path, const QByteArray& body, int* status) {
    return call(method, path, body, status).value("error").toObject().value("message").toString();
}

QJsonObject StackDaemon::statusOf(const QString& name) {
    // Fetches the whole status list and returns the entry with the matching name, or an empty
    // object when none matches.
    for (const QJsonValue s : call("GET", "/status").value("data").toObject().value("services").toArray()) {
        if (s.toObject().value("name").toString() == name)
            return s.toObject();
    }
    return {};
}

void StackDaemon::startService(const QString& name) {
    int status = 0;
    const QJsonObject reply = call("POST", "/services/" + name + "/start", {}, &status);
    // QVERIFY and QCOMPARE here return only from this helper, with the failure recorded for the
    // calling test.
    QVERIFY2(status == 200, QJsonDocument(reply).toJson().constData());
    const QJsonObject now = statusOf(name);
    QCOMPARE(now.value("status").toString(), QStringLiteral("running"));
    // The service's pid is recorded as its process group, which processesOf then uses to find its
    // programs and workers.
    groups.insert(name, now.value("pid").toInteger());
    const auto processes = processesOf(name);
    QVERIFY(!processes.isEmpty());
    // Every process found for the service must belong to the stack's owner, not to root.
    for (const auto& [pid, uid] : processes)
        QCOMPARE(uid, owner);
}

void StackDaemon::stopService(const QString& name) {
    int status = 0;
    const QJsonObject reply = call("POST", "/services/" + name + "/stop", {}, &status);
    QVERIFY2(status == 200, QJsonDocument(reply).toJson().constData());
    // The daemon reports stopped before every worker has ended, so the process check below is
    // retried.
    QCOMPARE(statusOf(name).value("status").toString(), QStringLiteral("stopped"));
    // Workers are reaped a moment after the program (longer on a loaded machine under the sanitizers).
    QTRY_VERIFY_WITH_TIMEOUT(processesOf(name).isEmpty(), 20000);
}

} // namespace brevant::devd::test
