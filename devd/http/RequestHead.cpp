/*
 * Parses the head of an HTTP/1.x request strictly and answers questions about its fields.
 * parseRequestHead splits the text into CR LF lines, checks the request line, rebuilds a
 * percent-encoded path and a query, then collects header fields with lower-case names and trimmed
 * values. Any doubt yields an HttpRefusal carrying a status and a sentence. The RequestHead
 * accessors read those fields afterwards: value joins repeated fields, and framing decides from
 * Transfer-Encoding and Content-Length how the body that follows is read.
 */
#include "RequestHead.h"

#include <QUrl>

namespace brevant::devd {

namespace {

// Cap on header fields: with 100 already stored, the 101st is answered with 431, not 400.
constexpr qsizetype kMaxFields = 100;

// Every malformed-head refusal is a 400 whose sentence ends with the reason given here.
HttpRefusal badHead(const QString& why) {
    return {400, QStringLiteral("The request is malformed: %1.").arg(why)};
}

// The characters of a token (a method or a field name).
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Visible characters, spaces and tabs, and bytes above ASCII; never a control character.
bool isFieldValue(QByteArrayView text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool isTarget(QByteArrayView text) {
    if (!text.startsWith('/'))
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Space, control bytes, DEL and every byte above ASCII are refused, so a target holding
        // UTF-8 must arrive percent-encoded.
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

bool hasToken(const QByteArray& list, QByteArrayView token) {
    // Matches one item of a comma list, ignoring case and surrounding spaces: "Keep-Alive,
    // Upgrade" holds "upgrade".
    for (const QByteArray& part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Names are compared exactly, so callers pass lower case to match the lowered field names. An
// absent field and a field with an empty value both give an empty array; has() tells them apart.
QByteArray RequestHead::value(QByteArrayView name) const {
    QByteArray joined;
    bool found = false;
    for (const auto& [key, v] : fields) {
        if (key != name)
            continue;
        if (found)
            joined += ", ";
        joined += v;
        found = true;
    }
    return joined;
}

bool RequestHead::has(QByteArrayView name) const {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
}

bool RequestHead::isWebSocketUpgrade() const {
    return hasToken(value("upgrade"), "websocket") && hasToken(value("connection"), "upgrade");
}

bool RequestHead::closesAfter() const {
    const QByteArray connection = value("connection");
    if (hasToken(connection, "close"))
        return true;
    // HTTP/1.1 stays open by default; HTTP/1.0 closes unless keep-alive is listed.
    return minorVersion == 0 && !hasToken(connection, "keep-alive");
}

BodyFraming RequestHead::framing() const {
    const bool chunked = has("transfer-encoding");
    const bool sized = has("content-length");
    // A head with both is refused rather than one being preferred, so no two readers of it can
    // disagree on where the body ends.
    if (chunked && sized)
        return badHead(QStringLiteral("it gives both a length and a transfer coding"));
    if (chunked) {
        if (minorVersion == 0)
            return badHead(QStringLiteral("HTTP/1.0 has no transfer coding"));
        // Only a single coding of exactly "chunked" passes; "gzip, chunked" gets 501.
        if (value("transfer-encoding").trimmed().compare("chunked", Qt::CaseInsensitive) != 0)
            return HttpRefusal{501, QStringLiteral("Only the chunked transfer coding is accepted.")};
        return ChunkedBody{};
    }
    if (!sized)
        return NoBody{};
    // Several Content-Length fields (or a list in one) must all say the same.
    std::optional<qint64> length;
    for (const QByteArray& part : value("content-length").split(',')) {
        const QByteArray digits = part.trimmed();
        // At most 18 digits keeps the number inside qint64, so toLongLong cannot overflow, and the
        // digit check refuses a sign or inner spaces.
        bool ok = !digits.isEmpty() && digits.size() <= 18;
        for (const char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const qint64 n = ok ? digits.toLongLong(&ok) : -1;
        // "5, 5" gives 5; "5, 6" or "5," (an empty item) is refused.
        if (!ok || (length && *length != n))
            return badHead(QStringLiteral("its Content-Length is not one whole number"));
        length = n;
    }
    // has() found the field and the loop runs at least once, setting length or returning, so
    // length is set here.
    return LengthBody{*length};
}

std::variant<RequestHead, HttpRefusal> parseRequestHead(QByteArrayView head) {
    QByteArray text = head.toByteArray();
    // Dropping the terminator leaves the last line without CR and split() without trailing empty
    // lines.
    if (text.endsWith("\r\n\r\n"))
        text.chop(4);
    const QList<QByteArray> lines = text.split('\n');
    // Every line ends in CR LF; what split() leaves is each line with its CR, the last without.
    auto line = [&](qsizetype i) -> std::optional<QByteArray> {
        const QByteArray& l = lines[i];
        if (i + 1 < lines.size()) {
            if (!l.endsWith('\r'))
                return std::nullopt;
            return l.left(l.size() - 1);
        }
        return l;
    };

    RequestHead request;
    const std::optional<QByteArray> first = line(0);
    if (!first)
        return badHead(QStringLiteral("its lines must end in CR LF"));
    const QList<QByteArray> parts = first->split(' ');
    // Splitting on single spaces means a doubled space gives more than three parts and is refused;
    // the method must be a token of at most 32 characters.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[0].size() > 32)
        return badHead(QStringLiteral("the request line is not \"METHOD /path HTTP/1.1\""));
    if (!isTarget(parts[1]))
        return badHead(QStringLiteral("the target must be a path of visible ASCII characters"));
    if (parts[2] == "HTTP/1.1")
        request.minorVersion = 1;
    else if (parts[2] == "HTTP/1.0")
        request.minorVersion = 0;
    else if (parts[2].startsWith("HTTP/"))
        return HttpRefusal{505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here.")};
    else
        return badHead(QStringLiteral("the request line has no HTTP version"));
    request.method = parts[0];
    request.target = parts[1];

    // Only the text before "?" becomes the path; it goes through QUrl and is taken back fully
    // encoded, so routes compare encoded segments.
    const qsizetype question = parts[1].indexOf('?');
    QUrl url;
    url.setPath(QString::fromLatin1(parts[1].left(question < 0 ? parts[1].size() : question)),
                QUrl::TolerantMode);
    if (!url.isValid())
        return badHead(QStringLiteral("its path is not a valid URL path"));
    request.path = url.path(QUrl::FullyEncoded);
    if (question >= 0)
        request.query = QUrlQuery(QString::fromLatin1(parts[1].mid(question + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::optional<QByteArray> field = line(i);
        if (!field)
            return badHead(QStringLiteral("its lines must end in CR LF"));
        // Obsolete line folding is refused outright instead of being joined to the field before
        // it.
        if (field->startsWith(' ') || field->startsWith('\t'))
            return badHead(QStringLiteral("folded header lines are not accepted"));
        const qsizetype colon = field->indexOf(':');
        // colon <= 0 refuses a line with no colon or an empty name; a space before the colon fails
        // the token check.
        if (colon <= 0 || !isToken(field->left(colon)))
            return badHead(QStringLiteral("a header line has no valid name"));
        const QByteArray raw = field->mid(colon + 1);
        if (!isFieldValue(raw))
            return badHead(QStringLiteral("a header value holds a control character"));
        const QByteArray value = raw.trimmed(); // only spaces and tabs are left to trim
        if (request.fields.size() == kMaxFields)
            return HttpRefusal{431, QStringLiteral("The request has too many header fields.")};
        request.fields.push_back({field->left(colon).toLower(), value});
    }
    return request;
}

} // namespace brevant::devd
