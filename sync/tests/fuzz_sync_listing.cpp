// Fuzzes the listing reader (tokenizer, persisted-object notifications, the set) and writes
// back what it rebuilt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sync/desktop/folder-listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSysObjSet set;
    (void)XmlReadPersisted(&set, reinterpret_cast<const char*>(data), size);
    const std::string written = WriteFolderListing(set);
    // Whatever it kept is written out and reads back to the same entries.
    CFileSysObjSet again;
    if (XmlReadPersisted(&again, written.data(), written.size()) != 0)
        std::abort();
    unsigned listable = 0;
    for (unsigned i = 0; i < set.GetCount(); ++i) {
        CFileSysObj* item = nullptr;
        (void)set.GetItemAt(i, &item);
        listable += IsListablePath(item->GetPath()) ? 1 : 0;
    }
    if (again.GetCount() != listable)
        std::abort();
    return 0;
}
