// Pointer input of the view: a press selects by character, word or paragraph; a drag extends
// from what the press selected, by whole cells or rows inside tables; a release ends a press
// held on a table-of-contents entry. Read-only queries say what lies under a point (click
// information, the region to highlight) and where the caret is.
//
// A drag whose hit test fails leaves the selection as it was, and a click region whose hit test
// fails is empty: a point off the laid-out text is nothing to act on.
#include <algorithm>
#include <cstdlib>

#include "core/vstring.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/layout/text-stops.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {
// Returned by MouseDown when the text box's range holds at most one character, such as 40 to 41.
constexpr ResultCode kErrEmptyTextBox = 0x07370910;
// Returned by GetCurrentClickRegion when the hit is ordinary text.
constexpr ResultCode kErrNothingToActOn = 0x07370907;
// Returned by GetClickInfo for a note reference found in a story that is neither the main text nor
// the story of that kind of note.
constexpr ResultCode kErrNoSuchTarget = 0x07370902;
/// Modifier bits: the hit prefers the trailing side; a caret only, no field test.
constexpr uint32_t kModifierTrailing = 0x2;
constexpr uint32_t kModifierCaretOnly = 0x4;
/// How far a press held on a table-of-contents entry may wander before it becomes a drag.
constexpr int32_t kHeldPressSlack = 5;
/// Bound of the walks through nested fields and merged rows.
constexpr uint32_t kMaxPointerSteps = 1u << 16;

// Positions start as kNoCp because 0 is a real position. After a hit test that succeeds, callers
// can still tell "nothing found" from "start of the story", and a missing tapCp makes them fall
// back to cp.
DPagination::SelectionInfo EmptyHit() {
    DPagination::SelectionInfo info{};
    info.cp = info.cp2 = DPGWView::kNoCp;
    info.mergedRowTop = int32_t(kPaginationNoCp);
    info.tapCp = DPGWView::kNoCp;
    info.tapType = DRenderEngine::kTapOrdinary;
    return info;
}
} // namespace

// Without an extender or an application state the mode counts as editing, so double and triple
// clicks still select words and paragraphs, and single clicks are not widened to revisions.
int32_t DPGWView::AppEditMode() const {
    DAppState* state = m_extender ? m_extender->GetAppState() : nullptr;
    return state ? int32_t(state->appEditMode) : int32_t(DAppState::kEditing);
}

// ---- Ranges a press or drag selects ----

ResultCode DPGWView::SelectIfRevision(DomainType domain, uint32_t* start, uint32_t* end) {
    // The revision is looked up at *start alone, and its range replaces both ends. With no
    // revision there, or one whose range lies in another story or runs backwards, the caller's
    // range stays as it was.
    Revision revision;
    OSTX_TRY(m_provider->GetRevision(domain, *start, &revision));
    if (revision.kind == 0 || revision.length == 0)
        return kResultOk;
    DomainType story = domain;
    uint32_t s = 0, e = 0;
    OSTX_TRY(m_provider->GetDomainAndCharRangeOfRevision(revision, &story, &s, &e));
    if (story == domain && s <= e) {
        *start = s;
        *end = e;
    }
    return kResultOk;
}

// Finds the unit (character, word or paragraph, by clickUnit) around cp. The order of the results
// carries the direction: when cp lies before the anchor of a press, a word or paragraph comes back
// with *start above *end. Callers that need low and high must take the minimum and maximum
// themselves.
ResultCode DPGWView::GetCurrentMouseRange(DomainType domain, uint32_t level, uint32_t cp,
                                          bool trailing, uint32_t* start, uint32_t* end) {
    // Direction has a meaning only while a press is remembered. With pressX or the anchor unset,
    // the range counts as forward.
    const bool backward = m_state.pressX != kNoX && m_state.anchor != kNoCp && cp < m_state.anchor;
    uint32_t s = cp, e = cp;
    if (m_state.clickUnit == 1 || m_state.clickUnit == 2) {
        const bool word = m_state.clickUnit == 1;
        // Writes s and e of the enclosing function, so a second call replaces the first result.
        // The data range is fetched for the given table level and then limits the word or
        // paragraph, which could otherwise reach past it.
        auto unitAround = [&](uint32_t at) -> ResultCode {
            uint32_t ds = kNoBound, de = kNoBound;
            IDataProvider::DDataType type = IDataProvider::dtText;
            OSTX_TRY(m_provider->GetDataRange(domain, at, level, &ds, &de, &type));
            if (word)
                OSTX_TRY(m_provider->GetVisibleWordBounds(domain, at, true, &s, &e));
            else
                OSTX_TRY(m_provider->GetVisibleParagraphBounds(domain, at, &s, &e));
            RestrictVisibleBounds(ds, de, &s, &e);
            return kResultOk;
        };
        // If cp is 20, the word found starts at 20 and the hit was on the trailing side, the point
        // belongs to the letter at 19, so the unit is looked up again there. At cp 0 there is no
        // earlier letter to try.
        OSTX_TRY(unitAround(cp));
        // The trailing side of a line's last letter belongs to that word, not the next one.
        if (!backward && trailing && cp == s && cp > 0)
            OSTX_TRY(unitAround(cp - 1));
    } else {
        // A position between the halves of one character, or before a letter's marks, goes
        // back to the character's start.
        uint32_t ds = 0, de = 0;
        OSTX_TRY(m_provider->GetDomainRange(domain, &ds, &de));
        OSTX_TRY(SnapToTextStop(m_provider, domain, &s, false, ds, de));
        e = s;
    }
    // For a character click s and e are equal here, so the swap matters only for words and
    // paragraphs.
    if (backward)
        std::swap(s, e);
    // Outside editing and reviewing, a single click on a revision takes the whole revision instead
    // of a caret.
    if (m_state.clickUnit == 0) {
        const int32_t mode = AppEditMode();
        if (mode != DAppState::kReviewing && mode != DAppState::kEditing)
            OSTX_TRY(SelectIfRevision(domain, &s, &e));
    }
    // The flag follows the side of the range and not the variable: for a word or paragraph the low
    // end is slid with true and the high end with false, whichever of s and e holds it after the
    // swap.
    OSTX_TRY(SlideToEditableOffset(domain, &s, !backward, nullptr));
    OSTX_TRY(SlideToEditableOffset(domain, &e, backward, nullptr));
    *start = s;
    *end = e;
    return kResultOk;
}

// ---- Fields under a tap ----

ResultCode DPGWView::ScanParagraphForTOCLink(DomainType domain, uint32_t level, uint32_t cp,
                                             DFieldInfo* field) {
    // The search is held to the visible paragraph around cp, so a tap on one entry cannot pick up
    // the link of the next.
    uint32_t ps = 0, pe = 0;
    OSTX_TRY(GetRestrictedVisibleParagraphBounds(m_provider, domain, level, cp, &ps, &pe));
    // The order is a preference: a page reference anywhere in the paragraph wins over an internal
    // hyperlink, even one that stands earlier in the text.
    for (DFieldInfo::FieldType type : {DFieldInfo::kPageRef, DFieldInfo::kInternalHyperlink}) {
        uint32_t at = kNoBound;
        OSTX_TRY(m_provider->ScanForFieldType(domain, ps, pe, type, &at));
        // When neither type is found, *field keeps what the caller had, which is the
        // table-of-contents field itself.
        if (at == kNoBound)
            continue;
        // Read into a local first, so a failed lookup does not leave *field half replaced.
        DFieldInfo found;
        OSTX_TRY(m_provider->GetFieldInformation(domain, at, &found));
        *field = found;
        return kResultOk;
    }
    return kResultOk;
}

// Reports the field at cp and whether it belongs to a table of contents. On the contents field
// itself, *field is replaced by the link found in that paragraph. On a field nested inside one,
// *field stays the inner field and only *inContents tells of the outer one.
ResultCode DPGWView::GetTappedOnField(DomainType domain, uint32_t level, uint32_t cp,
                                      DFieldInfo* field, bool* inContents) {
    *inContents = false;
    OSTX_TRY(m_provider->GetFieldInformation(domain, cp, field));
    if (field->m_type == DFieldInfo::kTableOfContents) {
        *inContents = true;
        return ScanParagraphForTOCLink(domain, level, cp, field);
    }
    DFieldInfo outer;
    uint32_t at = field->m_beginCp;
    // Each step looks at the position just before the current field. If the tapped field begins at
    // 120, the field at 119 is read; if that one is nested and begins at 100, the next look is at
    // 99. The test for at > 0 keeps at - 1 from wrapping.
    for (uint32_t steps = 0; steps < kMaxPointerSteps && at > 0; ++steps) {
        OSTX_TRY(m_provider->GetFieldInformation(domain, at - 1, &outer));
        // A field that does not begin before the current one would bring the walk no further out,
        // so it ends here.
        if (outer.m_type == DFieldInfo::kNone || outer.m_beginCp >= at)
            return kResultOk; // the outermost field is not a table of contents
        if (outer.m_type == DFieldInfo::kTableOfContents) {
            *inContents = true;
            return kResultOk;
        }
        if (!outer.m_nested)
            return kResultOk;
        at = outer.m_beginCp;
    }
    return kResultOk;
}

// ---- Press, drag, release ----

ResultCode DPGWView::MouseDown(DPagination* pagination, pgw_view_mode view, uint32_t button,
                               uint32_t clickCount, uint32_t modifiers, DPoint point,
                               bool* changed) {
    // The reset comes before the checks, so it also happens for a press of another button and for
    // a press that fails further down.
    m_state.Reset(true);
    if (button != 0)
        return kResultOk;
    if (!pagination || !m_provider || !m_selectionChanger)
        return kErrPgwBadLayoutArgument;
    // Set before the hit test, so the caller is told of a change even when nothing lies under the
    // point.
    if (changed)
        *changed = true;
    DPagination::SelectionInfo hit = EmptyHit();
    OSTX_TRY(pagination->FindValidCharOffsetNearPoint(view, point.x, point.y,
                                                      (modifiers & kModifierTrailing) != 0,
                                                      DPagination::kDirectionNone, &hit));
    if (hit.cp == kNoCp)
        return kResultOk; // nothing laid out under the point
    // These two modes ignore the click count: a double or triple click acts like a single one.
    // Elsewhere two clicks take a word and three or more a paragraph.
    const int32_t mode = AppEditMode();
    if (mode == DAppState::kSelectByCharacter || mode == DAppState::kLocked)
        m_state.clickUnit = 0;
    else
        m_state.clickUnit = clickCount >= 3 ? 2 : clickCount == 2 ? 1 : 0;
    const DomainType domain = MapViewModeToDomain(view);
    uint32_t boxStart = 0, boxEnd = 0;
    if (view == kPgwViewTextBoxes) {
        OSTX_TRY(m_provider->GetTextboxRangeByOffset(domain, hit.cp, &boxStart, &boxEnd));
        // This check also protects the adjustment further down, where boxEnd - 1 must still lie
        // inside the box.
        if (boxEnd <= boxStart + 1)
            return kErrEmptyTextBox;
    }
    uint32_t start = hit.cp, end = hit.cp;
    bool heldOnContents = false;
    // A caret-only press skips the field test. MouseUp depends on that when it repeats the press.
    if (hit.tapType == DRenderEngine::kTapFlagged && (modifiers & kModifierCaretOnly) == 0) {
        DFieldInfo field;
        OSTX_TRY(GetTappedOnField(domain, hit.level, hit.tapCp != kNoCp ? hit.tapCp : hit.cp,
                                  &field, &heldOnContents));
    }
    // On a table-of-contents entry the whole entry paragraph is selected, and the press stays
    // pending until MouseUp, or until MouseMove sees it wander too far.
    if (heldOnContents) {
        OSTX_TRY(GetRestrictedVisibleParagraphBounds(m_provider, domain, hit.level, hit.cp, &start,
                                                     &end));
    } else {
        OSTX_TRY(GetCurrentMouseRange(domain, hit.level, hit.cp, false, &start, &end));
        if ((modifiers & kModifierCaretOnly) != 0)
            end = start;
    }
    // A caret may not stand at the very end of a box. With a box from 40 to 50, a caret at 50
    // moves to 49, while a range such as 45 to 50 is kept.
    if (view == kPgwViewTextBoxes) {
        start = std::clamp(start, boxStart, boxEnd);
        end = std::clamp(end, boxStart, boxEnd);
        if (start == end && end == boxEnd)
            start = end = boxEnd - 1;
    }
    const uint32_t low = std::min(start, end), high = std::max(start, end);
    DSelection selection{low, high};
    // The press is remembered only once the selection has been set, so a failure here does not
    // record an anchor for a selection that was not made.
    OSTX_TRY(
        m_selectionChanger->SetSelection(domain, 1, &selection, kSelectionByPointer, kNoCp, kNoCp));
    // Both ends of the pressed unit are kept, so that a later drag can join the whole word or
    // paragraph with what lies under the pointer.
    m_state.anchor = low;
    m_state.anchorUnitEnd = high;
    m_state.anchorTrailing = hit.trailing;
    m_state.anchorTableLevel = hit.level;
    m_state.pressX = point.x;
    m_state.pressY = point.y;
    m_state.fieldPressPending = heldOnContents;
    return kResultOk;
}

// An ordinary release only resets the state. For a press held on a contents entry, the repeated
// MouseDown also sets the anchor anew, and MouseMove needs that when it calls this method to turn
// a held press into a drag.
ResultCode DPGWView::MouseUp(DPagination* pagination, DPoint /*point*/, bool* changed) {
    if (changed)
        *changed = true;
    if (!m_state.fieldPressPending) {
        m_state.Reset(false);
        return kResultOk;
    }
    // A press held on a table-of-contents entry ends as a caret where it was pressed.
    m_state.fieldPressPending = false;
    // A release is not told its view, so the view is derived from the story that the press
    // selected in.
    DomainType domain = kDomainMain;
    OSTX_TRY(m_provider->GetSelectionDomain(&domain));
    // Copied out first, because MouseDown resets the state these coordinates come from.
    const DPoint press{m_state.pressX, m_state.pressY};
    bool redraw = false;
    return MouseDown(pagination, MapDomainToViewMode(domain), 0, 1, kModifierCaretOnly, press,
                     &redraw);
}

ResultCode DPGWView::MouseMove(DPagination* pagination, DPoint point, bool* changed) {
    if (changed)
        *changed = false;
    // Without an anchor there was no press to extend, so plain pointer movement ends here.
    if (m_state.anchor == kNoCp)
        return kResultOk;
    if (!pagination || !m_provider || !m_selectionChanger)
        return kErrPgwBadLayoutArgument;
    if (m_state.fieldPressPending) {
        // The slack applies to each axis on its own: 5 across and 5 down is still held, 6 on
        // either axis starts a drag. The 64-bit difference cannot overflow, however far apart the
        // coordinates are.
        if (std::abs(int64_t(point.x) - m_state.pressX) <= kHeldPressSlack &&
            std::abs(int64_t(point.y) - m_state.pressY) <= kHeldPressSlack) {
            if (changed)
                *changed = true;
            return kResultOk;
        }
        // Moved too far: a caret at the press point, and a normal drag from there.
        OSTX_TRY(MouseUp(pagination, point, nullptr));
    }
    DomainType domain = kDomainMain;
    OSTX_TRY(m_provider->GetSelectionDomain(&domain));
    const pgw_view_mode view = MapDomainToViewMode(domain);
    // Views that come after the text boxes in the enumeration do not take part in dragging.
    if (view > kPgwViewTextBoxes)
        return kResultOk;
    DPagination::SelectionInfo hit = EmptyHit();
    if (pagination->FindValidCharOffsetNearPoint(view, point.x, point.y, true,
                                                 DPagination::kDirectionNone, &hit) != kResultOk ||
        hit.cp == kNoCp)
        return kResultOk; // nothing under the point: the selection stays
    // Each move computes the range afresh from the stored anchor and not from the current
    // selection, so moving back towards the press shrinks it again.
    const uint32_t anchor = m_state.anchor;
    const bool backward = hit.cp < anchor;

    // The trial span joins the anchor's unit and the hit's.
    uint32_t hitStart = hit.cp, hitEnd = hit.cp;
    OSTX_TRY(GetCurrentMouseRange(domain, hit.level, hit.cp, hit.trailing, &hitStart, &hitEnd));
    uint32_t a1 = 0, a2 = 0, h1 = 0, h2 = 0;
    const uint32_t unitEnd = m_state.anchorUnitEnd == kNoCp ? anchor : m_state.anchorUnitEnd;
    GetAdjustedRange(anchor, unitEnd, m_state.anchorTrailing, &a1, &a2);
    GetAdjustedRange(std::min(hitStart, hitEnd), std::max(hitStart, hitEnd), hit.trailing, &h1,
                     &h2);
    const uint32_t low = std::min(a1, h1);
    // The span ends where the later-starting of the two ranges ends, and an empty one counts as
    // one character. With the anchor at 10 to 10 and the hit at 20 to 20, low is 10 and high is
    // 21, so the table rules get a span that is not empty.
    const bool hitLater = h1 > a1;
    const uint32_t f = hitLater ? h1 : a1, s = hitLater ? h2 : a2;
    const uint32_t high = f == s ? f + 1 : s;

    uint32_t boxStart = 0, boxEnd = 0;
    bool tableRules = true;
    // If the anchor's box cannot be found, the drag goes on without table rules and without
    // clamping to the box.
    if (view == kPgwViewTextBoxes &&
        m_provider->GetTextboxRangeByOffset(domain, anchor, &boxStart, &boxEnd) != kResultOk)
        tableRules = false;

    uint32_t level = 0, rs = 0, re = 0;
    bool sameTable = false, wholeCells = false, wholeRows = false;
    if (tableRules)
        OSTX_TRY(pagination->GetSelectionRules(view, low, high, &level, &sameTable, &wholeCells,
                                               &wholeRows, &rs, &re));
    // Entries 0 and 1 belong to the anchor, 2 and 3 to the hit. The pairs may be in either order,
    // since only the smallest and largest of the four are used.
    uint32_t bounds[4] = {};
    if (level > 0 && wholeCells) {
        OSTX_TRY(m_provider->GetCellRange(domain, anchor, level, &bounds[0], &bounds[1]));
        OSTX_TRY(m_provider->GetCellRange(domain, hit.cp, level, &bounds[2], &bounds[3]));
    } else if (level > 0 && wholeRows) {
        OSTX_TRY(m_provider->GetRowFormat(domain, anchor, level, &bounds[0], &bounds[1], nullptr));
        OSTX_TRY(m_provider->GetRowFormat(domain, hit.cp, level, &bounds[2], &bounds[3], nullptr));
    } else {
        // Used when the span selects neither whole cells nor whole rows. One end may still give a
        // whole row, whose bounds are then slid to editable positions; otherwise the end gives its
        // character, word or paragraph.
        auto unitOf = [&](uint32_t cp, uint32_t cpLevel, bool trailing, uint32_t* out) {
            bool isRow = false;
            OSTX_TRY(
                pagination->ConditionallyGetRowBounds(view, level, cp, &out[0], &out[1], &isRow));
            if (isRow) {
                OSTX_TRY(SlideToEditableOffset(domain, &out[0], true, nullptr));
                OSTX_TRY(SlideToEditableOffset(domain, &out[1], false, nullptr));
                return kResultOk;
            }
            return GetCurrentMouseRange(domain, cpLevel, cp, trailing, &out[0], &out[1]);
        };
        OSTX_TRY(unitOf(hit.cp, hit.level, hit.trailing, &bounds[2]));
        OSTX_TRY(unitOf(anchor, m_state.anchorTableLevel == kNoCp ? 0 : m_state.anchorTableLevel,
                        m_state.anchorTrailing, &bounds[0]));
    }
    uint32_t lo = *std::min_element(bounds, bounds + 4);
    uint32_t hi = *std::max_element(bounds, bounds + 4);
    // Joining the units can stretch the span into rows that the trial span did not reach, so the
    // rules are asked again for the final range. hi is exclusive, hence hi - 1, and the test for
    // hi > lo keeps that from falling below lo.
    if (!wholeRows && tableRules && hi > lo) {
        OSTX_TRY(pagination->GetSelectionRules(view, lo, hi - 1, &level, &sameTable, &wholeCells,
                                               &wholeRows, &rs, &re));
        if (wholeRows && level > 0) {
            // Rows are selected from the first row that does not continue a vertical merge.
            for (uint32_t steps = 0; steps < kMaxPointerSteps; ++steps) {
                uint32_t s0 = 0, e0 = 0;
                wdSmallTAP tap{};
                if (m_provider->GetRowFormat(domain, lo, level, &s0, &e0, &tap) != kResultOk)
                    break;
                lo = s0;
                // Only the row's first cell is examined. The walk goes on while it continues a
                // merge: a row starting at 300 leads to 299, which is looked up as part of the row
                // above. At position 0 it must stop, because s0 - 1 would wrap.
                if (tap.itcMac <= 0 || (tap.rgtc[0][0] & 0x60) != 0x20 || s0 == 0)
                    break;
                lo = s0 - 1;
            }
        }
    }
    if (view == kPgwViewTextBoxes && tableRules) {
        lo = std::clamp(lo, boxStart, boxEnd);
        hi = std::clamp(hi, boxStart, boxEnd);
    }
    // The second value is the end that follows the pointer, so a backward drag is stored with the
    // higher position first.
    DSelection selection = backward ? DSelection{hi, lo} : DSelection{lo, hi};
    OSTX_TRY(
        m_selectionChanger->SetSelection(domain, 1, &selection, kSelectionByPointer, kNoCp, kNoCp));
    if (changed)
        *changed = true;
    return kResultOk;
}

ResultCode DPGWView::SelectAll() {
    if (!m_provider || !m_selectionChanger)
        return kErrPgwBadLayoutArgument;
    DomainType domain = kDomainNone;
    OSTX_TRY(m_provider->GetSelectionDomain(&domain));
    if (domain == kDomainNone)
        domain = kDomainMain;
    uint32_t start = 0, end = 0;
    // Inside a text box, "all" means that one box and not the whole story of boxes. The box is
    // found from the start of the first selection, or from position 0 when there is none.
    if (domain == kDomainTextBoxes || domain == kDomainHeaderTextBoxes) {
        uint32_t count = 0;
        DSelection* selections = nullptr;
        OSTX_TRY(m_provider->GetSelection(domain, &count, &selections));
        const uint32_t at = count > 0 && selections ? selections[0].start : 0;
        OSTX_TRY(m_provider->GetTextboxRangeByOffset(domain, at, &start, &end));
    } else {
        OSTX_TRY(m_provider->GetDomainRange(domain, &start, &end));
    }
    DSelection selection{start, end};
    return m_selectionChanger->SetSelection(domain, 1, &selection, kSelectionByModel, kNoCp, kNoCp);
}

// ---- What lies under a point ----

ResultCode DPGWView::GetFieldClickInfo(DomainType domain, uint32_t level, uint32_t cp,
                                       pgw_click_info* info) {
    // For a tap on a contents entry this already holds the link found in its paragraph, so entries
    // need no case of their own here.
    DFieldInfo field;
    bool inContents = false;
    OSTX_TRY(GetTappedOnField(domain, level, cp, &field, &inContents));
    info->kind = kPgwClickNone;
    if (field.m_type == DFieldInfo::kExternalHyperlink) {
        VString target, link;
        bool found = false;
        OSTX_TRY(field.GetExternalHyperlinkData(&target, &found));
        OSTX_TRY(EnsureLinkHasProtocol(target, &link));
        const uint32_t n = link.GetNumChars();
        // The buffer has one extra unit for the closing zero. It is handed over through
        // info->link.url and is not freed here, so it must be released by whoever receives info.
        auto* text = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * sizeof(uint16_t)));
        if (!text)
            return kErrViewNoMemory;
        for (uint32_t i = 0; i < n; ++i)
            text[i] = link.GetUCharAt(i);
        text[n] = 0;
        // The kind is set after the text is complete, so a failure above leaves the click reported
        // as none.
        info->link.kind = kPgwClickUrl;
        info->link.url = text;
        return kResultOk;
    }
    if (field.m_type == DFieldInfo::kInternalHyperlink || field.m_type == DFieldInfo::kPageRef) {
        DomainType story = kDomainMain;
        uint32_t s = 0, e = 0;
        OSTX_TRY(m_provider->GetBookmarkRange(field.m_bookmark, &story, &s, &e));
        info->target.kind = kPgwClickInternalLink;
        info->target.view = MapDomainToViewMode(story);
        info->target.start = s;
        info->target.end = e;
        // Only a target in the main text boxes looks up a box id. For other stories the id keeps
        // the 0 that GetClickInfo put there.
        if (story == kDomainTextBoxes) {
            uint32_t id = 0;
            OSTX_TRY(m_provider->GetTextboxIDByOffset(story, s, &id));
            info->target.id = int32_t(id);
        }
    }
    return kResultOk;
}

ResultCode DPGWView::GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x, int32_t y,
                                  pgw_click_info* info) {
    if (!info)
        return kErrBadArgument;
    if (!pagination || !m_provider)
        return kErrPgwBadLayoutArgument;
    info->target.id = 0;
    DPagination::SelectionInfo hit = EmptyHit();
    // Unlike GetCurrentClickRegion, a failed hit test is passed on as an error here. One that
    // succeeds but finds nothing keeps the ordinary tap type and ends as a click of no kind.
    OSTX_TRY(pagination->FindValidCharOffsetNearPoint(view, x, y, false,
                                                      DPagination::kDirectionNone, &hit));
    const DomainType domain = MapViewModeToDomain(view);
    const uint32_t cp = hit.tapCp != kNoCp ? hit.tapCp : hit.cp;
    info->kind = kPgwClickNone;
    // A note reference leads from the main text to the note, and from the note back to its
    // reference.
    struct NoteKind {
        DRenderEngine::TapCharType tap;
        int32_t kind;
        DomainType story;
        pgw_view_mode view;
        int32_t id;
    };
    static const NoteKind kNotes[] = {
        {DRenderEngine::kTapFootnoteReference, kPgwClickFootnote, kDomainFootnotes,
         kPgwViewFootnotes, 0},
        {DRenderEngine::kTapEndnoteReference, kPgwClickEndnote, kDomainEndnotes, kPgwViewEndnotes,
         -1},
        {DRenderEngine::kTapCommentReference, kPgwClickComment, kDomainComments, kPgwViewComments,
         -1},
    };
    for (const NoteKind& note : kNotes) {
        if (hit.tapType != note.tap)
            continue;
        uint32_t s = 0, e = 0;
        // From the main text the target is the full range of the note's own text.
        if (domain == kDomainMain) {
            if (note.story == kDomainFootnotes)
                OSTX_TRY(m_provider->GetFootnoteRange(domain, cp, &s, &e));
            else if (note.story == kDomainEndnotes)
                OSTX_TRY(m_provider->GetEndnoteRange(domain, cp, &s, &e));
            else
                OSTX_TRY(m_provider->GetAnnotationRange(domain, cp, &s, &e));
            info->target.view = note.view;
        } else if (domain == note.story) {
            // From the note the target is the single reference character in the main text: a
            // reference at 75 gives the range 75 to 76.
            uint32_t reference = 0;
            if (note.story == kDomainFootnotes)
                OSTX_TRY(m_provider->GetFootnoteReferenceOffset(domain, cp, &reference));
            else if (note.story == kDomainEndnotes)
                OSTX_TRY(m_provider->GetEndnoteReferenceOffset(domain, cp, &reference));
            else
                OSTX_TRY(m_provider->GetAnnotationReferenceOffset(domain, cp, &reference));
            s = reference;
            e = reference + 1;
            info->target.view = kPgwViewMain;
        } else {
            return kErrNoSuchTarget;
        }
        info->target.kind = note.kind;
        info->target.id = note.id;
        info->target.start = s;
        info->target.end = e;
        return kResultOk;
    }
    switch (hit.tapType) {
    case DRenderEngine::kTapTextBoxIcon: {
        uint32_t s = 0, e = 0, id = 0;
        OSTX_TRY(m_provider->GetTextboxRange(domain, cp, &s, &e));
        // The id is looked up in the text box story and not in the clicked one, because s is a
        // position in the boxes' text.
        OSTX_TRY(m_provider->GetTextboxIDByOffset(kDomainTextBoxes, s, &id));
        info->target.kind = kPgwClickTextBox;
        info->target.view = kPgwViewTextBoxes;
        info->target.id = int32_t(id);
        info->target.start = s;
        info->target.end = e;
        return kResultOk;
    }
    case DRenderEngine::kTapFlagged:
        return GetFieldClickInfo(domain, hit.level, cp, info);
    case DRenderEngine::kTapUnsupportedIcon:
    case DRenderEngine::kTapMissingPicture:
        info->kind = kPgwClickHiddenItem;
        return kResultOk;
    default:
        return kResultOk;
    }
}

// Starts from the one tapped character with no kind, which is all an icon or a note reference
// needs beyond its kind. Only a field widens the range, to the field's own begin and end.
ResultCode DPGWView::GetCharacterRangeOfClickRegion(DomainType domain, uint32_t level,
                                                    uint32_t tapCp, uint32_t tapType, int32_t* type,
                                                    uint32_t* start, uint32_t* end) {
    *type = kPgwClickNone;
    *start = tapCp;
    *end = tapCp + 1;
    switch (tapType) {
    case DRenderEngine::kTapFlagged: {
        DFieldInfo field;
        bool inContents = false;
        OSTX_TRY(GetTappedOnField(domain, level, tapCp, &field, &inContents));
        if (field.m_type == DFieldInfo::kExternalHyperlink)
            *type = kPgwClickUrl;
        else if (field.m_type == DFieldInfo::kInternalHyperlink)
            *type = kPgwClickInternalLink;
        *start = field.m_beginCp;
        *end = field.m_endCp;
        return kResultOk;
    }
    case DRenderEngine::kTapUnsupportedIcon:
    case DRenderEngine::kTapMissingPicture:
        *type = kPgwClickHiddenItem;
        return kResultOk;
    case DRenderEngine::kTapTextBoxIcon:
        *type = kPgwClickTextBox;
        return kResultOk;
    case DRenderEngine::kTapFootnoteReference:
        *type = kPgwClickFootnote;
        return kResultOk;
    case DRenderEngine::kTapEndnoteReference:
        *type = kPgwClickEndnote;
        return kResultOk;
    case DRenderEngine::kTapCommentReference:
        *type = kPgwClickComment;
        return kResultOk;
    default:
        return kResultOk;
    }
}

ResultCode DPGWView::GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view, int32_t x,
                                           int32_t y, pgw_click_region* region) {
    if (!region)
        return kErrBadArgument;
    // Cleared before the remaining checks, so each later early return leaves an empty region and
    // not the caller's old values.
    region->kind = kPgwClickNone;
    region->count = 0;
    if (!pagination || !m_provider)
        return kErrPgwBadLayoutArgument;
    DPagination::SelectionInfo hit = EmptyHit();
    if (pagination->FindValidCharOffsetNearPoint(view, x, y, false, DPagination::kDirectionNone,
                                                 &hit) != kResultOk)
        return kResultOk; // nothing under the point: an empty region
    // Ordinary text is reported as an error, while a point off the text gives success with an
    // empty region. Callers can tell the two apart by the result code.
    if (hit.tapType == DRenderEngine::kTapOrdinary)
        return kErrNothingToActOn;
    const DomainType domain = MapViewModeToDomain(view);
    const uint32_t cp = hit.tapCp != kNoCp ? hit.tapCp : hit.cp;
    int32_t type = kPgwClickNone;
    uint32_t start = 0, end = 0;
    OSTX_TRY(
        GetCharacterRangeOfClickRegion(domain, hit.level, cp, hit.tapType, &type, &start, &end));
    region->kind = type;
    // A field of a kind not mapped above gets no rectangles, although its character range was
    // found.
    if (type == kPgwClickNone)
        return kResultOk;
    return pagination->GetRegionForCharacterRange(view, start, end, true, region->rects,
                                                  &region->count);
}
