/*
 * Turns a byte stream from a WebSocket server into Events, within the bound given at construction.
 * feed() appends the bytes and calls readFrame() until a pass consumes nothing. readFrame() checks
 * a frame's header and length before its payload has fully arrived, then hands the payload to
 * complete(). complete() joins fragments into m_message and delivers control frames at once. The
 * first breach sets m_broken and drops everything held, and every later feed() fails.
 */
#include "WebSocketFrameReader.h"

#include <QStringDecoder>

namespace brevant {

bool WebSocketFrameReader::feed(QByteArrayView data, QList<Event>& events) {
    if (m_broken)
        return false;
    m_buffer.append(data);
    // One frame at a time, so that a breach stops the reading where it is.
    qsizetype before = -1;
    // A pass that leaves the buffer at the same size has met an incomplete frame, so the loop
    // waits for more bytes. Every whole frame removes at least its 2-byte header, so the loop
    // cannot spin.
    while (m_buffer.size() != before) {
        before = m_buffer.size();
        if (!readFrame(events)) {
            m_broken = true;
            // Clearing both buffers on a breach means a broken reader holds nothing, however much
            // it had buffered.
            m_buffer.clear();
            m_message.clear();
            return false;
        }
    }
    return true;
}

bool WebSocketFrameReader::readFrame(QList<Event>& events) {
    if (m_buffer.size() < 2)
        return true;
    const auto* bytes = reinterpret_cast<const quint8*>(m_buffer.constData());
    const bool final = bytes[0] & 0x80;
    const quint8 opcode = bytes[0] & 0x0f;
    if ((bytes[0] & 0x70) != 0 || (bytes[1] & 0x80) != 0)
        return false; // reserved bits without an extension, or a masked frame from the server
    // A 7-bit length of 126 means a 16-bit big-endian length follows, and 127 means a 64-bit one.
    // For example, 0x7E 0x01 0x00 gives length 256 and a header of 4 bytes.
    quint64 length = bytes[1] & 0x7f;
    qsizetype headerSize = 2;
    if (length == 126 || length == 127) {
        const int extra = length == 126 ? 2 : 8;
        if (m_buffer.size() < 2 + extra)
            return true;
        length = 0;
        for (int i = 0; i < extra; ++i)
            length = (length << 8) | bytes[2 + i];
        headerSize += extra;
    }
    const bool control = opcode >= 0x8;
    if (control && (!final || length > 125))
        return false;
    // Cut off as soon as the length shows the message will not fit, not after buffering it.
    const quint64 room = quint64(m_maxMessage) - quint64(control ? 0 : m_message.size());
    if (length > room)
        return false;
    // Nothing is consumed until the whole payload has arrived. The same header is parsed again on
    // the next feed().
    if (quint64(m_buffer.size() - headerSize) < length)
        return true;
    QByteArray payload = m_buffer.mid(headerSize, qsizetype(length));
    m_buffer.remove(0, headerSize + qsizetype(length));
    return complete(opcode, final, std::move(payload), events);
}

bool WebSocketFrameReader::complete(quint8 opcode, bool final, QByteArray payload, QList<Event>& events) {
    switch (opcode) {
    case kText:
    case kBinary:
        // A data frame with an opcode arriving while a message is open breaks the channel; only
        // continuations may follow.
        if (m_messageOpcode != 0)
            return false; // a new message inside a fragmented one
        m_messageOpcode = opcode;
        m_message = std::move(payload);
        break;
    case kContinuation:
        if (m_messageOpcode == 0)
            return false;
        m_message += payload;
        break;
    case kPing:
        // Control frames go out as soon as they are whole, even between the fragments of a
        // message, and they leave m_message as it is.
        events.push_back({Event::Kind::Ping, std::move(payload), {}});
        return true;
    case kPong:
        events.push_back({Event::Kind::Pong, std::move(payload), {}});
        return true;
    case kClose:
        events.push_back({Event::Kind::Close, std::move(payload), {}});
        return true;
    // Any other opcode breaks the channel.
    default:
        return false;
    }
    // A non-final fragment stays in m_message, and only the final frame completes the message.
    if (!final)
        return true;
    const quint8 kind = std::exchange(m_messageOpcode, 0);
    QByteArray message = std::exchange(m_message, {});
    if (kind == kBinary) {
        events.push_back({Event::Kind::Binary, std::move(message), {}});
        return true;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(message);
    // A completed text message that is not valid UTF-8 breaks the channel, and nothing of it is
    // delivered.
    if (decode.hasError())
        return false;
    events.push_back({Event::Kind::Text, {}, std::move(text)});
    return true;
}

} // namespace brevant
