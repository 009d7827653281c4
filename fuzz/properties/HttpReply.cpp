// The client's reply reader: a reply reads the same however it is split, a reader that feeds only
// what there is room for always makes progress, and neither limit is ever passed.

#include "HttpResponseParser.h"
#include "Property.h"

namespace brevant::fuzz {

namespace {

struct Outcome {
    HttpResponseParser::State state;
    HttpResponseParser::Failure failure;
    bool headComplete;
    int status;
    bool keepAlive;
    QByteArray body;
    qsizetype used;

    bool operator==(const Outcome&) const = default;
};

struct Options {
    qint64 maxHead;
    qint64 maxBody;
    bool bodyless;
    bool closes;
    bool capped; // fed no more than room() at a time, as a connection does
};

Outcome read(QByteArrayView reply, const QList<qsizetype>& pieces, const Options& o) {
    const qint64 maxBody = o.maxBody;
    HttpResponseParser parser(o.maxHead, maxBody, o.bodyless);
    qsizetype at = 0;
    for (const qsizetype piece : pieces) {
        qsizetype left = piece;
        while (left > 0 && parser.state() == HttpResponseParser::State::Reading) {
            const qint64 room = parser.room();
            FUZZ_REQUIRE(room >= 1);
            const qsizetype n = o.capped ? std::min<qsizetype>(left, room) : left;
            const qsizetype used = parser.feed(reply.sliced(at, n));
            FUZZ_REQUIRE(used >= 0 && used <= n);
            // Bytes it had room for are taken, unless the reply has ended.
            FUZZ_REQUIRE(used == n || parser.state() != HttpResponseParser::State::Reading);
            FUZZ_REQUIRE(parser.bodySize() <= maxBody);
            at += used;
            left -= used;
            if (used < n)
                break;
        }
    }
    if (o.closes)
        parser.endOfStream();
    FUZZ_REQUIRE(parser.state() != HttpResponseParser::State::Failed || parser.bodySize() == 0);
    FUZZ_REQUIRE((parser.state() == HttpResponseParser::State::Failed) ==
                 (parser.failure() != HttpResponseParser::Failure::None));
    FUZZ_REQUIRE(!parser.headComplete() || (parser.status() >= 100 && parser.status() <= 999));
    Outcome out{parser.state(),
                parser.failure(),
                parser.headComplete(),
                parser.status(),
                parser.keepAlive(),
                parser.takeBody(),
                at};
    FUZZ_REQUIRE(out.body.size() <= maxBody);
    return out;
}

} // namespace

// The first byte sets the limits and whether the reply answers a HEAD or is closed after; the
// rest is what the peer sends.
void checkHttpReply(QByteArrayView input) {
    if (input.isEmpty())
        return;
    const auto options = static_cast<unsigned char>(input[0]);
    const QByteArrayView reply = input.sliced(1);
    Options o{options & 1 ? 64 : 64 * 1024, options & 2 ? 16 : 1024 * 1024, (options & 4) != 0,
              (options & 8) != 0, false};

    const QList<QList<qsizetype>> ways = splits(reply, reply.size());
    const Outcome whole = read(reply, ways.first(), o);
    o.capped = true;
    for (const QList<qsizetype>& pieces : ways) {
        const Outcome split = read(reply, pieces, o);
        // A refused reply is refused for the same reason; a read one is read the same, to the byte.
        FUZZ_REQUIRE(split.state == whole.state && split.failure == whole.failure);
        if (whole.state != HttpResponseParser::State::Failed)
            FUZZ_REQUIRE(split == whole);
    }
}

} // namespace brevant::fuzz
