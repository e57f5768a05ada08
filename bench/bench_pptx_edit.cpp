// Editing a .pptx through the engine's interface, without views:
// - BM_PptxSgwTypedCharacter: one character typed with sgw_file_enter_text into the title of a
//   slide inserted in the middle of deck-50, deck-500 and deck-1000.pptx (`ninja
//   slides_bench_decks`: the 500-slide deck, its tenth and twice it; their own text lies in
//   text boxes, which are not edited); the backspace that takes it out is untimed. Each deck
//   is copied into a scratch folder first. Aim: under 1 ms at each size, flat in the deck.
// - BM_PptxUndoReplaceAll: the undo of one replace-all of 1,000 matches (a deck of 100 slides,
//   ten matches in each body, written by the benchmark), the redo that brings them back
//   untimed.
// Heap peaks come with every benchmark (bench_main.cpp).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/scratch.h"
#include "core/zip.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw.h"

namespace bench_pptx_edit {

namespace bos = Brommel_Ostrane_Stagewell;

// Passes the string's own buffer on without a copy, so the pointer is good only while the string
// lives. In a call such as W(u"x") the temporary lasts until the full expression ends, which
// covers the call but not a pointer kept after it.
const uint16_t* W(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

/// A copy of a deck in a scratch folder of its own, opened through a new instance.
struct Opened {
    std::string folder;
    sgw_file* file = nullptr;

    // Call it once per object: the folder and the instance it fills in are what the destructor
    // gives back.
    void Open(const std::string& deck) {
        BenchCheck(ScratchCreateUniqueFolder("bench-pptx-edit", &folder), "the scratch folder");
        const std::string path = folder + "/deck.pptx";
        std::error_code error;
        // This overload reports failure by its return value instead of throwing, so the failure is
        // turned into a code BenchCheck can take. An existing target would also fail, but the
        // folder is new.
        if (!std::filesystem::copy_file(deck, path, error))
            BenchCheck(kErrBadArgument, "copying the deck");
        // Widens byte by byte without decoding, so the path has to be plain ASCII.
        const std::u16string wide(path.begin(), path.end());
        BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
        BenchCheck(sgw_file_open_file(file, W(wide), nullptr, nullptr, nullptr), "the open");
    }
    // Goes backwards through Open: the file is closed, the instance released, and only then the
    // folder with the deck's copy removed. Both tests allow for an Open that stopped halfway, and
    // the error code keeps remove_all from throwing out of a destructor.
    ~Opened() {
        if (file) {
            sgw_file_close_file(file);
            sgw_release_file_instance(&file);
        }
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
};

void BM_PptxSgwTypedCharacter(benchmark::State& state) {
    const std::string deck = slides_bench::DeckPath(state.range(0), ".pptx");
    // Without the deck the benchmark ends before a folder or an instance is made.
    if (!slides_bench::FindDeck(state, deck))
        return;
    Opened o;
    o.Open(deck);
    uint32_t count = 0;
    // Taken before the slide is inserted, so outline_chars describes the deck as it was on disk.
    BenchCheck(sgw_file_get_character_count(o.file, bos::kSgwViewOutline, &count), "the count");
    // The decks' text lies in text boxes, which are shown but not edited: a slide inserted in
    // the middle has the title placeholder typing goes into, and the selection in it.
    int slides = 0;
    BenchCheck(sgw_get_slide_count(o.file, &slides), "the slide count");
    // The same index is used for the insertion and for the title queries below. In a deck of 50
    // slides that is 25, with half of the old slides on either side.
    BenchCheck(sgw_file_insert_slide(o.file, slides / 2), "the inserted slide");
    // The typed character must reach the slide: a refused edit would be measured as fast.
    // (Without views nothing updates the flattened text, so the slide's title is asked.)
    const int slide = slides / 2;
    int before = 0, after = 0;
    // A null buffer of size 0 asks for the length alone. Only the difference between the two
    // lengths matters, so the check holds whatever the title had at first.
    BenchCheck(sgw_get_slide_title(o.file, slide, nullptr, 0, &before), "the title");
    BenchCheck(sgw_file_enter_text(o.file, W(u"x")), "typing");
    BenchCheck(sgw_get_slide_title(o.file, slide, nullptr, 0, &after), "the title");
    if (after != before + 1)
        BenchCheck(kErrBadArgument, "the typed character in the title");
    // Takes out the character typed for the check, so the timed loop starts from the title as it
    // was inserted.
    BenchCheck(sgw_file_enter_control_character(o.file, kSgwCharBackspace, false), "a backspace");
    for (auto _ : state) {
        BenchCheck(sgw_file_enter_text(o.file, W(u"x")), "typing");
        state.PauseTiming();
        // Brings the title back to the same length before the next iteration. Otherwise it would
        // grow by one character each time and later iterations would measure a longer text.
        BenchCheck(sgw_file_enter_control_character(o.file, kSgwCharBackspace, false),
                   "the backspace");
        state.ResumeTiming();
    }
    // The size asked for by the argument, without the slide inserted above.
    state.counters["slides"] = double(state.range(0));
    state.counters["outline_chars"] = double(count);
    ReportPeakRss(state);
}

/// A package of `slides` slides whose bodies each hold "cat" ten times.
void WriteCatDeck(const std::string& path, unsigned slides) {
    // Serves twice: as the namespace bound to the r prefix, and in rel as the stem of a
    // relationship's type, as in r + "/slide".
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                           " xmlns:r=\"" +
                           r +
                           "\" xmlns:p=\"http://schemas.openxmlformats.org/"
                           "presentationml/2006/main\"";
    auto rel = [&](const std::string& id, const std::string& type, const std::string& target) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + r + "/" + type + "\" Target=\"" +
               target + "\"/>";
    };
    auto rels = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
               "package/2006/relationships\">" +
               body + "</Relationships>";
    };
    // The group itself takes shape id 1, so shapes passed in must start at 2. An empty string
    // gives the bare tree used by the master and the layout.
    auto tree = [](const std::string& shapes) {
        return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
               "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
               shapes + "</p:spTree></p:cSld>";
    };
    // The shape id is idx + 2, clear of the group's 1: the title, idx 0, gets 2 and the body, idx
    // 1, gets 3. The text goes into the XML unescaped, so it must not contain markup characters.
    auto ph = [](const std::string& type, int idx, const std::string& text) {
        return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(idx + 2) +
               "\" name=\"s\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type + "\" idx=\"" +
               std::to_string(idx) +
               "\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
               "<a:p><a:r><a:t>" +
               text + "</a:t></a:r></a:p></p:txBody></p:sp>";
    };
    std::string overrides, presRels, ids, body;
    // Ten matches per body and none in the titles, which read "Slide n". With 100 slides that
    // makes the 1,000 replacements the benchmark insists on.
    for (int i = 0; i < 10; ++i)
        body += "a cat ";
    std::vector<std::pair<std::string, std::string>> entries;
    for (unsigned i = 1; i <= slides; ++i) {
        const std::string n = std::to_string(i);
        overrides += "<Override PartName=\"/ppt/slides/slide" + n +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                     "presentationml.slide+xml\"/>";
        // Slide relationships start at rId10, clear of rId1 and rId2, which the presentation uses
        // for the master and the theme. The slide id list below must use the same 9 + i, or its
        // entries would point to the wrong slide.
        presRels += rel("rId" + std::to_string(9 + i), "slide", "slides/slide" + n + ".xml");
        // Slide ids start at 256, the lowest the format allows. Slide 1 gets id 256 with rId10,
        // and slide 100 gets id 355 with rId109.
        ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" +
               std::to_string(9 + i) + "\"/>";
        entries.push_back({"ppt/slides/slide" + n + ".xml",
                           "<?xml version=\"1.0\"?><p:sld" + ns + ">" +
                               tree(ph("title", 0, "Slide " + n) + ph("body", 1, body)) +
                               "</p:sld>"});
        entries.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                           rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"))});
    }
    entries.push_back(
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/ppt/presentation.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
         "presentation.main+xml\"/>" +
             overrides + "</Types>"});
    entries.push_back({"_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml"))});
    entries.push_back({"ppt/presentation.xml",
                       "<?xml version=\"1.0\"?><p:presentation" + ns +
                           "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                           "</p:sldMasterIdLst><p:sldIdLst>" +
                           ids +
                           "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz "
                           "cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
    // The slides' relationships join the two fixed ones here, in the one part where the r:id
    // values of presentation.xml are looked up.
    entries.push_back({"ppt/_rels/presentation.xml.rels",
                       rels(rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
                            rel("rId2", "theme", "theme/theme1.xml") + presRels)});
    entries.push_back({"ppt/slideMasters/slideMaster1.xml",
                       "<?xml version=\"1.0\"?><p:sldMaster" + ns + ">" + tree("") +
                           "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                           "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
                           "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
                           "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
                           "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                           "</p:sldMaster>"});
    entries.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                       rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                            rel("rId2", "theme", "../theme/theme1.xml"))});
    entries.push_back({"ppt/slideLayouts/slideLayout1.xml", "<?xml version=\"1.0\"?><p:sldLayout" +
                                                                ns + " type=\"obj\">" + tree("") +
                                                                "</p:sldLayout>"});
    entries.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       rels(rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
    entries.push_back({"ppt/theme/theme1.xml",
                       "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats."
                       "org/drawingml/2006/main\" name=\"T\"><a:themeElements><a:fontScheme "
                       "name=\"F\"><a:majorFont><a:latin typeface=\"Georgia\"/></a:majorFont>"
                       "<a:minorFont><a:latin typeface=\"Verdana\"/></a:minorFont>"
                       "</a:fontScheme></a:themeElements></a:theme>"});
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    if (!z)
        BenchCheck(kErrBadArgument, "the deck's archive");
    for (const auto& [name, data] : entries) {
        ZipFileInfo info{};
        // The steps run in order and stop at the first that fails, so an entry is closed only
        // after it was opened and written.
        if (zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 6) !=
                ZipOk ||
            zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) != ZipOk ||
            zipCloseFileInZip(z) != ZipOk)
            BenchCheck(kErrBadArgument, "an entry of the deck");
    }
    // Closing writes the archive's central directory, without which the package cannot be opened.
    // Its result is therefore checked like that of a write.
    if (zipClose(z, nullptr) != ZipOk)
        BenchCheck(kErrBadArgument, "the deck's directory");
}

void BM_PptxUndoReplaceAll(benchmark::State& state) {
    std::string source;
    BenchCheck(ScratchCreateUniqueFolder("bench-pptx-cats", &source), "the deck's folder");
    // The deck is written to a folder of its own, and Open then works on a copy in another.
    WriteCatDeck(source + "/cats.pptx", 100);
    Opened o;
    o.Open(source + "/cats.pptx");
    // The steps depend on their order: the caret is put at the start of the outline, the search is
    // set up from there, and the texts are given before the replacement runs.
    BenchCheck(sgw_file_set_selection(o.file, bos::kSgwViewOutline, 0, 0), "the caret");
    BenchCheck(sgw_file_initialize_outline_find_replace(o.file, 0, 0), "the find");
    // Both words have three letters, so neither the replacement nor its undo changes the length of
    // the text.
    BenchCheck(sgw_file_set_find_replace_parameters(o.file, W(u"cat"), W(u"dog"), 0),
               "the find's texts");
    sgw_find_status status{};
    uint32_t replaced = 0;
    BenchCheck(sgw_file_do_replace_all(o.file, &status, &replaced), "the replace-all");
    // Fewer replacements would leave less to undo and make the time look better than it is.
    if (replaced != 1000)
        BenchCheck(kErrBadArgument, "a thousand replacements");
    for (auto _ : state) {
        BenchCheck(sgw_file_undo(o.file), "the undo");
        state.PauseTiming();
        // Puts the replaced text back untimed, so that each undo starts from the same state with
        // the whole replacement to take out.
        BenchCheck(sgw_file_redo(o.file), "the redo");
        state.ResumeTiming();
    }
    state.counters["replaced"] = double(replaced);
    ReportPeakRss(state);
    std::error_code error;
    // Removes only the generated deck. The open file is the copy in the folder of o, which is
    // cleaned up when o is destroyed on return.
    std::filesystem::remove_all(source, error);
}

// The argument picks the deck file through DeckPath and names the run. Sizes a factor of twenty
// apart show whether the time for one character grows with the deck.
BENCHMARK(BM_PptxSgwTypedCharacter)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
// Takes no argument, since the benchmark writes its own deck of a fixed size.
BENCHMARK(BM_PptxUndoReplaceAll)->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_edit
