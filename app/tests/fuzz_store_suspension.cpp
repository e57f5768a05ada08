// Feeds arbitrary text to the readers of both account browsers' saved-state strings and to the
// store query reader. Whatever a reader accepts must write back to a text that reads to the
// same state (a query's text form is canonical: it must come back byte for byte); nothing may
// crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "app/files/browser-suspension.h"
#include "fake-stores.h"

namespace fuzz_store_suspension {

struct World {
    ManualScheduler clock;
    FakeCloudStore cloud{clock};
    FakeOnlineStore online{clock};
    FileUtils files{AppFolders::FromLocalFiles("/fuzz/Documents")};
    World() {
        SetConsoleLogSink([](std::string_view) {});
        for (int type = 0; type <= 4; ++type) {
            cloud.AddAccount("ann", type);
        }
        online.AddAccount("bob");
        online.AddAccount("");
    }
};

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace fuzz_store_suspension

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_store_suspension::World world;
    using fuzz_store_suspension::Check;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto query = StoreQuery::FromText(text)) {
        Check(query->Text() == text);
        Check(query->Conditions().size() <= StoreQuery::kMaxConditions);
    }

    if (auto cloud = ReadCloudSuspension(text, world.files, world.cloud)) {
        Check(cloud->account != nullptr);
        if (auto again = WriteCloudSuspension(cloud->state, world.files)) {
            auto reread = ReadCloudSuspension(*again, world.files, world.cloud);
            Check(reread.has_value());
            Check(reread->account == cloud->account);
            Check(reread->state.folderId == cloud->state.folderId);
            Check(reread->state.foldersOnly == cloud->state.foldersOnly);
            Check(reread->state.tableStyle == cloud->state.tableStyle);
        }
    }

    if (auto online = ReadOnlineSuspension(text, world.files, world.online)) {
        Check(online->account != nullptr);
        if (auto again = WriteOnlineSuspension(online->state, world.files)) {
            auto reread = ReadOnlineSuspension(*again, world.files, world.online);
            Check(reread.has_value());
            Check(reread->account == online->account);
            Check(reread->state.predicate == online->state.predicate);
            Check(reread->state.title == online->state.title);
            Check(reread->state.filesOnly == online->state.filesOnly);
            Check(reread->state.foldersOnly == online->state.foldersOnly);
            Check(reread->state.saveAsLocation.has_value() ==
                  online->state.saveAsLocation.has_value());
        }
    }
    return 0;
}
