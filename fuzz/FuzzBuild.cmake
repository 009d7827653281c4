# The fuzz build (-DBREVANT_FUZZ=ON, with clang): one libFuzzer target per parser, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and of the product only the libraries those
# targets read with. scripts/fuzz configures it in build-fuzz/ and runs every target.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "libFuzzer needs clang: configure with -DCMAKE_CXX_COMPILER=clang++-14 (scripts/fuzz does)")
endif()

add_compile_options(-Wall -Wextra -Wpedantic)
# The libraries are instrumented for coverage and checked; only the fuzzers link libFuzzer's main.
# UBSan's check of calls through function pointers is left out: with the coverage counters, clang
# 14 cannot emit its prologue data for coroutines ("Cannot represent a difference across sections").
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(-fsanitize-ignorelist=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ubsan-ignore.txt)
add_link_options(-fsanitize=address,undefined)
set(CMAKE_INCLUDE_SYSTEM_FLAG_CXX "-isystem ")

# Built only as far as the fuzzers need them.
add_subdirectory(src/platform EXCLUDE_FROM_ALL)
add_subdirectory(src/core EXCLUDE_FROM_ALL)
add_subdirectory(devd/http EXCLUDE_FROM_ALL)
add_subdirectory(fuzz)
