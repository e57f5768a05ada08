// Fuzz target: a recovery archive ("changeArchive.zuv") of arbitrary bytes: the working-file
// manager prepares its change files, rebuilds the created parts of a small log, and loads two
// parts of a small package, each taking its old change file when the archive names one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// If the file can't be opened, nothing is written and nothing is reported; the caller finds out
// only when it opens the path itself.
void WriteArchiveBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    // An empty input skips the write, because its data pointer may be null, but opening with "wb"
    // has already left an empty file in place.
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Both archives must be on disk before the manager starts. Their names begin with the same "7"
// that is passed to state.Init and manager.Init.
void Run(const std::string& folder, const uint8_t* data, size_t size) {
    const std::string package = folder + "/deck.pptx";
    if (!pptx_test_support::WriteZip(package, {{"ppt/slides/slide1.xml", "<p:sld/>", 8},
                                               {"ppt/slides/slide2.xml", "<p:sld>2</p:sld>", 0}}))
        return;
    if (!pptx_test_support::WriteZip(folder + "/7insertArchive.zuv",
                                     {{"ppt/slides/new300.xml", "<p:sld>new</p:sld>", 8}}))
        return;
    const std::string recovery = folder + "/7changeArchive.zuv";
    WriteArchiveBytes(recovery, data, size);

    pptx_test_support::FakePlatform platform(folder);
    bos::DPowerPointState state;
    if (state.Init(&platform, "7", true, true) != kResultOk)
        return;
    pptx_test_support::OpenPackage open(package);
    {
        // The inner block destroys the manager before state.UnInit runs and before the platform
        // and the open package go away, since the manager was given pointers to them.
        bos::DXmlTempFileManager manager;
        VFile archive;
        // The steps run in this order and the first failure skips the part loads, yet
        // FinishRecovery and Close below still run.
        if (manager.Init(&platform, &open.file, open.archive, &state, "7") == kResultOk &&
            archive.Init(recovery.c_str()) == kResultOk &&
            manager.StartRecovery(&archive) == kResultOk) {
            for (const char* part : {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}) {
                bos::DXmlStream* stream = nullptr;
                // A stream is handed back only if the call that gave it succeeded; otherwise the
                // pointer may still be null.
                if (manager.GetTempFile(part, 1, &stream) == kResultOk)
                    (void)manager.ReleaseFile(stream);
            }
            (void)manager.Compress();
        }
        manager.FinishRecovery();
        (void)manager.Close(false, false);
    }
    (void)state.UnInit(true);
    // The folder serves every input of the process, so the archive is removed here. After an early
    // return it stays, and the next write truncates it.
    std::remove(recovery.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder;
    if (folder.empty()) {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/fuzz_pptx_recovery_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return 0;
        folder = made;
    }
    Run(folder, data, size);
    return 0;
}
