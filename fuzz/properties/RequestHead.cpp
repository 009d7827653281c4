// The daemon's request head: what it accepts holds nothing a later reader could take two ways
// (line breaks, control characters, untrimmed values), stays within its field limit, and written
// back out reads back the same; what it refuses, it refuses with a status and a sentence.

#include "RequestHead.h"
#include "Property.h"

namespace brevant::fuzz {

namespace {

// A token is non-empty and made of digits, the listed punctuation and letters; lowerCase refuses
// capitals, so accepted field names must arrive lower-cased while methods may use either case.
bool isToken(QByteArrayView text, bool lowerCase) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (!lowerCase && c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// Refuses space, control bytes, DEL and every byte of 0x80 or above; an empty text passes.
bool isVisible(QByteArrayView text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

// Rebuilds the wire form from the parsed parts, using the target rather than the path so the query
// is written too; fields go out in stored order and case.
QByteArray written(const devd::RequestHead& head) {
    QByteArray out =
        head.method + ' ' + head.target + " HTTP/1." + QByteArray::number(head.minorVersion) + "\r\n";
    for (const auto& [name, value] : head.fields)
        out += name + ": " + value + "\r\n";
    return out + "\r\n";
}

void checkAccepted(const devd::RequestHead& head) {
    FUZZ_REQUIRE(isToken(head.method, false) && head.method.size() <= 32);
    FUZZ_REQUIRE(head.target.startsWith('/') && isVisible(head.target));
    // A path's Latin-1 and UTF-8 bytes are equal only when each character is ASCII, so decoding
    // must leave no wider character in it.
    FUZZ_REQUIRE(head.path.startsWith(u'/') && isVisible(head.path.toLatin1()) &&
                 head.path.toLatin1() == head.path.toUtf8());
    FUZZ_REQUIRE(head.minorVersion == 0 || head.minorVersion == 1);
    FUZZ_REQUIRE(head.fields.size() <= 100);
    for (const auto& [name, value] : head.fields) {
        FUZZ_REQUIRE(isToken(name, true));
        FUZZ_REQUIRE(!value.contains('\r') && !value.contains('\n') && !value.contains('\0'));
        FUZZ_REQUIRE(value == value.trimmed());
    }
    // framing() may still refuse a head the parser accepted, and that refusal must also carry an
    // error status and a message.
    const devd::BodyFraming framing = head.framing();
    if (const auto* sized = std::get_if<devd::LengthBody>(&framing))
        FUZZ_REQUIRE(sized->length >= 0);
    if (const auto* refusal = std::get_if<devd::HttpRefusal>(&framing))
        FUZZ_REQUIRE(refusal->status >= 400 && refusal->status <= 599 && !refusal->message.isEmpty());

    // Written back out, an accepted head must parse again to the same method, target, path, query,
    // version and fields, or the first reading was ambiguous.
    const auto again = devd::parseRequestHead(written(head));
    const auto* reread = std::get_if<devd::RequestHead>(&again);
    FUZZ_REQUIRE(reread != nullptr);
    FUZZ_REQUIRE(reread->method == head.method && reread->target == head.target && reread->path == head.path);
    FUZZ_REQUIRE(reread->query.query(QUrl::FullyEncoded) == head.query.query(QUrl::FullyEncoded));
    FUZZ_REQUIRE(reread->minorVersion == head.minorVersion && reread->fields == head.fields);
}

} // namespace

void checkRequestHead(QByteArrayView input) {
    // A refused head needs only a 4xx or 5xx status and a message; only an accepted one goes on to
    // the stricter checks.
    const auto parsed = devd::parseRequestHead(input);
    if (const auto* refusal = std::get_if<devd::HttpRefusal>(&parsed)) {
        FUZZ_REQUIRE(refusal->status >= 400 && refusal->status <= 599 && !refusal->message.isEmpty());
        return;
    }
    checkAccepted(std::get<devd::RequestHead>(parsed));
}

} // namespace brevant::fuzz
