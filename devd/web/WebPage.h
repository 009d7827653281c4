#pragma once

// The daemon's own web page: a few static files compiled in. They hold no secret (the page asks
// for the token and keeps it in the browser's session), so they are served without the token,
// with a policy that lets them load nothing but each other and talk to nothing but this daemon.

#include "Reply.h"
#include "RequestHead.h"

namespace brevant::devd {

// A GET or HEAD of one of the page's files.
bool isPageRequest(const RequestHead& head);
// The file at `path` (one isPageRequest accepted), with its type and security headers.
Reply pageFile(const QString& path);
// The answer to a page request under a name other than this daemon's.
Reply foreignHostRefusal(quint16 port);

} // namespace brevant::devd
