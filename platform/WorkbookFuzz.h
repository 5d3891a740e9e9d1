// Entry point for fuzzing the workbook reader: reads the bytes as a workbook file,
// every sheet to its end. Damaged input must end in wb::WorkbookError (caught here),
// never in a crash, a hang or unbounded memory.
#pragma once

#include <cstddef>
#include <cstdint>

void fuzzWorkbookReader(const uint8_t *data, size_t size);
