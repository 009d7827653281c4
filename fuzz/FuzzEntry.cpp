// The libFuzzer entry of one target, chosen when it is built (BREVANT_FUZZ_TARGET).

#include "Property.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void (*check)(QByteArrayView) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Some parsers reach Qt code that wants an application object (QUrl's, QCoro's timers).
    static QCoreApplication application(*argc, *argv);
    for (const brevant::fuzz::Target& target : brevant::fuzz::targets()) {
        if (std::strcmp(target.name, BREVANT_FUZZ_TARGET) == 0)
            check = target.check;
    }
    if (!check) {
        std::fprintf(stderr, "fuzz: no target named %s\n", BREVANT_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
