#pragma once

// What the client's transport holds to whatever the peer does: the limits of a reply, of a live
// channel's message and of a socket's buffer, and the lanes its connections travel on.

#include <QByteArray>
#include <QtGlobal>

namespace brevant {

// Replies larger than this are refused: nothing the daemon legitimately sends comes near it.
inline constexpr qint64 kMaxReplyBytes = qint64(32) * 1024 * 1024;
// A failed reply's body is read only where a caller asks for the daemon's reason, and only up to
// this: its error envelope is a line or two.
inline constexpr qint64 kMaxFailureBodyBytes = qint64(64) * 1024;
// The same for one message or frame of the live channel, which only ever carries short signals.
inline constexpr qint64 kMaxChannelMessageBytes = qint64(4) * 1024 * 1024;

// What a socket to the daemon may hold unread: with a bound, it stops reading from the kernel once
// it is full, and the peer has to wait for us instead of our memory growing.
inline constexpr qint64 kSocketBufferBytes = qint64(256) * 1024;
// The most taken from such a socket at once.
inline constexpr qint64 kReadStepBytes = qint64(64) * 1024;

// Whether text may stand in a request line or header: a line break would smuggle a header of its own.
inline bool isHeaderSafe(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Which connections a request travels on: what the user asked for never waits behind the
// background refreshes (polls and the live channel's) of a slow daemon.
enum class Lane { User, Background };

} // namespace brevant
