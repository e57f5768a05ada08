// Fuzz target: the input played as an EMF picture into a small bitmap canvas, once whole and
// once step by step (abandoned half-way on odd inputs, so that stopping is exercised too).
#include <cstddef>
#include <cstdint>

#include "fuzz-harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzharness::FuzzVectorPicture(kGraphicEMF, data, size);
}
