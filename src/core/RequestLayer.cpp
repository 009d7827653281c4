/*
 * Sends one HTTP/1.1 request to the daemon on this machine and turns what comes back into a
 * Result. sendRequest checks the URL with loopbackEndpoint and builds the whole message with
 * requestMessage, which uses hostHeader. It then takes a connection for its lane from the
 * ConnectionPool and suspends on an Exchange until the HttpConnection calls back with an
 * HttpOutcome. resultOf maps that outcome to the reply's bytes or a RequestError. The deadline is
 * set once, before any attempt, so a second attempt only gets the time that is left.
 */
#include "RequestLayer.h"

#include "ConnectionPool.h"
#include "HttpConnection.h"

#include <QDeadlineTimer>
#include <QUrl>

#include <coroutine>
#include <utility>

namespace brevant {

// Requests go only to this machine, over plain HTTP: the daemon is nowhere else.
std::optional<Endpoint> loopbackEndpoint(const QUrl& url) {
    // Any scheme other than "http", or an invalid URL, gives nullopt, and sendRequest then sends
    // nothing.
    if (!url.isValid() || url.scheme() != QLatin1StringView("http"))
        return std::nullopt;
    const QString host = url.host();
    // Only "localhost" is mapped without a name lookup, to 127.0.0.1. Any other host must be a
    // numeric address, so a host name fails parse and the request is refused.
    const std::optional<HostAddress> address =
        host == QLatin1StringView("localhost") ? HostAddress::localhost() : HostAddress::parse(host);
    if (!address || !address->isLoopback())
        return std::nullopt;
    return Endpoint{*address, quint16(url.port(80))};
}

QByteArray hostHeader(const QUrl& url) {
    // QUrl gives an IPv6 host without its brackets, so a colon marks IPv6. For example, host "::1"
    // with port 8080 becomes "[::1]:8080".
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    // url.port() is -1 when the URL names no port, and then no port is written.
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    return host;
}

namespace {

// The whole request message: request line, Host, the request's own headers in their order,
// Content-Length where there is a body or the method expects one, then the body.
std::optional<QByteArray> requestMessage(const OutgoingRequest& request, const QByteArray& method,
                                         const std::optional<QByteArray>& body) {
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    const QByteArray host = hostHeader(url);

    // A space in the method or target would add fields to the request line. Any refusal here
    // returns nullopt, which sendRequest reports without sending anything.
    if (method.isEmpty() || method.contains(' ') || !isHeaderSafe(method) || target.contains(' ') ||
        !isHeaderSafe(target))
        return std::nullopt;
    QByteArray message = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Headers follow Host in list order and are written as given. A colon in a name would move
    // where the name ends.
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || name.contains(':') || !isHeaderSafe(name) || !isHeaderSafe(value))
            return std::nullopt; // a line break in a value would smuggle a header of its own
        message += name + ": " + value + "\r\n";
    }
    // For POST, PUT and PATCH, a Content-Length is always written, "0" when there is no body. Any
    // other method gets one only when a body is given.
    const bool expectsBody = method == "POST" || method == "PUT" || method == "PATCH";
    if (body || expectsBody)
        message += "Content-Length: " + QByteArray::number(body ? body->size() : 0) + "\r\n";
    // The empty line ends the head. The body follows it unchanged.
    message += "\r\n";
    if (body)
        message += *body;
    return message;
}

// Suspends until the connection has sent the message and read its reply.
struct Exchange {
    HttpConnection* connection;
    QByteArray message;
    // True for HEAD, so the reply's parser expects no body whatever the head announces.
    bool bodyless = false;
    // Zero means no limit: HttpConnection starts its deadline timer only for a positive count.
    std::chrono::milliseconds deadline{0};
    // Zero means the body of a failed status is not read, and the error keeps no daemon reason.
    qint64 failureBodyLimit = 0;
    HttpOutcome outcome{};

    // Always suspends: the outcome arrives only through the callback that exchange() is given.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The Exchange lives in the suspended coroutine's frame, so the callback can store the
        // outcome in it before resuming. The message is moved, so the awaiter keeps no copy.
        connection->exchange(
            std::move(message), bodyless, deadline,
            [this, handle](HttpOutcome o) {
                outcome = std::move(o);
                handle.resume();
            },
            failureBodyLimit);
    }
    HttpOutcome await_resume() { return std::move(outcome); }
};

// Only the error of a failure envelope is read: its data, if any, may be of any shape.
struct FailureEnvelope {
    std::optional<APIError> error;
    static constexpr auto fields() { return std::make_tuple(field("error", &FailureEnvelope::error)); }
};

// Only Reply yields bytes. Every other kind becomes a RequestError. Cancelled leaves the switch
// and gets the cancellation text after it.
Result<QByteArray> resultOf(HttpOutcome outcome) {
    using Kind = HttpOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Reply:
        return std::move(outcome.body);
    case Kind::Status: {
        RequestError error = RequestError::status(outcome.status);
        // The body is empty unless the request asked to read failure reasons. A body that does not
        // decode, or that names no error, leaves the error as RequestError::status made it.
        if (!outcome.body.isEmpty())
            if (const auto envelope = json::decode<FailureEnvelope>(outcome.body))
                if (envelope->error)
                    error.reason = envelope->error->message;
        return error;
    }
    case Kind::Refused:
        return RequestError::transport(
            QStringLiteral("Could not connect to the daemon: connection refused."));
    case Kind::Closed:
        return RequestError::transport(
            QStringLiteral("The daemon closed the connection before the reply was complete."));
    case Kind::TimedOut:
        return RequestError::transport(QStringLiteral("The request timed out."));
    case Kind::TooLarge:
        return RequestError::transport(QStringLiteral("The reply is larger than 32 MiB; it was not read."));
    case Kind::Crowded:
        return RequestError::transport(QStringLiteral(
            "The daemon's replies under way hold more than 96 MiB together; this one was not read."));
    case Kind::HeadTooLarge:
        return RequestError::transport(
            QStringLiteral("The reply's head is larger than 64 KiB; it was not read."));
    case Kind::Malformed:
        return RequestError::transport(QStringLiteral("The daemon's reply is not valid HTTP."));
    case Kind::SocketError:
        return RequestError::transport(outcome.socketError);
    case Kind::Cancelled:
        break;
    }
    return RequestError::transport(QStringLiteral("The request was cancelled."));
}

} // namespace

QCoro::Task<Result<QByteArray>> sendRequest(OutgoingRequest request, QByteArray method,
                                            std::optional<QByteArray> body, Lane lane) {
    // Checked before any connection is taken, so a request to another host never reaches the pool.
    const std::optional<Endpoint> endpoint = loopbackEndpoint(request.url);
    if (!endpoint)
        co_return RequestError::transport(
            QStringLiteral("Requests go only to this machine, over http; nothing was sent to %1.")
                .arg(request.url.toDisplayString()));
    std::optional<QByteArray> message = requestMessage(request, method, body);
    if (!message)
        co_return RequestError::transport(QStringLiteral(
            "The request could not be sent: a header or the path holds a line break or blank."));

    // A request that is safe to repeat may reuse a kept connection: should the daemon have closed
    // that one at the very moment, it goes once more on a new connection. Any other request takes
    // a new connection, so that it is never sent twice.
    const bool repeatable = method == "GET" || method == "HEAD";
    // A timeout of zero or less means no limit.
    const QDeadlineTimer deadline = request.timeout.count() > 0 ? QDeadlineTimer(request.timeout)
                                                                : QDeadlineTimer(QDeadlineTimer::Forever);
    // Runs at most twice: the second pass has firstTry false, and it always takes a fresh
    // connection.
    for (bool firstTry = true;; firstTry = false) {
        ConnectionPool* pool = ConnectionPool::instance();
        // There is no pool once the application is closing or when called off its thread. This is
        // reported as a cancellation.
        if (!pool)
            co_return RequestError::transport(QStringLiteral("The request was cancelled."));
        HttpConnection* connection =
            pool->acquire(lane, endpoint->address, endpoint->port, !repeatable || !firstTry);
        if (!connection)
            co_return RequestError::transport(
                QStringLiteral("Too many requests to the daemon are still waiting for their replies; this "
                               "one was not sent."));
        // Read before the exchange starts, so it tells whether an earlier request ran on this
        // connection.
        const bool reused = connection->used();
        // The remaining time is at least 1 ms. Zero would mean no timer at all, so a deadline that
        // has already passed still ends the exchange at once rather than never.
        Exchange exchange{connection,
                          *message,
                          method == "HEAD",
                          deadline.isForever()
                              ? std::chrono::milliseconds(0)
                              : std::max(std::chrono::milliseconds(1),
                                         std::chrono::milliseconds(deadline.remainingTime())),
                          request.readsFailureReason ? kMaxFailureBodyBytes : 0};
        HttpOutcome outcome = co_await exchange;
        // Retries only when a kept connection closed before any byte of the reply came. In that
        // case the daemon cannot have begun answering this request.
        if (firstTry && repeatable && reused && outcome.kind == HttpOutcome::Kind::Closed &&
            !outcome.replyStarted)
            continue;
        // Every outcome other than the one retried above ends the request here.
        co_return resultOf(std::move(outcome));
    }
}

} // namespace brevant
