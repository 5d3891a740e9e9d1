// Turns a fuzz entry point of the program's libraries into a libFuzzer target:
//
//   #include "FuzzTarget.h"
//   QV_FUZZ_TARGET(fuzzJpegReader)
//
// The entry point is a plain function (const uint8_t *, size_t) in the library of the
// parser it drives; the tests run it over the seed corpus too. A Qt application object
// exists for the whole run, headless, as the program has one (the RTF reader lays text
// out with the fonts).
#pragma once

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#define QV_FUZZ_TARGET(entry)                                                   \
    void entry(const uint8_t *data, size_t size);                               \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                \
    {                                                                           \
        setenv("QT_QPA_PLATFORM", "offscreen", 0);                              \
        /* never destroyed: at exit Qt's own statics are already gone */     \
        static QApplication *app = new QApplication(*argc, *argv);          \
        (void)app;                                                          \
        return 0;                                                               \
    }                                                                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)     \
    {                                                                           \
        entry(data, size);                                                      \
        return 0;                                                               \
    }
