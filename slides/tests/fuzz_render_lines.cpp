// Fuzz target: the input as the text of outline or notes blocks (UTF-16 with control
// characters, lone surrogates, long words) laid out line by line at a width it chooses, each
// line drawn with a selection, hit-tested and asked for its cursor extent, and kept in a line
// store. Every line must make progress and stay inside the text; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string>

#include "core/scratch.h"
#include "render_fakes.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/text-block.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// Text beyond this many units adds nothing but time.
constexpr size_t kMaxUnits = 6000;

bos::DPresPlatformServices* Services() {
    static bos::DPresPlatformServices* services = [] {
        std::string folder;
        if (ScratchGetProcessTempFolder(&folder) != kResultOk)
            abort();
        auto* made = new bos::DPresPlatformServices();
        if (made->Init(folder) != kResultOk)
            abort();
        return made;
    }();
    return services;
}

// The first block scrolled by the input's bytes: borders moved down and up as a manager
// would, the block staying inside its text.
void ScrollFirstBlock(render_fakes::FakeDomain* domain, render_fakes::FakeCanvas* canvas,
                      bos::DRenderEngine* engine, int32_t width, const uint8_t* data, size_t size) {
    bos::ViewHelpers helpers{};
    helpers.extender = Services()->GetExtender();
    helpers.renderEngine = engine;
    const uint32_t end = uint32_t(domain->blocks[0].text.size()) + 1;
    bos::DTextBlock block(domain);
    if (block.Init(0, end, width, 0x7FFF7FFF, 0, &helpers, canvas, nullptr, nullptr, nullptr) !=
        kResultOk)
        abort();
    const bos::DViewBlock::BlockLocation at{
        0, 0, width, 0, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
    if (block.SetLocation(at, at) != kResultOk)
        abort();
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        const uint32_t border = data[i] & 1;
        const int32_t amount = int32_t(data[i + 1]) - 128;
        int32_t moved = 0;
        if (block.ShiftBothWindowBorders(border, &moved, amount) != kResultOk)
            abort();
        const auto& l = block.GetOnscreen();
        if (l.height < 0 || (moved > 0) != (amount > 0 && moved != 0) ||
            (l.topOffset != bos::kViewUnknown && l.topOffset >= end))
            abort();
    }
    // Then edits chosen by the next bytes: a unit typed or taken out where they say, the
    // block laying out again what it shows.
    std::u16string& text = domain->blocks[0].text;
    for (size_t i = 64; i + 2 < size && i < 96; i += 3) {
        if (text.empty())
            break;
        const uint32_t at = uint32_t(data[i] | data[i + 1] << 8) % uint32_t(text.size());
        bos::FlattenedDataChange change{};
        change.oldStart = change.newStart = at;
        if (data[i + 2] & 1) {
            text.erase(at, 1);
            change.oldEnd = at + 1;
            change.newEnd = at;
            change.delta = -1;
        } else {
            text.insert(at, 1, char16_t(data[i + 2] < 64 ? 13 : data[i + 2]));
            change.oldEnd = at;
            change.newEnd = at + 1;
            change.delta = 1;
        }
        const ResultCode rc = block.UpdateAfterDataChange(change);
        if (rc == bos::kErrSlideViewBlockGone)
            break; // the view would lay itself out again
        if (rc != kResultOk)
            abort();
        const auto& l = block.GetOnscreen();
        if (block.GetEnd() != uint32_t(text.size()) + 1 || l.height < 0 ||
            (l.topOffset != bos::kViewUnknown && l.topOffset >= block.GetEnd()))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    render_fakes::FakeDomain domain;
    domain.kind = (data[0] & 1) ? 1 : 2;
    const int32_t width = 1 + ((data[1] | (data[0] & 0xF0) << 4) % 1500);
    const int32_t margin = data[2] % 40;
    render_fakes::FakeCanvas canvas;
    canvas.metrics.tabInterval = data[3] % 64; // 0 too: a tab then stays where it is
    // 0xFFFF starts a new block; the unit after it chooses the block's type and level.
    std::u16string text;
    uint16_t slide = 0, block = 0;
    uint32_t type = 0;
    const auto flush = [&] {
        render_fakes::FakeBlock b(slide, block, domain.kind == 2 ? 0 : type, text);
        b.level = type % 5;
        b.bullet = (type & 8) ? u"1." : u"";
        b.symbol = (type & 16) != 0;
        b.marker = (type & 32) ? type % 9 : bos::kViewUnknown;
        domain.blocks.push_back(b);
        text.clear();
    };
    for (size_t i = 4; i + 1 < size && i / 2 < kMaxUnits; i += 2) {
        const uint16_t unit = uint16_t(data[i] | data[i + 1] << 8);
        if (unit == 0xFFFF) {
            flush();
            if (++block > 3) {
                block = 0;
                ++slide;
                if (type & 64)
                    domain.notesSlides.push_back(slide);
            }
            type = i + 3 < size ? data[i + 2] : 0;
            i += 2;
        } else {
            text.push_back(char16_t(unit));
        }
    }
    flush();
    uint32_t end = 0;
    if (domain.GetEnd(&end) != kResultOk)
        abort();
    domain.selStart = end / 3;
    domain.selEnd = end / 2 + 1;

    bos::DRenderEngine engine;
    if (engine.Init(&canvas) != kResultOk)
        abort();
    bos::DLineManager store;
    if (store.Init() != kResultOk)
        abort();
    store.SetOnScreenLines(0, 0);
    int32_t y = 0;
    for (uint32_t at = 0; at < end;) {
        const bos::RenderSettings settings{&domain, at, end, width, margin, margin, true};
        uint32_t lineEnd = 0;
        int32_t height = 0;
        const bos::DrawSettings draw{{0, y, width, 40}, {0, 0, width, 40}, 0, 0, true};
        if (engine.RenderLineOfText(settings, &lineEnd, &height, &draw) != kResultOk)
            abort();
        if (lineEnd <= at || lineEnd > end || height < 1)
            abort();
        for (int32_t x : {-10, 0, width / 3, width - 1, width + 50}) {
            uint32_t offset = bos::kViewUnknown, tap = 0, lineOffset = 0;
            int32_t px = x, top = 0, cursorHeight = 0;
            if (engine.GetPointInfo(settings, &offset, &px, (x & 1) != 0, &top, &cursorHeight, &tap,
                                    &lineOffset) != kResultOk)
                abort();
            if (offset < at || offset > lineEnd || tap > bos::kTapNoteIcon)
                abort();
            // The offset found gives back an x, never from inside a surrogate pair.
            if (engine.GetPointInfo(settings, &offset, &px, false, &top, &cursorHeight, nullptr,
                                    nullptr) != kResultOk)
                abort();
        }
        bool breakable = false;
        uint32_t breakOffset = 0;
        if (engine.IsLineBreakable(settings, &breakable, &breakOffset) != kResultOk)
            abort();
        if (breakable && (breakOffset < at || breakOffset > lineEnd))
            abort();
        if (store.PushBack({at, lineEnd, uint32_t(height), 0}, lineEnd, false) != kResultOk)
            abort();
        y += height;
        at = lineEnd;
    }
    if (store.GetCount() > 0 && store.GetLineIdxOfChar(end) != bos::kViewUnknown)
        abort();
    ScrollFirstBlock(&domain, &canvas, &engine, width, data, size);
    return 0;
}
