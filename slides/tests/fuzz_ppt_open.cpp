// Fuzz target: arbitrary bytes opened as a presentation file through the binary model, which
// reads every persist entry, font and picture of what opens and leaves no working file.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "ppt_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ppt_fuzz::Place place;
    {
        std::ofstream out(place.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ppt_fuzz::OpenAndRead(place);
    return 0;
}
