// The checks an .xls file passes before freexl reads it. freexl takes lengths and counts
// from the file as they stand (the length of a directory entry's name, of a record, of a
// string, a sheet's dimensions, the number of shared strings) and reads or allocates
// that much; a crafted value makes it read past its buffers. checkXls reads the file as
// freexl will and refuses one whose values the file cannot back.
//
// On the way it reads the cells that freexl leaves out or reads otherwise than a
// spreadsheet shows them: the results that formulas keep, the rich texts of older files,
// and booleans and errors.
//
// Plain C++ without Qt: it runs in the process that reads the file apart from the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wb::xls {

struct Cell {
    enum Kind : char {
        Number = 'd',    // number
        Text = 't',      // text, UTF-8
        Boolean = 'b',   // number: 0 or 1
        Error = 'e',     // number: the error's code (0x07 #DIV/0!, 0x2A #N/A, ...)
        NoResult = 'u',  // a formula whose result the file does not hold
    };
    unsigned row = 0;
    unsigned column = 0;
    Kind kind = Number;
    double number = 0;
    std::string text;
};

// A byte of the file to change in the copy that freexl reads.
struct Patch {
    uint64_t offset;
    uint8_t value;
};

struct CheckResult {
    std::string problem;                    // empty when freexl may read the file; else why not (UTF-8, Chinese)
    std::vector<std::vector<Cell>> cells;   // per sheet (in the workbook's order), in file order
    // Excel 95 files of double-byte code pages whose writers counted a text's length in
    // characters: freexl reads that many bytes and, cutting a character in two, reads no
    // sheet at all. Applied to a copy, these give each such length in bytes.
    std::vector<Patch> patches;
};

CheckResult checkXls(const char *path);

}  // namespace wb::xls
