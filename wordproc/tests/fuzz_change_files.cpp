// Loads the change log, a selection store and a saved state from arbitrary bytes and walks
// them both ways: every outcome must be a result code, never a crash, overrun or a huge
// allocation. The first byte picks the file; the next four the change number to load at.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        char folder[] = "/tmp/ostx-fuzz-changes-XXXXXX";
        if (::mkdtemp(folder))
            m_folder = folder;
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }
    std::string Path(const char* name) const { return m_folder + "/f" + name; }

private:
    std::string m_folder;
};

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        (void)std::fwrite(data, 1, size, f); // a short file is just another input
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FolderExtender extender;
    if (size < 5)
        return 0;
    const unsigned which = data[0] % 3;
    const unsigned changeNumber = get_ule32(data + 1) % 4096;
    data += 5;
    size -= 5;
    char prefix[] = "f";
    DSelectionManager selections;
    if (which == 0) {
        Write(extender.Path(kGenericChangeFileName), data, size);
        DGenericChange log;
        if (log.Load(nullptr, &extender, prefix, changeNumber, false) == kResultOk) {
            bool loaded = true;
            for (int i = 0; i < 64 && loaded; ++i)
                if (log.LoadPreviousChange(&loaded) != kResultOk)
                    break;
            loaded = true;
            for (int i = 0; i < 64 && loaded; ++i)
                if (log.LoadNextChange(&loaded) != kResultOk)
                    break;
            int valid = 0;
            (void)log.GetTotalNumberOfValidChangesOnRecovery(static_cast<int>(changeNumber),
                                                             &valid); // any code is fine
        }
        (void)log.UnLoad(true); // the next input writes the file afresh
    } else if (which == 1) {
        Write(extender.Path(kSelectionChangeFileName), data, size);
        DSelectionChange store;
        if (store.Load(DSelectionChange::kUndoStore, nullptr, &selections, &extender, prefix,
                       0x7FFFFFFF) == kResultOk) {
            bool found = false;
            for (unsigned n : {changeNumber, 0u})
                if (store.CheckSelectionStorage(true, n, &found) == kResultOk && found)
                    (void)store.ReadStoredSelection(true); // damage is an expected outcome
            if (store.CheckSelectionStorage(false, changeNumber, &found) == kResultOk && found)
                (void)store.ReadStoredSelection(false); // likewise
        }
        (void)store.UnLoad(true); // likewise
    } else {
        Write(extender.Path(kSavedStateFileName), data, size);
        DWordState state;
        DataLoadParams params;
        params.platformExtender = &extender;
        params.namePrefix = prefix;
        if (state.Load(params, &selections, nullptr) == kResultOk) {
            unsigned length = 0;
            (void)state.GetDataLength(&length); // any code is fine
            (void)state.Undo();
            (void)state.Redo();
        }
        (void)state.UnLoad(true); // likewise
    }
    return 0;
}
