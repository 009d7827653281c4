/*
 * Parses one HTTP/1.x reply as bytes are fed in, moving through phases: head lines, then a body
 * framed by Content-Length, by chunks with their size lines and trailers, or by the close of the
 * connection. room() tells the caller how many bytes the current phase can accept. feed() takes no
 * more than the reply needs, so bytes after a complete reply stay with the caller. Limits are
 * checked as bytes arrive, and a failure drops what was read and stops the parser for good. The
 * body is kept in blocks and handed over once by takeBody().
 */
#include "HttpResponseParser.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace brevant {

namespace {

// A chunk-size line is a handful of hex digits; extensions beyond this are not a daemon's.
constexpr qint64 kMaxChunkLine = 4096;
// The blocks of a body whose length is not announced.
constexpr qint64 kBodyBlockBytes = qint64(1024) * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal length, or -1 when it is not one; saturates instead of overflowing.
qint64 decimal(QByteArrayView text) {
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        // Saturating keeps an absurd length comparable: twenty nines become the qint64 maximum,
        // which then fails the body limit instead of wrapping to a small or negative number.
        value = value > std::numeric_limits<qint64>::max() / 10 - 1 ? std::numeric_limits<qint64>::max()
                                                                    : value * 10 + (c - '0');
    }
    return value;
}

// An empty value still yields one empty token, which decimal() rejects as -1.
QList<QByteArray> tokens(QByteArrayView value) {
    QList<QByteArray> out;
    for (const QByteArray& part : value.toByteArray().split(','))
        out.push_back(part.trimmed().toLower());
    return out;
}

} // namespace

HttpResponseParser::HttpResponseParser(qint64 maxHeadBytes, qint64 maxBodyBytes, bool bodyless)
    : m_maxHead(maxHeadBytes), m_maxBody(maxBodyBytes), m_bodyless(bodyless) {}

qint64 HttpResponseParser::room() const {
    if (m_state != State::Reading)
        return 0;
    switch (m_phase) {
    case Phase::Head:
    case Phase::Trailers:
        // The extra byte lets a reader hand over one byte past the budget so that takeLine sees
        // the overrun: with 8192 of 8192 head bytes used, room is 1 rather than 0, and that byte
        // fails with HeadTooLarge instead of the reply stalling.
        return std::max<qint64>(1, m_maxHead - m_headBytes + 1);
    case Phase::ChunkSize:
    case Phase::ChunkEnd:
        return std::max<qint64>(1, kMaxChunkLine - m_line.size() + 1);
    case Phase::Length:
    case Phase::ChunkData:
        // Exactly the bytes still owed, so a reader never pulls bytes that follow this body or
        // chunk into the parser.
        return m_remaining;
    case Phase::UntilClose:
        // One byte past the limit, so a body that keeps coming is caught by takeBody as
        // BodyTooLarge instead of room falling to 0.
        return m_maxBody - m_bodySize + 1;
    case Phase::End:
        break;
    }
    return 0;
}

qsizetype HttpResponseParser::feed(QByteArrayView data) {
    if (!data.isEmpty())
        m_anyBytes = true;
    qsizetype used = 0;
    // Each pass lets the current phase take what it can. A phase change made inside takeLine or
    // takeBody is picked up on the next pass.
    while (m_state == State::Reading && used < data.size()) {
        const QByteArrayView rest = data.sliced(used);
        switch (m_phase) {
        case Phase::Head:
        case Phase::Trailers: {
            // The part of a line already taken is counted in m_headBytes: the budget is what is left.
            const qsizetype n = takeLine(rest, m_maxHead - m_headBytes, Failure::HeadTooLarge);
            m_headBytes += n;
            used += n;
            break;
        }
        case Phase::ChunkSize:
        case Phase::ChunkEnd:
            used += takeLine(rest, kMaxChunkLine - m_line.size(), Failure::Malformed);
            break;
        case Phase::Length:
        case Phase::ChunkData:
            used += takeBody(rest, m_remaining);
            break;
        case Phase::UntilClose:
            // Nothing was announced, so all of the given bytes are offered and the limit is
            // enforced inside takeBody.
            used += takeBody(rest, rest.size());
            break;
        case Phase::End:
            return used;
        }
    }
    return used;
}

// Only a body framed by the close is complete at end of stream. Ending anywhere else, inside the
// head or between chunks, is Truncated.
void HttpResponseParser::endOfStream() {
    if (m_state != State::Reading)
        return;
    if (m_phase == Phase::UntilClose)
        finish();
    else
        fail(Failure::Truncated);
}

qsizetype HttpResponseParser::takeLine(QByteArrayView data, qint64 room, Failure tooLong) {
    const qsizetype end = data.indexOf('\n');
    const qsizetype taken = end < 0 ? data.size() : end + 1;
    // The line's bytes up to and including its newline count against the budget. Callers have
    // already subtracted earlier pieces of the same line from `room`, so an open line fails as
    // soon as it outgrows the budget.
    if (taken > room) {
        fail(tooLong);
        return taken;
    }
    if (end < 0) {
        m_line.append(data);
        return taken;
    }
    m_line.append(data.first(end));
    // A bare newline ends a line as well as CRLF does; only one carriage return before it is
    // dropped.
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    // m_line is emptied before the line is handled, so the next line starts fresh whatever phase
    // the handler moves to.
    const QByteArray line = std::exchange(m_line, {});
    lineComplete(line);
    return taken;
}

void HttpResponseParser::lineComplete(QByteArrayView line) {
    switch (m_phase) {
    case Phase::Head:
        headLine(line);
        break;
    case Phase::ChunkSize:
        chunkSizeLine(line);
        break;
    case Phase::ChunkEnd:
        // The CRLF after each chunk's data must read as an empty line; anything else means the
        // data did not match its announced size.
        if (line.isEmpty())
            m_phase = Phase::ChunkSize;
        else
            fail(Failure::Malformed);
        break;
    case Phase::Trailers:
        // Non-empty trailer lines are skipped, but their bytes still count against m_maxHead
        // through m_headBytes.
        if (line.isEmpty())
            finish(); // trailers themselves carry nothing the client reads
        break;
    default:
        break;
    }
}

void HttpResponseParser::headLine(QByteArrayView line) {
    if (!m_sawStatus) {
        m_sawStatus = true;
        if (!statusLine(line))
            fail(Failure::Malformed);
    } else if (line.isEmpty()) {
        headEnded();
    } else {
        headerLine(line);
    }
}

bool HttpResponseParser::statusLine(QByteArrayView line) {
    // "HTTP/1.1 200 OK": the version, a blank, three digits, then a blank and a reason or nothing.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') ||
        line[8] != ' ')
        return false;
    const QByteArrayView code = line.sliced(9, 3);
    // Exactly twelve characters means no reason phrase: "HTTP/1.1 204" passes, while "HTTP/1.1
    // 2040" fails at the thirteenth character.
    if (!std::all_of(code.begin(), code.end(), isDigit) || (line.size() > 12 && line[12] != ' '))
        return false;
    m_http10 = line[7] == '0';
    m_status = int(decimal(code));
    // A code below 100, such as 099, is refused as Malformed.
    return m_status >= 100;
}

void HttpResponseParser::headerLine(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    // A folded continuation line or a name with blanks could be read in two ways: refused.
    if (colon <= 0 || line.first(colon).contains(' ') || line.first(colon).contains('\t')) {
        fail(Failure::Malformed);
        return;
    }
    const QByteArray name = line.first(colon).toByteArray().toLower();
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (name == "content-length") {
        // Each comma-separated value counts as one Content-Length. "5, 5", or two headers of 5,
        // agree, while "5, 6" marks a conflict that is refused only once the head ends, after
        // Transfer-Encoding has had its say.
        for (const QByteArray& part : tokens(value)) {
            const qint64 length = decimal(part);
            if (length < 0) {
                fail(Failure::Malformed);
                return;
            }
            if (m_contentLength >= 0 && m_contentLength != length)
                m_conflictingLength = true;
            m_contentLength = length;
        }
    } else if (name == "transfer-encoding") {
        // A later Transfer-Encoding header replaces an earlier one's chunked verdict.
        m_transferEncoding = true;
        m_chunked = tokens(value).constLast() == "chunked"; // only a final "chunked" frames the body
    } else if (name == "connection") {
        for (const QByteArray& token : tokens(value)) {
            // Across Connection headers the flags only accumulate: once close or keep-alive is
            // seen, it stays seen.
            m_connectionClose = m_connectionClose || token == "close";
            m_connectionKeepAlive = m_connectionKeepAlive || token == "keep-alive";
        }
    }
}

void HttpResponseParser::headEnded() {
    if (m_status < 200 && m_status != 101) {
        // An interim reply ("100 Continue"): the real one follows, within the same head budget.
        m_sawStatus = false;
        m_contentLength = -1;
        m_conflictingLength = m_transferEncoding = m_chunked = false;
        m_connectionClose = m_connectionKeepAlive = false;
        return;
    }
    m_headComplete = true;
    // HTTP/1.0 keeps the connection only when keep-alive is asked for and close is absent.
    // HTTP/1.1 keeps it unless told close.
    m_keepAlive = m_http10 ? m_connectionKeepAlive && !m_connectionClose : !m_connectionClose;
    if (m_status == 101) { // the connection now speaks something else
        m_keepAlive = false;
        finish();
    } else if (m_bodyless || m_status == 204 || m_status == 304) {
        finish();
    } else if (m_transferEncoding) {
        // Both framings at once is how requests get smuggled: the encoding wins, the connection ends.
        m_keepAlive = m_keepAlive && m_chunked && m_contentLength < 0;
        // An encoding whose last token is not chunked can only be ended by the close.
        m_phase = m_chunked ? Phase::ChunkSize : Phase::UntilClose;
    } else if (m_conflictingLength) {
        fail(Failure::Malformed);
    } else if (m_contentLength > m_maxBody) {
        fail(Failure::BodyTooLarge);
    } else if (m_contentLength >= 0) {
        m_remaining = m_contentLength;
        if (m_remaining == 0)
            finish();
        else
            m_phase = Phase::Length;
    } else {
        // With neither a length nor chunking, only the close ends the body, so the connection
        // cannot carry another request.
        m_keepAlive = false;
        m_phase = Phase::UntilClose;
    }
}

void HttpResponseParser::chunkSizeLine(QByteArrayView line) {
    qsizetype i = 0;
    qint64 size = 0;
    for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
        size = size * 16 + hexValue(line[i]);
        if (size > m_maxBody) { // stops before it could overflow
            fail(Failure::BodyTooLarge);
            return;
        }
    }
    // Digits, then nothing, an extension (";name=value") or blanks before one.
    if (i == 0 || (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t')) {
        fail(Failure::Malformed);
        return;
    }
    // A zero-size chunk ends the data; the trailers that follow are counted against the head
    // budget.
    if (size == 0) {
        m_phase = Phase::Trailers;
    } else if (m_bodySize + size > m_maxBody) {
        fail(Failure::BodyTooLarge);
    } else {
        m_remaining = size;
        m_phase = Phase::ChunkData;
    }
}

qsizetype HttpResponseParser::takeBody(QByteArrayView data, qint64 count) {
    const qsizetype n = qsizetype(std::min<qint64>(count, data.size()));
    // In UntilClose nothing was announced, so this check is what bounds that body. The bytes are
    // reported as used even when refused.
    if (m_bodySize + n > m_maxBody) {
        fail(Failure::BodyTooLarge);
        return n;
    }
    append(data.first(n));
    // An until-close body keeps no count of what remains; only endOfStream ends it.
    if (m_phase == Phase::UntilClose)
        return n;
    m_remaining -= n;
    // At the end of a chunk, the next step is to read its trailing CRLF as a line.
    if (m_remaining == 0) {
        if (m_phase == Phase::Length)
            finish();
        else
            m_phase = Phase::ChunkEnd;
    }
    return n;
}

void HttpResponseParser::append(QByteArrayView data) {
    m_bodySize += data.size();
    while (!data.isEmpty()) {
        // A new block begins only when the last one is full, so small pieces share a block.
        if (m_body.isEmpty() || m_body.constLast().size() == m_body.constLast().capacity()) {
            m_body.push_back(QByteArray());
            // With an announced length, the first block is reserved at the whole length: a
            // 300-byte body fed as three pieces of 100 lands in one block. Other bodies use 1 MiB
            // blocks.
            m_body.last().reserve(m_phase == Phase::Length ? m_remaining : kBodyBlockBytes);
        }
        QByteArray& block = m_body.last();
        const qsizetype n = std::min(data.size(), block.capacity() - block.size());
        block.append(data.first(n));
        data = data.sliced(n);
    }
}

QByteArray HttpResponseParser::takeBody() {
    m_bodySize = 0;
    QByteArrayList blocks = std::exchange(m_body, {});
    // A single block is moved out without a copy; several blocks are joined into one array.
    return blocks.size() == 1 ? std::move(blocks.first()) : blocks.join();
}

void HttpResponseParser::dropBody() {
    m_bodySize = 0;
    m_body = QByteArrayList();
}

void HttpResponseParser::fail(Failure why) {
    m_state = State::Failed;
    m_failure = why;
    dropBody(); // what was read of a refused reply is not kept a moment longer
    m_line = QByteArray();
}

void HttpResponseParser::finish() {
    m_state = State::Done;
    // Once the state is Done, feed() takes no more bytes and room() returns 0, so whatever follows
    // the reply is left to the caller.
    m_phase = Phase::End;
}

} // namespace brevant
