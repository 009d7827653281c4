// What the client tells beyond its published state: the daemon's reason when it refuses a service
// action asked from here, and a running service that stops without having been asked to.

#include "DaemonClient.h"
#include "Fixture.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

using Action = DaemonClient::ServiceAction;

namespace {
// Builds a failure envelope with code "port_in_use" and pastes the message in unescaped, so
// callers pass text without quotes or backslashes. 70,000 'x' characters make a body over 64 KiB.
QByteArray refusal(const QByteArray& message) {
    return "{\"success\":false,\"error\":{\"code\":\"port_in_use\",\"message\":\"" + message + "\"}}";
}
const QByteArray kPortTaken = "Nginx could not start: port 8081 is used by nginx (pid 1234)";
} // namespace

// Each slot gets a new Fixture, whose daemon at first reports nginx and redis running and apache
// stopped.
class ServiceEventsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

    // Replaces the /api/status reply; the next fetch sees these services in this order, which the
    // index lookup in aServiceThatStopsUnaskedIsToldOnce relies on.
    void serve(QList<Svc> services) { f->daemon.setData("GET", "/api/status", statusJson(services)); }

private slots:
    void init() {
        f = std::make_unique<Fixture>();
        serve({{"nginx", "running"}, {"redis", "running"}, {"apache", "stopped"}});
    }
    void cleanup() { f.reset(); }

    // Each row names an action, its POST path, the daemon's reply and the expected reason. The
    // first five rows take the reason from the envelope, whatever the status. The next three fall
    // back to the generic status text because the body is not usable: it is not an envelope, it is
    // too long, or it never ends. The last two rows are not refusals.
    void refusalsCarryTheDaemonsReason_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeDaemon::Reply>("reply");
        QTest::addColumn<QString>("reason"); // empty: no signal
        const QByteArray start = "/api/services/nginx/start";
        QTest::newRow("start, 409 with the reason")
            << int(Action::Start) << start << FakeDaemon::Reply{409, refusal(kPortTaken)} << QString(kPortTaken);
        QTest::newRow("stop, 500 with the reason") << int(Action::Stop) << QByteArray("/api/services/nginx/stop")
                                                   << FakeDaemon::Reply{500, refusal("busy")} << "busy";
        QTest::newRow("restart, 200 success false")
            << int(Action::Restart) << QByteArray("/api/services/nginx/restart")
            << FakeDaemon::Reply{200, refusal("config refused")} << "config refused";
        QTest::newRow("start-all") << int(Action::StartAll) << QByteArray("/api/services/start-all")
                                   << FakeDaemon::Reply{503, refusal("two failed")} << "two failed";
        QTest::newRow("stop-all, sent without a length")
            << int(Action::StopAll) << QByteArray("/api/services/stop-all")
            << FakeDaemon::Reply{.status = 500, .body = refusal("stuck"), .withoutLength = true} << "stuck";
        const QString status500 = QStringLiteral("The daemon sent a bad server response (HTTP status 500).");
        QTest::newRow("500 without an envelope") << int(Action::Start) << start
                                                 << FakeDaemon::Reply{500, "<html>oops</html>"} << status500;
        // 70,000 bytes of message already exceed 64 KiB = 65,536 bytes, so the body is not read
        // and the HTTP status text is the reason.
        QTest::newRow("a body over 64 KiB is not read")
            << int(Action::Start) << start << FakeDaemon::Reply{500, refusal(QByteArray(70'000, 'x'))} << status500;
        QTest::newRow("an endless body is not read")
            << int(Action::Start) << start
            << FakeDaemon::Reply{.status = 500, .body = {}, .streamBytes = FakeDaemon::kEndless} << status500;
        // data 5 cannot be decoded, yet that raises no refusal, and connectionError stays unset as
        // checked below.
        QTest::newRow("a reply that does not decode is no refusal")
            << int(Action::Start) << start << FakeDaemon::Reply{200, "{\"success\":true,\"data\":5}"} << QString();
        QTest::newRow("success") << int(Action::Start) << start
                                 << FakeDaemon::Reply{200, FakeDaemon::envelope("{\"service\":\"nginx\"}")}
                                 << QString();
    }
    void refusalsCarryTheDaemonsReason() {
        QFETCH(int, action);
        QFETCH(QByteArray, path);
        QFETCH(FakeDaemon::Reply, reply);
        QFETCH(QString, reason);
        f->daemon.setReply("POST", path, reply);
        QSignalSpy refused(f->client.get(), &DaemonClient::serviceActionFailed);
        QSignalSpy refreshed(f->client.get(), &DaemonClient::statusRefreshed);
        // start-all and stop-all act on no single service, so the signal's first argument is then
        // an empty string.
        const bool all = Action(action) == Action::StartAll || Action(action) == Action::StopAll;
        // This handler runs during the emit; a zero refresh count there proves serviceActionFailed
        // comes before statusRefreshed. It captures the spy by reference and lives only while
        // f->client does.
        connect(f->client.get(), &DaemonClient::serviceActionFailed, this, [&] {
            QCOMPARE(refreshed.count(), 0); // told before the refresh that follows
        });
        const QString nginx = QStringLiteral("nginx");
        switch (Action(action)) {
        case Action::Start:
            QCoro::waitFor(f->client->startService(nginx));
            break;
        case Action::Stop:
            QCoro::waitFor(f->client->stopService(nginx));
            break;
        case Action::Restart:
            QCoro::waitFor(f->client->restartService(nginx));
            break;
        case Action::StartAll:
            QCoro::waitFor(f->client->startAll());
            break;
        case Action::StopAll:
            QCoro::waitFor(f->client->stopAll());
            break;
        }
        // The panel sends and shows what it did before: the action, then the refresh.
        QCOMPARE(f->daemon.requests().size(), 2);
        QCOMPARE(f->daemon.requests()[1].target, QByteArray("/api/status"));
        QVERIFY(!f->client->connectionError());
        QCOMPARE(refused.count(), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty()) {
            // The signal's arguments are the service name, the action and the reason, in that
            // order.
            QCOMPARE(refused[0][0].toString(), all ? QString() : nginx);
            QCOMPARE(refused[0][1].value<Action>(), Action(action));
            QCOMPARE(refused[0][2].toString(), reason);
        }
    }

    // A failure's body that does not come is not waited for: the action ends a second after the
    // head (the request itself could take 5 s here).
    void aFailureBodyThatHangsIsNotWaitedFor() {
        // The raw bytes give their own status line, 409, and announce 500 body bytes but send only
        // the 16 of {"success":false and then go quiet. The half-read envelope is not used, so the
        // reason falls back to the status text.
        f->daemon.setReply("POST", "/api/services/nginx/start",
                           {.status = 0, .body = {}, .raw = "HTTP/1.1 409 Conflict\r\nContent-Length: 500\r\n\r\n{\"success\":false"});
        QSignalSpy refused(f->client.get(), &DaemonClient::serviceActionFailed);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(f->client->startService(QStringLiteral("nginx")));
        // The 2500 ms bound allows the wait after the head plus slack, while staying well under
        // the request timeout.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused[0][2].toString(), QStringLiteral("The daemon sent a bad server response (HTTP status 409)."));
    }

    // A refused connection is a transport failure, not a refusal from the daemon: no signal fires
    // and the client is marked disconnected.
    void anUnreachableDaemonRefusesNothing() {
        QSignalSpy refused(f->client.get(), &DaemonClient::serviceActionFailed);
        f->daemon.stop();
        QCoro::waitFor(f->client->startService(QStringLiteral("nginx")));
        QVERIFY(!f->client->isConnected());
        QCOMPARE(refused.count(), 0);
    }

    // The handler checks that services() already holds the new state at the emit and records the
    // refresh count at that moment. Trace: fetch 1 gives count 1; fetch 2 stops nginx, emitting at
    // 1 before reaching 2; fetch 3 gives 3; fetch 4 stops redis, emitting at 3. Hence {1, 3}.
    void aServiceThatStopsUnaskedIsToldOnce() {
        DaemonClient* c = f->client.get();
        QSignalSpy stopped(c, &DaemonClient::serviceStoppedUnasked);
        QSignalSpy refreshed(c, &DaemonClient::statusRefreshed);
        QList<int> refreshesBefore;
        connect(c, &DaemonClient::serviceStoppedUnasked, this, [&](const ServiceStatus& s) {
            QCOMPARE(c->services().value(s.name == "nginx" ? 0 : 1), s); // the published state comes first
            refreshesBefore << int(refreshed.count());
        });
        QCoro::waitFor(c->fetchStatus());
        // apache going from stopped to running is no event; only a running service that is no
        // longer running is reported.
        serve({{"nginx", "stopped"}, {"redis", "running"}, {"apache", "running"}});
        QCoro::waitFor(c->fetchStatus());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped[0][0].value<ServiceStatus>().name, QStringLiteral("nginx"));
        QCoro::waitFor(c->fetchStatus()); // still stopped: nothing new
        // Any state but exactly "running" counts as stopped.
        serve({{"nginx", "stopped"}, {"redis", "Running"}, {"apache", "running"}});
        QCoro::waitFor(c->fetchStatus());
        QCOMPARE(stopped.count(), 2);
        QCOMPARE(stopped[1][0].value<ServiceStatus>().name, QStringLiteral("redis"));
        QCOMPARE(refreshesBefore, (QList<int>{1, 3})); // before the refresh's own statusRefreshed
    }

    // Stops that follow stopService, a failed restart or stopAll are all silent, and so is
    // apache's stop by a second client made after stopAll, once c next polls. A later stop after a
    // start asked from here is reported.
    void stopsAskedFromHereAreNoSurprise() {
        DaemonClient* c = f->client.get();
        QCoro::waitFor(c->fetchStatus());
        QSignalSpy stopped(c, &DaemonClient::serviceStoppedUnasked);
        f->daemon.setData("POST", "/api/services/nginx/stop", "{\"service\":\"nginx\",\"status\":\"stopped\"}");
        serve({{"nginx", "stopped"}, {"redis", "running"}, {"apache", "stopped"}});
        QCoro::waitFor(c->stopService(QStringLiteral("nginx")));
        // A restart that leaves the service down is told as the refusal, not twice.
        serve({{"nginx", "stopped"}, {"redis", "stopped"}, {"apache", "stopped"}});
        f->daemon.setReply("POST", "/api/services/redis/restart", {500, refusal("no")});
        QCoro::waitFor(c->restartService(QStringLiteral("redis")));
        // Stop All covers every service, also one stopped from another window of this program.
        serve({{"nginx", "running"}, {"redis", "running"}, {"apache", "running"}});
        QCoro::waitFor(c->fetchStatus());
        f->daemon.setData("POST", "/api/services/stop-all", statusJson({}));
        serve({{"nginx", "stopped"}, {"redis", "stopped"}, {"apache", "running"}});
        QCoro::waitFor(c->stopAll());
        serve({{"nginx", "stopped"}, {"redis", "stopped"}, {"apache", "stopped"}});
        f->daemon.setData("POST", "/api/services/apache/stop", "{\"service\":\"apache\",\"status\":\"stopped\"}");
        // other is a second DaemonClient on the same daemon. c learns of apache's stop only
        // through its own fetchStatus below, which still tells nothing.
        auto other = f->makeClient();
        QCoro::waitFor(other->stopService(QStringLiteral("apache")));
        QCoro::waitFor(c->fetchStatus());
        QCOMPARE(stopped.count(), 0);

        // A start asked from here is no stop: a service that falls over afterwards is told.
        serve({{"nginx", "running"}, {"redis", "stopped"}, {"apache", "stopped"}});
        f->daemon.setData("POST", "/api/services/nginx/start", "{\"service\":\"nginx\"}");
        QCoro::waitFor(c->startService(QStringLiteral("nginx")));
        serve({{"nginx", "stopped"}, {"redis", "stopped"}, {"apache", "stopped"}});
        QCoro::waitFor(c->fetchStatus());
        // The one signal is nginx falling over after the start asked from here.
        QCOMPARE(stopped.count(), 1);
    }

    // A poll sent before an action may come back after the action's own refresh: it neither puts
    // back the state from before (a stopped service "running" again, a started one "stopped") nor
    // tells of a stop.
    void aLateReplyFromBeforeAnActionChangesNothing() {
        // Request counts: the poll here is 1 and the late poll is 2. The stop's refresh is 3 and
        // the fetch after it is 4. lateStopped is 5, which QTRY_COMPARE waits for so that each
        // late poll has surely reached the daemon before its action is sent.
        DaemonClient* c = f->client.get();
        QCoro::waitFor(c->fetchStatus());
        QSignalSpy stopped(c, &DaemonClient::serviceStoppedUnasked);
        f->daemon.setReply("GET", "/api/status",
                           {200, FakeDaemon::envelope(statusJson({{"nginx", "running"}})), std::chrono::milliseconds(300)});
        auto late = c->fetchStatus(); // answered "running" after the stop has come back
        QTRY_COMPARE(f->daemon.count("GET", "/api/status"), 2);
        // serve replaces the delayed reply, so only the late poll already sent gets "running"; the
        // stop's refresh gets "stopped".
        serve({{"nginx", "stopped"}});
        f->daemon.setData("POST", "/api/services/nginx/stop", "{\"service\":\"nginx\",\"status\":\"stopped\"}");
        QCoro::waitFor(c->stopService(QStringLiteral("nginx")));
        QCoro::waitFor(std::move(late));
        QVERIFY(!c->services().first().isRunning());
        QCoro::waitFor(c->fetchStatus());
        QVERIFY(!c->services().first().isRunning());
        QCOMPARE(stopped.count(), 0);

        f->daemon.setReply("GET", "/api/status",
                           {200, FakeDaemon::envelope(statusJson({{"nginx", "stopped"}})), std::chrono::milliseconds(300)});
        auto lateStopped = c->fetchStatus(); // answered "stopped" after the start has come back
        QTRY_COMPARE(f->daemon.count("GET", "/api/status"), 5);
        serve({{"nginx", "running"}});
        f->daemon.setData("POST", "/api/services/nginx/start", "{\"service\":\"nginx\"}");
        QCoro::waitFor(c->startService(QStringLiteral("nginx")));
        QCoro::waitFor(std::move(lateStopped));
        // The late "stopped" reply arrived after the start's refresh, yet nginx stays running and
        // no stop is told.
        QVERIFY(c->services().first().isRunning());
        QCOMPARE(stopped.count(), 0);
        // Settled by then: the next surprise is told.
        serve({{"nginx", "stopped"}});
        QCoro::waitFor(c->fetchStatus());
        // Once a fresh poll has settled the state, the next real stop is reported as usual.
        QCOMPARE(stopped.count(), 1);
    }

    // What stops while the daemon cannot be reached is not told when it comes back.
    void nothingIsToldOfTheTimeWithoutTheDaemon() {
        // The services all stop while the daemon is down. The first good poll after the daemon
        // comes back takes that state as given and reports none of these stops.
        DaemonClient* c = f->client.get();
        QCoro::waitFor(c->fetchStatus());
        QSignalSpy stopped(c, &DaemonClient::serviceStoppedUnasked);
        // The port is saved so the daemon restarts where the client's fixed base URL points.
        const quint16 port = f->daemon.port();
        f->daemon.stop();
        QCoro::waitFor(c->fetchStatus());
        QVERIFY(!c->isConnected());
        serve({{"nginx", "stopped"}, {"redis", "stopped"}, {"apache", "stopped"}});
        QVERIFY(f->daemon.start(port));
        QCoro::waitFor(c->fetchStatus());
        QVERIFY(c->isConnected());
        QCOMPARE(stopped.count(), 0);
    }
};

// A main with a QCoreApplication event loop, which the sockets, waitFor and QTRY_COMPARE need; the
// .moc include serves the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(ServiceEventsTest)
#include "ServiceEventsTest.moc"
