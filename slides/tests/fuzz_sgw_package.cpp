// Fuzz target: arbitrary bytes opened as a presentation package through the engine's module
// interface, then every slide's title, notes and outline read; nothing of the document may be
// left in the instance's scratch folder after the close, nor the folder after the release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sgw_fuzz_support.h"

namespace fuzz_sgw_package {

/// Working files of documents (every name but the engine's own) left in the folder.
bool HasDocumentFiles(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] >= '0' && name[0] <= '9')
            return true;
    }
    return false;
}

} // namespace fuzz_sgw_package

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sgw_fuzz::Place place("deck.pptx");
    // Packages only: other inputs belong to the binary model's fuzz target.
    if (size < 2 || data[0] != 'P' || data[1] != 'K')
        return 0;
    sgw_fuzz::OpenAndRead(place, data, size, [](const std::string& folder) {
        if (fuzz_sgw_package::HasDocumentFiles(folder)) // the close left working files behind
            std::abort();
    });
    return 0;
}
