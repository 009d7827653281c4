/*
 * Runs one HTTP/1.1 connection as a small state machine. pump drives readHead and readBody as
 * bytes arrive or leave. dispatch passes a complete request to the serve handler, and respond
 * writes the answer, then either closes or resets to wait for the next request. Refusals and
 * timeouts write an error reply and close; finish acts only on its first call, telling the owner
 * and deleting the object.
 */
#include "HttpConnection.h"

#include <QTcpSocket>

namespace brevant::devd {

namespace {

// Answers not yet taken by the client beyond which the next request waits.
constexpr qint64 kMaxUnsent = qint64(1024) * 1024;

// A monotonic millisecond count, so waitingSince is unaffected by changes to the wall clock.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString codeFor(int status) {
    switch (status) {
    case 401:
        return QStringLiteral("UNAUTHORIZED");
    case 408:
        return QStringLiteral("REQUEST_TIMEOUT");
    case 413:
        return QStringLiteral("BODY_TOO_LARGE");
    case 431:
        return QStringLiteral("HEADERS_TOO_LARGE");
    case 501:
        return QStringLiteral("NOT_IMPLEMENTED");
    case 505:
        return QStringLiteral("HTTP_VERSION_NOT_SUPPORTED");
    // Any other status, such as 400, gets the generic code.
    default:
        return QStringLiteral("BAD_REQUEST");
    }
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, const HttpHandlers& handlers,
                               QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_handlers(handlers) {
    m_socket->setParent(this);
    // The socket buffers no more than a head ahead of the parser; the rest waits in the kernel,
    // which slows the sender down. So thousands of idle peers cost little memory.
    m_socket->setReadBufferSize(m_limits.maxHead);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    // bytesWritten also pumps, so a read held back by too many unsent bytes resumes once the
    // client takes them.
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    startWaiting();
    // Bytes may have come with the connection; read them once the owner has wired this one up.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::pump, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() {
    // The socket, a child, outlives this part of the object: let it call nothing here.
    if (m_socket)
        m_socket->disconnect(this);
}

void HttpConnection::startWaiting() {
    // Per-request state is cleared and the timer restarted; with m_started false, a timeout before
    // any byte ends the connection without a reply.
    m_state = State::Head;
    m_started = false;
    m_head.reset();
    m_chunked.reset();
    m_body.clear();
    m_waitingSince = nowMs();
    m_timer.start(m_limits.timeout);
}

void HttpConnection::pump() {
    // Loops while a step reports progress; it stops once the socket has been handed off on
    // upgrade.
    while (m_socket) {
        const bool progressed = m_state == State::Head   ? readHead()
                                : m_state == State::Body ? readBody()
                                                         : false;
        if (!progressed)
            return;
    }
}

bool HttpConnection::readHead() {
    const qint64 available = m_socket->bytesAvailable();
    // With more than kMaxUnsent bytes of answers still unwritten, the next request is not read, so
    // a client that sends but never reads cannot pile up answers.
    if (available == 0 || m_socket->bytesToWrite() > kMaxUnsent)
        return false;
    if (!m_started) {
        m_started = true;
        m_clock.start();
    }
    const QByteArray peeked = m_socket->peek(std::min(available, m_limits.maxHead));
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // The read buffer holds at most maxHead bytes, so reaching it with no blank line means the
        // head is too large: with maxHead 16384, 16384 bytes without CRLFCRLF give 431.
        if (available >= m_limits.maxHead)
            refuse(431, QStringLiteral("The request head is larger than %1 bytes.").arg(m_limits.maxHead));
        return false;
    }
    // Peeked, not read: an upgrade goes on with its head still in the socket.
    std::variant<RequestHead, HttpRefusal> parsed = parseRequestHead(QByteArrayView(peeked).first(end + 4));
    if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
        refuse(refusal->status, refusal->message);
        return false;
    }
    m_head = std::move(std::get<RequestHead>(parsed));

    // The screen sees the head before any body is read, and its reply always closes the
    // connection.
    if (std::optional<Reply> refused = m_handlers.screen(*m_head)) {
        m_socket->skip(end + 4);
        write(*refused, true, false);
        m_handlers.log(m_head->method, m_head->path, refused->status, m_clock);
        return false;
    }
    if (m_head->isWebSocketUpgrade()) {
        m_timer.stop();
        m_state = State::Done;
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        // Detached from this object, whose deleteLater would otherwise delete it, and given an
        // unlimited read buffer for the WebSocket side.
        socket->setParent(nullptr);
        socket->setReadBufferSize(0);
        m_handlers.upgrade(*m_head, socket, m_clock);
        emit finished(this);
        deleteLater();
        return false;
    }
    m_socket->skip(end + 4);

    const BodyFraming framing = m_head->framing();
    if (const auto* refusal = std::get_if<HttpRefusal>(&framing)) {
        refuse(refusal->status, refusal->message);
        return false;
    }
    if (std::holds_alternative<NoBody>(framing)) {
        dispatch();
        return false;
    }
    if (const auto* sized = std::get_if<LengthBody>(&framing)) {
        // A declared length over the limit is refused before a byte of the body is read.
        if (sized->length > m_limits.maxBody) {
            refuse(413, QStringLiteral("The request body is larger than %1 bytes.").arg(m_limits.maxBody));
            return false;
        }
        m_remaining = sized->length;
        if (m_remaining == 0) {
            dispatch();
            return false;
        }
    } else {
        m_chunked = std::make_unique<ChunkedReader>(m_limits.maxBody);
    }
    // 100 Continue goes out only after the size checks have passed, so a client waiting for it
    // does not send a body that would be refused for size.
    if (m_head->value("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_state = State::Body;
    // true lets pump go straight on to readBody with whatever is already buffered.
    return true;
}

bool HttpConnection::readBody() {
    if (m_chunked) {
        switch (m_chunked->readFrom(*m_socket)) {
        case ChunkedReader::State::More:
            return false;
        case ChunkedReader::State::Failed:
            refuse(m_chunked->refusal().status, m_chunked->refusal().message);
            return false;
        case ChunkedReader::State::Done:
            m_body = m_chunked->body();
            dispatch();
            return false;
        }
    }
    // Reads all it may now; returning false leaves the rest to the next readyRead.
    const qint64 n = std::min(m_remaining, m_socket->bytesAvailable());
    if (n <= 0)
        return false;
    m_body += m_socket->read(n);
    m_remaining -= n;
    if (m_remaining == 0)
        dispatch();
    return false;
}

void HttpConnection::dispatch() {
    // The timer stops, so the time a handler takes to answer is not limited; m_body is handed over
    // and left empty.
    m_timer.stop();
    m_state = State::Busy;
    m_handlers.serve(QPointer<HttpConnection>(this), *m_head, std::exchange(m_body, {}), m_clock);
}

bool HttpConnection::respond(const Reply& reply) {
    // Also false for a second answer to the same request, since the first moves the state out of
    // Busy.
    if (m_state != State::Busy || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const bool close = m_head->closesAfter();
    // A HEAD request gets the headers, Content-Length included, without the body.
    write(reply, close, m_head->method == "HEAD");
    if (close)
        return true;
    startWaiting();
    // The next request may already be here; read it once this call has returned.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::pump, Qt::QueuedConnection);
    return true;
}

void HttpConnection::refuse(int status, const QString& message) {
    write(failure(status, codeFor(status), message), true, false);
    // With no head parsed yet, as for a 431 or a malformed head, the log shows "-" for method and
    // path.
    if (m_head)
        m_handlers.log(m_head->method, m_head->path, status, m_clock);
    else
        m_handlers.log("-", QStringLiteral("-"), status, m_clock);
}

void HttpConnection::write(const Reply& reply, bool close, bool headOnly) {
    QByteArray out;
    out.reserve(240 + reply.headers.size() + reply.body.size());
    out += "HTTP/1.1 ";
    out += QByteArray::number(reply.status);
    out += ' ';
    out += reasonPhrase(reply.status);
    out += "\r\nContent-Type: ";
    out += reply.contentType;
    // Answers carry the token and passwords: no cache keeps them, no browser guesses their type.
    out += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    // reply.headers goes between fixed lines, so each of its fields must end in CRLF.
    out += reply.headers;
    out += "Content-Length: ";
    out += QByteArray::number(reply.body.size());
    out += close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
    if (!headOnly)
        out += reply.body;
    m_socket->write(out);
    if (!close)
        return;
    // What is buffered still goes out; a client that never takes it is cut off at the next timeout.
    m_state = State::Closing;
    m_timer.start(m_limits.timeout);
    m_socket->disconnectFromHost();
}

void HttpConnection::timedOut() {
    // In Closing, or before any byte of a request, the connection just ends; a partial request
    // gets 408, reading "within 30 seconds" for the 30000 ms default.
    if (m_state == State::Closing || !m_started) {
        end();
        return;
    }
    refuse(408, QStringLiteral("The request did not arrive in full within %1 seconds.")
                    .arg(static_cast<double>(m_limits.timeout.count()) / 1000.0));
}

void HttpConnection::end() {
    if (m_socket)
        m_socket->abort(); // emits disconnected, which finishes
    // finish is also called directly, for when there is no socket; its Done check makes the call
    // after disconnected harmless.
    finish();
}

void HttpConnection::finish() {
    // Reached from disconnected, end and upgrade paths alike; only the first call emits finished
    // and schedules deletion.
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_timer.stop();
    emit finished(this);
    deleteLater();
}

} // namespace brevant::devd
