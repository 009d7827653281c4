/*
 * Decodes a chunked request body step by step as bytes arrive: the size line, chunk data, its
 * closing CRLF, and after the zero-size chunk the trailer up to an empty line. readFrom loops
 * while steps can progress and returns More when input runs out mid-step; fail records the
 * refusal.
 */
#include "ChunkedReader.h"

#include <QIODevice>

namespace brevant::devd {

namespace {
constexpr qint64 kMaxLine = 1024;        // a size line with its extensions
constexpr qint64 kMaxTrailer = qint64(8) * 1024; // all trailer lines together
} // namespace

ChunkedReader::State ChunkedReader::fail(int status, const QString& message) {
    m_refusal = {status, message};
    return State::Failed;
}

ChunkedReader::State ChunkedReader::readFrom(QIODevice& in) {
    const QString broken = QStringLiteral("The request is malformed: its chunked body is broken.");
    for (;;) {
        switch (m_step) {
        case Step::Size:
        case Step::Trailer: {
            if (!in.canReadLine()) {
                // More than kMaxLine bytes buffered with still no line end means a size or trailer
                // line over the limit.
                if (in.bytesAvailable() > kMaxLine)
                    return fail(400, broken);
                return State::More;
            }
            const QByteArray line = in.readLine(kMaxLine + 1);
            // Lines ending in a bare LF are refused, as is a line cut short by the length limit.
            if (!line.endsWith("\r\n"))
                return fail(400, broken);
            if (m_step == Step::Trailer) {
                m_trailerBytes += line.size();
                if (m_trailerBytes > kMaxTrailer)
                    return fail(400, broken);
                if (line == "\r\n")
                    return State::Done;
                continue;
            }
            // Extensions after ";" carry nothing this server needs.
            QByteArray hex = line.left(line.size() - 2);
            if (const qsizetype semicolon = hex.indexOf(';'); semicolon >= 0)
                hex.truncate(semicolon);
            hex = hex.trimmed();
            // At most 15 hex digits keeps the size below 2^60, inside qint64. The digit check also
            // keeps out signs and an "0x" prefix that toLongLong would accept. Example:
            // "1A;name=x\r\n" gives 26.
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            for (const char c : hex)
                ok = ok && QByteArrayView("0123456789abcdefABCDEF").contains(c);
            const qint64 size = ok ? hex.toLongLong(&ok, 16) : -1;
            if (!ok)
                return fail(400, broken);
            // Checked against what is left of the limit: with maxBody 1024 and 1000 bytes read, a
            // chunk of 0x20 (32) is refused with 413.
            if (size > m_maxBody - m_body.size())
                return fail(413, QStringLiteral("The request body is larger than %1 bytes.").arg(m_maxBody));
            m_remaining = size;
            m_step = size == 0 ? Step::Trailer : Step::Data;
            break;
        }
        case Step::Data: {
            // Reading no more than the chunk's remainder leaves any following bytes for the next
            // step.
            const qint64 n = std::min(m_remaining, in.bytesAvailable());
            if (n <= 0)
                return State::More;
            m_body += in.read(n);
            m_remaining -= n;
            if (m_remaining == 0)
                m_step = Step::DataEnd;
            break;
        }
        case Step::DataEnd:
            if (in.bytesAvailable() < 2)
                return State::More;
            if (in.read(2) != "\r\n")
                return fail(400, broken);
            m_step = Step::Size;
            break;
        }
    }
}

} // namespace brevant::devd
