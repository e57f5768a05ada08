/*
 * Turns flat text offsets into blocks of slide text, for an outline or a notes flattener. An
 * offset is looked up in an index of block starts, built from the flattener on demand; the block
 * found names the slide and text block that are then read from the model. Block starts, the last
 * block's type and the last text read are kept between calls, so Invalidate has to follow a change
 * of the flattener. A slide is opened for one call and released when it returns.
 */
#include "slides/engine/render-domain.h"

#include <algorithm>
#include <cstring>

#include "core/vstring.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/line-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace render_domain {

// HasNote's answer for a slide whose notes cannot be read: counted as no notes.
constexpr ResultCode kNoteRefused = 0x07372C1B;

// A slide reference released on every path.
struct SlideRef {
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
};

// Pass a fresh SlideRef: the pointer is written straight into it, and a slide it already held
// would not be released. Success without a slide is turned into an error here, so callers can use
// ref->slide without testing it.
ResultCode OpenSlide(IDataProvider* model, uint16_t index, SlideRef* ref) {
    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(index, &id, false));
    OSTX_TRY(model->GetSlide(id, &ref->slide));
    return ref->slide ? kResultOk : kErrSlideViewBadArgument;
}

} // namespace render_domain

// Both pointers are borrowed: the class frees neither, so model and flattener must outlive it.
FlattenerRenderDomain::FlattenerRenderDomain(IDataProvider* model,
                                             DCharacterBlockFlattener* flattener)
    : m_model(model), m_flattener(flattener) {}

uint32_t FlattenerRenderDomain::GetKind() const {
    return m_flattener->GetKind();
}

ResultCode FlattenerRenderDomain::GetEnd(uint32_t* end) {
    if (!end)
        return kErrSlideViewBadArgument;
    OSTX_TRY(EnsureIndex());
    *end = m_starts.back();
    return kResultOk;
}

ResultCode FlattenerRenderDomain::EnsureIndex() {
    const unsigned count = m_flattener->GetBlockCount();
    // n blocks need n + 1 entries, the last being the end of the text, so an empty flattener still
    // has the entry 0. Just the count is compared here; changed lengths are caught in
    // FindBlockIndex.
    if (m_starts.size() == size_t(count) + 1)
        return kResultOk;
    m_lastIndex = kViewUnknown;
    m_starts.clear();
    m_starts.reserve(size_t(count) + 1);
    uint64_t sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        CharacterBlock b{};
        OSTX_TRY(m_flattener->GetBlock(i, &b));
        m_starts.push_back(uint32_t(sum));
        sum += b.length;
        // Flat offsets must stay below kViewUnknown, which stands for no offset. The 64-bit sum
        // lets this test see a total that the cast to 32 bits would cut off.
        if (sum >= kViewUnknown) {
            m_starts.clear();
            return kErrPptFlattenerNoSuchText; // flat offsets cannot reach that far
        }
    }
    m_starts.push_back(uint32_t(sum));
    return kResultOk;
}

ResultCode FlattenerRenderDomain::FindBlockIndex(uint32_t offset, unsigned* index) {
    // A block whose length no longer agrees means the flattener changed without an
    // Invalidate: the index is built again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        OSTX_TRY(EnsureIndex());
        if (offset >= m_starts.back())
            return kErrPptFlattenerNoSuchText;
        // upper_bound finds the first start behind the offset, so the block is the one before it.
        // With starts {0, 5, 9}, offset 4 gives block 0 and offset 5 block 1. The test against the
        // end above ensures that entry i + 1 exists.
        const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        const unsigned i = unsigned(after - m_starts.begin()) - 1;
        CharacterBlock b{};
        OSTX_TRY(m_flattener->GetBlock(i, &b));
        if (b.length == m_starts[i + 1] - m_starts[i]) {
            *index = i;
            return kResultOk;
        }
        Invalidate();
    }
    return kErrPptFlattenerNoSuchText;
}

ResultCode FlattenerRenderDomain::GetBlock(uint32_t offset, RenderBlock* out) {
    if (!out || !m_model)
        return kErrSlideViewBadArgument;
    unsigned i = 0;
    OSTX_TRY(FindBlockIndex(offset, &i));
    if (i == m_lastIndex) {
        *out = m_last;
        return kResultOk;
    }
    CharacterBlock b{};
    OSTX_TRY(m_flattener->GetBlock(i, &b));
    RenderBlock r{m_starts[i], m_starts[i + 1], b.slide, b.block, b.number, 0};
    // Notes have no text block type to read and get kViewUnknown, while an empty title keeps 0, a
    // title type; neither opens the slide.
    if (b.block == kPptNoteBlockNumber) {
        r.type = kViewUnknown;
    } else if (b.block != kPptEmptyTitleBlock) {
        render_domain::SlideRef ref;
        OSTX_TRY(render_domain::OpenSlide(m_model, b.slide, &ref));
        OSTX_TRY(ref.slide->GetTextBlockType(b.block, &r.type));
    }
    m_lastIndex = i;
    m_last = r;
    *out = r;
    return kResultOk;
}

ResultCode FlattenerRenderDomain::LoadBlock(const RenderBlock& block) {
    if (m_cachedStart == block.start && m_cached.size() == block.end - block.start)
        return kResultOk;
    // Mark the cache empty before reading, so that a failure further down can't leave the old
    // start paired with missing text.
    m_cachedStart = kViewUnknown;
    m_cached.clear();
    uint16_t* text = nullptr;
    uint32_t length = 0;
    if (block.block != kPptEmptyTitleBlock) {
        render_domain::SlideRef ref;
        OSTX_TRY(render_domain::OpenSlide(m_model, block.slide, &ref));
        if (block.block == kPptNoteBlockNumber) {
            bool has = false;
            OSTX_TRY(ref.slide->HasNote(&has));
            if (has)
                OSTX_TRY(ref.slide->GetNote(&text, &length));
        } else {
            OSTX_TRY(ref.slide->GetTextBlockText(block.block, &text, &length));
        }
    }
    // The flattened length includes the closing mark, which the slide's text lacks: 4 characters
    // of text must fill 5 flat offsets, and an empty title fills one. The array from the slide is
    // ours to delete on both paths.
    if (length + 1 != block.end - block.start) {
        delete[] text;
        return kErrPptFlattenerNoSuchText; // the flattening is out of date
    }
    m_cached.assign(text, text + length);
    delete[] text;
    m_cached.push_back(13);
    m_cachedStart = block.start;
    return kResultOk;
}

ResultCode FlattenerRenderDomain::GetText(uint32_t offset, uint32_t count, uint16_t* text) {
    if (!text)
        return kErrSlideViewBadArgument;
    RenderBlock block{};
    OSTX_TRY(GetBlock(offset, &block));
    if (count > block.end - offset)
        return kErrSlideViewBadArgument;
    OSTX_TRY(LoadBlock(block));
    std::memcpy(text, m_cached.data() + (offset - block.start), count * sizeof(uint16_t));
    return kResultOk;
}

ResultCode FlattenerRenderDomain::GetIndentLevel(const RenderBlock& block, uint32_t offset,
                                                 uint32_t* level) {
    *level = 0;
    if (block.block == kPptNoteBlockNumber || block.block == kPptEmptyTitleBlock)
        return kResultOk;
    render_domain::SlideRef ref;
    OSTX_TRY(render_domain::OpenSlide(m_model, block.slide, &ref));
    const uint32_t inBlock = offset - block.start;
    uint32_t runEnd = 0;
    // Runs are walked until their summed length passes the offset: with runs of 5 and 3
    // characters, offset 5 is in the second. If the runs end first, the level of the last one read
    // stays.
    for (uint16_t run = 0; run < 0xFFFF; ++run) {
        uint32_t runLength = 0;
        uint16_t runLevel = 0;
        PowerPointParaFormat format{};
        const ResultCode rc = ref.slide->GetTextBlockParaFmtRun(block.block, 0xFFFFFFFF, run,
                                                                &runLength, &runLevel, &format);
        if (rc == kErrPptNoSuchRun)
            break;
        OSTX_TRY(rc);
        *level = runLevel;
        runEnd += runLength;
        if (runLength == 0 || inBlock < runEnd)
            break;
    }
    return kResultOk;
}

ResultCode FlattenerRenderDomain::GetBullet(const RenderBlock& block, uint32_t offset,
                                            std::u16string* text, bool* symbol) {
    text->clear();
    *symbol = false;
    if (block.block == kPptNoteBlockNumber || block.block == kPptEmptyTitleBlock)
        return kResultOk;
    render_domain::SlideRef ref;
    OSTX_TRY(render_domain::OpenSlide(m_model, block.slide, &ref));
    VString number;
    OSTX_TRY(ref.slide->GetTextBlockAutoNumber(block.block, 0xFFFFFFFF, offset - block.start,
                                               &number, symbol));
    for (unsigned i = 0; i < number.GetNumChars(); ++i)
        text->push_back(char16_t(number.GetUCharAt(i)));
    return kResultOk;
}

ResultCode FlattenerRenderDomain::HasNote(uint16_t slide, bool* has) {
    *has = false;
    if (!m_model)
        return kErrSlideViewBadArgument;
    // Asked for every title line drawn: the model answers without loading the slide when it can.
    const ResultCode rc = m_model->SlideHasNote(slide, has);
    // A refused note is no reason to stop drawing the title line, so it becomes a plain no; other
    // errors are passed on.
    if (rc == render_domain::kNoteRefused)
        *has = false;
    return rc == render_domain::kNoteRefused ? kResultOk : rc;
}

ResultCode FlattenerRenderDomain::GetSelection(uint32_t* start, uint32_t* end) {
    *start = *end = kViewUnknown;
    PptSelection sel{};
    if (m_model->GetSelection(&sel) != kResultOk || !IsValidSelection(sel))
        return kResultOk;
    const bool notes = GetKind() == kPptNotesFlattener;
    // Both ends must belong to this text: notes ends for the notes flattener, slide text ends for
    // the outline. Otherwise the call succeeds with kViewUnknown twice.
    if ((sel.start.block == kPptNoteBlock) != notes || (sel.end.block == kPptNoteBlock) != notes)
        return kResultOk;
    uint32_t a = 0, b = 0, ignored = 0;
    if (m_flattener->MapSlideIdToCharOffset(sel.start.slide, sel.start.block, &a, &ignored) !=
            kResultOk ||
        m_flattener->MapSlideIdToCharOffset(sel.end.slide, sel.end.block, &b, &ignored) !=
            kResultOk)
        return kResultOk;
    // Add the offset within the block to the block's flat start. The selection may run backwards,
    // so the ends are then put in order: 12 and 7 give start 7, end 12.
    a += sel.start.offset;
    b += sel.end.offset;
    *start = a < b ? a : b;
    *end = a < b ? b : a;
    return kResultOk;
}

ResultCode FlattenerRenderDomain::GetSafeStart(uint32_t offset, uint32_t* start) {
    if (!start)
        return kErrSlideViewBadArgument;
    const ResultCode rc = m_flattener->MapCharOffsetToParaStartOffset(offset, start);
    if (rc != kErrPptFlattenerNoParagraphs)
        return rc;
    RenderBlock block{};
    OSTX_TRY(GetBlock(offset, &block));
    *start = block.start;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
