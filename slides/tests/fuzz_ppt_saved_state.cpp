// Fuzz target: the input as a presentation's saved-state file. Opens it as an unsuspend
// would, reads the counters, the recoverable-file list and the view state, then changes each
// as a suspend would. A damaged file must give a code, never a crash or an overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/scratch.h"
#include "core/vfile.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-services.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

const std::string& Folder() {
    static const std::string folder = [] {
        // The process's own folder, removed when the run ends.
        std::string path;
        if (ScratchGetProcessTempFolder(&path) != kResultOk)
            path.clear();
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Folder().empty())
        return 0;
    bos::DPresPlatformServices services;
    if (services.Init(Folder()) != kResultOk)
        return 0;
    VFile file;
    if (services.GetExtender()->InitWorkingFile(&file, "1PptSavedState.zuv") != kResultOk ||
        file.Create() != kResultOk || file.Open(VFile::kReadWrite) != kResultOk)
        return 0;
    (void)file.Write(static_cast<unsigned>(size), data);
    (void)file.Close();

    // Results are not checked: a fuzz run looks for crashes, hangs and leaks.
    bos::DPowerPointState state;
    if (state.Init(services.GetExtender(), "1", false, false) == kResultOk) {
        uint32_t count = 0;
        (void)state.GetRecoverableFileCount(&count);
        for (uint32_t i = 0; i < count && i < 4096; ++i) {
            uint32_t id = 0;
            (void)state.GetRecoverableIDatIndex(i, &id);
        }
        bos::DPresViewState view;
        (void)state.ReadViewState(&view);
        (void)view.VerifyViewState(nullptr);
        uint32_t id = 0;
        (void)state.GetNextTempFileID(&id);
        (void)state.AddRecoverableFile(id);
        (void)state.WriteViewState(view);
        (void)state.SetState(bos::kPptStateSuspended);
        (void)state.ClearRecoverableFileCount();
    }
    (void)state.UnInit(true);
    return 0;
}
