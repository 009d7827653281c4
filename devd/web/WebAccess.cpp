#include "WebAccess.h"

#include <QList>

namespace brevant::devd {

namespace {

constexpr QByteArrayView kTokenPrefix("bearer.");

// host[:port] as a browser writes it for this daemon.
bool isOwnAuthority(QByteArrayView authority, quint16 port) {
    // Example with port 8080: "LOCALHOST:8080" matches and "localhost" alone does not; with port
    // 80, both match.
    const QByteArray suffix = ':' + QByteArray::number(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (authority.compare(name + suffix, Qt::CaseInsensitive) == 0)
            return true;
        // The default port goes unwritten.
        if (port == 80 && authority.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool isOwnHost(const RequestHead& head, quint16 port) {
    // Two Host fields are joined by the head's reader and so never match.
    return isOwnAuthority(head.value("host"), port);
}

bool isOwnOrigin(const RequestHead& head, quint16 port) {
    if (!head.has("origin"))
        return true;
    const QByteArray origin = head.value("origin");
    const QByteArrayView scheme("http://");
    // The scheme test is case-sensitive, so an https origin never matches.
    return origin.startsWith(scheme) && isOwnAuthority(QByteArrayView(origin).sliced(scheme.size()), port);
}

std::optional<QByteArray> offeredToken(const RequestHead& head) {
    // Only the first offer starting with "bearer." counts. The rest of it is decoded as unpadded
    // base64url, and a bad or empty decode returns nothing without trying later offers.
    for (const QByteArray& part : head.value("sec-websocket-protocol").split(',')) {
        const QByteArray offer = part.trimmed();
        if (!offer.startsWith(kTokenPrefix))
            continue;
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            offer.sliced(kTokenPrefix.size()), QByteArray::Base64UrlEncoding |
                                                   QByteArray::OmitTrailingEquals |
                                                   QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            return decoded.decoded;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace brevant::devd
