/*
 * Serves scripted HTTP replies and a WebSocket endpoint on a loopback TCP listener for tests. Each
 * accepted connection gets an Incoming record. onReadyRead peeks for a complete head, parses it
 * with the daemon's request reader, reads a sized or chunked body, records the request and passes
 * it to respond. respond picks a Reply by "METHOD target", and send writes it at once or after its
 * delay. WebSocket upgrades leave this path: they are refused, answered by answerEndlessChannel,
 * or handed with their head unread to the QWebSocketServer, whose sockets pushText and pushBinary
 * reach. Nothing connects before start, and stop drops the listener and every tracked connection.
 */
#include "FakeDaemon.h"

#include "ChunkedReader.h"
#include "RequestHead.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace brevant::test {

namespace {

// The reason phrase for a status line. Any status not listed gets the word "Status", including the
// 413 and 431 that onReadyRead can refuse with.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// What the stand-in reads of one request at most: a test never comes near either.
constexpr qint64 kMaxHead = qint64(64) * 1024;
// Passed to ChunkedReader as its body limit, and a Content-Length above it (64 MiB) is refused
// with 413 before any body is read.
constexpr qint64 kMaxBody = qint64(64) * 1024 * 1024;

// How far a fed socket may run ahead of what the peer has read.
constexpr qint64 kWriteAhead = qint64(256) * 1024;

// Keeps `socket` supplied with what `next` produces, a little ahead of the peer, until `next`
// returns nothing; then closes the connection.
void feed(QTcpSocket* socket, std::function<QByteArray()> next) {
    // A shared flag, so that bytesWritten signals arriving after the end, such as those from
    // flushing the last piece, never call `next` again.
    auto done = std::make_shared<bool>(false);
    auto fill = [socket, next = std::move(next), done] {
        // Refills only while less than 256 KiB waits unsent, so an endless producer grows the
        // buffer no further than that; each bytesWritten, as the peer reads, calls this again.
        while (!*done && socket->bytesToWrite() < kWriteAhead) {
            const QByteArray piece =
                socket->state() == QAbstractSocket::ConnectedState ? next() : QByteArray();
            if (piece.isEmpty() || socket->write(piece) < 0) { // the end, or the peer has gone
                *done = true;
                socket->disconnectFromHost();
                return;
            }
        }
    };
    // With the socket as context, this connection and the lambda's captures go away when the
    // socket is destroyed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    fill();
}

// Builds a server-side WebSocket frame head, which carries no mask: `first` as given, then the
// length in 7 bits, in 16 bits after 126, or in 64 bits after 127, most significant byte first.
// For 60,000 the bytes after `first` are 126, 0xEA, 0x60.
QByteArray frameHead(quint8 first, quint64 length) {
    QByteArray head(1, char(first));
    if (length < 126) {
        head += char(length);
    } else if (length < 65536) {
        head += char(126);
        head += char(length >> 8);
        head += char(length & 0xFF);
    } else {
        head += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head += char((length >> shift) & 0xFF);
    }
    return head;
}

} // namespace

FakeDaemon::FakeDaemon(QObject* parent) : QObject(parent) {
    // Started here so that Request::atMs and elapsedMs count from construction.
    m_clock.start();
    m_webSocketServer = new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this);
    // This server never listens itself. onReadyRead passes it upgraded sockets through
    // handleConnection, and they arrive here.
    connect(m_webSocketServer, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = m_webSocketServer->nextPendingConnection()) {
            // Parented to the fixture so they die with it. The list holds QPointers, so a socket
            // deleted after disconnecting leaves a null that the loops below skip.
            ws->setParent(this);
            m_webSockets.push_back(ws);
            connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            emit webSocketOpened();
        }
    });
}

FakeDaemon::~FakeDaemon() {
    stop();
}

// Returns true at once when already listening, whatever `port` asks. Port 0 reuses the last port;
// on the first start that is 0 too, so the system picks a free one.
bool FakeDaemon::start(quint16 port) {
    if (m_server)
        return true;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port ? port : m_port)) {
        // On failure nothing is kept, and m_port keeps its old value.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Read back so that a port picked by the system is what port() and baseURL report.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &FakeDaemon::onNewConnection);
    return true;
}

// abort drops each connection at once, unsent bytes included, so a client sees the daemon gone
// rather than a reply finishing. Sockets handed to the WebSocket server were removed from
// m_connections and are reached through m_webSockets.
void FakeDaemon::stop() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    for (auto& ws : m_webSockets)
        if (ws)
            ws->abort();
    m_webSockets.clear();
    for (auto& c : m_connections)
        if (c)
            c->abort();
    m_connections.clear();
}

QString FakeDaemon::baseURL() const {
    // Reports port 0 until start has succeeded.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeDaemon::setReply(const QByteArray& method, const QByteArray& target, Reply reply) {
    // Uses the same key form that respond looks up. Setting a route again replaces its reply.
    m_replies.insert(method + ' ' + target, reply);
}

void FakeDaemon::setData(const QByteArray& method, const QByteArray& target, const QByteArray& dataJson) {
    setReply(method, target, Reply{200, envelope(dataJson)});
}

QByteArray FakeDaemon::envelope(const QByteArray& dataJson) {
    // For "[1]" this gives {"success":true,"data":[1]}; dataJson goes in as it stands, unchecked.
    return QByteArrayLiteral("{\"success\":true,\"data\":") + dataJson + '}';
}

// Matches the path with its query removed, so "/api/a?x=1" counts under "/api/a". Only recorded
// requests are seen here; handshakes are kept apart in m_handshakes.
QList<FakeDaemon::Request> FakeDaemon::requestsTo(const QByteArray& path) const {
    QList<Request> out;
    for (const auto& r : m_requests)
        if (r.path() == path)
            out.push_back(r);
    return out;
}

int FakeDaemon::count(const QByteArray& method, const QByteArray& path) const {
    int n = 0;
    for (const auto& r : m_requests)
        n += (r.method == method && r.path() == path) ? 1 : 0;
    return n;
}

int FakeDaemon::openWebSockets() const {
    int n = 0;
    // Sockets that are closed but not yet deleted are left out by their state.
    for (const auto& ws : m_webSockets)
        n += (ws && ws->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return n;
}

void FakeDaemon::pushText(const QString& text) {
    for (const auto& ws : m_webSockets)
        if (ws)
            ws->sendTextMessage(text);
}

void FakeDaemon::pushBinary(const QByteArray& data) {
    for (const auto& ws : m_webSockets)
        if (ws)
            ws->sendBinaryMessage(data);
}

void FakeDaemon::closeWebSockets() {
    for (const auto& ws : m_webSockets)
        if (ws)
            ws->close();
}

// The request under way on one connection: its head once read, then its body as it comes.
struct FakeDaemon::Incoming {
    // Empty while the head is still unread; set once it is read, until the body is complete.
    std::optional<Request> request;
    // Bytes of a Content-Length body still to be read.
    qint64 remaining = 0;
    // Present only for a chunked body, and carries the kMaxBody limit.
    std::unique_ptr<devd::ChunkedReader> chunked;
};

void FakeDaemon::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.push_back(socket);
        // Numbers connections from 1 in a socket property, which is read back into
        // Request::connection.
        socket->setProperty("fakeDaemonConnection", ++m_connectionsAccepted);
        // Shared into the readyRead handler, so the record lives as long as that connection's
        // handler.
        auto in = std::make_shared<Incoming>();
        // Connected with `this` as context, so socket->disconnect(this) in refuse, send and the
        // upgrade paths stops any further parsing here.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, in] { onReadyRead(socket, *in); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeDaemon::onReadyRead(QTcpSocket* socket, Incoming& in) {
    // Loops so that requests sent back to back on one connection are each handled from a single
    // readyRead.
    for (;;) {
        if (!in.request) {
            // Peeked: a WebSocket upgrade must reach QWebSocketServer with its head unread.
            const QByteArray buffer = socket->peek(kMaxHead);
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            // Without the blank line that ends the head, this waits for more bytes, unless 64 KiB
            // have already come without it, which is refused with 431.
            if (end < 0) {
                if (buffer.size() >= kMaxHead)
                    refuse(socket, 431);
                return;
            }
            // end + 4 takes the head through its closing blank line.
            const auto parsed = devd::parseRequestHead(QByteArrayView(buffer).first(end + 4));
            if (const auto* refusal = std::get_if<devd::HttpRefusal>(&parsed)) {
                refuse(socket, refusal->status);
                return;
            }
            const auto& head = std::get<devd::RequestHead>(parsed);
            Request request;
            request.method = head.method;
            request.target = head.target;
            for (const auto& [name, value] : head.fields)
                request.headers.insert(name, value);
            request.connection = socket->property("fakeDaemonConnection").toInt();

            if (head.isWebSocketUpgrade()) {
                // Handshakes are stamped at their head and kept in m_handshakes, never in
                // m_requests.
                request.atMs = m_clock.elapsed();
                if (m_recording)
                    m_handshakes.push_back(request);
                if (m_endlessChannel != EndlessChannel::Off) {
                    // The endless channel answers the upgrade itself, so the head is consumed
                    // here.
                    socket->skip(end + 4);
                    answerEndlessChannel(socket, request);
                    return;
                }
                // Header names are looked up in lower case. With a token set, only the exact value
                // "Bearer <token>" passes.
                const bool tokenOk = m_webSocketToken.isEmpty() ||
                                     request.headers.value("authorization") == "Bearer " + m_webSocketToken;
                if (m_refuseWebSockets || !tokenOk) {
                    refuse(socket, 401);
                    return;
                }
                // The socket leaves this object: no more readyRead here, and stop no longer aborts
                // it through m_connections. QWebSocketServer then reads the head that is still
                // buffered.
                socket->disconnect(this);
                m_connections.removeAll(socket);
                m_webSocketServer->handleConnection(socket);
                return;
            }
            const devd::BodyFraming framing = head.framing();
            if (const auto* refusal = std::get_if<devd::HttpRefusal>(&framing)) {
                refuse(socket, refusal->status);
                return;
            }
            // The head is skipped only after its framing is accepted.
            socket->skip(end + 4);
            if (const auto* sized = std::get_if<devd::LengthBody>(&framing))
                in.remaining = sized->length;
            else if (std::holds_alternative<devd::ChunkedBody>(framing))
                in.chunked = std::make_unique<devd::ChunkedReader>(kMaxBody);
            // A request with neither framing keeps remaining at 0 and completes on the first pass
            // below.
            if (in.remaining > kMaxBody) {
                refuse(socket, 413);
                return;
            }
            in.request = std::move(request);
        }

        if (in.chunked) {
            // On More, the partial body stays in the reader until the next readyRead. On Failed,
            // the reader supplies its own refusal status.
            const devd::ChunkedReader::State state = in.chunked->readFrom(*socket);
            if (state == devd::ChunkedReader::State::More)
                return;
            if (state == devd::ChunkedReader::State::Failed) {
                refuse(socket, in.chunked->refusal().status);
                return;
            }
            in.request->body = in.chunked->body();
        } else {
            // Reads at most what is left, so the bytes of a following request stay buffered.
            const QByteArray piece = socket->read(in.remaining);
            in.request->body += piece;
            in.remaining -= piece.size();
            if (in.remaining > 0)
                return;
        }
        // Clearing in.request makes the next pass of the loop read a new head.
        Request request = *std::exchange(in.request, std::nullopt);
        in.chunked.reset();
        // Stamped when the body completes, unlike handshakes.
        request.atMs = m_clock.elapsed();
        if (m_recording)
            m_requests.push_back(request);
        // Emitted before the reply is chosen, so a slot connected directly can still call setReply
        // for this very request.
        emit requestReceived();
        respond(socket, request);
        // Only leftover bytes of a following request keep the loop going.
        if (!socket->bytesAvailable())
            return;
    }
}

void FakeDaemon::refuse(QTcpSocket* socket, int status) {
    // As the daemon does: an answer without a body, and nothing more read from the connection.
    socket->disconnect(this);
    // Buffered bytes are discarded, and with readyRead disconnected, later ones are never parsed.
    socket->readAll();
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // disconnectFromHost lets the written answer go out before the connection closes.
    socket->disconnectFromHost();
}

void FakeDaemon::respond(QTcpSocket* socket, const Request& request) {
    // The exact target is tried first, then the path. "GET /api/a?x=1" uses a reply set for that
    // target, or else one set for "GET /api/a".
    auto it = m_replies.constFind(request.method + ' ' + request.target);
    if (it == m_replies.cend())
        it = m_replies.constFind(request.method + ' ' + request.path());
    // A copy, so a later setReply leaves a delayed reply already chosen unchanged.
    const Reply reply =
        it != m_replies.cend()
            ? *it
            : Reply{404, QByteArrayLiteral("{\"success\":false,\"error\":{\"message\":\"no route\"}}")};
    // With the socket as context: a socket gone meanwhile gets nothing.
    if (reply.delay.count() > 0)
        QTimer::singleShot(reply.delay, socket, [this, socket, reply] { send(socket, reply); });
    else
        send(socket, reply);
}

void FakeDaemon::send(QTcpSocket* socket, const Reply& reply) {
    // A delayed reply may find the peer gone, and nothing is written then.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (reply.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    // Raw bytes replace the whole answer, and the connection stays open unless withoutLength is
    // set.
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        if (reply.withoutLength)
            socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    head += "Content-Type: application/json\r\n";
    if (reply.streamBytes != 0) {
        socket->disconnect(this); // nothing more is read from this connection
        // An endless body has no length and no chunking, so only the connection's end could close
        // it. A finite one goes out chunked, in pieces of at most 64 KiB.
        const bool endless = reply.streamBytes == kEndless;
        socket->write(head + (endless ? "Connection: close\r\n\r\n"
                                      : "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"));
        const QByteArray filler(qsizetype(64) * 1024, ' ');
        auto left = std::make_shared<qint64>(reply.streamBytes);
        feed(socket, [endless, filler, left]() -> QByteArray {
            if (endless)
                return QByteArray(filler);
            // *left walks the chunks: positive means bytes still owed, 0 means the last chunk is
            // due, and -1 means done, where the empty result makes feed close. For 100,000 this
            // sends 65536 as "10000", then 34464 as "86A0", then "0\r\n\r\n".
            if (*left < 0)
                return {};
            if (*left == 0) {
                *left = -1;
                return "0\r\n\r\n";
            }
            const qint64 n = std::min<qint64>(*left, filler.size());
            *left -= n;
            return QByteArray::number(n, 16) + "\r\n" + filler.left(n) + "\r\n";
        });
        return;
    }
    // A 204 carries no Content-Length, and no body is written for it below.
    if (!reply.withoutLength && reply.status != 204)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head +=
        reply.withoutLength || reply.cutOffHalfway ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    // The trickled bytes are the head and body together; the connection stays open after the last
    // one.
    if (reply.tricklePause.count() > 0) {
        trickle(socket, head + reply.body, reply.tricklePause);
        return;
    }
    socket->write(head);
    if (reply.cutOffHalfway) {
        // Sends half the body, rounded down: for an 11-byte body the head announces 11 bytes but
        // only 5 go out.
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (reply.status != 204)
        socket->write(reply.body);
    // Without a length, closing the connection marks the end of the body.
    if (reply.withoutLength)
        socket->disconnectFromHost();
}

void FakeDaemon::trickle(QTcpSocket* socket, QByteArray bytes, std::chrono::milliseconds pause) {
    // The timer is owned by the socket, so it goes with it. After the last byte it is stopped, not
    // deleted, and the connection stays open.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent] {
        if (*sent >= bytes.size()) {
            timer->stop();
            return;
        }
        // One byte per timeout, so a 100-byte answer takes 100 pauses.
        socket->write(bytes.mid((*sent)++, 1));
    });
    timer->start(pause);
}

void FakeDaemon::answerEndlessChannel(QTcpSocket* socket, const Request& request) {
    // No more request parsing on this connection; everything after the handshake is frames.
    socket->disconnect(this);
    // Sec-WebSocket-Accept as the handshake requires: the SHA-1 of the client's key joined with
    // the protocol's fixed identifier, in Base64.
    const QByteArray accept = QCryptographicHash::hash(request.headers.value("sec-websocket-key") +
                                                           "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  accept + "\r\n\r\n");
    const QByteArray filler(60'000, 'x');
    if (m_endlessChannel == EndlessChannel::OneFrame) {
        // 0x81 is a final text frame whose announced length is far beyond anything feed sends, so
        // the frame never completes.
        socket->write(frameHead(0x81, quint64(1) << 62)); // a text frame, final, 4 EiB long
        feed(socket, [filler] { return QByteArray(filler); });
        return;
    }
    // A text frame that is not final, then continuation frames that never are.
    auto first = std::make_shared<bool>(true);
    // Continuation frames use opcode 0 with the final bit clear, and each carries 60,000 bytes.
    const QByteArray continuation = frameHead(0x00, quint64(filler.size())) + filler;
    feed(socket, [first, filler, continuation] {
        if (!*first)
            return QByteArray(continuation);
        *first = false;
        // The first frame is a text frame with the final bit clear, so the message stays open.
        return frameHead(0x01, quint64(filler.size())) + filler;
    });
}

} // namespace brevant::test
