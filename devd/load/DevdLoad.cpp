// devd-load: a bounded measurement of a daemon on loopback. First the latency of single GET
// /api/status requests one after another, then a fixed request rate held for a while over a few
// keep-alive connections, counting every answer that is not a 200.
//
//   devd-load --port N --config PATH [--rate 500] [--seconds 10] [--connections 4] [--path /api/status]

#include "HttpResponseParser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Head and body size caps handed to each HttpResponseParser.
constexpr qint64 kMaxHeadBytes = qint64(64) * 1024;
constexpr qint64 kMaxBodyBytes = qint64(32) * 1024 * 1024;

// One keep-alive connection that sends a request when asked and parses the answers.
class Connection : public QObject {
public:
    // connectToHost returns at once; callers block on waitConnected before the first send.
    Connection(quint16 port, QByteArray request) : m_request(std::move(request)) {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_broken = true; });
    }
    bool waitConnected() { return m_socket.waitForConnected(2000); }
    // Idle means no reply outstanding; a broken connection is never idle.
    bool idle() const { return m_sentAt.empty() && !m_broken; }
    bool broken() const { return m_broken; }

    // Each send queues its time; replies on one connection come back in order, so each answer pops
    // the oldest time and pipelined requests are still timed correctly.
    void send(qint64 nowNs) {
        m_sentAt.push_back(nowNs);
        m_socket.write(m_request);
    }

    std::function<void(qint64 latencyNs, int status)> onAnswer;
    // read() uses this to time each answer, so it is set right after construction.
    QElapsedTimer* clock = nullptr;

private:
    // Replies are read with the client's own reader, as the panel would read them.
    void read() {
        // The buffer may hold part of a reply or several pipelined ones; the loop drains every
        // whole reply it has.
        m_buffer += m_socket.readAll();
        while (!m_buffer.isEmpty() && !m_broken) {
            if (!m_reply)
                m_reply.emplace(kMaxHeadBytes, kMaxBodyBytes);
            // feed returns the bytes it consumed; the rest stays for the next reply.
            m_buffer.remove(0, m_reply->feed(m_buffer));
            if (m_reply->state() == brevant::HttpResponseParser::State::Reading)
                return;
            // A reply nobody asked for, or one that cannot be read, ends the run's use of it.
            if (m_reply->state() == brevant::HttpResponseParser::State::Failed || m_sentAt.empty()) {
                m_broken = true;
                return;
            }
            const int status = m_reply->status();
            // Dropping the parser makes the next pass of the loop start a fresh one for the
            // following reply.
            m_reply.reset();
            const qint64 sent = m_sentAt.front();
            m_sentAt.pop_front();
            if (onAnswer)
                onAnswer(clock->nsecsElapsed() - sent, status);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_request;
    QByteArray m_buffer;
    std::optional<brevant::HttpResponseParser> m_reply;
    std::deque<qint64> m_sentAt;
    bool m_broken = false;
};

// Nearest rank by rounding p times (n - 1): for 10 samples p 0.9 picks index lround(8.1) = 8, the
// ninth smallest, and p 1.0 the largest. Nanoseconds come back as milliseconds.
double percentile(std::vector<qint64> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i =
        std::min(v.size() - 1, static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1))));
    return static_cast<double>(v[i]) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port("port", "Daemon port on 127.0.0.1.", "N", "19400");
    const QCommandLineOption config("config", "Configuration file with authToken.", "PATH",
                                    "/opt/brevant/brevant.config.json");
    const QCommandLineOption rate("rate", "Requests per second in the held phase.", "N", "500");
    const QCommandLineOption seconds("seconds", "Length of the held phase (at most 60).", "S", "10");
    const QCommandLineOption connections("connections", "Keep-alive connections.", "N", "4");
    const QCommandLineOption sequential("sequential", "Requests in the latency phase.", "N", "2000");
    const QCommandLineOption path("path", "Path to request.", "PATH", "/api/status");
    parser.addOptions({port, config, rate, seconds, connections, sequential, path});
    parser.process(app);

    QFile file(parser.value(config));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "devd-load: cannot read %s\n", qPrintable(file.fileName()));
        return 1;
    }
    const QByteArray token =
        QJsonDocument::fromJson(file.readAll()).object().value("authToken").toString().toUtf8();
    const quint16 p = static_cast<quint16>(parser.value(port).toUInt());
    // One fixed request is reused for every send, with keep-alive so each connection serves many.
    const QByteArray request = "GET " + parser.value(path).toUtf8() +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                               "\r\nConnection: keep-alive\r\n\r\n";
    // Bounds the options: a rate of at least 1, a held phase of 1 to 60 s, 1 to 64 connections,
    // and 10 to 100000 sequential requests; text that is not a number reads as 0 and is raised to
    // the lower bound.
    const int perSecond = std::max(1, parser.value(rate).toInt());
    const int heldSeconds = std::clamp(parser.value(seconds).toInt(), 1, 60);
    const int connectionCount = std::clamp(parser.value(connections).toInt(), 1, 64);
    const int sequentialCount = std::clamp(parser.value(sequential).toInt(), 10, 100000);

    // One clock times every send and answer, shared through Connection::clock.
    QElapsedTimer clock;
    clock.start();

    // Phase 1: one request at a time on one connection.
    std::vector<qint64> single;
    int singleErrors = 0;
    {
        Connection c(p, request);
        c.clock = &clock;
        if (!c.waitConnected()) {
            std::fprintf(stderr, "devd-load: cannot connect to 127.0.0.1:%u\n", p);
            return 1;
        }
        // If the sequential phase has not finished within 30 s, exec returns 2 and the run fails.
        QTimer::singleShot(30'000, &app, [&] { app.exit(2); });
        // Each answer sends the next request, so exactly one is in flight and every latency is a
        // plain round trip; the last answer ends the event loop with 0.
        c.onAnswer = [&](qint64 ns, int status) {
            single.push_back(ns);
            if (status != 200)
                ++singleErrors;
            if (static_cast<int>(single.size()) < sequentialCount)
                c.send(clock.nsecsElapsed());
            else
                app.exit(0);
        };
        // The first request starts the chain that the answers keep going.
        c.send(clock.nsecsElapsed());
        if (app.exec() != 0) {
            std::fprintf(stderr, "devd-load: the latency phase did not finish\n");
            return 1;
        }
    }
    std::printf("sequential: %zu requests, median %.3f ms, p90 %.3f ms, p99 %.3f ms, errors %d\n",
                single.size(), percentile(single, 0.5), percentile(single, 0.9), percentile(single, 0.99),
                singleErrors);

    // Phase 2: a fixed rate, spread over the connections, for the given time.
    std::vector<std::unique_ptr<Connection>> pool;
    std::vector<qint64> held;
    int heldErrors = 0;
    int sent = 0;
    int skipped = 0; // ticks where every connection was still busy
    for (int i = 0; i < connectionCount; ++i) {
        auto c = std::make_unique<Connection>(p, request);
        c->clock = &clock;
        if (!c->waitConnected()) {
            std::fprintf(stderr, "devd-load: cannot open connection %d\n", i);
            return 1;
        }
        c->onAnswer = [&](qint64 ns, int status) {
            held.push_back(ns);
            if (status != 200)
                ++heldErrors;
        };
        pool.push_back(std::move(c));
    }
    const qint64 start = clock.nsecsElapsed();
    // Nanoseconds between scheduled sends: at 500/s this is 2,000,000.
    const qint64 interval = 1'000'000'000LL / perSecond;
    const int total = perSecond * heldSeconds;
    QTimer ticker;
    // A 1 ms precise timer polls the schedule; each tick sends every request whose time has come,
    // so a late tick catches up in a burst instead of dropping sends.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Request n is due at start + n * interval: at 500/s, a tick 10.3 ms after start with 3
        // sent sends requests 3, 4 and 5 (due at 6, 8 and 10 ms) and stops at 6 (due at 12 ms).
        while (sent < total && start + sent * interval <= now) {
            auto it = std::find_if(pool.begin(), pool.end(), [](const auto& c) { return c->idle(); });
            // With no idle connection the request is pipelined onto a busy one and counted in
            // skipped; min_element over broken() picks the first unbroken connection, or the first
            // of all when every one is broken.
            if (it == pool.end())
                (*std::min_element(pool.begin(), pool.end(),
                                   [](const auto& a, const auto& b) { return a->broken() < b->broken(); }))
                    ->send(now),
                    ++skipped;
            else
                (*it)->send(now);
            ++sent;
        }
        const bool anyBroken =
            std::any_of(pool.begin(), pool.end(), [](const auto& c) { return c->broken(); });
        // The phase stops at the first broken connection with 3, or with 0 once every scheduled
        // request has been answered.
        if (anyBroken || (sent == total && static_cast<int>(held.size()) == total))
            app.exit(anyBroken ? 3 : 0);
    });
    ticker.start();
    // A hard stop 10 s past the planned length exits with 4 when the answers never all arrive.
    QTimer::singleShot((heldSeconds + 10) * 1000, &app, [&] { app.exit(4); });
    const int code = app.exec();
    // Measured from the first scheduled send to the end of the event loop, whatever ended it.
    const double elapsed = static_cast<double>(clock.nsecsElapsed() - start) / 1e9;
    std::printf("held: %d requests sent at %d/s over %d connections in %.2f s, %zu answered, median %.3f ms, "
                "p99 %.3f ms, max %.3f ms, non-200 %d, pipelined %d%s\n",
                sent, perSecond, connectionCount, elapsed, held.size(), percentile(held, 0.5),
                percentile(held, 0.99), percentile(held, 1.0), heldErrors, skipped,
                code == 0 ? "" : " (ABORTED)");
    // The process succeeds only on a clean finish with every answer a 200 in both phases.
    return code == 0 && heldErrors == 0 && singleErrors == 0 ? 0 : 1;
}
