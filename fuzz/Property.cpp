/*
 * Holds what every fuzz target shares: the report of a broken property, the cuttings of an input
 * into delivery pieces, and the table of named targets. broken prints the property with its file
 * and line, then aborts, so libFuzzer keeps the input. The first cutting splits returns is the
 * whole input in one piece, so targets read it as the reference outcome that every other cutting
 * must match.
 */
#include "Property.h"

#include <QHashFunctions>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace brevant::fuzz {

void broken(const char* property, const char* file, int line) {
    std::fprintf(stderr, "fuzz: property broken at %s:%d: %s\n", file, line, property);
    std::abort();
}

QList<QList<qsizetype>> splits(QByteArrayView input, qsizetype size) {
    // The whole-input cutting always comes first; a size of 0 or 1 has no other cutting, so it is
    // returned alone.
    QList<QList<qsizetype>> out{{size}};
    if (size <= 1)
        return out;
    // Byte by byte costs a call per byte: only for inputs a fuzzer makes, not for large seeds.
    if (size <= 4096)
        out.push_back(QList<qsizetype>(size, 1));
    std::minstd_rand generator(static_cast<unsigned>(qHash(input)));
    for (const qsizetype largest : {qsizetype(3), qsizetype(64), size}) {
        QList<qsizetype> pieces;
        for (qsizetype left = size; left > 0;) {
            // Each piece is capped by what is left, so the pieces always add up to size; with
            // largest 3 and size 10, draws of 2, 3, 1, 3 and 3 give 2, 3, 1, 3, 1.
            const qsizetype n = std::min<qsizetype>(
                left, 1 + std::uniform_int_distribution<qsizetype>(0, largest - 1)(generator));
            pieces.push_back(n);
            left -= n;
        }
        out.push_back(std::move(pieces));
    }
    return out;
}

QList<Target> targets() {
    return {
        {"http_reply", checkHttpReply},
        {"websocket_frames", checkWebSocketFrames},
        {"websocket_handshake", checkWebSocketHandshake},
        {"icon_path", checkIconPath},
        {"json_codec", checkJsonCodec},
        {"request_head", checkRequestHead},
        {"chunked_body", checkChunkedBody},
        {"router", checkRouter},
        {"validators", checkValidators},
        {"hosts_block", checkHostsBlock},
    };
}

} // namespace brevant::fuzz
