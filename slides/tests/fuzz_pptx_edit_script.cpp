// Fuzz target: edit scripts chosen by the input, run through the engine's module interface on
// one of two small packages: typing, returns, deletes, pastes, cuts, indent changes, slide
// insertion, duplication, deletion and reordering, undo, redo, save, and suspend with a resume.
// After every save the package must open again with every entry's checksum right; a script
// without a save or suspend, undone to its start, must give back the deck's text.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/zip.h"
#include "pptx_deck_fixture.h"
#include "pptx_test_fakes.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"

namespace fuzz_pptx_edit_script {

namespace bos = Brommel_Ostrane_Stagewell;

using pptx_deck_fixture::Para;
using pptx_deck_fixture::Placeholder;

// Holds the folders and the two source decks for the whole process. The decks are never edited:
// each run copies one over work, which is the file that gets opened and saved.
struct Place {
    std::string root;
    std::string decks[2];
    std::string work, clip;
    std::u16string clipWide;
    Place() {
        // mkdtemp fills in the X characters in place, so pattern holds the real folder name
        // afterwards.
        char pattern[] = "/tmp/ostx-fuzz-pptx-edit-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        // Puts the scratch root below the fuzzer's own root, so the destructor's single remove_all
        // covers it too.
        ScratchSetRoot((root + "/scratch").c_str());
        pptx_deck_fixture::DeckSpec three;
        for (int i = 1; i <= 3; ++i) {
            pptx_deck_fixture::DeckSlide s;
            s.shapes = Placeholder("title", 0, Para("Title " + std::to_string(i))) +
                       Placeholder("body", 1, Para("one") + Para("two", "<a:pPr lvl=\"1\"/>"));
            // Slide 2 is left without notes, so the notes view has a gap between slides 1 and 3.
            if (i != 2)
                s.notes = Para("Notes " + std::to_string(i));
            three.slides.push_back(s);
        }
        pptx_deck_fixture::DeckSpec one;
        // The second deck's body has two numbered paragraphs, the second of them empty, followed
        // by a plain one, so edits meet an empty list item and the end of a list.
        const std::string numbered = "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
        one.slides.push_back(
            {Placeholder("title", 0, Para("Only")) +
                 Placeholder("body", 1, Para("a", numbered) + Para("", numbered) + Para("b")),
             "", ""});
        decks[0] = root + "/three.pptx";
        decks[1] = root + "/one.pptx";
        if (!pptx_deck_fixture::WriteDeck(decks[0], three) ||
            !pptx_deck_fixture::WriteDeck(decks[1], one))
            std::abort();
        work = root + "/work.pptx";
        clip = root + "/clip";
        // Widens character by character, which is right only because the path is plain ASCII.
        clipWide.assign(clip.begin(), clip.end());
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// One input byte per draw; zeros once the input runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Uses up two input bytes unless n is 0, which uses none and gives 0. The result is below n:
    // two bytes of 1 make 257, so Below(16) gives 1. Draws cannot exceed 65535, which limits the
    // positions that can be reached in a longer text.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : (Next() << 8 | Next()) % n; }
    bool Done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

/// Every entry of the package read whole: the archive's reader checks each checksum at the
/// end of an entry.
bool EntriesCheck(const std::string& path) {
    pptx_test_support::OpenPackage package(path);
    if (!package.archive)
        return false;
    int err = unzGoToFirstFile(package.archive);
    while (err == ZipOk) {
        if (unzOpenCurrentFile(package.archive) != ZipOk)
            return false;
        char chunk[4096];
        int n = 0;
        // The body is empty on purpose: the data is not wanted, but the checksum can be judged
        // only after the entry has been read to its end.
        while ((n = unzReadCurrentFile(package.archive, chunk, sizeof chunk)) > 0) {
        }
        // A negative n is a read error, while a checksum mismatch shows up as a failure to close
        // the entry.
        if (n < 0 || unzCloseCurrentFile(package.archive) != ZipOk)
            return false;
        err = unzGoToNextFile(package.archive);
    }
    // Walking off the end of the list is the one good way out; any other code means the directory
    // could not be followed.
    return err == ZipEndOfList;
}

/// The view's whole text, read a piece at a time as the view hands it out.
std::u16string ViewText(sgw_file* file, sgw_view_mode mode) {
    uint32_t count = 0;
    // Failure gives a marker string instead of text, and a count above 65536 is treated the same
    // way.
    if (sgw_file_get_character_count(file, mode, &count) != 0 || count > (1u << 16))
        return u"<no count>";
    std::u16string text;
    std::vector<uint16_t> buffer(512, 0);
    while (text.size() < count) {
        uint32_t copied = 0;
        if (sgw_file_get_plain_text(file, mode, uint32_t(text.size()), buffer.data(),
                                    uint32_t(buffer.size()), &copied) != 0)
            return u"<unreadable>";
        // Never trusts the reported length beyond the buffer or the text still due. For 1000
        // characters the first piece is at most 512 and the second at most 488.
        copied =
            std::min<uint32_t>({copied, uint32_t(buffer.size()), count - uint32_t(text.size())});
        // A piece of no characters would leave the offset unchanged and loop forever.
        if (copied == 0)
            break;
        text.append(buffer.begin(), buffer.begin() + copied);
    }
    return text;
}

// Pairs an engine instance with its scratch folder and the signature from opening. The open flag
// tells Release whether there is a file to close before the instance is given up.
struct Document {
    sgw_file* file = nullptr;
    std::string folder;
    sgw_file_signature signature{};
    bool open = false;

    // May fail after the instance has been created, so the caller has to call Release even when
    // this returns false.
    bool Open(const Place& place) {
        const std::u16string scratch(folder.begin(), folder.end());
        if (sgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(scratch.c_str()),
                                  &file) != 0)
            return false;
        const std::u16string path(place.work.begin(), place.work.end());
        open = sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                                  &signature, nullptr) == 0;
        return open;
    }
    void Release() {
        if (!file)
            return;
        if (open)
            sgw_file_close_file(file);
        sgw_release_file_instance(&file);
        open = false;
    }
};

// Copies a deck, applies up to 40 edits drawn from the input, then checks the outcome. Calls the
// engine may rightly refuse have their results ignored; abort is kept for broken promises, such as
// a saved package that does not reopen.
void Run(const Place& place, uint8_t head, Bytes& in) {
    std::error_code ec;
    std::filesystem::copy_file(place.decks[head & 1], place.work,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        std::abort();
    Document doc;
    doc.folder = place.root + "/scratch/doc";
    if (!doc.Open(place)) {
        doc.Release();
        std::abort(); // the fixtures always open
    }
    // Both views are captured before any edit, as the reference for the undo check at the end.
    const std::u16string startText = ViewText(doc.file, bos::kSgwViewOutline);
    const std::u16string startNotes = ViewText(doc.file, bos::kSgwViewNotes);
    // Cleared by a successful save or suspend, after which undoing everything is no longer
    // expected to lead back to the starting text.
    bool historyKept = true;
    const sgw_clipboard clip{0, reinterpret_cast<const uint16_t*>(place.clipWide.c_str())};
    // Also stops when a resume has failed, since doc.open is then false.
    for (int step = 0; step < 40 && !in.Done() && doc.open; ++step) {
        const sgw_view_mode mode = (in.Next() & 1) ? bos::kSgwViewNotes : bos::kSgwViewOutline;
        uint32_t count = 0;
        // A view that cannot be counted is treated as empty, so the selection becomes 0 to 0.
        if (sgw_file_get_character_count(doc.file, mode, &count) != 0)
            count = 0;
        // Adding 1 lets either end fall just after the last character. The draws come in any
        // order, so min and max sort them.
        const uint32_t a = in.Below(count + 1), b = in.Below(count + 1);
        (void)sgw_file_set_selection(doc.file, mode, std::min(a, b), std::max(a, b));
        int slides = 0;
        (void)sgw_get_slide_count(doc.file, &slides);
        // Repeated labels weight the choice: typing has three chances in 16, undo two, and the
        // default branch, reached only by 15, has one.
        switch (in.Below(16)) {
        case 0:
        case 1:
        case 2: {
            // Covers plain text, a lone paragraph mark, a mark inside text and a line break.
            static const char16_t* const kTexts[] = {u"x", u"yz", u"\r", u"a\rb", u"\v"};
            (void)sgw_file_enter_text(doc.file,
                                      reinterpret_cast<const uint16_t*>(kTexts[in.Below(5)]));
            break;
        }
        case 3:
            (void)sgw_file_enter_control_character(
                doc.file, static_cast<sgw_control_char>(in.Below(4)), false);
            break;
        // The copy takes the current selection and the paste goes over it, using the same clip
        // file that a cut writes.
        case 4:
            (void)sgw_file_copy(doc.file, 1, &clip);
            (void)sgw_file_paste(doc.file, &clip);
            break;
        case 5:
            (void)sgw_file_cut(doc.file, 1, &clip);
            break;
        case 6:
            (void)((in.Next() & 1) ? sgw_file_promote(doc.file) : sgw_file_demote(doc.file));
            break;
        // Ranges from -1 to the slide count: with 3 slides, -1 to 3.
        case 7:
            (void)sgw_file_insert_slide(doc.file, int(in.Below(uint32_t(slides) + 2)) - 1);
            break;
        // The top of the range is one past the last slide, so with 3 slides a draw of 3 names a
        // slide that does not exist. Deletion below does the same.
        case 8:
            (void)sgw_file_duplicate_slide(doc.file, int(in.Below(uint32_t(slides) + 1)));
            break;
        case 9:
            (void)sgw_file_delete_slide(doc.file, int(in.Below(uint32_t(slides) + 1)));
            break;
        case 10: {
            // Builds a permutation by inserting each index at a drawn place, so every slide
            // appears exactly once. With 3 slides, draws of 0, 0, 0 give 2, 1, 0.
            std::vector<uint32_t> order;
            for (uint32_t i = 0; i < uint32_t(slides); ++i)
                order.insert(order.begin() + in.Below(uint32_t(order.size()) + 1), i);
            if (!order.empty())
                (void)sgw_file_set_slide_order(doc.file, order.data());
            break;
        }
        case 11:
        case 12:
            (void)sgw_file_undo(doc.file);
            break;
        case 13:
            (void)sgw_file_redo(doc.file);
            break;
        case 14: {
            sgw_file_signature saved{};
            if (sgw_file_save_file(doc.file, &saved) == 0) {
                historyKept = false;
                doc.signature = saved; // a later resume is given the saved file's signature
                if (!EntriesCheck(place.work))
                    std::abort(); // a saved package whose entries do not read back
                // Opens the saved package in a second instance with a scratch folder of its own,
                // so its working files stay apart from those of the document still open.
                Document again;
                again.folder = place.root + "/scratch/again";
                const bool reopened = again.Open(place);
                // Released before the result is tested, whether or not the open worked.
                again.Release();
                if (!reopened)
                    std::abort(); // a saved package that does not open
            }
            break;
        }
        default: {
            if (sgw_file_suspend_file(doc.file) != 0)
                break;
            historyKept = false;
            const sgw_file_signature signature = doc.signature;
            // The suspended file must not be closed as well, so the flag is cleared before the
            // instance is given up. The new instance gets the same scratch folder, where the
            // suspended work was left.
            doc.open = false;
            sgw_release_file_instance(&doc.file);
            const std::u16string scratch(doc.folder.begin(), doc.folder.end());
            if (sgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(scratch.c_str()),
                                      &doc.file) != 0)
                std::abort();
            const std::u16string path(place.work.begin(), place.work.end());
            // A copy is passed because the call can write to it; doc.signature changes only when
            // the resume succeeds.
            sgw_file_signature resumed = signature;
            doc.open =
                sgw_file_unsuspend_file(doc.file, reinterpret_cast<const uint16_t*>(path.c_str()),
                                        nullptr, &resumed) == 0;
            if (doc.open)
                doc.signature = resumed;
            break;
        }
        }
    }
    // A failed edit would close the document (the engine's error policy); every place the
    // script set was either refused or one an edit can be made at, so none may fail.
    uint32_t left = 0;
    if (doc.open && sgw_file_get_character_count(doc.file, bos::kSgwViewOutline, &left) != 0)
        std::abort(); // an edit closed the document
    // Runs only for a document still open with its history unbroken, when the captured texts are a
    // fair reference.
    if (doc.open && historyKept) {
        // The limit is ten times the number of steps, so an undo that is offered without end
        // cannot hang the run.
        for (int guard = 0; guard < 400; ++guard) {
            bool possible = false;
            if (sgw_file_is_edit_type_possible(doc.file, kSgwEditUndo, &possible) != 0 || !possible)
                break;
            if (sgw_file_undo(doc.file) != 0)
                std::abort(); // an undo that was offered failed
        }
        if (ViewText(doc.file, bos::kSgwViewOutline) != startText ||
            ViewText(doc.file, bos::kSgwViewNotes) != startNotes)
            std::abort(); // undone to the start, the text differs
    }
    // The document is released before its scratch folder is removed, and both folders go so that
    // the next input starts without leftovers.
    doc.Release();
    std::filesystem::remove_all(doc.folder, ec);
    std::filesystem::remove_all(place.root + "/scratch/again", ec);
}

} // namespace fuzz_pptx_edit_script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_pptx_edit_script::Place place;
    // The first byte picks the deck, so an empty input has nothing to run.
    if (size < 1)
        return 0;
    fuzz_pptx_edit_script::Bytes in(data + 1, size - 1);
    fuzz_pptx_edit_script::Run(place, data[0], in);
    return 0;
}
