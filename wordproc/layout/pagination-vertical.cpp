// Targets of vertical caret moves: the CP in the line above or below at the goal x. Inside a table
// cell the caret moves through the cell's own column of text; at the cell's edge it leaves into
// the cell of the next (or previous) row under the goal x, or into the text beyond the table.
#include <algorithm>

#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/small-props.h"

namespace {
constexpr uint32_t kMaxVerticalSteps = 1u << 24;
} // namespace

// The table level a line counts at: its own, but never more than one below the anchor's.
static ResultCode LineLevel(DPagination* p, pgw_view_mode view, const DLineInfo& line,
                            uint32_t anchorLevel, uint32_t* level) {
    uint32_t own = 0;
    OSTX_TRY(p->GetMaxCommonTableLevelOfRegion(view, line.start, line.start, &own, false));
    *level = std::min(own, anchorLevel + 1);
    return kResultOk;
}

// The hit test at the goal x halfway down `line`: a plain hit when extending, else one that steps
// past merged cells in the move's direction. *trailing: the hit is the line's end.
static ResultCode HitOnLine(DPagination* p, pgw_view_mode view, const DLineInfo& line, int32_t x,
                            bool extend, DPagination::Direction direction, bool preferTrailing,
                            uint32_t* cp, bool* trailing) {
    int32_t top = 0;
    OSTX_TRY(p->GetLocationOfCharOffset(view, line.start, false, nullptr, &top, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    const int32_t y = top + line.height / 2;
    DPagination::SelectionInfo info{};
    info.mergedRowTop = int32_t(kPaginationNoCp);
    if (extend)
        OSTX_TRY(p->GetCharOffsetAtPoint(view, x, y, preferTrailing, &info));
    else
        OSTX_TRY(p->FindValidCharOffsetNearPoint(view, x, y, preferTrailing, direction, &info));
    *cp = info.cp;
    *trailing = info.trailing;
    return kResultOk;
}

// The cell under the goal x in a line met while leaving a cell (`level` is the line's): a line
// at a lower level ends the table move (its row, if any, becomes the target's); in the active
// level the target takes the line's row and `cell` the cell near the goal x.
struct CellMet {
    bool inActiveLevel = false;
    bool found = false;
    bool merged = false;
    uint32_t start = 0, end = 0;
};

static ResultCode RowOfLineMet(DPagination* p, IDataProvider* provider, pgw_view_mode view,
                               DomainType domain, bool extend,
                               const DPagination::VerticalMove& move, const DLineInfo& line,
                               uint32_t level, DPagination::VerticalTarget* target, CellMet* cell) {
    wdSmallTAP tap{};
    if (level < move.activeLevel) {
        target->plainMove = true;
        target->level = level;
        if (level > 0)
            OSTX_TRY(provider->GetRowFormat(domain, line.start, level, &target->rowStart,
                                            &target->rowEnd, &tap));
        return kResultOk;
    }
    target->level = move.activeLevel;
    OSTX_TRY(provider->GetRowFormat(domain, line.start, move.activeLevel, &target->rowStart,
                                    &target->rowEnd, &tap));
    cell->inActiveLevel = true;
    return p->GetCellRangeNearPixelPos(view, line.start, move.goalX, move.activeLevel, extend,
                                       &cell->found, &cell->start, &cell->end, &cell->merged);
}

ResultCode DPagination::GetOffsetInNextLineBelowX(pgw_view_mode view, bool extend,
                                                  const VerticalMove& move, uint32_t rangeEnd,
                                                  const DLineInfo& current,
                                                  VerticalTarget* target) {
    if (!target || !m_provider)
        return kErrBadArgument;
    OSTX_TRY(IsViewValid(view));
    DLineManager* lines = GetLineManager(view);
    if (!lines)
        return kErrBadArgument;
    const DomainType domain = MapViewModeToDomain(view);
    *target = VerticalTarget{
        kPaginationNoCp, current, move.activeLevel, kPaginationNoCp, kPaginationNoCp, false, false};
    const uint32_t last = rangeEnd > 0 ? rangeEnd - 1 : 0;

    // The first shown line from `cp` down (the line at the range's end when none is).
    auto shownFrom = [&](uint32_t cp, DLineInfo* line) -> ResultCode {
        cp = std::min(cp, last);
        OSTX_TRY(lines->GetLineInfo(cp, line, nullptr));
        for (uint32_t steps = 0;
             steps < kMaxVerticalSteps && line->height == 0 && line->end < rangeEnd; ++steps)
            OSTX_TRY(lines->GetLineInfo(line->end, line, nullptr));
        return kResultOk;
    };
    auto answerOn = [&](const DLineInfo& line, bool preferTrailing, uint32_t* cp,
                        bool* trailing) -> ResultCode {
        target->line = line;
        return HitOnLine(this, view, line, move.goalX, extend, kDirectionDown, preferTrailing, cp,
                         trailing);
    };

    const bool insideCell = move.selectionStart >= move.cellStart &&
                            move.selectionEnd <= move.cellEnd &&
                            move.selectionStart <= move.selectionEnd;
    if (move.activeLevel == 0 || (current.end < move.cellEnd && insideCell)) {
        target->plainMove = true;
        DLineInfo line{};
        OSTX_TRY(shownFrom(current.end, &line));
        OSTX_TRY(LineLevel(this, view, line, move.anchorLevel, &target->level));
        uint32_t cp = 0;
        bool trailing = false;
        OSTX_TRY(answerOn(line, extend, &cp, &trailing));
        target->cp = !trailing && cp == move.selectionEnd && cp < last ? cp + 1 : cp;
        return kResultOk;
    }

    // Leaving the cell downwards: from the first line after the active row.
    uint32_t from = move.rowEnd;
    for (uint32_t steps = 0; steps < kMaxVerticalSteps; ++steps) {
        DLineInfo line{};
        OSTX_TRY(shownFrom(from, &line));
        uint32_t l = 0;
        OSTX_TRY(LineLevel(this, view, line, move.anchorLevel, &l));
        DLineInfo goal = line;
        CellMet cell;
        OSTX_TRY(
            RowOfLineMet(this, m_provider, view, domain, extend, move, line, l, target, &cell));
        if (cell.inActiveLevel) {
            const uint32_t re = target->rowEnd;
            if (!cell.found) {
                if (re >= rangeEnd || re <= from) {
                    target->cp = re > 0 ? re - 1 : 0;
                    return kResultOk;
                }
                from = re;
                continue;
            }
            OSTX_TRY(lines->GetLineInfo(cell.start, &goal, nullptr));
            if (cell.merged) {
                target->line = goal;
                target->cp = goal.start;
                return kResultOk;
            }
        }
        uint32_t cp = 0;
        bool trailing = false;
        OSTX_TRY(answerOn(goal, false, &cp, &trailing));
        target->cp = trailing && cp > goal.start ? cp - 1 : cp;
        return kResultOk;
    }
    target->cp = last;
    return kResultOk;
}

ResultCode DPagination::GetOffsetInPrevLineAboveX(pgw_view_mode view, bool extend,
                                                  const VerticalMove& move, uint32_t rangeStart,
                                                  const DLineInfo& current,
                                                  VerticalTarget* target) {
    if (!target || !m_provider)
        return kErrBadArgument;
    OSTX_TRY(IsViewValid(view));
    DLineManager* lines = GetLineManager(view);
    if (!lines)
        return kErrBadArgument;
    const DomainType domain = MapViewModeToDomain(view);
    *target = VerticalTarget{
        kPaginationNoCp, current, move.activeLevel, kPaginationNoCp, kPaginationNoCp, false, false};
    if (current.start == 0) {
        target->cp = 0;
        return kResultOk;
    }

    // The nearest shown line ending at or before `cp`; *start set when the climb met the range's
    // start on a line not shown.
    auto shownBefore = [&](uint32_t cp, DLineInfo* line, bool* start) -> ResultCode {
        *start = false;
        cp = std::max(cp, rangeStart + 1);
        OSTX_TRY(lines->GetLineInfo(cp - 1, line, nullptr));
        for (uint32_t steps = 0; steps < kMaxVerticalSteps && line->height == 0; ++steps) {
            if (line->start <= rangeStart) {
                *start = true;
                break;
            }
            OSTX_TRY(lines->GetLineInfo(line->start - 1, line, nullptr));
        }
        return kResultOk;
    };
    auto answerOn = [&](const DLineInfo& line, uint32_t* cp) -> ResultCode {
        target->line = line;
        bool trailing = false;
        OSTX_TRY(
            HitOnLine(this, view, line, move.goalX, extend, kDirectionUp, false, cp, &trailing));
        if (trailing && *cp > line.start)
            --*cp;
        return kResultOk;
    };

    if (move.activeLevel == 0 || (current.height != 0 && current.start > move.cellStart)) {
        target->plainMove = true;
        DLineInfo line{};
        bool start = false;
        OSTX_TRY(shownBefore(current.start, &line, &start));
        OSTX_TRY(LineLevel(this, view, line, move.anchorLevel, &target->level));
        if (extend && target->level > move.activeLevel) {
            target->line = line;
            target->cp = line.start;
            return kResultOk;
        }
        OSTX_TRY(answerOn(line, &target->cp));
        if (target->level < move.activeLevel && target->cp < move.cellStart)
            target->plainMove = false;
        return kResultOk;
    }
    if (move.rowStart <= rangeStart) {
        target->atRangeStart = true;
        target->cp = rangeStart;
        return kResultOk;
    }

    // Leaving the cell upwards: from the line before the active row.
    uint32_t from = move.rowStart;
    for (uint32_t steps = 0; steps < kMaxVerticalSteps; ++steps) {
        DLineInfo line{};
        bool start = false;
        OSTX_TRY(shownBefore(from, &line, &start));
        if (start) {
            target->atRangeStart = true;
            target->cp = rangeStart;
            return kResultOk;
        }
        uint32_t l = 0;
        OSTX_TRY(LineLevel(this, view, line, move.anchorLevel, &l));
        DLineInfo goal = line;
        CellMet cell;
        OSTX_TRY(
            RowOfLineMet(this, m_provider, view, domain, extend, move, line, l, target, &cell));
        if (cell.inActiveLevel) {
            const uint32_t rs = target->rowStart;
            if (!cell.found) {
                if (rs <= rangeStart || rs >= from) {
                    target->atRangeStart = rs <= rangeStart;
                    target->cp = std::max(rs, rangeStart);
                    return kResultOk;
                }
                from = rs;
                continue;
            }
            OSTX_TRY(lines->GetLineInfo(cell.end > cell.start ? cell.end - 1 : cell.start, &goal,
                                        nullptr));
            if (cell.merged) {
                target->line = goal;
                target->cp = goal.end;
                return kResultOk;
            }
        }
        OSTX_TRY(answerOn(goal, &target->cp));
        return kResultOk;
    }
    target->cp = rangeStart;
    return kResultOk;
}
