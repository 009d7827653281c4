#pragma once

// The client's side of a WebSocket opening handshake: the upgrade request with a fresh key, and
// the judgement of the server's answer, whose head may take at most kMaxHeadBytes.

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace brevant {

class WebSocketHandshake {
public:
    using Header = std::pair<QByteArray, QByteArray>;
    enum class Verdict { More, Accepted, Refused };

    static constexpr qsizetype kMaxHeadBytes = qsizetype(16) * 1024;

    // With a fresh random key.
    WebSocketHandshake();
    // With `key` (the base64 of 16 bytes), for a test or a fuzzer that must know the answer.
    explicit WebSocketHandshake(QByteArray key);

    // What the server must answer in Sec-WebSocket-Accept for `key`.
    static QByteArray acceptFor(const QByteArray& key);

    // The upgrade request of `target` (a path) with `host` as the Host header and `headers` after
    // it; nothing when any of them would break a line (and smuggle a header of its own).
    std::optional<QByteArray> request(const QByteArray& host, const QByteArray& target,
                                      const QList<Header>& headers) const;

    // Judges the server's answer at the front of `received`: More while its head is incomplete
    // and within the limit; Accepted takes the head out of `received`, leaving the first frames.
    Verdict read(QByteArray& received) const;

private:
    QByteArray m_key;
    QByteArray m_accept;
};

} // namespace brevant
