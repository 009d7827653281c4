#pragma once

// Reads the frames a WebSocket server sends into whole messages and control frames, within a
// bound: a message or frame longer than `maxMessageBytes` breaks the channel as soon as its
// length shows it, before its payload is held. Whatever the bytes and however they are split,
// it holds at most the bound, one frame's header and a control frame (which may come between
// the fragments of a message).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace brevant {

class WebSocketFrameReader {
public:
    struct Event {
        enum class Kind { Text, Binary, Ping, Pong, Close };
        Kind kind = Kind::Text;
        QByteArray payload; // a binary message, or a control frame's payload
        QString text;       // a text message, decoded

        bool operator==(const Event&) const = default;
    };

    // The frames' opcodes.
    static constexpr quint8 kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9,
                            kPong = 0xA;

    // The largest header a frame can have (no mask: a server's frames are never masked).
    static constexpr qsizetype kMaxHeaderBytes = 10;

    explicit WebSocketFrameReader(qint64 maxMessageBytes) : m_maxMessage(maxMessageBytes) {}

    // Takes the bytes that arrived and appends what they complete to `events`, in order. False
    // once the peer has broken the protocol (what came before the breach is in `events`); nothing
    // is read after that.
    bool feed(QByteArrayView data, QList<Event>& events);
    bool broken() const { return m_broken; }
    // Bytes received and not yet delivered (a partial frame, the fragments of a message).
    qint64 held() const { return m_buffer.size() + m_message.size(); }

private:
    bool readFrame(QList<Event>& events);
    bool complete(quint8 opcode, bool final, QByteArray payload, QList<Event>& events);

    qint64 m_maxMessage;
    bool m_broken = false;
    QByteArray m_buffer;        // received and not yet parsed
    QByteArray m_message;       // the fragments of the message under way
    quint8 m_messageOpcode = 0; // 0: none under way
};

} // namespace brevant
