// The libFuzzer entry point every fuzz target defines (renamed for the
// replay test, which links them all).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
