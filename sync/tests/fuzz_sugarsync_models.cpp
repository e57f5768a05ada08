// Fuzzes the four SugarSync reply readers with the same bytes: each gives a record, never a
// crash, and no value longer than the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "appbase/console-log.h"
#include "sync/cloud/providers/sugarsync-models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ConsoleLogSink quiet = SetConsoleLogSink([](std::string_view) {});
    (void)quiet;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const SSUser user = SSUser::userWithUTF8Data(reply);
    if (user.username.size() > size || user.workspaces.size() > size)
        std::abort();
    const SSCollection collection = SSCollection::collectionWithUTF8Data(reply);
    if (collection.type != 0 && collection.type != 1)
        std::abort();
    const SSFile file = SSFile::fileWithUTF8Data(reply);
    if (file.size < 0 || file.ref.size() > size)
        std::abort();
    const SSCollectionContents page = SSCollectionContents::collectionContentsWithUTF8Data(reply);
    for (const auto& entry : page.contents) {
        if (const SSFile* f = std::get_if<SSFile>(&entry); f != nullptr && f->size < 0)
            std::abort();
    }
    (void)ParseSugarSyncDate(reply);
    return 0;
}
