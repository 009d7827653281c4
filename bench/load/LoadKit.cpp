/*
 * Shared tools of the load phases: Report prints each figure beside its budget and keeps a sticky
 * flag once any is over, and quantile and median compute nearest-rank percentiles over copies of
 * the samples. Api sends one request at a time to the daemon's /api through Qt's network access,
 * as a coroutine that returns the status, body and elapsed time. BlockingClient speaks raw HTTP
 * over a blocking loopback socket, parsing replies with HttpResponseParser and keeping the
 * connection only while the replies allow it. residentKiB and cpuMs read a process's figures from
 * /proc, and sleepMs is an awaitable single-shot timer.
 */
#include "LoadKit.h"

#include "HttpResponseParser.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace load {

// Flushed at once so the lines show up promptly even when output goes to a pipe.
void Report::section(const QString& title) const {
    std::printf("\n%s\n", qPrintable(title));
    std::fflush(stdout);
}

void Report::note(const QString& line) const {
    std::printf("  %s\n", qPrintable(line));
    std::fflush(stdout);
}

void Report::line(const QString& what, double value, const char* unit, const QString& budget, bool ok) {
    // m_over only ever turns true, so one figure over its budget marks the whole run.
    m_over = m_over || !ok;
    // Fixed widths keep the value, unit and budget columns aligned across lines.
    std::printf("  %-62s %9.2f %-4s (budget %s) %s\n", qPrintable(what), value, unit, qPrintable(budget), ok ? "ok" : "OVER");
    std::fflush(stdout);
}

void Report::atMost(const QString& what, double value, double budget, const char* unit) {
    // A value equal to the budget passes.
    line(what, value, unit, QStringLiteral("≤ %1").arg(budget), value <= budget);
}

void Report::atLeast(const QString& what, double value, double budget, const char* unit) {
    line(what, value, unit, QStringLiteral("≥ %1").arg(budget), value >= budget);
}

void Report::holds(const QString& what, bool ok, const QString& detail) {
    m_over = m_over || !ok;
    std::printf("  %-62s %s%s\n", qPrintable(what), ok ? "ok" : "OVER", detail.isEmpty() ? "" : qPrintable(u' ' + detail));
    std::fflush(stdout);
}

// Takes the values by copy so it can sort them; the rank ceil(p·n) is clamped to 1..n, e.g. with
// 10 values p 0.99 gives rank 10 (the largest), p 0.5 gives rank 5, and p 0 gives rank 1 (the
// smallest).
double quantile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double median(const std::vector<double>& values) {
    // With an even count this is the lower of the two middle values, e.g. the 2nd of 4.
    return quantile(values, 0.5);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QJsonObject ApiReply::json() const {
    return QJsonDocument::fromJson(body).object();
}

// The manager is owned as a raw pointer and deleted in the destructor; copying is deleted so it is
// never deleted twice.
Api::Api(const Settings& settings) : m_settings(settings), m_network(new QNetworkAccessManager) {}

Api::~Api() {
    delete m_network;
}

QCoro::Task<ApiReply> Api::call(QByteArray method, QString path, QByteArray body) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api%2").arg(m_settings.port).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + m_settings.token);
    // A transfer that makes no progress for 120 s is aborted.
    request.setTransferTimeout(120'000);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const auto start = std::chrono::steady_clock::now();
    // The reply is owned for the length of the call and deleted when the coroutine returns.
    std::unique_ptr<QNetworkReply> reply(m_network->sendCustomRequest(request, method, body));
    co_await qCoro(reply.get()).waitForFinished();
    ApiReply out;
    out.ms = msSince(start);
    // With no HTTP reply at all the attribute is empty and toInt gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    co_return out;
}

QByteArray getRequest(const QString& path, const QByteArray& token) {
    // No Connection header, so an HTTP/1.1 server keeps the connection open by default and
    // BlockingClient can reuse it.
    return "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

BlockingClient::BlockingClient(quint16 port, QByteArray request) : m_port(port), m_request(std::move(request)) {}

BlockingClient::~BlockingClient() {
    drop();
}

void BlockingClient::drop() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int BlockingClient::get(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    // The time left of the whole limit, never negative; used as each poll's timeout, so the limit
    // covers all reads together rather than each one.
    auto left = [&] { return static_cast<int>(std::max<double>(0, static_cast<double>(limit.count()) - msSince(start))); };
    if (m_fd < 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed socket or connect returns 0, the same as a timeout.
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            drop();
            return 0;
        }
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE; a partial send
    // counts as a failure.
    if (::send(m_fd, m_request.constData(), static_cast<size_t>(m_request.size()), MSG_NOSIGNAL) != m_request.size()) {
        drop();
        return 0;
    }
    brevant::HttpResponseParser reply(64 * 1024, 64 * 1024 * 1024);
    char buffer[65536];
    while (reply.state() == brevant::HttpResponseParser::State::Reading) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left()) != 1) {
            drop();
            return 0;
        }
        // Receives at most what the parser has room for, so the parser is never handed more than
        // it takes.
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(std::min<qint64>(sizeof buffer, reply.room())), 0);
        if (n <= 0) {
            drop();
            return 0;
        }
        reply.feed(QByteArrayView(buffer, n));
    }
    // The connection is kept for the next get() only after a complete reply that allows
    // keep-alive; otherwise the next get() reconnects.
    if (reply.state() != brevant::HttpResponseParser::State::Done || !reply.keepAlive())
        drop();
    return reply.state() == brevant::HttpResponseParser::State::Done ? reply.status() : 0;
}

double residentKiB(int pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   1234 kB" is simplified to single spaces, and its second token is
    // the figure in KiB.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.simplified().split(' ').value(1).toDouble();
    }
    return 0;
}

// Sums the first field of every thread's schedstat, nanoseconds spent on a CPU; threads that end
// between the listing and the read are skipped.
double cpuMs(int pid) {
    double ns = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            ns += sched.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// Only the soft limit is raised, up to the hard one; setrlimit's result is not checked.
void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// PreciseTimer keeps Qt from coarsening the interval; the timer lives in the coroutine's frame
// until it fires.
QCoro::Task<void> sleepMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    co_await timer;
}

} // namespace load
