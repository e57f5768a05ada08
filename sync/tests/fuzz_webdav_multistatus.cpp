// Fuzzes the WebDAV multistatus reader and the own-entry choice over what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/cloud/providers/webdav-multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::vector<DavResponse> responses;
    if (ReadMultistatus(reply, &responses) != 0) {
        if (!responses.empty())
            std::abort(); // a refused reply leaves nothing behind
        return 0;
    }
    for (const DavResponse& r : responses) {
        // Every value came out of the reply: none can be longer than it.
        if (r.path.size() > size || r.etag.size() > size || r.modified.size() > size)
            std::abort();
        (void)LastPathComponent(r.path);
        if (PercentDecode(EncodeDavPath(r.path)) != r.path)
            std::abort();
    }
    if (!responses.empty() && FindOwnResponse(responses, "/dav/alice/") >= responses.size())
        std::abort();
    return 0;
}
