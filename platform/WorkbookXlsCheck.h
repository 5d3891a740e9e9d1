// The checks an .xls file passes before freexl reads it. freexl takes lengths and counts
// from the file as they stand (the length of a directory entry's name, of a record, of a
// string, a sheet's dimensions, the number of shared strings) and reads or allocates
// that much; a crafted value makes it read past its buffers. checkXls reads the file as
// freexl will and refuses one whose values the file cannot back.
//
// Plain C++ without Qt: it runs in the process that reads the file apart from the program.
#pragma once

#include <string>
#include <vector>

namespace wb::xls {

struct CheckResult {
    std::string problem;            // empty when freexl may read the file; else why not (UTF-8, Chinese)
    std::vector<unsigned> unread;   // per sheet (in the workbook's order): cells freexl leaves out
};

CheckResult checkXls(const char *path);

}  // namespace wb::xls
