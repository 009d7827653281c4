// The request layer over real sockets: headers and token, the four failure kinds and their
// texts, the envelope rules, path segments and the reply size limit.

#include "RequestLayer.h"
#include "DaemonClient.h"
#include "FakeDaemon.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

class RequestLayerTest : public QObject {
    Q_OBJECT

    FakeDaemon* daemon = nullptr;
    TempConfig* config = nullptr;

    // Builds a DaemonClient from fastSettings aimed at the fake daemon; an empty configPath means
    // the TempConfig file, so a test passes its own path only to read some other file, such as a
    // missing one or a folder.
    std::unique_ptr<DaemonClient> client(const QString& configPath = {}) {
        return std::make_unique<DaemonClient>(
            fastSettings(daemon->baseURL(), configPath.isEmpty() ? config->path() : configPath), nullptr);
    }
    // GET /pro/backups hands its error to the caller, which makes it a clear probe of fetch().
    RequestError backupsError(DaemonClient& c) {
        // waitFor drives the coroutine to its end on this thread; a success is turned into a
        // Transport error reading "unexpected success", so a test that expects some other kind
        // fails on its kind or text check.
        auto r = QCoro::waitFor(c.fetchBackups());
        if (r.ok())
            return RequestError::transport(QStringLiteral("unexpected success"));
        return r.error();
    }

private slots:
    // Each slot gets a new FakeDaemon and a TempConfig holding the token "s3cret"; cleanup deletes
    // both, so requests() and the config file never carry over from one slot to the next.
    void init() {
        daemon = new FakeDaemon;
        QVERIFY(daemon->start());
        config = new TempConfig("s3cret");
    }
    void cleanup() {
        delete daemon;
        delete config;
    }

    // Checks one GET end to end: the bearer token comes from the config file, the content type is
    // sent even though the request has no body, and the body stays empty.
    void getCarriesTokenAndContentTypeAndNoBody() {
        daemon->setData(
            "GET", "/api/pro/backups",
            "{\"backups\":[{\"name\":\"b.tar.gz\",\"size\":10,\"created\":\"2026-12-01T10:00:00Z\"}]}");
        auto c = client();
        // The token is already known before any request, so the client reads the config file when
        // it is built.
        QCOMPARE(c->authToken(), QStringLiteral("s3cret"));
        QVERIFY(!c->connectionError());
        auto r = QCoro::waitFor(c->fetchBackups());
        QVERIFY(r.ok());
        QCOMPARE(r.value().size(), 1);
        // Exactly one recorded request shows that fetchBackups sends nothing before or after its
        // own GET.
        QCOMPARE(daemon->requests().size(), 1);
        const auto& req = daemon->requests().first();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.target, QByteArray("/api/pro/backups"));
        QCOMPARE(req.headers.value("authorization"), QByteArray("Bearer s3cret"));
        QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(req.body.isEmpty());
    }

    // The path lies inside a folder that need not exist, so reading it fails with the system's "No
    // such file" text. The expected results are an empty token, that text after the "Cannot read
    // config: " prefix, and configurationReadable false.
    void missingConfigGivesEmptyTokenAndMessage() {
        auto c = client(QDir::temp().filePath(QStringLiteral("brevant-no-such-dir/none.json")));
        QCOMPARE(c->authToken(), QString());
        QVERIFY(c->connectionError());
        QVERIFY(c->connectionError()->startsWith(QStringLiteral("Cannot read config: ")));
        QVERIFY(c->connectionError()->contains(QStringLiteral("No such file")));
        QVERIFY(!c->configurationReadable());
        // The status reply is set up so the refresh below succeeds even though the token is empty.
        daemon->setData("GET", "/api/status", "{\"services\":[]}");
        QCoro::waitFor(c->fetchStatus());
        // Sent all the same, with nothing after "Bearer" (the blank is optional white space to
        // an HTTP reader).
        QCOMPARE(daemon->requests().first().headers.value("authorization"), QByteArray("Bearer"));
        // The first good refresh replaces the configuration message.
        QVERIFY(c->isConnected());
        QVERIFY(!c->connectionError());
    }

    // One row per kind of unreadable config. Each row has the file's bytes and a phrase the
    // message must contain. For example, {"port":19400} parses as an object but has no authToken,
    // so the message must name "authToken is missing".
    void badConfigFiles_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not JSON") << QByteArray("authToken=abc") << "not valid JSON";
        QTest::newRow("no token") << QByteArray("{\"port\":19400}") << "authToken is missing";
        QTest::newRow("token not a string")
            << QByteArray("{\"authToken\":42}") << "authToken is not a string";
        QTest::newRow("array") << QByteArray("[]") << "is not an object";
        // A zero-length file is reported as empty, not as invalid JSON.
        QTest::newRow("empty") << QByteArray("") << "empty";
    }
    void badConfigFiles() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, mentions);
        // write replaces the TempConfig contents before client() builds the client that reads
        // them.
        config->write(contents);
        auto c = client();
        QCOMPARE(c->authToken(), QString());
        QVERIFY(c->connectionError());
        // QVERIFY2 prints the actual message when the check fails, so a wrong text shows up in the
        // test log.
        QVERIFY2(c->connectionError()->startsWith(QStringLiteral("Cannot read config: ")),
                 qPrintable(*c->connectionError()));
        QVERIFY2(c->connectionError()->contains(mentions), qPrintable(*c->connectionError()));
        QVERIFY(!c->configurationReadable());
    }

    // The three bytes EF BB BF are the UTF-8 byte order mark. It is put in front of both the
    // config file and the reply, and both must still parse.
    void byteOrderMarkInConfigAndReply() {
        config->write("\xEF\xBB\xBF{\"authToken\":\"marked\"}");
        auto c = client();
        QCOMPARE(c->authToken(), QStringLiteral("marked"));
        QVERIFY(c->configurationReadable());
        daemon->setReply("GET", "/api/status",
                         {200, "\xEF\xBB\xBF" + FakeDaemon::envelope("{\"services\":[]}")});
        QCoro::waitFor(c->fetchStatus());
        QVERIFY(c->isConnected());
    }

    // A QTemporaryDir path is a directory, not a file, and the message must say so with the word
    // "folder". The directory is removed when dir leaves scope.
    void configThatIsAFolder() {
        QTemporaryDir dir;
        auto c = client(dir.path());
        QVERIFY(c->connectionError()->contains(QStringLiteral("folder")));
    }

    // Even with a well-formed failure envelope, a 500 is a Status error. It keeps code 500, and
    // its description cites the status, not the daemon's own message.
    void statusFailureHidesTheDaemonsMessage() {
        daemon->setReply("GET", "/api/pro/backups",
                         {500, "{\"success\":false,\"error\":{\"code\":\"E\",\"message\":\"boom\"}}"});
        auto c = client();
        const RequestError e = backupsError(*c);
        QCOMPARE(e.kind, RequestError::Kind::Status);
        QCOMPARE(e.code, 500);
        QVERIFY(!e.description.contains(QStringLiteral("boom")));
        QVERIFY(e.description.contains(QStringLiteral("500")));
    }

    // With only one recorded request, no second request followed the 302; a redirect is reported
    // as a Status error like any other non-success status.
    void redirectIsNotFollowed() {
        daemon->setReply("GET", "/api/pro/backups", {302, "{}"});
        auto c = client();
        QCOMPARE(backupsError(*c).kind, RequestError::Kind::Status);
        QCOMPARE(daemon->requests().size(), 1);
    }

    // Each row holds a status, a body, the expected kind stored as an int, and the start of the
    // description. Envelope rows have a 2xx status but success false or no usable data; Decoding
    // rows have bodies that cannot be read at all. For example, "wrong data shape" lacks size, so
    // the text names the exact path data.backups[0].size.
    void envelopeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int envelope = int(RequestError::Kind::Envelope);
        const int decoding = int(RequestError::Kind::Decoding);
        QTest::newRow("code without message")
            << 200 << QByteArray("{\"success\":false,\"error\":{\"code\":\"X\"}}") << envelope
            << "Unknown error";
        QTest::newRow("message") << 200
                                 << QByteArray("{\"success\":false,\"error\":{\"message\":\"disk full\"}}")
                                 << envelope << "disk full";
        QTest::newRow("data null") << 200 << QByteArray("{\"success\":true,\"data\":null}") << envelope
                                   << "Unknown error";
        QTest::newRow("only success")
            << 200 << QByteArray("{\"success\":true}") << envelope << "Unknown error";
        QTest::newRow("false with data") << 200 << QByteArray("{\"success\":false,\"data\":{\"backups\":[]}}")
                                         << envelope << "Unknown error";
        // A 204 with no body is not a success: it is a Decoding error saying the body is empty.
        QTest::newRow("204 empty") << 204 << QByteArray() << decoding
                                   << "The reply could not be decoded: the body is empty";
        QTest::newRow("wrong data shape")
            << 200 << QByteArray("{\"success\":true,\"data\":{\"backups\":[{\"name\":\"x\"}]}}") << decoding
            << "The reply could not be decoded: data.backups[0].size is missing";
        // A 201 status is accepted; the failure comes only from the JSON cut off after "back".
        QTest::newRow("truncated JSON") << 201 << QByteArray("{\"success\":true,\"data\":{\"back") << decoding
                                        << "The reply could not be decoded: not valid JSON";
    }
    void envelopeFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        daemon->setReply("GET", "/api/pro/backups", {status, body});
        auto c = client();
        const RequestError e = backupsError(*c);
        QCOMPARE(int(e.kind), kind);
        QVERIFY2(e.description.startsWith(text), qPrintable(e.description));
        // Envelope errors carry the domain "DaemonClient" and code -1, whereas Status errors keep
        // the HTTP code.
        if (e.kind == RequestError::Kind::Envelope) {
            QCOMPARE(e.domain, QStringLiteral("DaemonClient"));
            QCOMPARE(e.code, -1);
        }
    }

    // The client is built before the stop, so building it opens no connection; the later GET finds
    // the port closed and is refused.
    void transportFailures() {
        auto c = client();
        // Refused: nothing listens any more.
        daemon->stop();
        RequestError e = backupsError(*c);
        QCOMPARE(e.kind, RequestError::Kind::Transport);
        QVERIFY2(e.description.contains(QStringLiteral("refused")), qPrintable(e.description));
    }

    // The reply is held back 3000 ms against a 200 ms timeout, so the request must fail with
    // exactly this text long before the reply comes.
    void timeoutIsATransportFailure() {
        daemon->setReply("GET", "/api/pro/backups",
                         {200, FakeDaemon::envelope("{\"backups\":[]}"), std::chrono::milliseconds(3000)});
        auto s = fastSettings(daemon->baseURL(), config->path());
        s.requestTimeout = std::chrono::milliseconds(200);
        DaemonClient c(s, nullptr);
        const RequestError e = backupsError(c);
        QCOMPARE(e.kind, RequestError::Kind::Transport);
        QCOMPARE(e.description, QStringLiteral("The request timed out."));
    }

    // The inner data {"backups":[]} alone is 14 bytes, so at 100 ms a byte the reply takes over
    // 1.4 s, past the 1000 ms deadline. A timer reset by each byte would never fire.
    void deadlineCoversTheWholeRequest() {
        // A byte every 100 ms never leaves the connection idle, yet the request ends on time.
        FakeDaemon::Reply trickle{200, FakeDaemon::envelope("{\"backups\":[]}")};
        trickle.tricklePause = std::chrono::milliseconds(100);
        daemon->setReply("GET", "/api/pro/backups", trickle);
        auto s = fastSettings(daemon->baseURL(), config->path());
        s.requestTimeout = std::chrono::milliseconds(1000);
        DaemonClient c(s, nullptr);
        QElapsedTimer t;
        t.start();
        const RequestError e = backupsError(c);
        QCOMPARE(e.description, QStringLiteral("The request timed out."));
        // The 950 ms floor allows timer slack just under the 1000 ms deadline. The 2000 ms ceiling
        // shows the client stopped reading rather than taking the whole trickle.
        QVERIFY2(t.elapsed() >= 950 && t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    }

    // The connection closes partway through the body. That is a Transport error, not a Decoding
    // error about the partial JSON.
    void replyCutOffHalfway() {
        FakeDaemon::Reply r{
            200, FakeDaemon::envelope("{\"backups\":[{\"name\":\"a\",\"size\":1,\"created\":\"x\"}]}")};
        r.cutOffHalfway = true;
        daemon->setReply("GET", "/api/pro/backups", r);
        auto c = client();
        QCOMPARE(backupsError(*c).kind, RequestError::Kind::Transport);
    }

    void hugeRepliesAreRefused_data() {
        QTest::addColumn<bool>("withoutLength");
        QTest::newRow("announced length") << false;
        QTest::newRow("streamed until close") << true;
    }
    // The body is 33 × 1024 × 1024 = 34,603,008 spaces, one MiB over the 32 MiB that the message
    // must name. The limit must hold whether the size is announced up front or only found while
    // reading until the close.
    void hugeRepliesAreRefused() {
        QFETCH(bool, withoutLength);
        FakeDaemon::Reply r{200, QByteArray(33 * 1024 * 1024, ' ')};
        r.withoutLength = withoutLength;
        daemon->setReply("GET", "/api/pro/backups", r);
        auto c = client();
        const RequestError e = backupsError(*c);
        QCOMPARE(e.kind, RequestError::Kind::Transport);
        QVERIFY2(e.description.contains(QStringLiteral("32 MiB")), qPrintable(e.description));
    }

    void onlyThisMachineOverHttp_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port"); // -1: refused
        QTest::newRow("IPv4 loopback") << "http://127.0.0.1:19400/api" << 19400;
        QTest::newRow("another loopback address") << "http://127.4.5.6" << 80;
        QTest::newRow("localhost") << "http://localhost:8025" << 8025;
        QTest::newRow("IPv6 loopback") << "http://[::1]:9/x" << 9;
        QTest::newRow("IPv4-mapped loopback") << "http://[::ffff:127.0.0.1]:7" << 7;
        QTest::newRow("LAN address") << "http://192.168.1.2:19400" << -1;
        QTest::newRow("mapped LAN address") << "http://[::ffff:10.0.0.1]:1" << -1;
        QTest::newRow("IPv6 zone") << "http://[fe80::1%25lo]:1" << -1;
        QTest::newRow("a name") << "http://example.com" << -1;
        QTest::newRow("https") << "https://127.0.0.1" << -1;
        QTest::newRow("no host") << "http:///api" << -1;
    }
    void onlyThisMachineOverHttp() {
        QFETCH(QString, url);
        QFETCH(int, port);
        const std::optional<Endpoint> endpoint = loopbackEndpoint(QUrl(url));
        QCOMPARE(endpoint.has_value(), port >= 0);
        if (endpoint)
            QCOMPARE(int(endpoint->port), port);
    }

    // Unreserved characters stay as they are, and everything else is percent-encoded as UTF-8
    // bytes: é becomes %C3%A9, and / becomes %2F, so "../config" stays a single segment. "..."
    // keeps its value, since only "", "." and ".." are refused (see unusableNamesSendNothing).
    void pathSegments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << "nginx"
                               << "nginx";
        QTest::newRow("unreserved") << "php-fpm_7.4~x"
                                    << "php-fpm_7.4~x";
        QTest::newRow("traversal") << "../config"
                                   << "..%2Fconfig";
        QTest::newRow("query and fragment") << "a?b#c"
                                            << "a%3Fb%23c";
        QTest::newRow("blank and percent") << "a b%"
                                           << "a%20b%25";
        QTest::newRow("non-ASCII") << "caf\u00e9"
                                   << "caf%C3%A9";
        QTest::newRow("three dots are a name") << "..."
                                               << "...";
    }
    void pathSegments() {
        QFETCH(QString, name);
        QFETCH(QString, segment);
        // Comparing with an engaged optional also checks that every one of these names gives a
        // value.
        QCOMPARE(DaemonClient::pathSegment(name), std::optional<QString>(segment));
    }

    // The recorded targets must keep %2F, %3F and %23 escaped, so the name can neither climb out
    // to another endpoint nor start a query or fragment. ?lines=5 follows the escaped name.
    void hostileIdsStayInsideTheirEndpoint() {
        daemon->setData("DELETE", "/api/vhosts/..%2Fconfig", "{\"deleted\":true}");
        auto c = client();
        QVERIFY(QCoro::waitFor(c->deleteProject(QStringLiteral("../config"))));
        QCOMPARE(daemon->requests().last().target, QByteArray("/api/vhosts/..%2Fconfig"));
        // No reply is set up for this logs path; only the target the daemon received is checked.
        QCoro::waitFor(c->fetchLogs(QStringLiteral("a?b#c"), 5));
        QCOMPARE(daemon->requests().last().target, QByteArray("/api/services/a%3Fb%23c/logs?lines=5"));
    }

    void unusableNamesSendNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    // For a refused name, deleteProject returns false and fetchLogs returns a failure text,
    // neither touching the network. stopService still runs its status refresh, which is why
    // /api/status is served.
    void unusableNamesSendNothing() {
        QFETCH(QString, name);
        auto c = client();
        daemon->setData("GET", "/api/status", "{\"services\":[]}");
        QVERIFY(!QCoro::waitFor(c->deleteProject(name)));
        const QString logs = QCoro::waitFor(c->fetchLogs(name, 200));
        QVERIFY2(logs.startsWith(QStringLiteral("Failed to load logs: The name")), qPrintable(logs));
        QCoro::waitFor(c->stopService(name));
        // Only the refresh that follows every service action reached the daemon.
        QCOMPARE(daemon->requests().size(), 1);
        QCOMPARE(daemon->requests().first().target, QByteArray("/api/status"));
    }

    // The reply data includes id and documentRoot, which the request never sends. The expected
    // body fixes both the field order and createDatabase false, so a change to either breaks this
    // comparison.
    void postJsonSendsTheWholeBody() {
        daemon->setData("POST", "/api/vhosts",
                        "{\"id\":\"p1\",\"name\":\"a\",\"domain\":\"a.test\",\"documentRoot\":\"/w/a\","
                        "\"webServer\":\"nginx\",\"phpVersion\":\"8.2\",\"sslEnabled\":false}");
        auto c = client();
        QVERIFY(
            QCoro::waitFor(c->createProject({QStringLiteral("a"), QStringLiteral("a.test"),
                                             QStringLiteral("nginx"), QStringLiteral("8.2"), false, false})));
        const auto& req = daemon->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(
            req.body,
            QByteArray("{\"name\":\"a\",\"domain\":\"a.test\",\"webServer\":\"nginx\",\"phpVersion\":\"8.2\","
                       "\"sslEnabled\":false,\"createDatabase\":false}"));
    }

    // Backups are held back 200 ms while DNS is answered at once. Waiting for the fast task first,
    // then the slow one, shows each task gets its own reply even though the replies arrive in the
    // reverse order.
    void concurrentRequestsEachGetTheirOwnReply() {
        daemon->setReply("GET", "/api/pro/backups",
                         {200, FakeDaemon::envelope("{\"backups\":[]}"), std::chrono::milliseconds(200)});
        daemon->setData("GET", "/api/pro/dns",
                        "{\"entries\":[{\"ip\":\"127.0.0.1\",\"hostname\":\"a.test\"}]}");
        auto c = client();
        auto slow = c->fetchBackups();
        auto fast = c->fetchDNS();
        auto dns = QCoro::waitFor(std::move(fast));
        auto backups = QCoro::waitFor(std::move(slow));
        QVERIFY(dns.ok() && backups.ok());
        QCOMPARE(dns.value().first().hostname, QStringLiteral("a.test"));
        QVERIFY(backups.value().isEmpty());
    }

    // The pending task still has to finish after its DaemonClient is destroyed, and the daemon
    // must have seen the status request exactly once.
    void clientGoneWhileRequestIsOut() {
        daemon->setReply("GET", "/api/status",
                         {200, FakeDaemon::envelope("{\"services\":[]}"), std::chrono::milliseconds(100)});
        auto c = client();
        auto pending = c->fetchStatus();
        c.reset(); // the window closed
        QCoro::waitFor(std::move(pending));
        QCOMPARE(daemon->count("GET", "/api/status"), 1);
    }
};

// QTEST_GUILESS_MAIN makes a main with a QCoreApplication, whose event loop the sockets and
// waitFor need. The .moc include is required because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(RequestLayerTest)
#include "RequestLayerTest.moc"
