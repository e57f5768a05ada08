/*
 * Lays out one run of document text as lines, draws the part in view, and keeps it right through
 * scrolling and editing. The render engine composes one line at a time; the results sit in m_lines
 * as an unbroken run of the block's text, which PrepareLineManager extends or rebuilds and the two
 * ForceGet methods step through. The top edge is held as a line start plus the rows of that line
 * hidden above it, and vertical positions are summed from there. DrawBand renders to the screen
 * and the off-screen copy and records which stored lines are showing; the caret, selection and
 * edit code reads those indexes, so a location has to be set and drawn before they have any
 * effect.
 */
#include "slides/engine/text-block.h"

#include <algorithm>
#include <new>
#include <vector>

#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

DTextBlock::~DTextBlock() {
    // EnableCursorAtOffset hands this block to the cursor helper, so the helper is told that the
    // block is going away before its lines are deleted.
    if (m_helpers && m_helpers->cursor)
        m_helpers->cursor->InvalidateCursorHelper(this);
    delete m_lines;
}

ResultCode DTextBlock::Init(uint32_t start, uint32_t end, int32_t width, int32_t documentHeight,
                            uint32_t flags, ViewHelpers* helpers, IRenderCanvas* canvas,
                            IMidBlockShifter* parent, DPowerPointFlattener* flattener,
                            IParentWindow* window) {
    // The base class goes first, because the checks below read what it has set up, such as
    // m_domain.
    OSTX_TRY(DViewBlock::Init(start, end, width, documentHeight, flags, helpers, canvas, parent,
                              flattener, window));
    if (!m_domain || !helpers->renderEngine)
        return kErrSlideViewBadArgument;
    // A repeated Init keeps the line manager that is already there instead of allocating a second
    // one.
    if (!m_lines) {
        m_lines = new (std::nothrow) DLineManager();
        if (!m_lines)
            return kErrSlideViewNoMemory;
        OSTX_TRY(m_lines->Init());
    }
    return kResultOk;
}

// Describes the text from start to the block's end at full width. It is built anew for each call
// and so picks up the current m_end; UpdateAfterDataChange depends on that when it changes m_end
// before composing.
RenderSettings DTextBlock::Settings(uint32_t start) const {
    const int32_t margin = m_canvas->GetMetrics().margin;
    return RenderSettings{m_domain, start, m_end, m_width, margin, margin, true};
}

ResultCode DTextBlock::ComposeInto(DLineManager* store, uint32_t from, uint32_t target) {
    DRenderEngine* engine = m_helpers->renderEngine;
    for (uint32_t at = from; at < m_end && at <= target;) {
        uint32_t lineEnd = 0;
        int32_t height = 0;
        // The null last argument asks for measuring alone; DrawBand passes draw settings in its
        // place.
        OSTX_TRY(engine->RenderLineOfText(Settings(at), &lineEnd, &height, nullptr));
        // Without this check a line that made no progress would keep the loop running for ever.
        if (lineEnd <= at)
            return kErrSlideViewBadArgument; // a line must hold at least one character
        OSTX_TRY(store->PushBack(DLineInfo{at, lineEnd, uint32_t(height), 0}, lineEnd, true));
        at = lineEnd;
    }
    return kResultOk;
}

// Makes sure the line holding offset is in the store and copies it to line. The store must stay
// one unbroken run, so the lines are appended, merged in front, or the store is emptied and
// refilled. Two of these change the indexes of lines already held, which is why callers should
// carry character offsets, not indexes, across this call.
ResultCode DTextBlock::PrepareLineManager(uint32_t offset, bool atEnd, DLineInfo* line) {
    if (!line || !m_lines)
        return kErrSlideViewBadArgument;
    // m_end is exclusive and belongs to no line; atEnd lets a caller pass it to mean the last
    // character. It makes no difference to other offsets.
    if (atEnd && offset == m_end)
        offset = m_end - 1;
    // An empty block ends here as well: m_end - 1 then falls before m_start, or wraps to a huge
    // value when m_end is 0, and both are refused.
    if (offset < m_start || offset >= m_end)
        return kErrSlideViewNoSuchLine;
    DLineManager& store = *m_lines;
    DLineInfo first{};
    const bool held = store.GetLineInfo(0, &first) == kResultOk;
    if (held && offset >= first.start && offset < store.GetEndOffset())
        return store.GetLineInfo(store.GetLineIdxOfChar(offset), line);
    uint32_t safe = 0;
    OSTX_TRY(m_domain->GetSafeStart(offset, &safe));
    // Composing starts at or before offset and inside this block, whatever position the domain
    // gives back.
    safe = std::clamp(safe, m_start, offset);
    if (held && offset >= store.GetEndOffset()) {
        const uint32_t storeEnd = store.GetEndOffset();
        // Beyond the stored lines, the gap is filled by appending if it is short, or if the safe
        // start lies before the first stored line, since starting over would then compose the
        // whole store again. Otherwise a fresh run from the safe start is the cheaper choice.
        if (offset - storeEnd < kLineStoreReach || safe < first.start) {
            OSTX_TRY(ComposeInto(&store, storeEnd, offset));
        } else {
            store.Empty();
            OSTX_TRY(ComposeInto(&store, safe, offset));
        }
    } else if (held && first.start - offset < kLineStoreReach) {
        // Lines just above the stored ones: composed apart and merged in front, when they
        // meet the first stored line exactly.
        DLineManager above;
        OSTX_TRY(above.Init());
        // first.start is greater than offset here, so subtracting 1 cannot wrap. The target is the
        // character just before the stored lines.
        OSTX_TRY(ComposeInto(&above, safe, first.start - 1));
        if (above.GetEndOffset() == first.start) {
            OSTX_TRY(store.MergeLinesFront(&above));
        } else {
            store.Empty();
            OSTX_TRY(ComposeInto(&store, safe, offset));
        }
    } else {
        store.Empty();
        OSTX_TRY(ComposeInto(&store, safe, offset));
    }
    // Looked up only now, because a merge or a refill gives the lines new indexes.
    const uint32_t index = store.GetLineIdxOfChar(offset);
    return store.GetLineInfo(index, line);
}

// Steps line back by one, composing the earlier text if the store does not hold it. The start is
// read again after the store has refused, so this relies on GetPrevLineInfo leaving line as it was
// in that case. kErrSlideViewNoSuchLine tells callers that the block's first line was reached, and
// they treat it as a normal end of the walk.
ResultCode DTextBlock::ForceGetPrevLineInfo(DLineInfo* line) {
    if (!line)
        return kErrSlideViewBadArgument;
    const ResultCode rc = m_lines->GetPrevLineInfo(line);
    if (rc != kErrSlideViewNoSuchLine)
        return rc;
    if (line->start <= m_start)
        return kErrSlideViewNoSuchLine;
    // The character just before this line's start belongs to the line wanted.
    return PrepareLineManager(line->start - 1, false, line);
}

// The downward twin of ForceGetPrevLineInfo, with the same use of kErrSlideViewNoSuchLine for the
// end of the text.
ResultCode DTextBlock::ForceGetNextLineInfo(DLineInfo* line) {
    if (!line)
        return kErrSlideViewBadArgument;
    const ResultCode rc = m_lines->GetNextLineInfo(line);
    if (rc != kErrSlideViewNoSuchLine)
        return rc;
    if (line->end >= m_end)
        return kErrSlideViewNoSuchLine;
    // line->end is exclusive, so it is the first character of the following line.
    return PrepareLineManager(line->end, false, line);
}

// Adds up whole lines, from the one holding from to the one holding the character before to, even
// when the range starts or ends inside a line. A sum above limit stops the walk early and gives
// kViewUnknown: with 20-row lines and a limit of 50, the third line brings 60 and ends it, while a
// sum of exactly 50 would pass.
ResultCode DTextBlock::CalculateHeightFromCharOffsets(uint32_t from, uint32_t to, uint32_t limit,
                                                      uint32_t* height) {
    if (!height)
        return kErrSlideViewBadArgument;
    *height = 0;
    if (to <= from)
        return kResultOk;
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(from, false, &line));
    // Kept in 64 bits so that a long text cannot wrap round below the limit. The result is capped
    // at kViewUnknown - 1, so a real height is not mistaken for an unknown one.
    uint64_t sum = 0;
    for (;;) {
        sum += line.height;
        if (limit != kViewUnknown && sum > limit) {
            *height = kViewUnknown;
            return kResultOk;
        }
        // Tested before the next line is asked for, so a range ending at m_end does not run into
        // kErrSlideViewNoSuchLine.
        if (line.end >= to)
            break;
        OSTX_TRY(ForceGetNextLineInfo(&line));
    }
    *height = uint32_t(std::min<uint64_t>(sum, kViewUnknown - 1));
    return kResultOk;
}

ResultCode DTextBlock::CalculateDocHeight(uint32_t* height, uint32_t limit) {
    if (!height)
        return kErrSlideViewBadArgument;
    // A height already known is returned as it stands, without comparing it to limit.
    if (m_heightKnown) {
        *height = uint32_t(m_documentHeight);
        return kResultOk;
    }
    OSTX_TRY(CalculateHeightFromCharOffsets(m_start, m_end, limit, height));
    // A walk cut short by the limit says nothing about the full height, so nothing is cached then.
    if (*height != kViewUnknown) {
        m_documentHeight = int32_t(*height);
        m_heightKnown = true;
    }
    return kResultOk;
}

// Tells whether the block has content at row y. With a height of 60, row 59 is found and row 60 is
// not.
ResultCode DTextBlock::PrepareBlockAtVerticalLocation(int32_t y, bool* found) {
    if (!found)
        return kErrSlideViewBadArgument;
    if (m_onscreen.pixelsAbove != int32_t(kViewUnknown) &&
        m_documentHeight != int32_t(kViewUnknown)) {
        if (y < m_documentHeight) {
            *found = true;
            return kResultOk;
        }
        // Until m_heightKnown is set, m_documentHeight is taken as a height the text reaches at
        // least: a y equal to it counts as found, and a y beyond it is settled by measuring below.
        if (y == m_documentHeight || m_heightKnown) {
            *found = y == m_documentHeight && !m_heightKnown;
            return kResultOk;
        }
    }
    uint32_t sum = 0;
    // Passing y as the limit stops the walk at the first line reaching past that row, so
    // kViewUnknown is the positive answer here. A negative y is treated as row 0.
    OSTX_TRY(CalculateHeightFromCharOffsets(m_start, m_end, uint32_t(std::max(y, 0)), &sum));
    *found = sum == kViewUnknown;
    return kResultOk;
}

// Turns the forms in which a caller may give the top (a character, or a count of pixels above)
// into one: a line start and the rows hidden above the edge. The other methods count from that
// pair.
ResultCode DTextBlock::SetLocation(const BlockLocation& onscreen, const BlockLocation& offscreen) {
    OSTX_TRY(DViewBlock::SetLocation(onscreen, offscreen));
    const int32_t unknown = int32_t(kViewUnknown);
    uint32_t top = m_onscreen.topOffset;
    int32_t hidden = m_onscreen.topLinePixels;
    DLineInfo line{};
    if (top == kViewUnknown && m_onscreen.pixelsAbove == 0) {
        top = m_start;
        hidden = 0;
    } else if (top == kViewUnknown && m_onscreen.pixelsAbove == unknown) {
        // Entered from below: the last line, wholly above the top edge.
        OSTX_TRY(PrepareLineManager(m_end, true, &line));
        top = line.start;
        hidden = int32_t(line.height);
    } else if (top == kViewUnknown) {
        OSTX_TRY(PrepareLineManager(m_start, false, &line));
        int64_t above = m_onscreen.pixelsAbove;
        for (;;) {
            // With lines of 20, 30 and 25 rows and 60 pixels above, the remainder goes 60, 40, 10,
            // so the third line is on top with 10 rows hidden. With 50 above it drops to 0, and
            // the third line starts exactly at the edge.
            if (above < int64_t(line.height)) {
                top = line.start;
                hidden = int32_t(above);
                break;
            }
            above -= line.height;
            const ResultCode rc = ForceGetNextLineInfo(&line);
            if (rc == kErrSlideViewNoSuchLine) {
                // The content is shorter than the pixels above: its height is known now.
                m_documentHeight = m_onscreen.pixelsAbove - int32_t(above);
                // For the same lines and 100 pixels above, 25 are left over and the height is 75.
                // The top stays kViewUnknown, and DrawBand then draws nothing.
                m_heightKnown = true;
                break;
            }
            OSTX_TRY(rc);
        }
    } else {
        // The given character may lie inside a line, or be m_end, so it is moved back to its
        // line's start. The hidden rows are clamped to leave at least one row of the line in view.
        OSTX_TRY(PrepareLineManager(top, true, &line));
        top = line.start;
        hidden = std::clamp(hidden == unknown ? 0 : hidden, 0, int32_t(line.height) - 1);
    }
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        l->topOffset = top;
        l->topLinePixels = top == kViewUnknown ? unknown : hidden;
    }
    // The drawn band starts out with no rows; DrawBand makes it taller.
    m_band = DRect{m_offscreen.x, m_offscreen.y, m_width, 0};
    // Stored indexes from an earlier location no longer describe the screen. They stay unknown
    // until DrawBand runs.
    m_lines->SetOnScreenLines(kViewUnknown, kViewUnknown);
    return kResultOk;
}

// Both locations show the same rows, so their tops have to change together. pixelsAbove is not
// touched here.
void DTextBlock::SetTop(uint32_t top, int32_t hidden) {
    for (BlockLocation* l : {&m_onscreen, &m_offscreen}) {
        l->topOffset = top;
        l->topLinePixels = hidden;
    }
}

// Draws the rows from..to, counted from the block's top edge, on the screen and in the off-screen
// copy. reached gives the bottom of what was drawn, which falls short of to when the text ends
// sooner and equals from when no line fell in the band. offscreenTop replaces the off-screen y for
// a caller whose two locations are momentarily out of step.
ResultCode DTextBlock::DrawBand(int32_t from, int32_t to, int32_t* reached, int32_t offscreenTop) {
    *reached = from;
    const int32_t offTop = offscreenTop == int32_t(kViewUnknown) ? m_offscreen.y : offscreenTop;
    const uint32_t top = m_onscreen.topOffset;
    // An empty band, to == from, is let through on purpose: nothing is drawn, but the walk still
    // updates which lines are on screen.
    if (top == kViewUnknown || to < from)
        return kResultOk;
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(top, false, &line));
    int32_t lineTop = -m_onscreen.topLinePixels;
    uint32_t first = kViewUnknown;
    uint32_t lastStart = line.start;
    for (;;) {
        const int32_t lineBottom = lineTop + int32_t(line.height);
        // The top line can be hidden entirely, as when SetLocation enters from below; its bottom
        // is then 0 and it does not count as showing.
        if (lineBottom > 0 && first == kViewUnknown)
            first = line.start;
        // Lines are clipped to the band. For rows 30 to 50 and a line covering 20 to 40, rows 30
        // to 40 are drawn and y0 - lineTop skips the line's first 10 rows.
        if (lineBottom > from && lineTop < to) {
            const int32_t y0 = std::max(lineTop, from);
            const int32_t y1 = std::min(lineBottom, to);
            const DRect screen{m_onscreen.x, m_onscreen.y + y0, m_width, y1 - y0};
            const DRect band{m_offscreen.x, offTop + y0, m_width, y1 - y0};
            const DrawSettings draw{screen, band, 0, y0 - lineTop, true};
            uint32_t lineEnd = 0;
            int32_t height = 0;
            OSTX_TRY(m_helpers->renderEngine->RenderLineOfText(Settings(line.start), &lineEnd,
                                                               &height, &draw));
            *reached = y1;
        }
        if (lineBottom > 0)
            lastStart = line.start;
        // The walk goes on past the band to the bottom edge, for the lines on screen.
        if (lineBottom >= std::max(to, m_onscreen.height))
            break;
        const ResultCode rc = ForceGetNextLineInfo(&line);
        if (rc == kErrSlideViewNoSuchLine)
            break;
        OSTX_TRY(rc);
        lineTop = lineBottom;
    }
    // Lines composed on the way may have moved the store's indices: look them up by offset.
    const int32_t bottom = std::max(*reached, m_onscreen.height);
    // The two indexes can disagree: with a height of 0 and nothing drawn, the first may be set
    // while the last is kViewUnknown. Code that needs the pair has to test both.
    m_lines->SetOnScreenLines(first == kViewUnknown ? kViewUnknown
                                                    : m_lines->GetLineIdxOfChar(first),
                              bottom > 0 ? m_lines->GetLineIdxOfChar(lastStart) : kViewUnknown);
    m_band.height = std::max(m_band.height, *reached);
    return kResultOk;
}

// Besides painting, this fills in the on-screen line indexes that SetLocation cleared.
ResultCode DTextBlock::DrawVisibleLines() {
    int32_t reached = 0;
    return DrawBand(0, m_onscreen.height, &reached);
}

// Places the caret before offset, or does nothing and reports success when its line is not on
// screen.
ResultCode DTextBlock::EnableCursorAtOffset(uint32_t offset, bool atLineEnd) {
    if (!m_helpers->cursor)
        return kResultOk;
    const uint32_t at = atLineEnd && offset > m_start ? offset - 1 : offset;
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    const uint32_t index = m_lines->GetLineIdxOfChar(at);
    if (index == kViewUnknown || first == kViewUnknown || last == kViewUnknown || index < first ||
        index > last)
        return kResultOk;
    int32_t y = -m_onscreen.topLinePixels;
    DLineInfo line{};
    for (uint32_t i = first; i < index; ++i) {
        OSTX_TRY(m_lines->GetLineInfo(i, &line));
        y += int32_t(line.height);
    }
    OSTX_TRY(m_lines->GetLineInfo(index, &line));
    // GetPointInfo takes the offset by address, so it is given a copy.
    uint32_t where = offset;
    int32_t x = 0, top = 0, height = 0;
    OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &where, &x, false, &top,
                                                   &height, nullptr, nullptr));
    const int32_t unit = m_canvas->GetMetrics().unit;
    const int32_t right = m_onscreen.x + m_width;
    // The caret is two units wide, centred on the character's edge and pushed back inside the
    // block's sides. With a unit of 2, a block from 0 to 100 and x at 100, left is first 98 and
    // then 96.
    int32_t left = std::max(m_onscreen.x + x - unit, m_onscreen.x);
    if (left + 2 * unit > right)
        left = right - 2 * unit;
    const DRect caret{left, m_onscreen.y + y + top, 2 * unit, height};
    OSTX_TRY(m_helpers->cursor->Setup(caret, this));
    m_helpers->cursor->Enable(1);
    return kResultOk;
}

// Reports how much of a vertical scroll by pixels this block can take, with the sign of pixels
// kept in possible. Nothing is drawn or moved, though lines may be composed on the way. Type 0
// counts plain rows, type 1 stops at line starts, and type 2 measures what lies below the bottom
// edge.
ResultCode DTextBlock::PrepareForExpansion(uint32_t type, uint32_t axis, int32_t pixels,
                                           int32_t* possible, bool* found) {
    if (axis != 0 || !possible)
        return kErrSlideViewBadArgument;
    *possible = 0;
    if (found)
        *found = false;
    const int32_t unknown = int32_t(kViewUnknown);
    const uint32_t firstShown = m_lines->GetFirstOnScreenLine();
    const uint32_t lastShown = m_lines->GetLastOnScreenLine();
    if (pixels < 0) {
        const int32_t wanted = -pixels;
        // A known count of pixels above answers at once. Type 1 still has to walk, because it
        // needs to know where the lines start.
        if (m_onscreen.pixelsAbove != unknown && type != 1) {
            *possible = -std::min(wanted, m_onscreen.pixelsAbove);
            return kResultOk;
        }
        DLineInfo line{};
        int32_t covered = 0;
        if (firstShown != kViewUnknown) {
            OSTX_TRY(m_lines->GetLineInfo(firstShown, &line));
            covered = m_onscreen.topLinePixels;
        } else {
            OSTX_TRY(PrepareLineManager(m_end, true, &line));
        }
        while (covered < wanted) {
            const ResultCode rc = ForceGetPrevLineInfo(&line);
            if (rc == kErrSlideViewNoSuchLine)
                break;
            OSTX_TRY(rc);
            covered += int32_t(line.height);
        }
        int32_t move = std::min(covered, wanted);
        if (type == 1 && covered > wanted) {
            // The new top line would be cut: stop at the start of the line after it.
            const int32_t visiblePart = covered - wanted;
            move = wanted - (int32_t(line.height) - visiblePart);
            move = std::max(move, 0);
        }
        *possible = -move;
        if (found && type == 1)
            *found = move == wanted || line.start != m_start;
        return kResultOk;
    }
    if (type == 0) {
        if (lastShown == kViewUnknown) {
            *possible = pixels;
            return kResultOk;
        }
        DLineInfo last{};
        OSTX_TRY(m_lines->GetLineInfo(lastShown, &last));
        // More text follows the last line shown, so the full amount is granted without composing
        // it.
        if (last.end < m_end) {
            *possible = pixels;
            return kResultOk;
        }
        // How far down the last line's top lies below the top edge.
        int32_t y = -m_onscreen.topLinePixels;
        DLineInfo line{};
        for (uint32_t i = firstShown; i < lastShown; ++i) {
            OSTX_TRY(m_lines->GetLineInfo(i, &line));
            y += int32_t(line.height);
        }
        const int32_t drawn = m_onscreen.height - y;
        const int32_t limit = std::max(m_onscreen.height, int32_t(last.height)) -
                              std::min(drawn, int32_t(last.height));
        *possible = std::clamp(limit, 0, pixels);
        return kResultOk;
    }
    if (type == 1) {
        DLineInfo line{};
        OSTX_TRY(PrepareLineManager(
            m_onscreen.topOffset == kViewUnknown ? m_start : m_onscreen.topOffset, false, &line));
        // Distances count from the top edge: the top line's hidden rows lie above it.
        int32_t y = m_onscreen.topOffset == kViewUnknown ||
                            m_onscreen.topLinePixels == int32_t(kViewUnknown)
                        ? 0
                        : -m_onscreen.topLinePixels;
        // Looks for the line that the end of the strip falls in. With 30-row lines and 10 rows
        // hidden, tops lie at -10, 20 and 50; a strip of 60 cuts the third line, so 50 is possible
        // and that line moves to the top. A line that starts at or above the edge and outruns the
        // strip gives the full amount instead.
        for (;;) {
            const int32_t bottom = y + int32_t(line.height);
            if (bottom > pixels) {
                // The strip's end cuts this line.
                if (y > 0) {
                    *possible = y;
                    if (found)
                        *found = true;
                } else {
                    *possible = pixels;
                    if (found)
                        *found = true;
                }
                return kResultOk;
            }
            // Stepping a copy keeps line and y in step. The following line is asked for even when
            // the strip ends exactly on a boundary, because the block's last line gets a different
            // answer: its own start is brought to the top and found stays false.
            DLineInfo next = line;
            const ResultCode rc = ForceGetNextLineInfo(&next);
            if (rc == kErrSlideViewNoSuchLine || bottom == pixels) {
                if (rc == kErrSlideViewNoSuchLine) {
                    *possible = std::max(0, y); // the last line's start comes to the top
                } else {
                    *possible = pixels;
                    if (found)
                        *found = true;
                }
                return kResultOk;
            }
            OSTX_TRY(rc);
            line = next;
            y = bottom;
        }
    }
    if (type == 2) {
        // Locating: what lies below the bottom edge, line by line.
        DLineInfo line{};
        int64_t got = 0;
        if (firstShown != kViewUnknown && lastShown != kViewUnknown) {
            int32_t y = -m_onscreen.topLinePixels;
            for (uint32_t i = firstShown; i < lastShown; ++i) {
                OSTX_TRY(m_lines->GetLineInfo(i, &line));
                y += int32_t(line.height);
            }
            OSTX_TRY(m_lines->GetLineInfo(lastShown, &line));
            // The last shown line may be cut by the bottom edge, and its cut rows are the first
            // ones counted. In a 100-row block, a line from 90 to 110 gives 10; one more line of
            // 20 makes 30, and a request for 25 is then answered with 25.
            got = std::max(0, y + int32_t(line.height) - m_onscreen.height);
        } else {
            const bool topKnown = m_onscreen.topOffset != kViewUnknown;
            OSTX_TRY(PrepareLineManager(topKnown ? m_onscreen.topOffset : m_start, false, &line));
            // With no lines recorded as showing, the count starts at the top line, less its hidden
            // rows.
            got = int32_t(line.height) -
                  (topKnown && m_onscreen.topLinePixels != unknown ? m_onscreen.topLinePixels : 0);
        }
        while (got < pixels) {
            const ResultCode rc = ForceGetNextLineInfo(&line);
            if (rc == kErrSlideViewNoSuchLine)
                break;
            OSTX_TRY(rc);
            got += line.height;
        }
        *possible = int32_t(std::clamp<int64_t>(got, 0, pixels));
    }
    return kResultOk;
}

// Finds the top position that leaves pixels rows of text down to the block's end. With 20-row
// lines and 50 asked, three lines cover 60, so the third line from the end is on top with 10 rows
// hidden and pixels becomes 0. If the block has just two lines, its start is returned and pixels
// keeps the 10 rows still owed.
ResultCode DTextBlock::ProjectJumpOffsetsFromBottom(int32_t* pixels, uint32_t* offset,
                                                    int32_t* linePixels) {
    if (!pixels || !offset || !linePixels)
        return kErrSlideViewBadArgument;
    if (*pixels <= 0) {
        *offset = m_end - 1;
        *linePixels = 0;
        *pixels = 0;
        return kResultOk;
    }
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(m_end, true, &line));
    int64_t covered = line.height;
    while (covered < *pixels) {
        const ResultCode rc = ForceGetPrevLineInfo(&line);
        if (rc == kErrSlideViewNoSuchLine)
            break;
        OSTX_TRY(rc);
        covered += line.height;
    }
    *offset = line.start;
    if (covered >= *pixels) {
        *linePixels = int32_t(covered - *pixels);
        *pixels = 0;
    } else {
        *linePixels = 0;
        *pixels -= int32_t(covered);
    }
    return kResultOk;
}

ResultCode DTextBlock::GetBottomVerticalScrollLocation(uint32_t* offset) {
    if (!offset)
        return kErrSlideViewNoOutput;
    DLineInfo line{};
    // When no line is on screen the index is kViewUnknown, and the fallback depends on GetLineInfo
    // refusing it.
    if (m_lines->GetLineInfo(m_lines->GetLastOnScreenLine(), &line) != kResultOk) {
        *offset = m_onscreen.topOffset == kViewUnknown ? m_end : m_onscreen.topOffset;
        return kResultOk;
    }
    *offset = line.end;
    return kResultOk;
}

// Redraws the lines a changed selection touches, as a single band. The ends may come in either
// order.
ResultCode DTextBlock::UpdateAfterSelectionChange(uint32_t start, uint32_t end) {
    if (end < start)
        std::swap(start, end);
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    if (first == kViewUnknown || last == kViewUnknown)
        return kResultOk;
    int32_t y = -m_onscreen.topLinePixels;
    int32_t from = -1, to = -1;
    for (uint32_t i = first; i <= last; ++i) {
        DLineInfo line{};
        OSTX_TRY(m_lines->GetLineInfo(i, &line));
        const int32_t bottom = y + int32_t(line.height);
        // A line touches the range when they overlap, or when an empty range sits in it.
        if (line.start <= end && start < line.end) {
            // The first line touched fixes the top of the band and later ones only move its
            // bottom, both clipped to the block's rows. Lines without a touch leave both at -1,
            // and nothing is drawn.
            if (from < 0)
                from = std::max(y, 0);
            to = std::min(bottom, m_onscreen.height);
        }
        y = bottom;
    }
    if (from < 0 || to <= from)
        return kResultOk;
    int32_t reached = 0;
    return DrawBand(from, to, &reached);
}

// Appends to the caller's region the rectangles covering a character range on the lines shown. The
// caller's left and right serve as the edges wherever the range runs on past a line.
ResultCode DTextBlock::GetRegionForCharacterRange(uint32_t start, uint32_t end, DRect** region,
                                                  uint32_t* count, int32_t* left, int32_t* right) {
    if (!region || !count || !left || !right)
        return kErrSlideViewBadArgument;
    if (end < start)
        std::swap(start, end);
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    if (first == kViewUnknown || last == kViewUnknown)
        return kResultOk;
    // Rectangles already in the region belong to the caller; the padding at the end must touch
    // only those added after this count.
    const uint32_t added = *count;
    int32_t y = m_onscreen.y - m_onscreen.topLinePixels;
    for (uint32_t i = first; i <= last; ++i) {
        DLineInfo line{};
        OSTX_TRY(m_lines->GetLineInfo(i, &line));
        const int32_t lineY = y;
        y += int32_t(line.height);
        const bool lastLine = i == last;
        // An empty range where two lines meet is given to the lower line. At the end of the last
        // line shown there is no lower one, so that line takes it.
        if (line.end <= start && !(start == end && lastLine && start == line.end))
            continue;
        if (line.start > end || (line.start == end && start != end))
            break;
        int32_t x0 = *left, x1 = *right;
        if (start >= line.start) {
            uint32_t at = start;
            OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x0, false,
                                                           nullptr, nullptr, nullptr, nullptr));
            x0 += m_onscreen.x;
        }
        if (end < line.end) {
            uint32_t at = end;
            OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x1, false,
                                                           nullptr, nullptr, nullptr, nullptr));
            x1 += m_onscreen.x;
        }
        const DRect rect{x0, lineY, std::max(0, x1 - x0), int32_t(line.height)};
        bool merged = false;
        OSTX_TRY(AddRectangleToRegion(&rect, region, count, &merged));
        if (end < line.end)
            break;
    }
    if (*count > added && *count - added <= 3) {
        // Taken after the loop, since AddRectangleToRegion receives the array by address and may
        // replace it.
        DRect* mine = *region + added;
        uint32_t n = *count - added;
        OSTX_TRY(PadRectanglesOut(&mine, &n, *left, *right));
        *count = added + n;
    }
    return kResultOk;
}

// Finds where composing has to restart after an edit at character at: the line's index, its start,
// and its y from the top edge. It expects m_end to hold the new end and the on-screen indexes to
// be valid. An index equal to the store's count means just past the stored lines.
ResultCode DTextBlock::FindFirstAffectedLine(uint32_t at, uint32_t* index, uint32_t* start,
                                             int32_t* y) {
    DLineManager& store = *m_lines;
    DRenderEngine* engine = m_helpers->renderEngine;
    // An edit past the stored lines starts a line after the last one.
    uint32_t first = store.GetLineIdxOfChar(at);
    if (first == kViewUnknown)
        first = store.GetCount();
    // A word may move back to the line before: walk back while the line before is composed
    // differently now, or could take part of the next line's word.
    while (first > 0) {
        DLineInfo prev{};
        OSTX_TRY(store.GetLineInfo(first - 1, &prev));
        uint32_t end = 0;
        int32_t height = 0;
        OSTX_TRY(engine->RenderLineOfText(Settings(prev.start), &end, &height, nullptr));
        bool breakable = false;
        uint32_t breakAt = 0;
        OSTX_TRY(engine->IsLineBreakable(Settings(prev.start), &breakable, &breakAt));
        if (end == prev.end && uint32_t(height) == prev.height && breakable)
            break;
        --first;
    }
    if (first < store.GetCount()) {
        DLineInfo line{};
        OSTX_TRY(store.GetLineInfo(first, &line));
        *start = line.start;
    } else {
        *start = store.GetEndOffset();
    }
    // Its y from the block's top edge, counted from the first line on screen.
    const uint32_t shown = store.GetFirstOnScreenLine();
    int32_t top = -m_onscreen.topLinePixels;
    DLineInfo line{};
    for (uint32_t i = shown; i < first; ++i) {
        OSTX_TRY(store.GetLineInfo(i, &line));
        top += int32_t(line.height);
    }
    for (uint32_t i = first; i < shown; ++i) {
        OSTX_TRY(store.GetLineInfo(i, &line));
        top -= int32_t(line.height);
    }
    *index = first;
    *y = top;
    return kResultOk;
}

// Repairs the block after an edit starting inside it. It composes from the first affected line
// until the new lines fall in with the old ones again, picks a new top, rebuilds the store, has
// the parent shift the rows below, and draws just the changed rows. A result of
// kErrSlideViewBlockGone means the remaining text no longer reaches below the top edge.
ResultCode DTextBlock::UpdateAfterDataChange(const FlattenedDataChange& change) {
    const int32_t unknown = int32_t(kViewUnknown);
    const int32_t delta = change.delta;
    const uint32_t changeAt = change.oldStart;
    const uint32_t oldEnd = m_end;
    // The edit has to leave at least one character in the block; later steps use m_end - 1.
    if (!m_lines || changeAt < m_start || changeAt > oldEnd ||
        int64_t(oldEnd) + delta <= int64_t(m_start))
        return kErrSlideViewBadArgument;
    // An edit at the very end, such as appended text, is treated as touching the last character,
    // so that the last line is composed again.
    const uint32_t at = std::min(changeAt, oldEnd - 1);
    // A line meets the old text again only clear of the change: the old line's start lies
    // past the changed range and the new line's end past the new one (with a character to
    // spare, so that a paragraph mark taken out just before it counts as changed).
    const uint64_t oldChangeEnd = uint64_t(std::max(change.oldEnd, changeAt)) + 1;
    const uint64_t newChangeEnd = uint64_t(std::max(change.newEnd, change.newStart)) + 1;
    // Maps an old offset to the new text. If characters 10 to 15 are replaced by two, delta is -3:
    // offset 8 stays, 12 falls back to 10, and 20 becomes 17. It reads m_end by reference, so it
    // must not be called before the new end is set.
    const auto moved = [&](uint32_t offset) {
        if (offset == kViewUnknown || offset < changeAt)
            return offset;
        const int64_t to = offset >= change.oldEnd ? int64_t(offset) + delta : int64_t(changeAt);
        return uint32_t(std::clamp<int64_t>(to, m_start, int64_t(m_end) - 1));
    };

    // This comes before any composing, because Settings takes the end of the text from m_end.
    m_end = uint32_t(int64_t(oldEnd) + delta);
    m_documentHeight = unknown;
    m_heightKnown = false;
    DRenderEngine* engine = m_helpers->renderEngine;
    engine->ResetMemberVars(); // the line it keeps may be the edited one
    DLineManager& store = *m_lines;
    const uint32_t shownFirst = store.GetFirstOnScreenLine();
    const uint32_t shownLast = store.GetLastOnScreenLine();
    const int32_t oldHeight = m_onscreen.height;
    DLineInfo front{};
    if (oldHeight <= 0 || shownFirst == kViewUnknown || shownLast == kViewUnknown ||
        store.GetLineInfo(0, &front) != kResultOk) {
        // Nothing of the block on screen: its lines are composed again when asked for.
        store.Empty();
        store.SetOnScreenLines(kViewUnknown, kViewUnknown);
        SetTop(moved(m_onscreen.topOffset), m_onscreen.topLinePixels);
        return kResultOk;
    }
    // Whether all of the block's text stood on screen.
    bool endedOnScreen = false;
    {
        int32_t bottom = -m_onscreen.topLinePixels;
        DLineInfo line{};
        for (uint32_t i = shownFirst; i <= shownLast; ++i) {
            OSTX_TRY(store.GetLineInfo(i, &line));
            bottom += int32_t(line.height);
        }
        // After the loop line is the last one shown. This decides later whether something
        // following the block may need to move along with its end.
        endedOnScreen = line.end >= oldEnd && bottom <= oldHeight;
    }

    uint32_t first = 0, firstStart = 0;
    int32_t firstY = 0;
    bool fresh = false; // no old lines are left to meet again
    if (at >= front.start) {
        OSTX_TRY(FindFirstAffectedLine(at, &first, &firstStart, &firstY));
        if (first > shownLast) {
            // Below the screen: what is shown stays; the lines from the change on go.
            if (first < store.GetCount())
                store.PopBack(store.GetCount() - first, kViewUnknown);
            return kResultOk;
        }
    } else {
        // Before the lines held: the top keeps its character and its hidden rows, and the
        // block is laid out again from there.
        const uint32_t top = moved(m_onscreen.topOffset);
        const int32_t hidden = m_onscreen.topLinePixels;
        store.Empty();
        DLineInfo line{};
        OSTX_TRY(PrepareLineManager(top, false, &line));
        first = store.GetLineIdxOfChar(line.start);
        firstStart = line.start;
        // The line composed now may be shorter than the old one, so the hidden rows are cut to fit
        // it.
        firstY = -std::clamp(hidden, 0, int32_t(line.height) - 1);
        fresh = true;
        for (BlockLocation* l : {&m_onscreen, &m_offscreen})
            l->pixelsAbove = unknown;
    }
    // An edit reaching above the top edge keeps what is on screen in place: the first line
    // that did not change stays where it was, and the lines above it take what room they need.
    const bool keepBottom = !fresh && first < shownFirst;

    // Composing stops once this many rows are filled. Without a parent the block has no more room
    // than it had.
    int32_t avail = oldHeight;
    if (m_parent)
        OSTX_TRY(m_parent->GetNumPixelsAvailableBelowLine(m_onscreen.y, &avail));

    // The new lines, until one ends where an old one (moved by the edit) begins.
    std::vector<DLineInfo> made;
    int32_t madeHeight = 0;
    bool met = false;
    uint32_t metIndex = 0;
    const uint32_t storeEnd = store.GetEndOffset();
    // Ends at the end of the text, at the bottom of the available rows, or where an old line is
    // met.
    for (uint32_t pos = firstStart; pos < m_end && firstY + madeHeight < avail;) {
        uint32_t end = 0;
        int32_t height = 0;
        OSTX_TRY(engine->RenderLineOfText(Settings(pos), &end, &height, nullptr));
        if (end <= pos)
            return kErrSlideViewBadArgument; // a line must hold at least one character
        made.push_back(DLineInfo{pos, end, uint32_t(height), 0});
        madeHeight += height;
        pos = end;
        // Turns the new line's end back into an old offset. With delta 3, a line ending at 43
        // gives 40; if an old line clear of the change started at 40, it and the lines after it
        // keep their breaks. An old offset at or past the store's end has no line to compare with.
        const int64_t old = int64_t(end) - delta;
        if (!fresh && end >= newChangeEnd && old >= int64_t(oldChangeEnd) &&
            old < int64_t(storeEnd)) {
            const uint32_t i = store.GetLineIdxOfChar(uint32_t(old));
            DLineInfo o{};
            if (i != kViewUnknown && store.GetLineInfo(i, &o) == kResultOk && o.start == old) {
                met = true;
                metIndex = i;
                break;
            }
        }
    }
    // The old y of the line met again.
    int32_t metOldY = firstY;
    if (met) {
        DLineInfo o{};
        for (uint32_t i = first; i < metIndex; ++i) {
            OSTX_TRY(store.GetLineInfo(i, &o));
            metOldY += int32_t(o.height);
        }
    }
    // Without a line met again the block is laid out from its first affected line down.
    bool anchorBottom = keepBottom && met;
    // With the bottom held, the new lines are hung above the line met. If old lines from -40 to 20
    // took 60 rows and the new ones take 80, they start at -60 and still end at 20, so the text
    // below does not move.
    int32_t madeY = anchorBottom ? metOldY - madeHeight : firstY;

    // The new top: the first line, made or kept, reaching below the top edge.
    uint32_t top = kViewUnknown;
    int32_t hidden = 0;
    if (madeY > 0 && anchorBottom) {
        // The lines above shrank: unchanged lines from above the edge come down into view.
        int32_t y = madeY;
        DLineInfo o{};
        // Counts down through index 0: the test looks at i before the decrement, so the unsigned
        // value is not used after wrapping.
        for (uint32_t i = first; i-- > 0;) {
            OSTX_TRY(store.GetLineInfo(i, &o));
            y -= int32_t(o.height);
            if (y <= 0) {
                top = o.start;
                hidden = -y;
                break;
            }
        }
        if (top == kViewUnknown) {
            anchorBottom = false; // too few lines held above: laid out from the top instead
            madeY = firstY;
        }
    }
    if (madeY > 0 && !anchorBottom) {
        top = m_onscreen.topOffset; // the lines above the change stay
        hidden = m_onscreen.topLinePixels;
    } else if (top == kViewUnknown) {
        // The first line whose bottom passes the edge becomes the top. Starting at -50 with 20-row
        // lines, y goes -50, -30, -10, and the third line is on top with 10 rows hidden.
        int32_t y = madeY;
        for (const DLineInfo& line : made) {
            if (y + int32_t(line.height) > 0) {
                top = line.start;
                hidden = -y;
                break;
            }
            y += int32_t(line.height);
        }
        DLineInfo o{};
        // The made lines may all end above the edge; the search then goes on through the old lines
        // from the one met, with their offsets moved by delta. metIndex has a meaning only when
        // met is set.
        for (uint32_t i = metIndex; met && top == kViewUnknown && i < store.GetCount(); ++i) {
            OSTX_TRY(store.GetLineInfo(i, &o));
            if (y + int32_t(o.height) > 0) {
                top = uint32_t(int64_t(o.start) + delta);
                hidden = -y;
            }
            y += int32_t(o.height);
        }
    }
    // How far the met line moves down, negative for up. If the made lines run from 20 to 80 and
    // the old line was at 60, it moves by 20. A held bottom means no movement.
    const int32_t shift = anchorBottom ? 0 : (met ? madeY + madeHeight - metOldY : 0);

    // The store: the lines made replace the old ones up to the line met, whose offsets move.
    std::vector<DLineInfo> kept;
    // Copied out before PopBack below removes these lines from the store.
    if (met) {
        DLineInfo o{};
        for (uint32_t i = metIndex; i < store.GetCount(); ++i) {
            OSTX_TRY(store.GetLineInfo(i, &o));
            kept.push_back(DLineInfo{uint32_t(int64_t(o.start) + delta),
                                     uint32_t(int64_t(o.end) + delta), o.height, 0});
        }
    }
    if (first < store.GetCount())
        store.PopBack(store.GetCount() - first, kViewUnknown);
    // The made lines go in before the kept ones, so the store remains one unbroken run of text.
    for (const std::vector<DLineInfo>* lines : {&made, &kept})
        for (const DLineInfo& line : *lines)
            OSTX_TRY(store.PushBack(line, line.end, true));

    if (top == kViewUnknown || (top >= m_end)) {
        // The block's text now ends at or above its top edge.
        store.SetOnScreenLines(kViewUnknown, kViewUnknown);
        SetTop(m_end - 1, 0);
        return kErrSlideViewBlockGone;
    }
    // The rows above the edge grow by the difference between new and old heights: 80 made in place
    // of 60 adds 20. An unknown count stays unknown.
    if (anchorBottom)
        for (BlockLocation* l : {&m_onscreen, &m_offscreen})
            if (l->pixelsAbove != unknown)
                l->pixelsAbove += madeHeight - (metOldY - firstY);

    // Rows of the block that hold valid pixels once the parent has moved what lies below.
    int32_t lineY = oldHeight, amount = 0, valid = 0;
    // Chooses lineY, the row from which old pixels are moved, amount, the distance, and valid, the
    // rows that hold good content afterwards. With the bottom held nothing below moves, so the old
    // height stands.
    if (anchorBottom) {
        valid = oldHeight;
    } else if (met && metOldY < oldHeight) {
        lineY = metOldY;
        amount = shift;
        // Rows from the met line down are moved rather than redrawn. A 100-row block whose line
        // moves down by 20 has 120 good rows, which the clamp below cuts to the available room.
        valid = oldHeight + shift;
    } else if (met) {
        valid = madeY + madeHeight; // the old lines met lay below the area
    } else if (madeY + madeHeight < avail) {
        // The text ends now: what followed the block follows its new end.
        valid = madeY + madeHeight;
        amount = endedOnScreen ? valid - oldHeight : 0;
    } else {
        // Filled down to the area's bottom: what followed is pushed out.
        valid = avail;
        amount = endedOnScreen ? avail - oldHeight : 0;
    }
    if (amount != 0 && m_parent) {
        int32_t lost = 0;
        // This must come before DrawBand: the shift carries old pixels, and rows drawn earlier
        // would be moved or overwritten by it.
        OSTX_TRY(m_parent->ShiftPixelsBelowLine(m_onscreen.y + lineY, amount, &lost, this));
    }
    const int32_t height = std::clamp(valid, 0, std::max(avail, 0));
    m_onscreen.height = m_offscreen.height = height;
    m_band.height = height;
    SetTop(top, hidden);
    // Only rows of newly composed lines need drawing. With the bottom held the drawing starts at
    // row 0, because lines from above the edge may have come into view too.
    const int32_t from = anchorBottom ? 0 : std::clamp(madeY, 0, height);
    const int32_t to = std::clamp(madeY + madeHeight, from, height);
    int32_t reached = 0;
    OSTX_TRY(DrawBand(from, to, &reached));
    if (!endedOnScreen && height < avail) {
        // The block was cut by the area's bottom and shrank: it grows into the rows it freed,
        // as far as its text goes. Its parents count the rows it had less what they were told
        // above; they move what follows to the block's new end first, then the rows are drawn.
        uint32_t below = 0;
        // kViewUnknown is read as more content than fits, and the block then takes all the free
        // rows.
        OSTX_TRY(MeasureContentBelowBottom(uint32_t(avail - height), &below));
        const int32_t grow =
            below == kViewUnknown ? avail - height : std::min(int32_t(below), avail - height);
        // The height the parents count after the first shift. If 100 rows shrank by 20 they count
        // 80; growing back to 100 calls for a second shift of 20, so that both sides agree again.
        const int32_t counted = oldHeight + amount;
        if (m_parent && height + grow != counted) {
            int32_t lost = 0;
            OSTX_TRY(m_parent->ShiftPixelsBelowLine(m_onscreen.y + counted, height + grow - counted,
                                                    &lost, this));
        }
        if (grow > 0)
            OSTX_TRY(DrawBand(height, height + grow, &reached));
        m_onscreen.height = m_offscreen.height = m_band.height = height + grow;
    }
    // A caret in this block goes where the edit left it.
    uint32_t selStart = kViewUnknown, selEnd = kViewUnknown;
    // Done last, because placing the caret relies on the rebuilt store, the new top and the
    // on-screen indexes set by DrawBand.
    OSTX_TRY(m_domain->GetSelection(&selStart, &selEnd));
    if (selStart == selEnd && selStart >= m_start && selStart < m_end)
        OSTX_TRY(EnableCursorAtOffset(selStart, false));
    return kResultOk;
}

// Moves the top edge down through the text by pixels. With 5 rows hidden, 20-row lines and a move
// of 50, the hidden count goes 55, 35, 15 and the top advances two lines. On the last line the
// count may reach or pass its height, leaving that line hidden. The top offset has to be known.
ResultCode DTextBlock::MoveTopDown(int32_t pixels) {
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(m_onscreen.topOffset, false, &line));
    int32_t hidden = m_onscreen.topLinePixels + pixels;
    // A line wholly above the edge gives its place to the next, unless it is the last.
    while (hidden >= int32_t(line.height)) {
        DLineInfo next = line;
        const ResultCode rc = ForceGetNextLineInfo(&next);
        if (rc == kErrSlideViewNoSuchLine)
            break;
        OSTX_TRY(rc);
        hidden -= int32_t(line.height);
        line = next;
    }
    SetTop(line.start, hidden);
    return kResultOk;
}

// Moves the top edge up and reports the distance in moved, which is less than pixels when the
// block's start is reached. With 5 rows hidden, 20-row lines and a move of 30, it takes 5, then
// 20, then 5, and ends two lines higher with 15 rows hidden.
ResultCode DTextBlock::MoveTopUp(int32_t pixels, int32_t* moved) {
    DLineInfo line{};
    OSTX_TRY(PrepareLineManager(m_onscreen.topOffset, false, &line));
    int32_t hidden = m_onscreen.topLinePixels;
    int32_t left = pixels;
    for (;;) {
        const int32_t take = std::min(hidden, left);
        hidden -= take;
        left -= take;
        // Checked before stepping back, so a top that lands exactly on a line's start stays on
        // that line with nothing hidden.
        if (left == 0)
            break;
        DLineInfo prev = line;
        const ResultCode rc = ForceGetPrevLineInfo(&prev);
        if (rc == kErrSlideViewNoSuchLine)
            break;
        OSTX_TRY(rc);
        line = prev;
        // The line stepped to starts out hidden above the edge; the next round uncovers as much of
        // it as is still wanted.
        hidden = int32_t(line.height);
    }
    SetTop(line.start, hidden);
    *moved = pixels - left;
    return kResultOk;
}

// Moves one edge of the visible part and writes back in amount how far it really went. An edge
// moving inwards uncovers nothing and is limited by the block's height; an edge moving outwards
// draws the uncovered rows and is limited by the text.
ResultCode DTextBlock::ShiftOnscreenBorder(uint32_t border, int32_t* amount) {
    if (!amount || (border != kBorderTop && border != kBorderBottom))
        return kErrSlideViewBadArgument;
    const int32_t unknown = int32_t(kViewUnknown);
    int32_t d = *amount;
    if (border == kBorderTop && d > 0) {
        d = std::min(d, m_onscreen.height);
        if (m_onscreen.topOffset != kViewUnknown) {
            OSTX_TRY(MoveTopDown(d));
            // Only the first shown line changes when the top moves inwards. Its index is looked up
            // by offset, since stepping the top may have composed lines.
            const uint32_t last = m_lines->GetLastOnScreenLine();
            if (last != kViewUnknown)
                m_lines->SetOnScreenLines(m_lines->GetLineIdxOfChar(m_onscreen.topOffset), last);
        }
        UpdateBorder(&m_onscreen, border, d);
    } else if (border == kBorderTop && d < 0) {
        int32_t wanted = -d;
        if (m_onscreen.pixelsAbove != unknown)
            wanted = std::min(wanted, m_onscreen.pixelsAbove);
        int32_t moved = 0;
        if (m_onscreen.topOffset != kViewUnknown)
            OSTX_TRY(MoveTopUp(wanted, &moved));
        UpdateBorder(&m_onscreen, border, -moved);
        // The off-screen border has moved by what was asked, which may be more than the
        // content gave: the bottom edges, which the top's growth leaves, stand for each other.
        int32_t reached = 0;
        // For instance, with an off-screen y of 100 and height 150 against an on-screen height of
        // 130, the off-screen top used is 100 + 150 - 130 = 120, and both bottoms fall on the same
        // row.
        OSTX_TRY(
            DrawBand(0, moved, &reached, m_offscreen.y + m_offscreen.height - m_onscreen.height));
        d = -moved;
    } else if (border == kBorderBottom && d < 0) {
        d = std::max(d, -m_onscreen.height);
        UpdateBorder(&m_onscreen, border, d);
        if (m_onscreen.height < 1) {
            m_lines->SetOnScreenLines(kViewUnknown, kViewUnknown);
            for (BlockLocation* l : {&m_onscreen, &m_offscreen})
                if (l->pixelsAbove == unknown)
                    l->pixelsAbove = 0;
        } else {
            int32_t reached = 0;
            // The empty band draws nothing and merely finds the new last line on screen. The
            // border has to be updated first, because DrawBand reads the height from m_onscreen.
            OSTX_TRY(DrawBand(m_onscreen.height, m_onscreen.height, &reached));
        }
    } else if (border == kBorderBottom && d > 0) {
        // Lines are drawn into the exposed rows; rows no line fills are given back.
        const int32_t old = m_onscreen.height;
        int32_t reached = old;
        // Here the drawing precedes the border's move, since only reached tells how many of the
        // new rows the text could fill.
        OSTX_TRY(DrawBand(old, old + d, &reached));
        d = reached - old;
        UpdateBorder(&m_onscreen, border, d);
    }
    *amount = d;
    return kResultOk;
}

void DTextBlock::ShiftCharacterRange(int32_t delta) {
    DViewBlock::ShiftCharacterRange(delta);
    if (m_lines)
        m_lines->AdjustCharIndexForLinesBelow(0, delta);
}

ResultCode DTextBlock::RefreshOnscreenRect(const DRect& rect) {
    // The off-screen copy holds what the block drew; only its own rows are taken.
    const int32_t left = std::max(rect.x, m_onscreen.x);
    const int32_t top = std::max(rect.y, m_onscreen.y);
    const int32_t right = std::min(rect.x + rect.width, m_onscreen.x + m_onscreen.width);
    const int32_t bottom = std::min(rect.y + rect.height, m_onscreen.y + m_onscreen.height);
    if (right <= left || bottom <= top)
        return kResultOk;
    // The source is the same spot in off-screen coordinates: with the block at y 50 on screen and
    // y 10 off screen, a part starting at 60 is copied from 20.
    return m_canvas->CopyRect(kDrawOffscreen, kDrawOnscreen,
                              DRect{left - m_onscreen.x + m_offscreen.x,
                                    top - m_onscreen.y + m_offscreen.y, right - left, bottom - top},
                              DPoint{left, top});
}

// Copies the caret's rectangle without clipping it to the block; EnableCursorAtOffset has already
// fitted the carets it sets up between the block's sides.
ResultCode DTextBlock::EraseCursor(const DRect& rect) {
    // The off-screen copy holds the text under the caret.
    return m_canvas->CopyRect(kDrawOffscreen, kDrawOnscreen,
                              DRect{rect.x - m_onscreen.x + m_offscreen.x,
                                    rect.y - m_onscreen.y + m_offscreen.y, rect.width, rect.height},
                              DPoint{rect.x, rect.y});
}

void DTextBlock::GetBoundingRect(DRect* rect) {
    if (rect)
        *rect = DRect{m_onscreen.x, m_onscreen.y, m_onscreen.width, m_onscreen.height};
}

} // namespace Brommel_Ostrane_Stagewell
