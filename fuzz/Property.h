#pragma once

// What the fuzz targets share. A target checks properties of its parser on each input, not only
// that nothing crashes; a property that does not hold ends the process with its text, so that
// libFuzzer keeps the input and the regression test that replays it fails.

#include <QByteArrayView>
#include <QList>

namespace brevant::fuzz {

[[noreturn]] void broken(const char* property, const char* file, int line);

// Ways to cut `size` bytes into the pieces a network might deliver: all at once, byte by byte,
// and pieces of sizes drawn from a generator seeded with the input, so that a run is repeatable.
QList<QList<qsizetype>> splits(QByteArrayView input, qsizetype size);

// One fuzz target: its name (the folder of its corpus) and its check of one input.
struct Target {
    const char* name;
    void (*check)(QByteArrayView input);
};
QList<Target> targets();

void checkHttpReply(QByteArrayView input);
void checkWebSocketFrames(QByteArrayView input);
void checkWebSocketHandshake(QByteArrayView input);
void checkIconPath(QByteArrayView input);
void checkJsonCodec(QByteArrayView input);
void checkRequestHead(QByteArrayView input);
void checkChunkedBody(QByteArrayView input);
void checkRouter(QByteArrayView input);
void checkValidators(QByteArrayView input);
void checkHostsBlock(QByteArrayView input);

} // namespace brevant::fuzz

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): the condition's text is the report
#define FUZZ_REQUIRE(condition)                                                                              \
    ((condition) ? void(0) : ::brevant::fuzz::broken(#condition, __FILE__, __LINE__))
