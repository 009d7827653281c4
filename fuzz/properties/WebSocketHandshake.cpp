// The live channel's opening handshake: the server's answer is judged the same however it is
// split, within the bound of its head, and only the right key opens the channel; a request that
// could carry a header of the peer's making is never built.

#include "WebSocketHandshake.h"
#include "Property.h"

namespace brevant::fuzz {

namespace {

// RFC 6455's example: the key and the answer it calls for.
const QByteArray kKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");
const QByteArray kAccept = QByteArrayLiteral("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

struct Outcome {
    WebSocketHandshake::Verdict verdict;
    QByteArray rest;
    bool operator==(const Outcome&) const = default;
};

Outcome judge(QByteArrayView answer, const QList<qsizetype>& pieces) {
    const WebSocketHandshake handshake(kKey);
    QByteArray received;
    qsizetype at = 0;
    for (const qsizetype n : pieces) {
        received += answer.sliced(at, n);
        at += n;
        const WebSocketHandshake::Verdict verdict = handshake.read(received);
        if (verdict == WebSocketHandshake::Verdict::More) {
            FUZZ_REQUIRE(received.size() < WebSocketHandshake::kMaxHeadBytes);
            continue;
        }
        if (verdict == WebSocketHandshake::Verdict::Accepted)
            received += answer.sliced(at); // the frames that follow are the channel's
        return {verdict, verdict == WebSocketHandshake::Verdict::Accepted ? received : QByteArray()};
    }
    return {WebSocketHandshake::Verdict::More, {}};
}

void judgeAnswer(QByteArrayView answer) {
    const QList<QList<qsizetype>> ways = splits(answer, answer.size());
    const Outcome whole = judge(answer, ways.first());
    for (qsizetype i = 1; i < ways.size(); ++i)
        FUZZ_REQUIRE(judge(answer, ways[i]) == whole);
    if (whole.verdict != WebSocketHandshake::Verdict::Accepted)
        return;
    // What was taken is a whole head within the bound, a 101 that carries the right answer.
    const qsizetype head = answer.size() - whole.rest.size();
    FUZZ_REQUIRE(head <= WebSocketHandshake::kMaxHeadBytes && answer.sliced(head) == whole.rest);
    FUZZ_REQUIRE(answer.first(head).endsWith("\r\n\r\n") &&
                 answer.first(head).indexOf("\r\n\r\n") == head - 4);
    FUZZ_REQUIRE(answer.startsWith("HTTP/1.") && answer.first(head).contains(kAccept));
    FUZZ_REQUIRE(WebSocketHandshake::acceptFor(kKey) == kAccept);
}

bool safe(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// A request from pieces of the peer's making (a path and a token, say) either is not built, or
// is one head that ends where it should: no line break of theirs gets through.
void buildRequest(QByteArrayView input) {
    const QList<QByteArray> parts = input.toByteArray().split('\xff');
    const QByteArray target = parts.value(0);
    const QByteArray host = parts.value(1);
    const QList<WebSocketHandshake::Header> headers{{parts.value(2), parts.value(3)}};
    const std::optional<QByteArray> request = WebSocketHandshake(kKey).request(host, target, headers);
    const bool expected = safe(target) && !target.contains(' ') && safe(host) && !parts.value(2).isEmpty() &&
                          !parts.value(2).contains(':') && safe(parts.value(2)) && safe(parts.value(3));
    FUZZ_REQUIRE(request.has_value() == expected);
    if (!request)
        return;
    FUZZ_REQUIRE(request->indexOf("\r\n\r\n") == request->size() - 4);
    FUZZ_REQUIRE(request->count("\r\n") == 8 && request->count('\n') == 8 && request->count('\r') == 8);
    FUZZ_REQUIRE(request->startsWith("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n"));
}

} // namespace

// The first byte chooses: the server's answer to judge, or the parts of a request to build.
void checkWebSocketHandshake(QByteArrayView input) {
    if (input.isEmpty())
        return;
    if (input[0] & 1)
        buildRequest(input.sliced(1));
    else
        judgeAnswer(input.sliced(1));
}

} // namespace brevant::fuzz
