// Feeds arbitrary bytes, in chunks whose sizes the input chooses, to the reader of handed-over
// path messages: it must never hold more than one message's worth of bytes, every path it
// gives must be within bounds and free of NUL, re-encoding must give back the same bytes, and
// once it refuses it must refuse for good.
#include "appbase/hand-over.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, so that messages split at every point.
    const size_t chunk = 1 + data[0] % 97;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    HandOverMessageReader reader;
    std::string rebuilt;
    size_t paths = 0;
    bool refused = false;
    while (left > 0) {
        const size_t n = left < chunk ? left : chunk;
        reader.Feed(bytes, n);
        bytes += n;
        left -= n;
        std::string path;
        HandOverMessageReader::Status status;
        while ((status = reader.Next(&path)) == HandOverMessageReader::Status::kPath) {
            if (refused || path.empty() || path.size() > kHandOverMaxPathBytes ||
                path.find('\0') != std::string::npos)
                std::abort();
            rebuilt += EncodeHandOverMessage(path);
            if (++paths > kHandOverMaxPaths)
                std::abort();
        }
        if (status == HandOverMessageReader::Status::kRefused)
            refused = true;
        else if (refused)
            std::abort();
    }
    // What was accepted is exactly the start of the input.
    if (rebuilt != std::string(reinterpret_cast<const char*>(data + 1), rebuilt.size()))
        std::abort();
    return 0;
}
