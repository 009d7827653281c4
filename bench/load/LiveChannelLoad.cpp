// 200 panels on the live channel: a service stopped, and how soon each of them hears of it, while
// another client polls GET /api/status from a thread of its own.

#include "LoadKit.h"

#include "HttpResponseParser.h"

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <thread>

namespace load {

namespace {

using Clock = std::chrono::steady_clock;

// One panel: its live channel, and a connection of its own on which it asks for the status again
// at every message, as the panel and the web page do.
class Panel : public QObject {
public:
    // The status request is built once and resent at every refetch; the channel's upgrade carries
    // the token as a Bearer header, and the second socket is a plain TCP connection to the same
    // port, reused for every refetch.
    explicit Panel(const Settings& settings) : m_request(getRequest(QStringLiteral("/api/status"), settings.token)) {
        QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(settings.port)));
        upgrade.setRawHeader("Authorization", "Bearer " + settings.token);
        connect(&m_channel, &QWebSocket::textMessageReceived, this, [this](const QString&) { heard(); });
        connect(&m_channel, &QWebSocket::disconnected, this, [this] { lost = true; });
        connect(&m_status, &QTcpSocket::readyRead, this, [this] { read(); });
        m_channel.open(upgrade);
        m_status.connectToHost(QStringLiteral("127.0.0.1"), settings.port);
    }
    // A panel counts as open only when both its channel and its status connection are connected.
    bool open() const { return m_channel.state() == QAbstractSocket::ConnectedState && m_status.state() == QAbstractSocket::ConnectedState; }

    // Each round clears heardAfter so the next first message is timed from the new start;
    // refetches keep accumulating across rounds.
    void arm(Clock::time_point since) {
        m_since = since;
        heardAfter.reset();
    }

    std::optional<double> heardAfter; // ms from arm() to the first message
    std::vector<double> refetches;    // ms per status asked for again
    bool lost = false;

private:
    // Only the first message after arm() is timed, and none before any arm(); at most one status
    // request is in flight, so messages arriving while one is pending send no further request.
    void heard() {
        if (!heardAfter && m_since)
            heardAfter = msSince(*m_since);
        if (m_asked)
            return;
        m_asked = Clock::now();
        // A fresh parser for each reply, created before the request goes out so read() has
        // somewhere to feed the bytes.
        m_reply.emplace(64 * 1024, 16 * 1024 * 1024);
        m_status.write(m_request);
    }
    void read() {
        while (m_reply && m_status.bytesAvailable() > 0) {
            // Reads at most what the parser has room for; once it leaves Reading, the time is
            // recorded and the parser dropped, which also ends the loop and leaves any further
            // bytes unread until the next readyRead.
            const QByteArray bytes = m_status.read(m_reply->room());
            m_reply->feed(bytes);
            if (m_reply->state() != brevant::HttpResponseParser::State::Reading) {
                refetches.push_back(msSince(*m_asked));
                m_reply.reset();
                m_asked.reset();
            }
        }
    }

    QByteArray m_request;
    QWebSocket m_channel;
    QTcpSocket m_status;
    std::optional<brevant::HttpResponseParser> m_reply;
    std::optional<Clock::time_point> m_asked;
    std::optional<Clock::time_point> m_since;
};

} // namespace

QCoro::Task<void> measureLiveChannel(const Settings& settings, Api& api, Report& report) {
    const int panels = 200;
    const int rounds = settings.quick ? 5 : 20;
    report.section(QStringLiteral("The live channel: %1 WebSocket clients with the token, Redis stopped %2 times; each client asks "
                                  "for the status again at every message; another client polls GET /api/status every 10 ms")
                       .arg(panels)
                       .arg(rounds));
    std::vector<std::unique_ptr<Panel>> crowd;
    for (int i = 0; i < panels; ++i)
        crowd.push_back(std::make_unique<Panel>(settings));
    const auto opening = Clock::now();
    // Waits up to 10 s, checking every 20 ms, for all panels to be open; those still closed are
    // counted against the budget at the end.
    while (msSince(opening) < 10'000 && !std::all_of(crowd.begin(), crowd.end(), [](const auto& p) { return p->open(); }))
        co_await sleepMs(20);
    const auto opened = std::count_if(crowd.begin(), crowd.end(), [](const auto& p) { return p->open(); });
    report.note(QStringLiteral("%1 of %2 clients connected in %3 ms").arg(opened).arg(panels).arg(msSince(opening), 0, 'f', 0));

    // The poller's figures are read only after it has been joined.
    std::atomic<bool> polling{true};
    // Written only by the poller thread and read only after join(), so no lock is needed.
    std::vector<double> polls;
    int pollFailures = 0;
    // The poller blocks on a thread of its own over one keep-alive connection, so delays in the
    // probe's event loop do not inflate its times.
    std::thread poller([&] {
        BlockingClient client(settings.port, getRequest(QStringLiteral("/api/status"), settings.token));
        while (polling.load()) {
            const auto start = Clock::now();
            if (client.get(std::chrono::seconds(5)) == 200)
                polls.push_back(msSince(start));
            else
                ++pollFailures;
            // Paced from each request's start: a reply slower than 10 ms makes the next request
            // start at once.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
        }
    });

    std::vector<double> heard, stops;
    int unheard = 0;
    for (int round = 0; round < rounds; ++round) {
        // Redis is started at the start of every round so the stop that follows changes its state;
        // the start's reply is not checked.
        co_await api.call("POST", QStringLiteral("/services/redis/start"));
        co_await sleepMs(300); // the start's messages and the status asked again after them are through
        // The start time is taken before the stop is asked for, so each heardAfter includes the
        // daemon's handling of the stop itself.
        const auto since = Clock::now();
        for (auto& p : crowd)
            p->arm(since);
        const ApiReply stopped = co_await api.call("POST", QStringLiteral("/services/redis/stop"));
        stops.push_back(stopped.ms);
        // Waits up to 2 s, checking every 5 ms, for every panel to hear a message; panels still
        // silent after that count as unheard.
        while (msSince(since) < 2000 && !std::all_of(crowd.begin(), crowd.end(), [](const auto& p) { return p->heardAfter.has_value(); }))
            co_await sleepMs(5);
        for (auto& p : crowd) {
            if (p->heardAfter)
                heard.push_back(*p->heardAfter);
            else
                ++unheard;
        }
    }
    // 300 ms for the last round's refetches to finish before the poller is stopped and the figures
    // are read.
    co_await sleepMs(300);
    polling = false;
    poller.join();

    std::vector<double> refetches;
    int lost = 0;
    for (auto& p : crowd) {
        refetches.insert(refetches.end(), p->refetches.begin(), p->refetches.end());
        lost += p->lost ? 1 : 0;
    }
    // Destroying the panels closes all their connections before the report is printed.
    crowd.clear();
    report.note(QStringLiteral("the stop's own reply: median %1 ms").arg(median(stops), 0, 'f', 1));
    report.note(QStringLiteral("message heard after the stop was asked for: median %1 ms, p99 %2 ms, slowest %3 ms (%4 samples)")
                    .arg(median(heard), 0, 'f', 2)
                    .arg(quantile(heard, 0.99), 0, 'f', 2)
                    .arg(quantile(heard, 1), 0, 'f', 2)
                    .arg(heard.size()));
    report.note(QStringLiteral("the status asked again by the %1 clients: median %2 ms, p99 %3 ms (%4 requests)")
                    .arg(panels)
                    .arg(median(refetches), 0, 'f', 2)
                    .arg(quantile(refetches, 0.99), 0, 'f', 2)
                    .arg(refetches.size()));
    report.note(QStringLiteral("the poller: median %1 ms, p99 %2 ms (%3 requests, %4 failed)")
                    .arg(median(polls), 0, 'f', 2)
                    .arg(quantile(polls, 0.99), 0, 'f', 2)
                    .arg(polls.size())
                    .arg(pollFailures));
    // The sum must be 0: each panel that did not connect, lost its channel, or missed a round's
    // message puts the report over.
    report.atMost(QStringLiteral("clients that connected − %1, lost a channel, or missed a message").arg(panels),
                  static_cast<double>(panels - opened + lost + unheard), 0, "");
    report.atMost(QStringLiteral("message to all %1 clients, p99").arg(panels), quantile(heard, 0.99), 50, "ms");
    // Any failed poll forces 1e9, so a failure always exceeds the 100 ms budget whatever the times
    // were.
    report.atMost(QStringLiteral("GET /api/status meanwhile, slowest of %1").arg(polls.size()),
                  pollFailures > 0 ? 1e9 : quantile(polls, 1), 100, "ms");
}

} // namespace load
