// Fuzz target: a presentation suspended after a few edits, its change log and saved state then
// replaced by the input or overlaid with it, and taken up again with recovery preferred; what
// comes back is undone and redone to both ends. Damage must give a code, never a crash, a hang
// or a corrupted stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ppt_fuzz_common.h"
#include "slides/binary/ppt-change.h"

namespace fuzz_ppt_resume {

namespace bos = Brommel_Ostrane_Stagewell;

// Bundles the platform object with the listeners and resources whose addresses it is given in
// Init. A model opened with this platform has to be released before the Session goes out of scope,
// as both users below do.
struct Session {
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    explicit Session(const std::string& folder) {
        platform = new bos::DPlatformExtenderCocoaTouch(folder);
        if (platform->Init(nullptr, &resources, &listeners, nullptr, nullptr) != 0)
            std::abort();
    }
    // Runs before the members are destroyed, so the platform is released while the listeners and
    // resources it was given still exist.
    ~Session() { platform->Release(); }
};

// Returns an empty string when the file cannot be opened, so callers must cope with zero bytes.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

/// Opens the deck, makes a record change, a slide order change and a new slide, and suspends.
bool Suspend(const ppt_fuzz::Place& place, bos::FileSignature* signature) {
    // Declared before the model and destroyed on return, after model->Release(). The resume then
    // starts with a Session of its own on the same folder.
    Session session(place.scratch);
    auto* model = new bos::DPowerPointFile();
    VFile file;
    // From here ok gates each step: the first failure skips the remaining edits, yet control still
    // reaches model->Release().
    bool ok = file.Init(place.file.c_str()) == 0 &&
              model->OpenFile(&file, session.platform, nullptr, nullptr) == 0;
    bos::DPowerPointChange* change = nullptr;
    ok = ok && model->GetPowerPointChangeEngine(&change) == 0;
    bos::PrvSlideEntry first{};
    // When the first slide entry cannot be read, this edit is skipped without clearing ok, and the
    // later edits still go ahead.
    if (ok && model->GetSlideEntry(0, &first) == 0) {
        // The type of change is set up before the edit, and BreakChangesRun closes it, so that
        // this edit is kept apart from the next one in the history.
        ok = change->SetupChange(bos::kPptChangeText) == 0 &&
             model->CreateRecord(first.key, 0, 4026, 4, reinterpret_cast<const uint8_t*>("abcd")) ==
                 0 &&
             change->TrackRecord(first.key, 0, true) == 0 && change->BreakChangesRun() == 0;
    }
    uint16_t count = 0;
    // Swapping needs two slides; a shorter deck goes straight on to the insertion with count still
    // holding its size.
    if (ok && model->GetSlideCount(&count, false) == 0 && count >= 2) {
        uint32_t ids[2] = {0, 0};
        ok = model->GetSlideID(0, &ids[0], false) == 0 && model->GetSlideID(1, &ids[1], false) == 0;
        // The new order is the first two ids swapped. It is used only if both ids were read, since
        // ok is tested before the tracking calls.
        const uint32_t order[2] = {ids[1], ids[0]};
        // The log is given the old and the new order before MoveSlides changes the model.
        ok = ok && change->SetupChange(bos::kPptChangeSlideOrder) == 0 &&
             change->TrackSlideOrder(ids, order, 2) == 0 && model->MoveSlides(order, 2) == 0 &&
             change->BreakChangesRun() == 0;
    }
    if (ok) {
        // count is one past the last slide's index, 3 in a deck with slides 0 to 2, so the new
        // container is asked for at the end.
        ok = change->SetupChange(bos::kPptChangeSlideInsert) == 0 &&
             model->CreateSlideContainer(count) == 0 && change->BreakChangesRun() == 0;
    }
    ok = ok && model->Undo() == 0; // something to redo as well
    // The signature is taken while the file is still open. The caller needs it twice: its uniqueId
    // names the suspended files, and UnsuspendFile is handed the whole of it.
    ok = ok && model->GetFileSignature(signature) == 0 && model->SuspendFile(nullptr) == 0;
    model->Release();
    return ok;
}

} // namespace fuzz_ppt_resume

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_ppt_resume;
    static ppt_fuzz::Place place;
    // The copy is tried once per process. If the sample deck is not there, every input returns
    // early without testing anything.
    static bool copied = [] {
        std::error_code ec;
        std::filesystem::copy_file(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/SampleShow.ppt",
                                   place.file, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        return !ec;
    }();
    if (!copied)
        return 0;
    bos::FileSignature signature{};
    if (!Suspend(place, &signature))
        return 0;
    // Both names start with the signature's id, so an id of 7 gives 7RecordChanges.zuv and
    // 7PptSavedState.zuv in the scratch folder.
    const std::string prefix = place.scratch + "/" + std::to_string(signature.uniqueId);
    const std::string logPath = prefix + "RecordChanges.zuv";
    const std::string statePath = prefix + "PptSavedState.zuv";
    // Byte 0 picks what the rest does: replace both files (split by byte 1), or overlay the
    // change log or the saved state from an offset (byte 1), which keeps most of their shape.
    if (size >= 2) {
        const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
        switch (data[0] % 4) {
        case 0: {
            // Byte 1 scales the split over the whole range: with 100 bytes left, 0 gives the log
            // nothing, 51 gives it 20 bytes and 255 gives it all 100.
            const size_t split = rest.size() * data[1] / 255;
            WriteFile(logPath, rest.substr(0, split));
            WriteFile(statePath, rest.substr(split));
            break;
        }
        case 1:
        case 2: {
            const std::string& path = data[0] % 4 == 1 ? logPath : statePath;
            std::string bytes = ReadFile(path);
            // The test for an empty file avoids a modulo by zero. As byte 1 is at most 255, the
            // overlay starts within the first 256 bytes.
            const size_t at = bytes.empty() ? 0 : data[1] % bytes.size();
            // The overlay is an XOR that stops at the end of the file, so the length never changes
            // and a zero input byte leaves the file's byte as it was.
            for (size_t i = 0; i < rest.size() && at + i < bytes.size(); ++i)
                bytes[at + i] = char(bytes[at + i] ^ rest[i]);
            WriteFile(path, bytes);
            break;
        }
        default:
            // The state says the edits were interrupted: recovery replays the log.
            if (!rest.empty()) {
                std::string state = ReadFile(statePath);
                // Bytes 4 and 5 are written below, so a shorter state file is left alone.
                if (state.size() > 5) {
                    state[4] = 1;
                    state[5] = 0;
                }
                WriteFile(statePath, state);
                // The input goes after the log's own bytes, so the genuine records stay intact in
                // front of it.
                WriteFile(logPath, ReadFile(logPath) + rest);
            }
            break;
        }
    }
    {
        Session session(place.scratch);
        auto* model = new bos::DPowerPointFile();
        VFile file;
        bool declined = false, lost = false, recovered = false, restored = false;
        // Nothing is undone or read unless the resume succeeds and was not declined; a refusal is
        // a valid outcome and falls through to Release.
        if (file.Init(place.file.c_str()) == 0 &&
            model->UnsuspendFile(&file, nullptr, session.platform, bos::kPptRecoveryRecover,
                                 &signature, nullptr, &declined, &lost, &recovered,
                                 &restored) == 0 &&
            !declined) {
            bos::DPowerPointChange* change = nullptr;
            if (model->GetPowerPointChangeEngine(&change) == 0) {
                // The limit of 64 ends the walk even if a damaged log keeps offering steps, and a
                // failed undo ends it early.
                for (int i = 0; i < 64 && change->CheckUndo(); ++i)
                    if (model->Undo() != 0)
                        break;
                // Redo starts from wherever the undo walk stopped, which need not be the beginning
                // of the history.
                for (int i = 0; i < 64 && change->CheckRedo(); ++i)
                    if (model->Redo() != 0)
                        break;
                uint16_t count = 0;
                (void)model->GetSlideCount(&count, false);
                // At most 16 slides are read, which keeps an input cheap when damage yields a huge
                // count.
                for (uint16_t s = 0; s < count && s < 16; ++s) {
                    uint32_t id = 0;
                    if (model->GetSlideID(s, &id, false) == 0)
                        ppt_fuzz::ReadSlide(model, id, false);
                }
            }
            (void)model->CloseFile();
        }
        model->Release();
    }
    // Emptying the scratch folder keeps this input's log and state from reaching the next one. The
    // error code overloads keep a failed removal from throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(place.scratch, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
