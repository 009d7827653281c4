/*
 * Builds the client's upgrade request and judges the server's answer. request() writes the fixed
 * WebSocket headers with this handshake's key, plus the caller's headers, and returns nothing if
 * any part could break a line. read() waits until a blank line ends the head within kMaxHeadBytes.
 * It then requires a 101 status, the Upgrade and Connection headers, the Sec-WebSocket-Accept
 * value derived from the key, and no extension or subprotocol. On acceptance it strips the head
 * and leaves any frame bytes behind it.
 */
#include "WebSocketHandshake.h"

#include "Transport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace brevant {

namespace {

// A header's value by case-insensitive name in a head of CRLF-separated lines.
QByteArray headerValue(const QList<QByteArray>& lines, QByteArrayView name) {
    for (const QByteArray& line : lines) {
        // The name is taken up to the first colon, so a colon inside the value does not matter.
        // The first matching line wins. An absent header and an empty one both give an empty
        // value.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool hasToken(const QByteArray& value, QByteArrayView token) {
    // Connection may list several tokens, as in "keep-alive, Upgrade", and any one of them
    // matching counts.
    const QList<QByteArray> parts = value.split(',');
    return std::any_of(parts.begin(), parts.end(), [&](const QByteArray& part) {
        return part.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

QByteArray randomKey() {
    std::array<quint32, 4> nonce{};
    QRandomGenerator::global()->fillRange(nonce.data(), nonce.size());
    // Sixteen random bytes give a 24-character base64 key.
    return QByteArray(reinterpret_cast<const char*>(nonce.data()), sizeof nonce).toBase64();
}

} // namespace

WebSocketHandshake::WebSocketHandshake() : WebSocketHandshake(randomKey()) {}

WebSocketHandshake::WebSocketHandshake(QByteArray key) : m_key(std::move(key)), m_accept(acceptFor(m_key)) {}

QByteArray WebSocketHandshake::acceptFor(const QByteArray& key) {
    // The expected answer is the base64 of the SHA-1 of the key followed by this fixed string. The
    // server has to compute the same value, which proves that it read this request.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

std::optional<QByteArray> WebSocketHandshake::request(const QByteArray& host, const QByteArray& target,
                                                      const QList<Header>& headers) const {
    // The safety checks are gathered while the request is being built, and the whole request is
    // dropped at the end if any of them failed. A space in the target would split the request
    // line.
    bool safe = isHeaderSafe(host) && isHeaderSafe(target) && !target.contains(' ');
    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                     "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : headers) {
        // A header name that is empty or contains a colon would be read differently by the server,
        // so it counts as unsafe, as does a line break in either the name or the value.
        safe = safe && !name.isEmpty() && !name.contains(':') && isHeaderSafe(name) && isHeaderSafe(value);
        out += name + ": " + value + "\r\n";
    }
    if (!safe)
        return std::nullopt;
    return out + "\r\n";
}

WebSocketHandshake::Verdict WebSocketHandshake::read(QByteArray& received) const {
    // The head must end within the limit, however the bytes were split on the way.
    const qsizetype headEnd =
        QByteArrayView(received).first(std::min(received.size(), kMaxHeadBytes)).indexOf("\r\n\r\n");
    if (headEnd < 0)
        return received.size() < kMaxHeadBytes ? Verdict::More : Verdict::Refused;
    // The lines keep their trailing carriage return, so every field is trimmed before it is
    // compared.
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    // For example, "HTTP/1.1 101 Switching Protocols" passes. Any other status, including a
    // redirect, refuses the upgrade.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "101")
        return Verdict::Refused;
    if (headerValue(lines, "Upgrade").compare("websocket", Qt::CaseInsensitive) != 0 ||
        !hasToken(headerValue(lines, "Connection"), "upgrade") ||
        headerValue(lines, "Sec-WebSocket-Accept") != m_accept)
        return Verdict::Refused;
    // No extension or subprotocol was asked for, so none may be chosen.
    if (!headerValue(lines, "Sec-WebSocket-Extensions").isEmpty() ||
        !headerValue(lines, "Sec-WebSocket-Protocol").isEmpty())
        return Verdict::Refused;
    // The 4 removed past headEnd are the blank line's CRLF CRLF, and whatever follows them is left
    // for the frame reader.
    received.remove(0, headEnd + 4);
    return Verdict::Accepted;
}

} // namespace brevant
