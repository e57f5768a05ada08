// ostx ppt text, runs and shapes: a binary presentation's text blocks and notes with the date,
// header and footer texts its slides and notes pages show, their formatting runs over the
// master's styles, and its shapes as the renderer receives them.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/vstring.h"
#include "ppt-deck.h"
#include "ppt-shape-printer.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-slide.h"

namespace ostx_ppt {

namespace {

constexpr char kPptTextUsage[] = "ppt text";
constexpr char kPptRunsUsage[] = "ppt runs";
constexpr char kPptShapesUsage[] = "ppt shapes";
constexpr char kPptFindUsage[] = "ppt find";
/// FindNext calls one command makes at most (every match and each stop is one).
constexpr unsigned kMaxFindCalls = 100000;

/// UTF-16 text as UTF-8; paragraph marks become line feeds, unpaired surrogates U+FFFD.
std::string Utf8(const uint16_t* text, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c == 0x000D) {
            out += '\n';
            continue;
        }
        // A pair is joined only if its second half lies within length, so a high surrogate at the
        // very end reads nothing past the text and falls to the U+FFFD case. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of i skips the half already
        // used.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // Four bytes hold the longest sequence, since a joined pair reaches at most U+10FFFF. The
        // encoder fills seq while the arguments are evaluated, before append copies the count it
        // returned.
        char seq[4];
        out.append(seq, VString::EncodeUTF8Char(c, seq));
    }
    return out;
}

/// A slide of the deck by its index from 1, or its master.
ResultCode OpenSlide(bos::DPowerPointFile* model, int number, bool master,
                     bos::DPowerPointSlide** slide) {
    // The caller counts slides from 1 and the model from 0, so number must be 1 to 65535 for the
    // cast to keep it: slide 1 asks for index 0. On success the caller owns a reference and has to
    // release it.
    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(uint16_t(number - 1), &id, false));
    OSTX_TRY(model->GetSlideFromParent(id, slide));
    if (!master)
        return kResultOk;
    uint32_t masterId = 0;
    // The result is kept in rc and tested only after the slide is released, so the reference is
    // given back on failure too. Clearing *slide then stops a caller that releases any non-null
    // slide from releasing this one twice.
    ResultCode rc = (*slide)->GetMasterSlideID(&masterId);
    (*slide)->Release();
    *slide = nullptr;
    OSTX_TRY(rc);
    return model->GetSlideFromParent(masterId, slide);
}

/// The date, header and footer texts a slide (or its notes page) shows, each as a heading
/// "date|header|footer TAB 0 (slide) or 1 (notes)" and its text.
ResultCode PutHeadersFooters(bos::DPowerPointFile* model, uint32_t slideId, bool notes) {
    bos::PptHeadersFooters hf;
    OSTX_TRY(model->GetHeadersFooters(slideId, notes, &hf));
    // A heading always comes with a text line, so a text that is shown but empty still prints as a
    // blank line and readers can take the output two lines at a time.
    const auto put = [&](const char* kind, const std::u16string& text) {
        std::printf(
            "%s\t%d\n%s\n", kind, notes ? 1 : 0,
            Utf8(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size())).c_str());
    };
    if (hf.ShowsUserDate())
        put("date", hf.userDate);
    // A slide has no header: only notes and handout pages show one.
    if (notes && hf.ShowsHeader())
        put("header", hf.header);
    if (hf.ShowsFooter())
        put("footer", hf.footer);
    return kResultOk;
}

// Prints every slide even when some fail: an error is reported against its own slide, merged into
// the exit status, and the loop goes on. For each slide the order is heading, text blocks, slide
// texts, note, then notes page texts.
int PutBlocks(const std::string& path, bos::DPowerPointFile* model) {
    uint16_t count = 0;
    if (ResultCode rc = model->GetSlideCount(&count, false))
        return FailCode(path, rc);
    int status = 0;
    for (uint16_t s = 0; s < count; ++s) {
        uint32_t id = 0;
        bos::DPowerPointSlide* slide = nullptr;
        // From here to the release at the bottom, rc carries the first error and each step runs
        // only while it is 0. There is no early return, because the slide must still be released.
        ResultCode rc = model->GetSlideID(s, &id, false);
        if (rc == 0)
            rc = model->GetSlideFromParent(id, &slide);
        // This has to come before the count is read. PutRunsOfSlide makes the same two calls in
        // the same order, so a block number printed here is the one to give to ppt runs with
        // --block.
        if (rc == 0)
            rc = slide->AddTextboxesAsTextBlocks();
        uint32_t blocks = 0;
        if (rc == 0)
            rc = slide->GetTextBlockCount(&blocks);
        // The heading is printed even if a step above failed, so a broken slide keeps its place in
        // the listing. The id and blocks start at 0 for that case, and the block loop is then
        // skipped because rc is set.
        std::printf("slide\t%u\t%" PRIu32 "\t%" PRIu32 "\n", unsigned(s) + 1, id, blocks);
        for (uint32_t b = 0; rc == 0 && b < blocks; ++b) {
            uint32_t type = 0, flags = 0, length = 0;
            uint16_t* text = nullptr;
            rc = slide->GetTextBlockType(b, &type);
            if (rc == 0)
                rc = slide->GetTextBlockFlags(b, &flags);
            if (rc == 0)
                rc = slide->GetTextBlockText(b, &text, &length);
            if (rc == 0)
                std::printf("block\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n%s\n", b,
                            type, flags, length, Utf8(text, length).c_str());
            // The text buffer is the caller's to free. It is declared inside the loop as null, so
            // the delete does nothing when the type or flags could not be read and no text was
            // fetched.
            delete[] text;
        }
        if (rc == 0)
            rc = PutHeadersFooters(model, id, false);
        bool hasNote = false;
        if (rc == 0)
            rc = slide->HasNote(&hasNote);
        if (rc == 0 && hasNote) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            rc = slide->GetNote(&text, &length);
            if (rc == 0)
                std::printf("note\t%" PRIu32 "\n%s\n", length, Utf8(text, length).c_str());
            delete[] text;
        }
        // The notes page texts are asked for whether or not the slide has a note, as hasNote
        // guards only the note itself.
        if (rc == 0)
            rc = PutHeadersFooters(model, id, true);
        // The slide is still null when its id could not be read or it could not be opened.
        if (slide)
            slide->Release();
        if (rc != 0)
            status |= FailCode(path, rc, nullptr, ("slide " + std::to_string(s + 1)).c_str());
    }
    return status;
}

/// The outline run: per slide its lines, each with its level and number (- for none).
int PutOutline(const std::string& path, bos::DPowerPointFile* model) {
    // The cast is unchecked, so it relies on the model handing out this class for the outline
    // view. A null pointer stays null through the cast, which the test two lines down depends on.
    auto* flattener = static_cast<bos::DCharacterBlockFlattener*>(model->GetOutlineViewFlattener());
    uint16_t count = 0;
    ResultCode rc = flattener ? model->GetSlideCount(&count, false) : bos::kErrPptMissing;
    // Unlike PutBlocks, this run stops at the first slide that fails, and the slides already
    // printed stay printed.
    for (uint16_t s = 0; rc == 0 && s < count; ++s) {
        uint32_t id = 0, start = 0, end = 0;
        rc = model->GetSlideID(s, &id, false);
        if (rc == 0)
            rc = flattener->MapSlideIdToCharOffset(s, &start, &end);
        // The lines belong to the model's allocator and go back through ReleaseSlideOutline after
        // printing, not through delete.
        bos::SlideOutlineData* lines = nullptr;
        int32_t lineCount = 0;
        if (rc == 0)
            rc = model->GetSlideOutline(s, &lines, &lineCount);
        if (rc != 0)
            break;
        std::printf("slide\t%u\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n", unsigned(s) + 1, id,
                    start, end);
        for (int32_t i = 0; i < lineCount; ++i) {
            const bos::SlideOutlineData& line = lines[i];
            std::string text;
            // A line may have no string at all or an empty one, and both print as an empty last
            // field. The text is copied first because Convert changes the string it is called on,
            // while the outline line is const. A failed conversion also leaves the field empty.
            if (line.text && !line.text->IsEmpty()) {
                VString wide;
                if (wide.Copy(*line.text) == 0 && wide.Convert(VString::kEncodeUTF16LE) == 0)
                    text = Utf8(wide.GetWideStringPointer(), wide.GetNumChars());
            }
            // The string made by to_string lives until the whole printf call has ended, so its
            // c_str may be passed directly. Storing that pointer in a variable first would leave
            // it dangling.
            std::printf("%d\t%s\t%s\n", int(line.level),
                        line.number == bos::kPptUnknown ? "-" : std::to_string(line.number).c_str(),
                        text.c_str());
        }
        (void)model->ReleaseSlideOutline(&lines);
    }
    return rc == 0 ? 0 : FailCode(path, rc, nullptr, "outline");
}

/// The notes run: per slide where its note lies in the run, then the note.
int PutNotes(const std::string& path, bos::DPowerPointFile* model) {
    auto* flattener = static_cast<bos::DCharacterBlockFlattener*>(model->GetNotesViewFlattener());
    ResultCode rc = flattener ? kResultOk : bos::kErrPptMissing;
    // Running offset of the current block in the notes run. Blocks of 12 and 5 characters print as
    // 0 to 12 and 12 to 17.
    uint32_t start = 0;
    for (unsigned i = 0; rc == 0 && i < flattener->GetBlockCount(); ++i) {
        bos::CharacterBlock block{};
        rc = flattener->GetBlock(i, &block);
        bos::DPowerPointSlide* slide = nullptr;
        if (rc == 0)
            rc = model->GetSlideFromParent(block.slideId, &slide);
        bool has = false;
        uint16_t* text = nullptr;
        uint32_t length = 0;
        if (rc == 0)
            rc = slide->HasNote(&has);
        if (rc == 0 && has)
            rc = slide->GetNote(&text, &length);
        // A slide without a note still gets its heading and a blank line: text is null and length
        // 0, so Utf8 reads nothing. The printed end comes from the block's length, not from the
        // length of the note.
        if (rc == 0)
            std::printf("slide\t%u\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n%s\n",
                        unsigned(block.slide) + 1, block.slideId, start, start + block.length,
                        Utf8(text, length).c_str());
        delete[] text;
        if (slide)
            slide->Release();
        start += block.length;
    }
    return rc == 0 ? 0 : FailCode(path, rc, nullptr, "notes");
}

// Turns a colour value into six hex digits by way of the slide, which does the lookup, so the same
// value may differ between slides. Red 255, green 128 and blue 0 give "FF8000"; a colour that
// cannot be resolved gives "?" and does not stop the listing.
std::string Colour(bos::DPowerPointSlide* slide, uint32_t colour) {
    uint8_t flag = 0, r = 0, g = 0, b = 0;
    if (slide->GetRGB(colour, &flag, &r, &g, &b) != 0)
        return "?";
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
    return text;
}

std::string FontName(bos::DPowerPointFile* model, uint16_t font) {
    // The array is zeroed so that a shorter name is followed by a zero, which the loop below uses
    // to find its end. The size handed over is in bytes, 80 for these 40 units.
    uint16_t name[40] = {};
    uint16_t charSet = 0, pitch = 0, family = 0;
    if (model->GetFontInfo(font, &charSet, &pitch, &family, name, sizeof name) != 0)
        return "?";
    uint32_t length = 0;
    while (name[length] != 0)
        ++length;
    return Utf8(name, length);
}

// Prints one block in three separate passes: paragraph format runs, then the number or bullet of
// each paragraph, then character format runs. Each pass walks the text from its start again. The
// first error ends the block and is returned, with the lines before it already printed.
ResultCode PutRunsOfBlock(bos::DPowerPointFile* model, bos::DPowerPointSlide* slide,
                          uint32_t block) {
    uint32_t type = 0, chars = 0;
    OSTX_TRY(slide->GetTextBlockType(block, &type));
    // With a null text pointer only the length is wanted, so there is no buffer to free here.
    OSTX_TRY(slide->GetTextBlockText(block, nullptr, &chars));
    bos::PptTextBlock record{};
    OSTX_TRY(slide->GetTextBlock(block, &record));
    uint32_t extended = 0;
    OSTX_TRY(slide->GetTextBlockNumExtendedParaStyles(block, &extended));
    std::printf("block\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n", block, type, chars,
                extended);
    // An empty block stops at its heading. Going on would make chars - 1 below wrap round to
    // 0xFFFFFFFF as a character position.
    if (chars == 0)
        return kResultOk;
    uint32_t sum = 0;
    // The run number is passed as 16 bits, so the loop ends after 0xFFFF; one step more would wrap
    // to run 0 and start the list again.
    for (uint32_t run = 0; run <= 0xFFFF; ++run) {
        uint32_t length = 0;
        uint16_t level = 0;
        bos::PowerPointParaFormat p{};
        const ResultCode rc =
            slide->GetTextBlockParaFmtRun(block, 0xFFFFFFFF, uint16_t(run), &length, &level, &p);
        // Running out of runs is the normal end of the list once one was printed. A block with
        // characters but no run 0 is passed on as an error instead.
        if (rc == bos::kErrPptNoSuchRun && run > 0)
            break;
        OSTX_TRY(rc);
        VString number;
        bool bullet = false;
        // The number is looked up at the run's first character, which is the sum of the lengths
        // before it. A run that begins at the end of the text is looked up at the last character:
        // with 10 characters and runs of 6 and 4, the positions are 0 and 6, and a third run would
        // use 9.
        OSTX_TRY(slide->GetTextBlockAutoNumber(block, 0xFFFFFFFF, sum < chars ? sum : chars - 1,
                                               &number, &bullet));
        std::string numberText;
        if (!number.IsEmpty()) {
            VString utf8;
            if (utf8.Copy(number) == 0 && utf8.Convert(VString::kEncodeUTF8) == 0)
                numberText.assign(utf8.GetNarrowStringPointer(), utf8.GetNumBytes());
        }
        // The values are printed whatever the mask says, so a reader must check the mask to know
        // which of them the run sets. The last field starts with "bullet:" whenever the flag is
        // set, but with "number:" only if there is number text.
        std::printf("para\t%" PRIu32 "\t%" PRIu32 "\t%u\t0x%04" PRIX32 "\t%u\t%04X\t%u\t%" PRId32
                    "\t%" PRId32 "\t%" PRId32 "\t%d\t%u\t%s%s\n",
                    run, length, unsigned(level), p.mask, unsigned(p.bulletFlags),
                    unsigned(p.bulletChar), unsigned(p.alignment), p.lineSpacing, p.spaceBefore,
                    p.spaceAfter, int(p.leftMargin), unsigned(p.indent),
                    bullet ? "bullet:" : (numberText.empty() ? "" : "number:"), numberText.c_str());
        sum += length;
        // Runs can go on past the last character. With 10 characters, a sum of 11 ends the list,
        // while a sum of exactly 10 ends it only if record.style is 0; otherwise one more run is
        // asked for.
        if (sum > chars || (sum == chars && record.style == 0))
            break;
    }
    // Each paragraph's number or bullet, as drawn in front of it.
    for (uint32_t start = 0; start < chars;) {
        uint32_t paraStart = 0, paraEnd = 0;
        OSTX_TRY(slide->GetTextBlockParagraphBoundaries(block, start, &paraStart, &paraEnd));
        VString number;
        bool bullet = false;
        OSTX_TRY(slide->GetTextBlockAutoNumber(block, 0xFFFFFFFF, start, &number, &bullet));
        if (!number.IsEmpty()) {
            VString utf8;
            std::string text;
            if (utf8.Copy(number) == 0 && utf8.Convert(VString::kEncodeUTF8) == 0)
                text.assign(utf8.GetNarrowStringPointer(), utf8.GetNumBytes());
            std::printf("%s\t%" PRIu32 "\t%s\n", bullet ? "bullet" : "number", start, text.c_str());
        }
        // The next paragraph starts where this one ends. If the boundaries make no headway the
        // position still moves on by one, so the loop must come to an end.
        start = paraEnd > start ? paraEnd : start + 1;
    }
    // The counter is shared with the paragraph pass and has to start again, or the first character
    // run would already end the loop below.
    sum = 0;
    for (uint32_t run = 0; run <= 0xFFFF; ++run) {
        uint32_t length = 0;
        bos::PowerPointCharFormat c{};
        const ResultCode rc =
            slide->GetTextBlockCharFmtRun(block, 0xFFFFFFFF, uint16_t(run), &length, &c);
        if (rc == bos::kErrPptNoSuchRun && run > 0)
            break;
        OSTX_TRY(rc);
        // Font and colour are looked up only if the mask marks them as set and print as "-"
        // otherwise. Size and style are printed as they stand, so for them the mask has to be read
        // too.
        std::printf(
            "char\t%" PRIu32 "\t%" PRIu32 "\t0x%04" PRIX32 "\t%s\t%u\t0x%03X\t%s\t%" PRIu32 "\n",
            run, length, c.mask,
            (c.mask & bos::kPptCharFont) ? FontName(model, c.font).c_str() : "-", unsigned(c.size),
            unsigned(c.style),
            (c.mask & bos::kPptCharColour) ? Colour(slide, c.colour).c_str() : "-", c.extParaIndex);
        sum += length;
        if (sum > chars || (sum == chars && record.style == 0))
            break;
    }
    return kResultOk;
}

/// Keeps what the renderer would receive: each shape with its parent's id.
class PrintingCallback : public bos::IPowerPointModelDrawCallback {
public:
    ResultCode DrawShape(bos::ISlide*, bos::ShapeRenderData* parent,
                         bos::ShapeRenderData* shape) override {
        Put("shape", parent, shape);
        return kResultOk;
    }
    ResultCode DrawContentForPlaceholder(bos::ISlide*, bos::ShapeRenderData* parent,
                                         bos::ShapeRenderData* shape) override {
        Put("placeholder", parent, shape);
        return kResultOk;
    }
    // Text block announcements leave no line; the output holds only shapes and placeholders.
    ResultCode PreRenderTextblock(bos::ISlide*, bos::ShapeRenderData*) override {
        return kResultOk;
    }
    // Nothing is drawn here, so there is no canvas or font manager to lend, and both getters
    // answer null.
    ICanvas* GetICanvas() override { return nullptr; }
    IZuvFontManager* GetIZuvFontManager() override { return nullptr; }

private:
    static void Put(const char* call, const bos::ShapeRenderData* parent,
                    const bos::ShapeRenderData* s) {
        PutShapeRecord(call, parent, s, nullptr);
    }
};

// Returns false once the usage error has been reported, with the exit status to return in
// *problem. The caller must return that status and not report again.
bool SlideOption(const Options& options, const char* usage, int* slide, int* problem) {
    if (!options.Has("--slide")) {
        *problem = FailUsage(usage, "give the slide with --slide N (from 1)");
        return false;
    }
    const std::string value = options.Value("--slide");
    // The upper limit matches the 16-bit slide index that OpenSlide makes from this number.
    if (!ParseNumber(value.data(), value.data() + value.size(), 1, 65535, slide)) {
        *problem = FailUsage(usage, "the slide is a number from 1");
        return false;
    }
    return true;
}

} // namespace

int RunPptText(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(
            args,
            {{"--outline", false}, {"--notes", false}, {"--blocks", false}, {"--scratch", true}},
            &problem))
        return FailUsage(kPptTextUsage, problem);
    // Each flag counts as 0 or 1, so a sum above 1 means that two modes were asked for. With none
    // given, the blocks are printed.
    const int modes =
        int(options.Has("--outline")) + int(options.Has("--notes")) + int(options.Has("--blocks"));
    if (modes > 1)
        return FailUsage(kPptTextUsage, "give one of --outline, --notes and --blocks");
    if (args.empty())
        return FailUsage(kPptTextUsage, "give one presentation or more");
    const std::string scratch = options.Value("--scratch");
    ByteSink out;
    int status = 0;
    unsigned index = 0;
    for (const std::string& path : args) {
        if (args.size() > 1 && !PutFileHeader(&out, path))
            return FailStdout(out.Error());
        PptDeck deck;
        // The index grows for each path, even one that fails to open, so no two files of a command
        // share a number. A file that fails only adds to the status, and the next is still tried.
        int one = deck.Open(path, scratch, index++);
        if (one == 0) {
            if (options.Has("--outline"))
                one = PutOutline(path, deck.Model());
            else if (options.Has("--notes"))
                one = PutNotes(path, deck.Model());
            else
                one = PutBlocks(path, deck.Model());
        }
        status |= one;
        // The printers above do not check their printf calls, so a full disk or closed pipe is
        // noticed here through the stream's error flag. EIO stands in when errno holds nothing.
        if (std::ferror(stdout))
            return FailStdout(errno ? errno : EIO);
    }
    return status;
}

namespace {

// Prints the runs of one slide, either of all its blocks when block is negative or of the one with
// that index.
ResultCode PutRunsOfSlide(bos::DPowerPointFile* model, int number, int block) {
    bos::DPowerPointSlide* slide = nullptr;
    ResultCode rc = OpenSlide(model, number, false, &slide);
    uint32_t blocks = 0;
    if (rc == 0)
        rc = slide->AddTextboxesAsTextBlocks();
    if (rc == 0)
        rc = slide->GetTextBlockCount(&blocks);
    // The sign is tested before the cast, since -1 would turn into a huge index and be refused. A
    // bad index fails before the slide's heading is printed.
    if (rc == 0 && block >= 0 && uint32_t(block) >= blocks)
        rc = bos::kErrPptBlockIndex;
    if (rc == 0)
        std::printf("slide\t%d\t%" PRIu32 "\n", number, blocks);
    for (uint32_t b = 0; rc == 0 && b < blocks; ++b)
        if (block < 0 || uint32_t(block) == b)
            rc = PutRunsOfBlock(model, slide, b);
    if (slide)
        slide->Release();
    return rc;
}

} // namespace

int RunPptRuns(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--slide", true}, {"--block", true}}, &problem))
        return FailUsage(kPptRunsUsage, problem);
    if (args.size() != 1)
        return FailUsage(kPptRunsUsage, "give one presentation");
    // Values that no option can give stand for "not given": number 0 means every slide and block
    // -1 every block.
    int number = 0, failed = 0, block = -1;
    if (options.Has("--slide") && !SlideOption(options, kPptRunsUsage, &number, &failed))
        return failed;
    if (options.Has("--block")) {
        // Block numbers start from 0 again on each slide, so a block alone would not name one.
        if (!options.Has("--slide"))
            return FailUsage(kPptRunsUsage, "a block is given with its slide");
        const std::string value = options.Value("--block");
        if (!ParseNumber(value.data(), value.data() + value.size(), 0, 0x7FFFFFFF, &block))
            return FailUsage(kPptRunsUsage, "the block is a number from 0");
    }
    PptDeck deck;
    if (int status = deck.Open(args[0], "", 0))
        return status;
    uint16_t count = 0;
    ResultCode rc = deck.Model()->GetSlideCount(&count, false);
    // The counter is an int, wider than count: in 16 bits it would wrap at 65535 slides and the
    // loop would never end.
    for (int s = 1; rc == 0 && s <= count; ++s)
        if (number == 0 || number == s)
            rc = PutRunsOfSlide(deck.Model(), s, block);
    // A slide number beyond the last matched nothing in the loop, so it is turned into an error
    // here rather than ending as an empty success.
    if (rc == 0 && number > count)
        rc = bos::kErrPptBadSlideIndex;
    return rc == 0 ? 0 : FailCode(args[0], rc, nullptr, "runs");
}

int RunPptShapes(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--slide", true}, {"--master", false}}, &problem))
        return FailUsage(kPptShapesUsage, problem);
    if (args.size() != 1)
        return FailUsage(kPptShapesUsage, "give one presentation");
    int number = 0, failed = 0;
    if (!SlideOption(options, kPptShapesUsage, &number, &failed))
        return failed;
    PptDeck deck;
    if (int status = deck.Open(args[0], "", 0))
        return status;
    bos::DPowerPointSlide* slide = nullptr;
    ResultCode rc = OpenSlide(deck.Model(), number, options.Has("--master"), &slide);
    // One callback serves both passes. The headings "background" and "objects" tell their records
    // apart, and each is printed before its pass so that records made before a failure still stand
    // under it.
    PrintingCallback callback;
    if (rc == 0) {
        std::printf("background\n");
        rc = slide->RenderSlideBackground(&callback);
    }
    if (rc == 0) {
        std::printf("objects\n");
        rc = slide->RenderSlideObjects(&callback, false);
    }
    if (slide)
        slide->Release();
    return rc == 0 ? 0 : FailCode(args[0], rc, nullptr, "shapes");
}

} // namespace ostx_ppt

namespace ostx_ppt {

// Runs a search as a caller of the model would, set up, parameters, then repeated FindNext, and
// prints what every call returned with the selection it left. Stops that are not matches are
// printed as well.
int RunPptFind(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--view", true}, {"--case", false}, {"--whole", false}, {"--flags", true}},
                       &problem))
        return FailUsage(kPptFindUsage, problem);
    if (args.size() != 2)
        return FailUsage(kPptFindUsage, "give the presentation and the text to find");
    bos::sgw_view_mode view = bos::kSgwViewSlide;
    if (options.Has("--view")) {
        const std::string v = options.Value("--view");
        if (v == "outline")
            view = bos::kSgwViewOutline;
        else if (v == "notes")
            view = bos::kSgwViewNotes;
        else if (v != "slide")
            return FailUsage(kPptFindUsage, "the view is slide, outline or notes");
    }
    int procedure = 0;
    if (options.Has("--flags")) {
        const std::string v = options.Value("--flags");
        // Six bits at most, handed to InitializeFindReplace as they are.
        if (!ParseNumber(v.data(), v.data() + v.size(), 0, 0x3F, &procedure))
            return FailUsage(kPptFindUsage, "the flags are a number from 0 to 63");
    }
    const uint32_t findFlags = (options.Has("--case") ? bos::kSgwFindMatchCase : 0u) |
                               (options.Has("--whole") ? bos::kSgwFindWholeWord : 0u);
    // The replacement stays empty; it is there because the parameters are set for find and replace
    // together, and no replace call is made.
    VString find, replace;
    if (ResultCode rc =
            find.SetString(args[1].data(), unsigned(args[1].size()), VString::kEncodeUTF8))
        return FailCode("text", rc);
    PptDeck deck;
    if (int status = deck.Open(args[0], "", 0))
        return status;
    bos::DPowerPointFile* model = deck.Model();
    ResultCode rc = model->InitializeFindReplace(view, 0, uint32_t(procedure));
    if (rc == 0)
        rc = model->SetFindReplaceParameters(&find, &replace, findFlags);
    // Two things bound the loop besides an error: the finished status, and the call limit in case
    // that status does not come. Any other status, kSgwFindNotFound included, is printed and the
    // search goes on.
    for (unsigned call = 0; rc == 0 && call < kMaxFindCalls; ++call) {
        bos::sgw_find_status status = bos::kSgwFindNotFound;
        bos::sgw_find_result result{bos::kSgwFindNone, 0, 0, 0};
        rc = model->FindNext(&status, &result);
        if (rc != 0)
            break;
        // The selection starts as zeros and the result of GetSelection is dropped, so a failure
        // there does not end the search.
        bos::PptSelection selection{};
        (void)model->GetSelection(&selection);
        std::printf("%d\t%d\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%u\t%u\t%" PRIu32 "\t%" PRIu32
                    "\n",
                    int(status), int(result.kind), result.start, result.end, result.slide,
                    unsigned(selection.start.slide), unsigned(selection.start.block),
                    selection.start.offset, selection.end.offset);
        if (status == bos::kSgwFindFinished)
            break;
    }
    (void)model->EndFindReplace();
    // The search is ended above on every path, even when setting it up failed, before rc decides
    // the exit status.
    return rc == 0 ? 0 : FailCode(args[0], rc, nullptr, "find");
}

} // namespace ostx_ppt
