// A canvas with fixed metrics and a text domain held in memory, for composing and drawing
// outline and notes lines without fonts or a model.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas.h"
#include "slides/engine/render-domain.h"

namespace render_fakes {

namespace bos = Brommel_Ostrane_Stagewell;

/// Letters 10 wide, spaces 5, digits 6, brackets 3, any character beyond U+FFFF 20. Size 10
/// has height 14 and descent 3 (size 6: 8 and 2); characters beyond U+FFFF use character set
/// 2, whose fonts are 20 high with descent 5. The note icon is 12 square.
class FakeCanvas : public bos::IRenderCanvas {
public:
    // One drawing call as logged. Text has a position but no size in `rect`, and the copy
    // operation gives `selected` a meaning of its own.
    struct Op {
        std::string what;
        uint32_t window;
        DRect rect;
        std::u16string text;
        bool selected;
    };
    bos::RenderMetrics metrics{1, 14, 4, 96, 26, 5};
    // The font last set, which GetFontHeight reads, so SetFontInfo must come before measuring. The
    // initial values give height 14 and descent 3.
    uint32_t charset = 1, size = 10, style = 0;
    std::vector<Op> ops;

    const bos::RenderMetrics& GetMetrics() const override { return metrics; }
    ResultCode SetFontInfo(uint32_t, uint32_t cs, uint32_t points, uint32_t attributes) override {
        charset = cs;
        size = points;
        style = attributes;
        return kResultOk;
    }
    ResultCode GetFontHeight(int32_t* height, int32_t* descent) override {
        // The character set is tested before the size, so set 2 stays 20 high with descent 5 even
        // at size 6.
        if (charset == 2) {
            *height = 20;
            *descent = 5;
        } else if (size == 6) {
            *height = 8;
            *descent = 2;
        } else {
            *height = 14;
            *descent = 3;
        }
        return kResultOk;
    }
    // `count` is in UTF-16 units, so 2 means a surrogate pair and is settled before the unit
    // itself is looked at. "A1 [" measured one character at a time comes to 10 + 6 + 5 + 3 = 24.
    static int32_t Width(const uint16_t* c, uint32_t count) {
        if (count == 2)
            return 20;
        if (c[0] == ' ')
            return 5;
        if (c[0] >= '0' && c[0] <= '9')
            return 6;
        if (c[0] == '[' || c[0] == ']')
            return 3;
        return 10;
    }
    // Size and style play no part: a character is as wide at size 6 as at size 10.
    ResultCode GetCharWidth(const uint16_t* c, uint32_t count, int32_t* width) override {
        *width = Width(c, count);
        return kResultOk;
    }
    uint32_t GetCharacterSet(uint32_t cp) override { return cp >= 0x10000 ? 2 : 1; }
    // Must agree with the 12 by 12 that DrawIconImage logs.
    ResultCode GetIconDimensions(uint32_t, int32_t* w, int32_t* h) override {
        *w = 12;
        *h = 12;
        return kResultOk;
    }
    ResultCode EraseRect(uint32_t window, const DRect& r) override {
        ops.push_back({"erase", window, r, {}, false});
        return kResultOk;
    }
    ResultCode DrawChars(uint32_t window, const uint16_t* chars, uint32_t count, int32_t x,
                         int32_t y, bool selected) override {
        // The characters are copied into the log, so the caller may reuse its buffer. Width and
        // height are logged as 0, as no measuring is done here.
        ops.push_back({"text",
                       window,
                       {x, y, 0, 0},
                       std::u16string(reinterpret_cast<const char16_t*>(chars), count),
                       selected});
        return kResultOk;
    }
    ResultCode DrawSelectionBackground(uint32_t window, const DRect& r) override {
        ops.push_back({"selection", window, r, {}, true});
        return kResultOk;
    }
    ResultCode DrawEmptyRect(uint32_t window, const DRect& r) override {
        ops.push_back({"box", window, r, {}, false});
        return kResultOk;
    }
    ResultCode DrawBlackRect(uint32_t window, const DRect& r) override {
        ops.push_back({"black", window, r, {}, false});
        return kResultOk;
    }
    ResultCode DrawIconImage(uint32_t window, uint32_t, DPoint at) override {
        ops.push_back({"icon", window, {at.x, at.y, 12, 12}, {}, false});
        return kResultOk;
    }
    ResultCode CopyRect(uint32_t from, uint32_t to, const DRect& r, DPoint at) override {
        // Logs the target window and position with the size of the source. Where in the source it
        // came from is not kept; `selected` tells instead whether source and target are the same
        // window, as in scrolling.
        ops.push_back({"copy", to, {at.x, at.y, r.width, r.height}, {}, from == to});
        return kResultOk;
    }
};

struct FakeBlock {
    // Sets what a block must have; marker, level and bullet keep their defaults until a test
    // assigns them.
    FakeBlock(uint16_t s, uint16_t b, uint32_t t, std::u16string body)
        : slide(s), block(b), type(t), text(std::move(body)) {}
    uint16_t slide;
    uint16_t block;
    uint32_t type;
    std::u16string text; // without the closing mark
    uint32_t marker = bos::kViewUnknown;
    uint32_t level = 0;
    std::u16string bullet;
    bool symbol = false;
};

/// The flattened text of a list of blocks, each closed by a paragraph mark.
class FakeDomain : public bos::IRenderDomain {
public:
    uint32_t kind = 2;
    // Offsets are worked out from this list on each call and not cached, so tests may change it
    // between calls.
    std::vector<FakeBlock> blocks;
    std::vector<uint16_t> notesSlides; // slides that have notes
    uint32_t selStart = bos::kViewUnknown, selEnd = bos::kViewUnknown;

    uint32_t GetKind() const override { return kind; }
    // Each block counts one more than its text, for its closing mark: "ab" and "cde" give 3 + 4 =
    // 7, so valid offsets run from 0 to 6.
    ResultCode GetEnd(uint32_t* end) override {
        uint32_t sum = 0;
        for (const FakeBlock& b : blocks)
            sum += uint32_t(b.text.size()) + 1;
        *end = sum;
        return kResultOk;
    }
    // Maps an offset to its block and that block's start; the other lookups build on it. With "ab"
    // and "cde", offset 2 is the mark of the first block and 3 starts the second, while 7, the end
    // itself, is an error. The pointer goes into `blocks` and is good only until that list
    // changes.
    ResultCode Find(uint32_t offset, const FakeBlock** found, uint32_t* start) const {
        uint32_t sum = 0;
        for (const FakeBlock& b : blocks) {
            const uint32_t len = uint32_t(b.text.size()) + 1;
            if (offset < sum + len) {
                *found = &b;
                *start = sum;
                return kResultOk;
            }
            sum += len;
        }
        return bos::kErrSlideViewBadArgument;
    }
    // The end is exclusive and takes in the closing mark: "cde" starting at 3 gives 3 to 7.
    ResultCode GetBlock(uint32_t offset, bos::RenderBlock* out) override {
        const FakeBlock* b = nullptr;
        uint32_t start = 0;
        OSTX_TRY(Find(offset, &b, &start));
        *out = bos::RenderBlock{
            start, start + uint32_t(b->text.size()) + 1, b->slide, b->block, b->marker, b->type};
        return kResultOk;
    }
    ResultCode GetText(uint32_t offset, uint32_t count, uint16_t* text) override {
        const FakeBlock* b = nullptr;
        uint32_t start = 0;
        OSTX_TRY(Find(offset, &b, &start));
        const uint32_t len = uint32_t(b->text.size()) + 1;
        // A request must stay within one block, its mark included. For "cde" at 3 to 7, four units
        // from 3 give the text and then 13, whereas five are refused before anything is written.
        if (offset + count > start + len)
            return bos::kErrSlideViewBadArgument;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset - start + i;
            text[i] = at < b->text.size() ? uint16_t(b->text[at]) : 13;
        }
        return kResultOk;
    }
    // The block is found again by its start, and the offset is ignored, so all paragraphs of a
    // block share one level.
    ResultCode GetIndentLevel(const bos::RenderBlock& block, uint32_t, uint32_t* level) override {
        const FakeBlock* b = nullptr;
        uint32_t start = 0;
        OSTX_TRY(Find(block.start, &b, &start));
        *level = b->level;
        return kResultOk;
    }
    ResultCode GetBullet(const bos::RenderBlock& block, uint32_t, std::u16string* text,
                         bool* symbol) override {
        const FakeBlock* b = nullptr;
        uint32_t start = 0;
        OSTX_TRY(Find(block.start, &b, &start));
        *text = b->bullet;
        *symbol = b->symbol;
        return kResultOk;
    }
    ResultCode HasNote(uint16_t slide, bool* has) override {
        *has = false;
        for (uint16_t s : notesSlides)
            *has = *has || s == slide;
        return kResultOk;
    }
    // Both ends are kViewUnknown until a test sets a selection.
    ResultCode GetSelection(uint32_t* start, uint32_t* end) override {
        *start = selStart;
        *end = selEnd;
        return kResultOk;
    }
    int safeStartCalls = 0;
    /// The start of the offset's paragraph.
    ResultCode GetSafeStart(uint32_t offset, uint32_t* start) override {
        // Counted before the lookup, so calls that fail are included.
        ++safeStartCalls;
        const FakeBlock* b = nullptr;
        uint32_t blockStart = 0;
        OSTX_TRY(Find(offset, &b, &blockStart));
        uint32_t at = offset;
        // Looks at the character before `at`, so a paragraph mark belongs to the paragraph it
        // ends. In "ab\rcd" starting at 10, offset 14 goes back to 13, and offset 12, the mark
        // itself, to 10. The block start is tested first, which keeps the index from running below
        // 0.
        while (at > blockStart && b->text[at - 1 - blockStart] != u'\r')
            --at;
        *start = at;
        return kResultOk;
    }
};

} // namespace render_fakes
