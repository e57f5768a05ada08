// Fuzz target: a part's change file and the change log of arbitrary bytes, opened as a resume
// opens them and walked by undo and redo over a small part, then edited once more. Input:
// a control byte (bit 0: the saved state is recovering), a 16-bit log length, the log's bytes,
// then the change file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-stream.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// Gives the data object a Flush that passes straight to its stream buffer, and succeeds when there
// is no buffer yet.
class FuzzPart : public bos::DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk; }
};

// Opening with "wb" drops what an earlier input left, so a size of zero still matters: it leaves
// an empty file.
void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Run(const std::string& folder, const uint8_t* data, size_t size) {
    using pptx_test_support::FakePlatform;
    if (size < 3)
        return;
    const bool recovering = data[0] & 1;
    // The length is little-endian and cut to what the input holds. Bytes 0x10 and 0x01 ask for
    // 272; in a 103-byte input only 100 remain, so the log takes them all and the change file is
    // empty.
    const size_t logSize = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
    const uint8_t* log = data + 3;
    const uint8_t* changes = log + logSize;
    const size_t changesSize = size - 3 - logSize;
    // Both files must be in place before the log and the stream are initialised. Their names carry
    // the prefix "7" passed to each Init below, and xmltmp200 is the stream's own base name.
    WriteFile(folder + "/7GenericChange.zuv", log, logSize);
    WriteFile(folder + "/7xmltmp200.chg", changes, changesSize);

    FakePlatform platform(folder);
    // The edit offset set on this state is the log size less its remainder by kRecordSize, so it
    // always falls on a record boundary even when the log ends in a partial record.
    bos::DPowerPointState state;
    if (state.Init(&platform, "7", true, true) != kResultOk)
        return;
    (void)state.SetEditOffset(uint32_t(logSize - logSize % bos::DXmlGenericChange::kRecordSize));
    (void)state.SetState(recovering ? bos::kPptStateRecovering : bos::kPptStateOpen);
    pptx_test_support::FakeSelection selection;
    bos::DXmlGenericChange changeLog;
    pptx_test_support::FakeTempFileManager manager(&platform, &state, "7");
    // Allocated on the heap because it is given up through ReleaseStream at the end, not by delete
    // or by leaving the scope.
    auto* stream = new bos::DXmlEditStream;
    if (changeLog.Init(&state, &platform, &selection, "7", false) == kResultOk &&
        stream->Init(&platform, "7", "xmltmp200.zuv") == kResultOk) {
        pptx_test_support::MemShiftStream source;
        source.bytes = "<p:sld><p:cSld><a:t>Hello, fuzzing world</a:t></p:cSld></p:sld>";
        (void)stream->Copy(&source);
        manager.Manage(stream, 200);
        // Lives in this inner block so that it is destroyed before the stream it reads is closed
        // and released.
        FuzzPart part;
        bos::XmlDataLoadParams params;
        params.base = {&platform, stream, changeLog.GetActiveChangeId()};
        params.genericChange = &changeLog;
        params.tempFileManager = &manager;
        params.trackChanges = true;
        if (part.Load(&params) == kResultOk) {
            // Each walk is bounded by the log, whose steps each move its cursor by a record.
            for (int i = 0; i < 64 && changeLog.CheckUndo(); ++i) {
                // Each step has three parts: the log loads a change, the part applies it, and the
                // log clears it before the next is loaded. Only a failed load stops the walk; the
                // result of the undo itself is ignored.
                if (changeLog.LoadPreviousChange() != kResultOk)
                    break;
                bool changed = false;
                (void)part.Undo(&changed);
                (void)changeLog.ClearLoadedChange();
            }
            // Goes forward again over the steps that the undo walk managed to pass.
            for (int i = 0; i < 64 && changeLog.CheckRedo(); ++i) {
                if (changeLog.LoadNextChange() != kResultOk)
                    break;
                bool changed = false;
                (void)part.Redo(&changed);
                (void)changeLog.ClearLoadedChange();
            }
            // The log and the part's change file are truncated together before a new edit, so that
            // both drop what lay beyond the current point. The edit then inserts "new" three
            // characters into the region, and any failure in the chain skips it.
            if (changeLog.Truncate() == kResultOk && part.TruncateChangeFile() == kResultOk &&
                changeLog.SetupChange(bos::DXmlGenericChange::kTextEdit) == kResultOk &&
                part.StartChange() == kResultOk &&
                part.GetStreamBuffer()->SetPosition(bos::DStreamBuffer::kFromRegionStart, 3) ==
                    kResultOk) {
                (void)part.InsertAndTrack("new", 3);
                (void)part.EndChange();
                (void)changeLog.BreakChangesRun();
                // Takes back the edit just made, so a freshly written record is read as well as
                // those from the input.
                if (changeLog.LoadPreviousChange() == kResultOk) {
                    bool changed = false;
                    (void)part.Undo(&changed);
                    (void)changeLog.ClearLoadedChange();
                }
            }
            (void)part.Flush();
        }
    }
    (void)stream->Close(&platform, true);
    // The stream goes first, then the log, then the state, because the log was initialised with a
    // pointer to the state.
    stream->ReleaseStream();
    (void)changeLog.UnInit(true);
    (void)state.UnInit(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder;
    // The folder is made once and shared by later inputs. If mkdtemp fails, the name stays empty
    // and the next input tries again.
    if (folder.empty()) {
        char pattern[] = "/tmp/fuzz_pptx_changes_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return 0;
        folder = made;
    }
    Run(folder, data, size);
    return 0;
}
