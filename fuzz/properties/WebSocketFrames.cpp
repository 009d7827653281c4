// The live channel's frame reader: the same messages, in the same order, and the same verdict
// however the frames are split; no message over the bound, and never more held than the bound
// and one control frame beyond it.

#include "Property.h"
#include "WebSocketFrameReader.h"

namespace brevant::fuzz {

namespace {

struct Outcome {
    QList<WebSocketFrameReader::Event> events;
    bool broken;
};

Outcome read(QByteArrayView frames, const QList<qsizetype>& pieces, qint64 maxMessage) {
    WebSocketFrameReader reader(maxMessage);
    Outcome out{{}, false};
    qsizetype at = 0;
    for (const qsizetype n : pieces) {
        const qsizetype before = out.events.size();
        const bool fine = reader.feed(frames.sliced(at, n), out.events);
        at += n;
        FUZZ_REQUIRE(fine == !reader.broken());
        // A message's fragments, and a partial frame: at most a control frame between fragments.
        FUZZ_REQUIRE(reader.held() <= maxMessage + WebSocketFrameReader::kMaxHeaderBytes + 125);
        for (qsizetype i = before; i < out.events.size(); ++i) {
            const WebSocketFrameReader::Event& e = out.events[i];
            using Kind = WebSocketFrameReader::Event::Kind;
            if (e.kind == Kind::Text)
                FUZZ_REQUIRE(e.text.toUtf8().size() <= maxMessage && e.payload.isEmpty());
            else if (e.kind == Kind::Binary)
                FUZZ_REQUIRE(e.payload.size() <= maxMessage);
            else
                FUZZ_REQUIRE(e.payload.size() <= 125 && e.text.isEmpty());
        }
        if (!fine) {
            out.broken = true;
            // Nothing more is read after a breach.
            QList<WebSocketFrameReader::Event> more;
            FUZZ_REQUIRE(!reader.feed(frames.sliced(at), more) && more.isEmpty());
            break;
        }
    }
    return out;
}

} // namespace

// The first byte is the bound of a message (small, so that short inputs reach it); the rest is
// what the server sends after the upgrade.
void checkWebSocketFrames(QByteArrayView input) {
    if (input.isEmpty())
        return;
    const qint64 maxMessage = static_cast<unsigned char>(input[0]);
    const QByteArrayView frames = input.sliced(1);
    const QList<QList<qsizetype>> ways = splits(frames, frames.size());
    const Outcome whole = read(frames, ways.first(), maxMessage);
    for (qsizetype i = 1; i < ways.size(); ++i) {
        const Outcome split = read(frames, ways[i], maxMessage);
        FUZZ_REQUIRE(split.broken == whole.broken);
        FUZZ_REQUIRE(split.events == whole.events);
    }
}

} // namespace brevant::fuzz
