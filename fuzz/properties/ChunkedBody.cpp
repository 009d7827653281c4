// The daemon's chunked body reader: the same body, the same refusal and the same bytes left for
// the next request however the body arrives; never more data than the limit; and a body it has
// read, sent again as one chunk, reads back the same.

#include "ChunkedReader.h"
#include "Property.h"

#include <QIODevice>

namespace brevant::fuzz {

namespace {

// A connection whose bytes arrive when the test says so.
class Arrivals : public QIODevice {
public:
    Arrivals() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    void arrive(QByteArrayView bytes) { m_data.append(bytes); }
    qsizetype taken() const { return m_at; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_at + QIODevice::bytesAvailable(); }
    bool canReadLine() const override { return m_data.indexOf('\n', m_at) >= 0 || QIODevice::canReadLine(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_at);
        std::copy_n(m_data.constData() + m_at, n, data);
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_at = 0;
};

struct Outcome {
    devd::ChunkedReader::State state;
    QByteArray body;
    int refusal;
    qsizetype taken;
    bool operator==(const Outcome&) const = default;
};

Outcome read(QByteArrayView bytes, const QList<qsizetype>& pieces, qint64 maxBody) {
    devd::ChunkedReader reader(maxBody);
    Arrivals connection;
    devd::ChunkedReader::State state = devd::ChunkedReader::State::More;
    qsizetype at = 0;
    for (const qsizetype n : pieces) {
        connection.arrive(bytes.sliced(at, n));
        at += n;
        state = reader.readFrom(connection);
        FUZZ_REQUIRE(reader.body().size() <= maxBody);
        if (state != devd::ChunkedReader::State::More)
            break;
    }
    if (state == devd::ChunkedReader::State::Failed) {
        const int status = reader.refusal().status;
        FUZZ_REQUIRE((status == 400 || status == 413) && !reader.refusal().message.isEmpty());
        return {state, {}, status, 0};
    }
    return {state, reader.body(), 0, connection.taken()};
}

} // namespace

// The first byte sets the limit of the body; the rest is what follows a request's head.
void checkChunkedBody(QByteArrayView input) {
    if (input.isEmpty())
        return;
    const qint64 maxBody = static_cast<unsigned char>(input[0]);
    const QByteArrayView bytes = input.sliced(1);
    const QList<QList<qsizetype>> ways = splits(bytes, bytes.size());
    const Outcome whole = read(bytes, ways.first(), maxBody);
    for (qsizetype i = 1; i < ways.size(); ++i)
        FUZZ_REQUIRE(read(bytes, ways[i], maxBody) == whole);
    if (whole.state != devd::ChunkedReader::State::Done)
        return;
    // Not a byte past the body's end is taken: what follows is the next request.
    FUZZ_REQUIRE(whole.taken <= bytes.size() && bytes.first(whole.taken).endsWith("\r\n"));
    const QByteArray again = whole.body.isEmpty() ? QByteArray("0\r\n\r\n")
                                                  : QByteArray::number(whole.body.size(), 16) + "\r\n" +
                                                        whole.body + "\r\n0\r\n\r\n";
    const Outcome reread = read(again, {again.size()}, maxBody);
    FUZZ_REQUIRE(reread.state == devd::ChunkedReader::State::Done && reread.body == whole.body &&
                 reread.taken == again.size());
}

} // namespace brevant::fuzz
