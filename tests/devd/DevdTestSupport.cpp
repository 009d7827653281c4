/*
 * Runs a daemon Server inside the test process, with its configuration and data folders under a
 * temporary directory, and gives tests raw HTTP and TCP helpers for talking to it. TestDaemon
 * overrides the options it is handed, builds a Server on start and a fresh one on restart over the
 * same folders, and appends each log line the server emits to a list. raw() and exchange() send a
 * request or bytes and wait up to a bound, returning status 0 when no answer was parsed. client()
 * builds a DaemonClient aimed at the running server. The free functions make a Git repository,
 * start the built program as a child process and read its port from its first line, and write a
 * configuration holding another token.
 */
#include "DevdTestSupport.h"

#include "DevdConfig.h"
#include "JsonCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>

namespace brevant::devd::test {

// The body is decoded as an envelope with an empty payload type. A body that does not decode, a
// success envelope, or a failure without an error object all give nothing, so a caller can tell a
// coded failure from any other answer.
std::optional<QString> RawReply::errorCode() const {
    const auto envelope = json::decode<APIResponse<EmptyRequest>>(body);
    if (!envelope || envelope->success || !envelope->error)
        return std::nullopt;
    return envelope->error->code;
}

TestDaemon::TestDaemon(DevdOptions options) : m_options(std::move(options)) {
    // These four options are overwritten whatever the caller passed, so only the fault switches
    // survive. configPath() and dataDir() already work here because m_dir is declared before
    // m_options and is therefore constructed first.
    m_options.port = 0;
    m_options.simulate = true;
    m_options.configPath = configPath();
    m_options.dataDir = dataDir();
    // Only the scratch folder is made here, so tests can write into it before start.
    QDir().mkpath(scratch());
}

TestDaemon::~TestDaemon() = default;

bool TestDaemon::start(QString* why) {
    // A new Server is built from the same options each time. port(), token() and baseURL()
    // dereference m_server, so they need a successful start first.
    m_server = std::make_unique<Server>(m_options);
    // m_logLines is never cleared, so lines from before a restart stay in front of the new ones.
    m_server->setLogSink([this](const QString& line) { m_logLines.push_back(line); });
    return m_server->start(why);
}

bool TestDaemon::restart(QString* why) {
    // The old server is destroyed before the new one is built, so it has released everything
    // before start reads the configuration again.
    m_server.reset();
    return start(why);
}

std::unique_ptr<DaemonClient> TestDaemon::client(const QString& path) const {
    ConnectionSettings settings;
    settings.baseURL = baseURL();
    // An empty path means the daemon's own file, whose token matches. Another file, such as the
    // one writeForeignConfig writes, gives a client that must be refused.
    settings.configPath = path.isEmpty() ? configPath() : path;
    settings.requestTimeout = std::chrono::milliseconds(10'000);
    settings.reconnectDelay = std::chrono::milliseconds(100);
    return std::make_unique<DaemonClient>(settings, nullptr);
}

RawReply TestDaemon::raw(const QByteArray& method, const QString& path, const QByteArray& body) const {
    // The token is read at call time, so after a restart the new server's token is sent.
    return raw(method, path, body, QByteArrayLiteral("Bearer ") + token().toUtf8());
}

RawReply TestDaemon::raw(const QByteArray& method, const QString& path, const QByteArray& body,
                         std::optional<QByteArray> authorization) const {
    // NoProxy keeps a system proxy setting from taking loopback requests elsewhere.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    // fromEncoded takes the path as already encoded, so percent escapes in a test's path reach the
    // server as written.
    QNetworkRequest request(QUrl::fromEncoded((baseURL() + path).toUtf8()));
    // An absent optional sends no Authorization header at all; a present but empty value still
    // sends the header.
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    request.setRawHeader("Content-Type", "application/json");
    // With an empty body no payload is attached to the request.
    QNetworkReply* reply = body.isEmpty() ? manager.sendCustomRequest(request, method)
                                          : manager.sendCustomRequest(request, method, body);
    // The wait lasts at most 10 s. On a timeout the reply is read as it stands, and a missing
    // status attribute converts to 0.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10'000);
    RawReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    delete reply;
    return out;
}

static bool runGit(const QStringList& arguments, const QString& folder, QString* why) {
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    // A timeout, a crash or a non-zero exit all fail, with the command line and git's stderr put
    // into why, which must point to a string.
    if (!git.waitForFinished(10'000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
        *why = QStringLiteral("git %1: %2")
                   .arg(arguments.join(u' '), QString::fromUtf8(git.readAllStandardError()));
        return false;
    }
    return true;
}

bool makeRepository(const QString& folder, QString* why, const QList<std::pair<QString, QString>>& links) {
    // index.php and the links are made before git runs, so `add .` puts all of them into the
    // single commit. The first failure stops everything before any git command.
    if (!QDir().mkpath(folder) ||
        !writeFileAtomically(folder + QStringLiteral("/index.php"), "<?php echo 'hi';\n", false, why))
        return false;
    for (const auto& [name, target] : links) {
        // Each link is made at folder/name and points at target exactly as given.
        if (!QFile::link(target, folder + u'/' + name)) {
            *why = QStringLiteral("cannot make the link %1").arg(name);
            return false;
        }
    }
    // The identity is passed with -c on the commit itself, so the commit does not depend on the
    // machine's Git configuration.
    const QStringList identity = {QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                                  QStringLiteral("-c"), QStringLiteral("user.email=test@example.test")};
    return runGit({QStringLiteral("init"), QStringLiteral("-q")}, folder, why) &&
           runGit({QStringLiteral("add"), QStringLiteral(".")}, folder, why) &&
           runGit(identity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                         QStringLiteral("first")},
                  folder, why);
}

// A connect that fails within 2 s returns the defaults: status 0, closed false, empty answer.
RawExchange exchange(quint16 port, const QByteArray& bytes, int waitMs) {
    RawExchange out;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(2000))
        return out;
    // The spy is set up before the write, so a close that comes right after the write is still
    // seen.
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.write(bytes);
    closed.wait(waitMs);
    out.closed = !closed.isEmpty();
    out.answer = socket.readAll();
    // Only an HTTP/1.1 status line is parsed. For example, "HTTP/1.1 403 Forbidden" gives mid(9,
    // 3) = "403", that is 403; any other start leaves 0.
    if (out.answer.startsWith("HTTP/1.1 "))
        out.status = out.answer.mid(9, 3).toInt();
    return out;
}

quint16 startProgram(QProcess& process, const QStringList& arguments, bool simulate) {
    // The binary's path is fixed at build time, and --simulate goes in front of the caller's
    // arguments.
    process.start(QStringLiteral(BREVANT_DEVD_BINARY), (simulate ? QStringList{QStringLiteral("--simulate")} : QStringList()) + arguments);
    if (!process.waitForStarted(5000))
        return 0;
    QElapsedTimer clock;
    clock.start();
    // Polls in 100 ms steps until a whole line is buffered, the process ends, or 10 s pass.
    while (!process.canReadLine() && process.state() == QProcess::Running && clock.elapsed() < 10'000)
        process.waitForReadyRead(100);
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+) "))
                                             .match(QString::fromUtf8(process.readLine()));
    return port.hasMatch() ? static_cast<quint16>(port.captured(1).toUInt()) : 0;
}

QString writeForeignConfig(const QString& folder, const QByteArray& token) {
    const QString path = folder + QStringLiteral("/foreign.config.json");
    QString why;
    // The token is spliced into the JSON as raw bytes, so callers pass one without quotes or
    // backslashes. The path is returned whatever the write did.
    writeFileAtomically(path, "{\"authToken\":\"" + token + "\"}", false, &why);
    return path;
}

} // namespace brevant::devd::test
