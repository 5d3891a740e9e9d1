/*
 * Builds the libFuzzer target that feeds each input to fuzzRtfReader.
 */
#include "FuzzTarget.h"

QV_FUZZ_TARGET(fuzzRtfReader)
