// The online-documents service's replies as the feed client reads them: feeds, lone entries,
// structured error lists and sign-in replies, from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/online/gd-feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    GDFeed feed;
    if (ReadAtomFeed(bytes, &feed) == 0) {
        for (const GDEntry& e : feed.entries) {
            for (const std::string& link : e.parentLinks) {
                (void)GDParentIdFromLink(link);
            }
            // What the client reads it also writes back: the writer must keep any title
            // well-formed.
            GDEntry again;
            if (ReadAtomEntry(WriteAtomEntry(e), &again) != 0) {
                __builtin_trap();
            }
        }
        (void)feed.EntryWithResourceId("document:1");
    }
    GDEntry entry;
    (void)ReadAtomEntry(bytes, &entry);
    std::vector<std::string> codes;
    (void)ReadServiceErrors(bytes, &codes);
    std::string token;
    (void)ReadSignInReply(bytes, &token);
    (void)GDParseDate(bytes);
    (void)GDSlug(bytes);
    return 0;
}
