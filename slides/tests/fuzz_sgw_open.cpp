// Fuzz target: arbitrary bytes opened through the engine's module interface, as the screen
// opens a file, then the slide count, every title, every note and the outline of each slide
// read; the instance's scratch folder must be gone after the release.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sgw_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sgw_fuzz::Place place("deck.ppt");
    sgw_fuzz::OpenAndRead(place, data, size, [](const std::string&) {});
    return 0;
}
