// Entry point for fuzzing the RTF reader: reads arbitrary bytes into a scratch
// document. Any outcome but a crash, a hang or a leak is a pass.
#pragma once

#include <cstddef>
#include <cstdint>

void fuzzRtfReader(const uint8_t *data, size_t size);
