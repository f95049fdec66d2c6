#pragma once
// The entry of a fuzz target: libFuzzer's, or, when the corpora are replayed as tests, a
// function of the target's own name, so that several targets live in one test program.
#include <cstddef>
#include <cstdint>

#if defined(SORN_FUZZ_REPLAY)
#define SORN_FUZZ_ENTRY(name) int name(const uint8_t* data, size_t size)
#else
#define SORN_FUZZ_ENTRY(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
// Undefined behaviour, in the target or in the library, ends the run like a crash, so
// that it is kept as a finding instead of scrolling by in the log.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
#endif
