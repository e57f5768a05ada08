// Fuzz target: a suspended presentation's entry table ("TempFileCache.zuv") of arbitrary bytes,
// taken up by the working-file manager over a small package and an archive holding an edited
// slide and its change file; every restored entry is then asked for, released, compressed,
// and the presentation suspended again. The same bytes go through the scratch folder reader's
// parsers of entry tables, change files and saved states.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-scratch-reader.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Run(const std::string& folder, const uint8_t* data, size_t size) {
    {
        std::vector<bos::ScratchEntryRecord> records;
        bos::ScratchChangeFile change;
        bos::ScratchSavedState saved;
        (void)bos::ParseScratchEntryTable(data, size, &records);
        (void)bos::ParseScratchChangeFile(data, size, &change);
        (void)bos::ParseScratchSavedState(data, size, &saved);
    }
    const std::string package = folder + "/deck.pptx";
    if (!pptx_test_support::WriteZip(package, {{"ppt/slides/slide1.xml", "<p:sld/>", 8},
                                               {"ppt/slides/slide2.xml", "<p:sld>2</p:sld>", 0}}))
        return;
    std::string header(260, '\0');
    header.replace(4, 21, "ppt/slides/slide1.xml");
    if (!pptx_test_support::WriteZip(
            folder + "/7archive.zuv",
            {{"ppt/slides/slide1.xml", "<p:sld>edited</p:sld>", 8}, {"xmltmp200.chg", header, 8}}))
        return;
    WriteBytes(folder + "/7TempFileCache.zuv", data, size);

    pptx_test_support::FakePlatform platform(folder);
    bos::DPowerPointState state;
    if (state.Init(&platform, "7", true, true) != kResultOk)
        return;
    pptx_test_support::OpenPackage open(package);
    {
        bos::DXmlTempFileManager manager;
        if (manager.Unsuspend(&platform, &open.file, open.archive, &state, "7") == kResultOk) {
            // The table is bounded by the input: each record takes ten bytes at least.
            for (uint32_t i = 0; i < manager.GetEntryCount(); ++i) {
                const bos::DXmlTempFileManager::CacheEntry* entry = manager.GetEntry(i);
                if (!entry->path)
                    continue;
                bos::DXmlStream* stream = nullptr;
                if (manager.GetTempFile(entry->path.get(), 1, &stream) == kResultOk) {
                    (void)stream->Insert(1, "x");
                    (void)manager.ReleaseFile(stream);
                }
            }
            (void)manager.Compress();
            (void)manager.Suspend();
        }
        (void)manager.Close(false, false);
    }
    (void)state.UnInit(true);
    std::remove((folder + "/7TempFileCache.zuv").c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder;
    if (folder.empty()) {
        char pattern[] = "/tmp/fuzz_pptx_unsuspend_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return 0;
        folder = made;
    }
    Run(folder, data, size);
    return 0;
}
