// The daemon's router over a request line of the peer's making: a handler runs only for a route
// whose every segment matches, with its named segments decoded and never empty; anything else is
// a 404 or a 405 whose envelope decodes and quotes the path exactly as it came.

#include "Router.h"
#include "JsonCodec.h"
#include "Models.h"
#include "Property.h"
#include "RequestHead.h"

#include <QUrl>

namespace brevant::fuzz {

namespace {

const QStringList kPatterns{
    QStringLiteral("/status"),
    QStringLiteral("/services/:name/start"),
    QStringLiteral("/services/start-all"),
    QStringLiteral("/services/:name/logs"),
    QStringLiteral("/vhosts"),
    QStringLiteral("/vhosts/:id"),
    QStringLiteral("/a/:x/:y"),
};

struct Routed {
    QString pattern;
    QHash<QString, QString> params;
};

QCoro::Task<> dispatch(const devd::Router& router, devd::Request request, std::optional<devd::Reply>& reply) {
    reply = co_await router.dispatch(std::move(request));
}

void checkRouted(const Routed& routed, const QString& path) {
    QStringList segments = path.split(u'/');
    segments.removeFirst();
    const QStringList want = routed.pattern.split(u'/', Qt::SkipEmptyParts);
    FUZZ_REQUIRE(want.size() == segments.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (!want[i].startsWith(u':')) {
            FUZZ_REQUIRE(want[i] == segments[i]);
            continue;
        }
        const QString value = routed.params.value(want[i].mid(1));
        FUZZ_REQUIRE(!segments[i].isEmpty() && value == QUrl::fromPercentEncoding(segments[i].toUtf8()));
    }
}

} // namespace

// The first byte picks the method; the rest is the request target.
void checkRouter(QByteArrayView input) {
    if (input.isEmpty())
        return;
    static const QByteArray methods[] = {"GET", "POST", "DELETE", "PUT"};
    const QByteArray method = methods[static_cast<unsigned char>(input[0]) % 4];
    const auto parsed =
        devd::parseRequestHead(method + ' ' + input.sliced(1).toByteArray() + " HTTP/1.1\r\n\r\n");
    const auto* head = std::get_if<devd::RequestHead>(&parsed);
    if (!head)
        return;

    std::optional<Routed> routed;
    devd::Router router;
    for (const QString& pattern : kPatterns) {
        router.add(pattern == QLatin1StringView("/vhosts/:id") ? "DELETE"
                   : pattern.contains(u"start")                ? "POST"
                                                               : "GET",
                   pattern, devd::Router::immediate([&routed, pattern](const devd::Request& r) {
                       FUZZ_REQUIRE(!routed.has_value()); // one handler per request
                       routed = Routed{pattern, r.params};
                       return devd::Reply{200, {}};
                   }));
    }
    devd::Request request{head->method, head->path, head->query, {}, {}};
    std::optional<devd::Reply> reply;
    dispatch(router, request, reply);
    FUZZ_REQUIRE(reply.has_value()); // handlers that answer at once leave nothing suspended

    if (reply->status == 200) {
        FUZZ_REQUIRE(routed.has_value());
        checkRouted(*routed, head->path);
        return;
    }
    FUZZ_REQUIRE(!routed && (reply->status == 404 || reply->status == 405));
    const std::optional<APIResponse<EmptyRequest>> envelope =
        json::decode<APIResponse<EmptyRequest>>(reply->body);
    FUZZ_REQUIRE(envelope && !envelope->success && envelope->error && envelope->error->message);
    FUZZ_REQUIRE(envelope->error->message->contains(head->path));
}

} // namespace brevant::fuzz
