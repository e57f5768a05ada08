// A presentation model over slides held in memory, for the tests of the model base: each
// slide has text blocks (type, text, flags) and perhaps a note; Replace edits the text at the
// selection; the flatteners lay the blocks of all slides end to end, one separator after each.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "slides/binary/flattener.h"
#include "slides/binary/model-base.h"
#include "slides/binary/slide-interface.h"

namespace slides_fake {

namespace bos = Brommel_Ostrane_Stagewell;

// Stands in for an opened presentation, so that code written against bos::DSGWModelBase can run
// with no file. A test fills FakeModel's slides, sets a selection and may switch on failures;
// GetSlide then hands out counted FakeSlide objects that read and change the model's own data
// through a plain pointer. Replace edits that same data at the shared selection and leaves a caret
// behind the new text. FakeFlattener stores no offsets but walks the slides when asked, so edits
// show at once. The slides vector must not grow or shrink while a FakeSlide is alive, since that
// can move its data.
struct FakeBlock {
    uint32_t type;
    std::u16string text;
    uint32_t flags = 0;
};

struct FakeSlideData {
    std::vector<FakeBlock> blocks;
    bool hasNote = false;
    std::u16string note;
    /// Text boxes that AddTextboxesAsTextBlocks appends (type 4).
    std::vector<std::u16string> textBoxes;
    // Kept with the data and not in FakeSlide, because GetSlide makes a new FakeSlide each time
    // and the boxes must still be appended just once.
    bool textBoxesAdded = false;
};

// Gives the caller a new[] array to delete[], one unit longer than the text for the closing zero;
// an empty string gives an array holding just that zero.
inline uint16_t* CopyOut(const std::u16string& s) {
    auto* out = new uint16_t[s.size() + 1];
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = s[i];
    out[s.size()] = 0;
    return out;
}

// A counted view of one FakeSlideData. The count starts at one, which is the reference GetSlide
// passes to its caller, so a single Release with no AddRef deletes the object; the data stays with
// the model.
class FakeSlide : public bos::ISlide {
public:
    explicit FakeSlide(FakeSlideData* data) : m_data(data) {}
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        const int32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ResultCode GetSlideID(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetMasterSlideID(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetTitleTextBlock(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetTextBlockCount(uint32_t* count) override {
        if (failCount)
            return 0x07372C99;
        *count = static_cast<uint32_t>(m_data->blocks.size());
        return kResultOk;
    }
    ResultCode GetTextBlockType(uint32_t index, uint32_t* type) override {
        if (index >= m_data->blocks.size())
            return kErrIndexPastEnd;
        *type = m_data->blocks[index].type;
        return kResultOk;
    }
    ResultCode GetTextBlockText(uint32_t index, uint16_t** text, uint32_t* length) override {
        if (index >= m_data->blocks.size())
            return kErrIndexPastEnd;
        *length = static_cast<uint32_t>(m_data->blocks[index].text.size());
        // A null text pointer asks for the length alone, and nothing is allocated. The length is
        // in UTF-16 units and leaves out the closing zero that CopyOut adds.
        if (text)
            *text = CopyOut(m_data->blocks[index].text);
        return kResultOk;
    }
    ResultCode GetTextBlockParaFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*, uint16_t*,
                                      bos::PowerPointParaFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockCharFmtRun(uint32_t, uint32_t, uint16_t, uint32_t*,
                                      bos::PowerPointCharFormat*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockAutoNumber(uint32_t, uint32_t, uint32_t, VString*, bool*) override {
        return kErrNotImplemented;
    }
    ResultCode GetTextBlockFlags(uint32_t index, uint32_t* flags) override {
        // The note's index is not a place in blocks, so it is taken out ahead of the range check,
        // which looks at blocks alone.
        if (index == bos::kPptNoteBlock) {
            *flags = 0;
            return kResultOk;
        }
        if (index >= m_data->blocks.size())
            return kErrIndexPastEnd;
        *flags = m_data->blocks[index].flags;
        return kResultOk;
    }
    ResultCode GetNoteBlockParagraphBounds(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetSlideLayout(uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetLayoutPlaceholderType(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode AddTextboxesAsTextBlocks() override {
        // With two blocks and one box, the first call leaves three blocks and a second call, even
        // through another FakeSlide for the same slide, still leaves three. The box text is
        // copied, so a later Replace changes the block and not textBoxes.
        if (!m_data->textBoxesAdded) {
            for (const auto& box : m_data->textBoxes)
                m_data->blocks.push_back({bos::kPptTextOther, box, bos::kPptBlockShownAsOther});
            m_data->textBoxesAdded = true;
        }
        return kResultOk;
    }
    ResultCode HasNote(bool* has) override {
        *has = m_data->hasNote;
        return kResultOk;
    }
    ResultCode GetNote(uint16_t** text, uint32_t* length) override {
        *length = static_cast<uint32_t>(m_data->note.size());
        if (text)
            *text = CopyOut(m_data->note);
        return kResultOk;
    }
    ResultCode GetNoteInParts(uint32_t, uint16_t*, uint32_t, uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetDimensions(uint32_t*, uint32_t*) override { return kErrNotImplemented; }
    ResultCode UsesMasterSlideBackground(bool*) override { return kErrNotImplemented; }
    ResultCode LoadMasterTextStyles() override { return kErrNotImplemented; }
    ResultCode HasDrawing(bool*) override { return kErrNotImplemented; }
    ResultCode GetRGB(uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*) override {
        return kErrNotImplemented;
    }
    ResultCode RenderSlideBackground(bos::IPowerPointModelDrawCallback*) override {
        return kErrNotImplemented;
    }
    ResultCode RenderSlideObjects(bos::IPowerPointModelDrawCallback*, bool) override {
        return kErrNotImplemented;
    }
    ResultCode SetBackgroundRenderCache(bos::DPowerPointSlideRenderingCache*) override {
        return kResultOk;
    }
    ResultCode GetTextBlockParagraphBoundaries(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kErrNotImplemented;
    }

    // Set by GetSlide from the model's failBlockCount when the object is made, so changing the
    // model's flag later does not reach slides already handed out.
    bool failCount = false;

private:
    ~FakeSlide() override = default;
    FakeSlideData* m_data;
    int32_t m_refs = 1;
};

class FakeModel;

/// Lays every slide's blocks (outline) or notes (notes view) end to end, each followed by
/// one separator character.
class FakeFlattener : public bos::DPowerPointFlattener {
public:
    // The model pointer is not counted, so the model must outlive the flattener's last mapping
    // call.
    FakeFlattener(FakeModel* model, bool notes) : m_model(model), m_notes(notes) {}
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        const int32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t block, uint32_t* start,
                                      uint32_t* end) override;
    ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t* start, uint32_t* end) override;
    ResultCode GetEndCharOffset(uint32_t* end) override;

private:
    ~FakeFlattener() override = default;
    FakeModel* m_model;
    bool m_notes;
    int32_t m_refs = 1;
};

class FakeModel : public bos::DSGWModelBase {
public:
    FakeModel() { bos::InvalidateSelection(&selection); }
    ~FakeModel() override = default;
    void AddFlatteners() {
        // The outline flattener goes first and the notes one second. Each is created with a count
        // of one, and no pointer to it is kept here.
        SetFlatteners(new FakeFlattener(this, false), new FakeFlattener(this, true));
    }

    std::vector<FakeSlideData> slides;
    bos::PptSelection selection;
    int selectionsSet = 0;
    /// A failure for the Nth slide asked for (1 = the first), 0 for none.
    int failGetSlideAt = 0;
    // Runs on over the model's whole life and counts failed calls too. With failGetSlideAt at 2,
    // the first call works, the second fails and the third works again, so a test that reuses a
    // model must reset this first.
    int getSlideCalls = 0;
    bool failSlideCount = false;
    bool failBlockCount = false;
    int replaceCalls = 0;
    bool replaceAllModeSeen = false;
    ResultCode failReplace = kResultOk;

    ResultCode SetSelection(const bos::PptSelection* s) override {
        selection = *s;
        ++selectionsSet;
        return kResultOk;
    }
    ResultCode GetSelection(bos::PptSelection* s) override {
        *s = selection;
        return kResultOk;
    }
    // Not counted: whoever made the model ends its life, and Release never deletes it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    ResultCode GetSlideCount(uint16_t* count, bool) override {
        if (failSlideCount)
            return 0x07372C98;
        *count = static_cast<uint16_t>(slides.size());
        return kResultOk;
    }
    ResultCode GetSlideID(uint16_t index, uint32_t* id, bool) override {
        if (index >= slides.size())
            return bos::kErrPptBadSlideIndex;
        *id = 256u + index;
        // Index 2 has id 258, and an index passed by mistake for an id, such as 2, is refused by
        // GetSlide.
        return kResultOk;
    }
    ResultCode GetSlide(uint32_t id, bos::ISlide** slide) override {
        ++getSlideCalls;
        if (failGetSlideAt != 0 && getSlideCalls == failGetSlideAt)
            return 0x07372C97;
        if (id < 256 || id - 256 >= slides.size())
            return bos::kErrPptBadSlideIndex;
        auto* s = new FakeSlide(&slides[id - 256]);
        s->failCount = failBlockCount;
        *slide = s;
        return kResultOk;
    }
    ResultCode GetSlideTitle(uint32_t, VString*) override { return kErrNotImplemented; }
    ResultCode GetSlideTiming(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode GetSlideshowRange(uint16_t*, uint16_t*) override { return kErrNotImplemented; }
    bool IsAutoRunEnabled() override { return false; }
    ResultCode GetFontInfo(uint16_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                           uint16_t) override {
        return kErrNotImplemented;
    }
    ResultCode GetPictureInfo(uint32_t, uint16_t*, IZuvStream**) override {
        return kErrNotImplemented;
    }
    ResultCode GetVisibleWordBounds(uint16_t, uint16_t, uint32_t, bool, uint32_t*,
                                    uint32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode FlattenPlaceholderText(DList<bos::CharacterBlock*>*) override {
        return bos::kErrPptNotSupported;
    }
    ResultCode FlattenNoteText(DList<bos::CharacterBlock*>*) override {
        return bos::kErrPptNotSupported;
    }
    ResultCode OpenFile(VFile*, bos::IPlatformExtender*, VString*, VString*) override {
        return kErrNotImplemented;
    }
    ResultCode CloseFile() override { return kErrNotImplemented; }
    ResultCode SuspendFile(bos::DPresViewState*) override { return kErrNotImplemented; }
    ResultCode KeepEdits() override { return kResultOk; }
    ResultCode UnsuspendFile(VFile*, VString*, bos::IPlatformExtender*, bos::DataRecoveryPrefType,
                             const bos::FileSignature*, bos::DPresViewState*, bool*, bool*, bool*,
                             bool*) override {
        return kErrNotImplemented;
    }
    ResultCode CloseSuspendedFile(bos::IPlatformExtender*, const bos::FileSignature&,
                                  bool) override {
        return kErrNotImplemented;
    }
    ResultCode GetFileSignature(bos::FileSignature*) override { return kErrNotImplemented; }
    ResultCode Repoint(const VFile*) override { return kErrNotImplemented; }
    ResultCode SaveFile() override { return kErrNotImplemented; }
    ResultCode SaveFileAs(VFile*, bool) override { return kErrNotImplemented; }
    ResultCode CopyFileAs(VFile*) override { return kErrNotImplemented; }
    ResultCode CreateSingleSlideFile(uint16_t, const uint16_t*) override {
        return kErrNotImplemented;
    }
    ResultCode GetFileEdited(bool*) override { return kErrNotImplemented; }
    ResultCode GetOptionalDataActions(uint32_t, uint32_t*) override { return kErrNotImplemented; }
    ResultCode SetText(const uint16_t*, uint32_t, uint32_t) override { return kErrNotImplemented; }
    ResultCode InsertSlide() override { return kErrNotImplemented; }
    ResultCode InsertSlideAtIndex(int32_t) override { return kErrNotImplemented; }
    ResultCode DuplicateSlide() override { return kErrNotImplemented; }
    ResultCode DeleteSlide() override { return kErrNotImplemented; }
    ResultCode SetSlideOrder(const uint32_t*) override { return kErrNotImplemented; }
    ResultCode Promote() override { return kErrNotImplemented; }
    ResultCode Demote() override { return kErrNotImplemented; }
    ResultCode Cut(VFile*) override { return kErrNotImplemented; }
    ResultCode Copy(VFile*) override { return kErrNotImplemented; }
    ResultCode Paste(VFile*) override { return kErrNotImplemented; }
    ResultCode Replace(VString* text) override {
        ++replaceCalls;
        if (failReplace != kResultOk)
            return failReplace;
        replaceAllModeSeen = replaceAllModeSeen || GetReplaceAllMode();
        // A reference, not a copy: writing selection changes s as well, which is why the text is
        // edited before the caret is moved.
        const bos::PptSelection& s = selection;
        // Start and end must lie in the same block of the same slide; a selection across blocks is
        // refused, not split.
        if (!bos::IsValidSelection(s) || s.start.slide != s.end.slide ||
            s.start.block != s.end.block || s.start.slide >= slides.size())
            return 0x07372C1B;
        std::u16string* target = nullptr;
        FakeSlideData& slide = slides[s.start.slide];
        if (s.start.block == bos::kPptNoteBlock)
            target = &slide.note;
        else if (s.start.block < slide.blocks.size())
            target = &slide.blocks[s.start.block].text;
        // The two tests bound both offsets. Without them the length passed to replace could wrap,
        // or replace would throw out_of_range. An offset equal to the text's size is allowed and
        // appends.
        if (!target || s.end.offset > target->size() || s.start.offset > s.end.offset)
            return 0x07372C1B;
        // Works on a copy so that the caller's string keeps its own encoding; selection offsets
        // and the stored text are in UTF-16 units.
        VString wide;
        if (wide.Copy(*text) != kResultOk || wide.Convert(VString::kEncodeUTF16LE) != kResultOk)
            return kErrNoMemory;
        std::u16string replacement;
        for (unsigned i = 0; i < wide.GetNumBytes() / 2; ++i)
            replacement.push_back(static_cast<char16_t>(wide.GetWideStringPointer()[i]));
        // In "one two" with 4 to 7 selected, "three" gives "one three" and a caret at 4 + 5 = 9.
        // An empty replacement deletes the range, and equal offsets insert.
        target->replace(s.start.offset, s.end.offset - s.start.offset, replacement);
        // The end is worked out from the old start, so the start must be moved after it.
        selection.end.offset = selection.start.offset + uint32_t(replacement.size());
        selection.start = selection.end;
        return kResultOk;
    }
    ResultCode ReplaceAll(bos::IFindEngine*, VString*, VString*, uint16_t*) override {
        return kErrNotImplemented;
    }
    ResultCode Undo() override { return kErrNotImplemented; }
    ResultCode Redo() override { return kErrNotImplemented; }
    ResultCode CheckCanEditInSelection(bool*, bool) override { return kErrNotImplemented; }
    ResultCode GetSlideOutline(int32_t, bos::SlideOutlineData**, int32_t*) override {
        return kErrNotImplemented;
    }
    ResultCode ReleaseSlideOutline(bos::SlideOutlineData**) override { return kErrNotImplemented; }
    ResultCode GetDocProperties(doc_props_t*) override { return kErrNotImplemented; }
    ResultCode ReleaseMemory() override { return kErrNotImplemented; }

    // Exposed for the tests.
    using DSGWModelBase::DoFindInBuffer;
};

// Adds up text lengths until it reaches the wanted block; slide is an index here, not the id from
// GetSlideID. With "ab" and "cde" on slide 0 and "f" on slide 1, the outline ranges are 0 to 2, 3
// to 6 and 7 to 8: the end is exclusive and leaves out the separator. A place that is not found
// leaves both outputs unwritten.
inline ResultCode FakeFlattener::MapSlideIdToCharOffset(uint32_t slide, uint32_t block,
                                                        uint32_t* start, uint32_t* end) {
    uint32_t at = 0;
    for (uint32_t s = 0; s < m_model->slides.size(); ++s) {
        const FakeSlideData& data = m_model->slides[s];
        if (m_notes) {
            // Notes blocks and the note map to the slide's notes text.
            if (s == slide) {
                *start = at;
                *end = at + uint32_t(data.note.size());
                return kResultOk;
            }
            // A slide with an empty note still takes one separator, so the slides after it move on
            // by one.
            at += uint32_t(data.note.size()) + 1;
            continue;
        }
        for (uint32_t b = 0; b < data.blocks.size(); ++b) {
            if (s == slide && b == block) {
                *start = at;
                *end = at + uint32_t(data.blocks[b].text.size());
                return kResultOk;
            }
            at += uint32_t(data.blocks[b].text.size()) + 1;
        }
    }
    return bos::kErrPptFlattenerNoSuchText;
}

// Spans a whole slide, in the outline from the start of its first block to the end of its last.
// For "ab" and "cde" on slide 0 that is 0 to 6, taking in the separator between them but not the
// one after.
inline ResultCode FakeFlattener::MapSlideIdToCharOffset(uint32_t slide, uint32_t* start,
                                                        uint32_t* end) {
    if (slide >= m_model->slides.size())
        return bos::kErrPptFlattenerNoSuchText;
    uint32_t s0 = 0, e0 = 0;
    if (m_notes)
        return MapSlideIdToCharOffset(slide, bos::kPptNoteBlock, start, end);
    const auto& blocks = m_model->slides[slide].blocks;
    // Without this, the size minus one below would wrap to the largest uint32_t.
    if (blocks.empty())
        return bos::kErrPptFlattenerNoSuchText;
    if (MapSlideIdToCharOffset(slide, 0, start, &e0) != kResultOk)
        return bos::kErrPptFlattenerNoSuchText;
    return MapSlideIdToCharOffset(slide, uint32_t(blocks.size() - 1), &s0, end);
}

// Counts the separator after the last text, so the result is one past the last block's end: "ab",
// "cde" and "f" give 3 + 4 + 2 = 9. With no slides it is 0.
inline ResultCode FakeFlattener::GetEndCharOffset(uint32_t* end) {
    uint32_t at = 0;
    for (const auto& data : m_model->slides) {
        if (m_notes)
            at += uint32_t(data.note.size()) + 1;
        else
            for (const auto& b : data.blocks)
                at += uint32_t(b.text.size()) + 1;
    }
    *end = at;
    return kResultOk;
}

// Uses EXPECT_EQ because gtest's ASSERT macros return without a value and so need a void function.
// The macro has to be defined before this header is read.
inline VString Text(const char* utf8) {
    VString s;
    EXPECT_EQ(s.Copy(utf8, VString::kEncodeUTF8), kResultOk);
    return s;
}

} // namespace slides_fake
