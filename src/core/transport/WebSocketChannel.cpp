/*
 * Runs one WebSocket client connection over a TcpStream. open() resets the handshake and the frame
 * reader, then connects. The socket's connected signal writes the upgrade request, and each
 * readyRead hands bytes to the handshake until it is accepted, and to the frame reader after that.
 * handle() turns the reader's events into pongs, a returned close frame or textMessageReceived.
 * m_state moves through Idle, Connecting, Handshake, Open, Closing and Ended, and every way down
 * (a socket signal, a breach, close() or abort()) goes through end(), which emits ended only on
 * its first call.
 */
#include "WebSocketChannel.h"

#include "TcpStream.h"
#include "Transport.h"

#include <QRandomGenerator>

#include <cstring>

namespace brevant {

namespace {

// Pongs and the closing frame are all the client writes; a peer that pings without reading the
// answers is cut off rather than queued for.
constexpr qint64 kMaxUnsentBytes = qint64(64) * 1024;

} // namespace

WebSocketChannel::WebSocketChannel(QObject* parent)
    : QObject(parent), m_socket(new TcpStream(kSocketBufferBytes, this)) {
    // The request was built by open(), and std::exchange leaves m_request empty once it is handed
    // to the socket.
    connect(m_socket, &TcpStream::connected, this, [this] {
        m_state = State::Handshake;
        m_socket->write(std::exchange(m_request, {}));
    });
    connect(m_socket, &TcpStream::readyRead, this, &WebSocketChannel::readAvailable);
    // A peer close and a failure both lead to end(), and its Ended check turns the pair into a
    // single ended signal.
    connect(m_socket, &TcpStream::disconnected, this, &WebSocketChannel::end);
    connect(m_socket, &TcpStream::errorOccurred, this, &WebSocketChannel::end);
}

WebSocketChannel::~WebSocketChannel() {
    // This is disconnected first so that aborting the socket can send nothing back into an object
    // that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void WebSocketChannel::open(const HostAddress& address, quint16 port, const QByteArray& host,
                            const QByteArray& target, const QList<Header>& headers) {
    // Each open gets a fresh handshake (with a new key), an empty head and a new frame reader, so
    // nothing from an earlier connection is carried over.
    m_handshake.emplace();
    m_head.clear();
    m_frames = WebSocketFrameReader(kMaxChannelMessageBytes);
    std::optional<QByteArray> request = m_handshake->request(host, target, headers);
    if (!request) {
        // A line break in the token would smuggle a header of its own: nothing is sent.
        QMetaObject::invokeMethod(this, &WebSocketChannel::end, Qt::QueuedConnection);
        return;
    }
    m_request = std::move(*request);
    m_state = State::Connecting;
    m_socket->connectToHost(address, port);
}

void WebSocketChannel::close(quint16 code) {
    if (m_state == State::Open) {
        // The status code goes out big-endian: for 1000 (0x03E8) the two bytes are 0x03 and 0xE8.
        const char status[2] = {char(code >> 8), char(code & 0xff)};
        send(WebSocketFrameReader::kClose, QByteArray(status, 2));
        m_state = State::Closing;
        // The close frame is queued ahead of the close. The socket's disconnected signal then
        // reaches end().
        m_socket->disconnectFromHost();
    } else {
        // Before the upgrade there is no one to say goodbye to, and after the end there is nothing
        // left, so the connection is just dropped.
        abort();
    }
}

void WebSocketChannel::abort() {
    m_socket->abort();
    end();
}

void WebSocketChannel::end() {
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    m_head.clear();
    // The reader is replaced so that no partial frame or fragment stays held after the end.
    m_frames = WebSocketFrameReader(kMaxChannelMessageBytes);
    // Nothing more is read from an ended connection, however much the peer keeps sending.
    m_socket->disconnect(this);
    // The abort is queued, so it runs after the socket's current signal handler (which may be the
    // caller) has returned.
    QMetaObject::invokeMethod(m_socket, &TcpStream::abort, Qt::QueuedConnection);
    emit ended();
}

void WebSocketChannel::readAvailable() {
    // The state is checked again on each pass, so once a handler has ended or aborted the channel,
    // no further chunk is taken from the socket.
    while (m_state == State::Handshake || m_state == State::Open || m_state == State::Closing) {
        // Reading in steps of at most kReadStepBytes bounds each chunk. An empty chunk means the
        // socket has nothing more for now.
        const QByteArray chunk = m_socket->read(kReadStepBytes);
        if (chunk.isEmpty())
            return;
        bool fine = true;
        if (m_state == State::Handshake) {
            m_head += chunk;
            fine = readHandshake();
        } else {
            fine = readFrames(chunk);
        }
        if (!fine) {
            abort();
            return;
        }
    }
}

bool WebSocketChannel::readHandshake() {
    switch (m_handshake->read(m_head)) {
    case WebSocketHandshake::Verdict::More:
        return true;
    case WebSocketHandshake::Verdict::Refused:
        return false;
    case WebSocketHandshake::Verdict::Accepted:
        break;
    }
    m_state = State::Open;
    // Whatever followed the head in the same chunk is already frame data. For example, a 129-byte
    // answer arriving with a 6-byte frame leaves those 6 bytes for the reader.
    return readFrames(std::exchange(m_head, {})); // frames that came with the answer
}

bool WebSocketChannel::readFrames(QByteArrayView data) {
    QList<WebSocketFrameReader::Event> events;
    const bool fine = m_frames.feed(data, events);
    for (WebSocketFrameReader::Event& event : events) {
        // The events are handled in order. A false return (too much unsent) aborts the connection
        // before any later event is handled.
        if (!handle(std::move(event)))
            return false;
        if (m_state != State::Open && m_state != State::Closing)
            return true; // a receiver ended it
    }
    // Events from before a breach have been delivered by now, and only then is the breach
    // reported.
    return fine;
}

bool WebSocketChannel::handle(WebSocketFrameReader::Event event) {
    using Kind = WebSocketFrameReader::Event::Kind;
    switch (event.kind) {
    case Kind::Ping:
        // Only an open channel answers a ping, with the same payload. The reader caps that payload
        // at 125 bytes, which keeps send() within one length byte.
        if (m_state == State::Open)
            send(WebSocketFrameReader::kPong, event.payload);
        // A peer that floods pings without reading the pongs pushes the unsent bytes past
        // kMaxUnsentBytes. The false return makes readAvailable abort.
        return m_socket->bytesToWrite() <= kMaxUnsentBytes;
    case Kind::Close:
        if (m_state == State::Open) {
            // The peer's status code (its first two bytes) is echoed back. If we sent the close
            // first (state Closing), nothing more is sent and the socket's disconnected signal
            // ends the channel.
            send(WebSocketFrameReader::kClose, event.payload.left(2));
            m_state = State::Closing;
            m_socket->disconnectFromHost();
        }
        return true;
    case Kind::Text:
        if (m_state == State::Open)
            emit textMessageReceived(event.text);
        return true;
    case Kind::Pong:
    case Kind::Binary: // binary messages carry nothing for the client
        return true;
    }
    return true;
}

void WebSocketChannel::send(quint8 opcode, const QByteArray& payload) {
    // Client frames are masked; control frames carry at most 125 bytes, so one length byte.
    QByteArray frame;
    // The frame is 2 header bytes, 4 mask bytes and the payload.
    frame.reserve(6 + payload.size());
    frame += char(0x80 | opcode);
    // The high bit marks the frame as masked. The payload must be at most 125 bytes, because its
    // size has to fit the remaining seven bits.
    frame += char(0x80 | payload.size());
    const quint32 maskWord = QRandomGenerator::global()->generate();
    char mask[4];
    std::memcpy(mask, &maskWord, 4);
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += char(payload[i] ^ mask[i % 4]);
    m_socket->write(frame);
}

} // namespace brevant
