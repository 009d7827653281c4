#pragma once

// Who may use the daemon from a browser. The page itself is public, but only under this daemon's
// own names: a site that rebinds its name to 127.0.0.1 reaches the port under that name and is
// refused. A browser cannot set headers on a WebSocket, so the page offers the token among its
// subprotocols; the handshake agrees to the plain protocol name only and never echoes the token.

#include "RequestHead.h"

#include <QByteArray>
#include <QLatin1StringView>

#include <optional>

namespace brevant::devd {

// The subprotocol the page's WebSocket agrees on.
inline constexpr QLatin1StringView kPageProtocol("brevant");

// The Host header is 127.0.0.1 or localhost with `port`.
bool isOwnHost(const RequestHead& head, quint16 port);
// The upgrade names no Origin (a desktop client) or this daemon's own page as its origin.
bool isOwnOrigin(const RequestHead& head, quint16 port);
// The token offered as "bearer.<token in base64url>" among the subprotocols, decoded.
std::optional<QByteArray> offeredToken(const RequestHead& head);

} // namespace brevant::devd
