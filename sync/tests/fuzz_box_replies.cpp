// Fuzzes Box's reply readers with the same bytes: a record each, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/cloud/providers/box-replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const BoxLogin login = ReadBoxLogin(reply);
    if (login.code == 0 && login.authToken.empty())
        std::abort();
    const BoxFolder folder = ReadBoxListing(reply, 0);
    for (const BoxItem& item : folder.items) {
        if (item.isFolder && item.id == 0)
            std::abort(); // the listed folder is never its own item
        (void)BoxPermissionsToCSPermissions(item.permissions);
    }
    const BoxFileReply r = ReadBoxFileReply(reply);
    if (r.errorCode < -1 || r.errorCode > 4)
        std::abort();
    return 0;
}
