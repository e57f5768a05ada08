// Fuzzes Dropbox's reply readers and its date reader with the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sync/cloud/providers/dropbox-replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::string why;
    DropboxToken token;
    if (ReadDropboxToken(reply, &token, &why) && token.token.size() > size)
        std::abort();
    DropboxMetadata m;
    if (ReadDropboxMetadata(reply, &m, &why)) {
        for (const DropboxEntry& e : m.contents) {
            if (e.path.empty())
                std::abort(); // entries without a path are left out
            (void)DropboxDate(e.modified);
            (void)DropboxEncodePath(e.path);
        }
    }
    (void)DropboxDate(reply);
    return 0;
}
