// A laid-out document with a selection, for caret and pointer tests: the in-memory table document
// answers as the model does for words, locked (non-editable) ranges, fields with their results,
// bookmarks, revisions, notes and text boxes, and keeps the selection that the view sets. The
// view drives it through DPGWView exactly as the engine does; the fixed canvas makes every
// character 10 pixels wide and every line 10 pixels high.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "table-provider.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/store/property-helpers.h"

namespace navigation {

/// One field: begin mark, separator, end mark (the result lies between separator and end).
struct Field {
    // All three are positions of the marks themselves. With begin 3, separator 8 and endMark 12,
    // the code is 4 to 7 and the result 9 to 11.
    uint32_t begin, separator, endMark;
    DFieldInfo::FieldType type;
    std::u16string target;
    // Index into Document::bookmarks, passed on for internal hyperlinks and page references only.
    uint32_t bookmark = 0;
};

struct RevisionRange {
    // Half-open: end is the first character after the revision.
    uint32_t start, end;
    uint32_t kind; // 1 deletion, 2 insertion
};

// Answers come from plain vectors and a map that the test fills in directly, next to the text
// inherited from the provider. Most queries ignore their domain argument, so positions from
// different stories are told apart only by the list they are looked up in.
class Document : public TableProvider, public ISelectionChanger {
public:
    // Half-open ranges; when two overlap, the earlier entry in the vector wins.
    std::vector<std::pair<uint32_t, uint32_t>> locked;
    std::vector<Field> fields;
    std::vector<RevisionRange> revisions;
    /// Bookmark ranges by index (main story).
    std::vector<std::pair<uint32_t, uint32_t>> bookmarks;
    /// Notes: the reference CP in the main text and the note's range in its story.
    struct Note {
        // The reference is matched exactly, while start and end form the half-open range handed
        // back for it.
        uint32_t reference;
        uint32_t start, end;
    };
    std::vector<Note> footnotes;
    /// Text boxes by the CP of their anchor (character 8): their range and id.
    struct TextBox {
        uint32_t start, end, id;
    };
    // Keyed by anchor so that GetTextboxRange can look it up directly; the reverse lookup by
    // contained position walks the map.
    std::map<uint32_t, TextBox> textBoxes;
    /// Every selection set, with its source.
    std::vector<std::pair<DSelection, SelectionSourceType>> sets;

    // Selection changes asked of the provider come back to this object's own SetSelection.
    Document() { changer = this; }

    // Writes the selection directly, without an entry in `sets`, so that list holds only what
    // arrived through SetSelection.
    void Select(uint32_t start, uint32_t end) { selection = {start, end}; }
    void Caret(uint32_t cp) { selection = {cp, cp}; }

    ResultCode SetSelection(DomainType domain, unsigned count, DSelection* selections,
                            SelectionSourceType source, uint32_t, uint32_t) override {
        // A rejected call leaves the selection, its domain and `sets` as they were.
        if (count == 0 || !selections)
            return 0x07370004;
        selectionDomain = domain;
        // Only the first selection is kept and recorded, whatever the count.
        selection = selections[0];
        sets.emplace_back(selections[0], source);
        return 0;
    }

    // Spaces, control characters 13, 7, 11 and 9, full stops and commas separate words. Everything
    // else, including the anchor character 8, counts as part of a word.
    static bool IsWordChar(char16_t c) {
        return c != u' ' && c != 13 && c != 7 && c != 11 && c != 9 && c != u'.' && c != u',';
    }
    // Grows outward from `cp` over word characters; a separator forms a unit of its own. In "ab,
    // cd", position 1 gives [0, 2) and the comma at 2 gives [2, 3), or [2, 4) with trailing
    // spaces. The end of the text is not a valid position and returns an error.
    ResultCode GetVisibleWordBounds(DomainType, uint32_t cp, bool trailingSpaces, uint32_t* start,
                                    uint32_t* end) override {
        if (cp >= Size())
            return 0x07370906;
        uint32_t s = cp, e = cp;
        if (IsWordChar(text[cp])) {
            while (s > 0 && IsWordChar(text[s - 1]))
                --s;
            while (e < Size() && IsWordChar(text[e]))
                ++e;
        } else {
            e = cp + 1;
        }
        // Only spaces are absorbed, so a tab or paragraph mark ends the range.
        if (trailingSpaces)
            while (e < Size() && text[e] == u' ')
                ++e;
        *start = s;
        *end = e;
        return 0;
    }
    ResultCode GetEditableRange(DomainType, uint32_t cp, uint32_t* start, uint32_t* end,
                                uint8_t* editable) override {
        // A locked position reports its whole range, letting a caller step over it at once. An
        // unlocked one reports just itself, so neighbouring editable characters are not merged.
        for (const auto& l : locked)
            if (cp >= l.first && cp < l.second) {
                *start = l.first;
                *end = l.second;
                *editable = 0;
                return 0;
            }
        *start = cp;
        *end = cp + 1;
        *editable = 1;
        return 0;
    }
    // Combines bits for one position: 0x8 for hidden text, 0x2 inside a field's result, 0x1 on a
    // field's marks or code. Bits from nested fields add up: the begin mark of a field lying in
    // another's result gets 0x3.
    uint32_t ReasonsAt(uint32_t cp) const {
        uint32_t r = IsHidden(cp) ? 0x8 : 0;
        for (const Field& f : fields) {
            // Both comparisons are strict, so the separator and the end mark fall to the branch
            // below and count as field code, not result.
            if (cp > f.separator && cp < f.endMark)
                r |= 0x2;
            else if (cp >= f.begin && cp <= f.endMark)
                r |= 0x1;
        }
        return r;
    }
    // Widens from `cp` while neighbours have exactly the same reason bits. With a lone field at 3,
    // 8 and 12 and nothing hidden, position 5 gives [3, 9), not displayable, and position 10 gives
    // [9, 12), displayable. Adjacent stretches with equal bits merge even if they belong to
    // different fields.
    ResultCode GetDisplayableRange(DomainType, uint32_t cp, uint32_t* start, uint32_t* end,
                                   uint8_t* displayable, uint32_t* reasons) override {
        const uint32_t r = ReasonsAt(cp);
        uint32_t s = cp, e = cp + 1;
        while (s > 0 && ReasonsAt(s - 1) == r)
            --s;
        while (e < Size() && ReasonsAt(e) == r)
            ++e;
        if (start)
            *start = s;
        if (end)
            *end = e;
        // Hidden text or field code blocks display; the result bit 0x2 alone does not.
        if (displayable)
            *displayable = (r & 0x9) == 0 ? 1 : 0;
        if (reasons)
            *reasons = r;
        return 0;
    }
    // Describes the innermost field covering `cp`, marks included. Outside any field the call
    // still succeeds and leaves the info cleared, so callers must look at the info rather than the
    // return code.
    ResultCode GetFieldInformation(DomainType, uint32_t cp, DFieldInfo* info) override {
        info->Clear();
        const Field* best = nullptr;
        // For properly nested fields, the latest begin mark is the innermost: with fields 3 to 20
        // and 6 to 10, position 8 selects the one starting at 6.
        for (const Field& f : fields)
            if (cp >= f.begin && cp <= f.endMark && (!best || f.begin > best->begin))
                best = &f;
        if (!best)
            return 0;
        switch (best->type) {
        case DFieldInfo::kExternalHyperlink: {
            VString t;
            OSTX_TRY(t.SetString(reinterpret_cast<const uint16_t*>(best->target.data()),
                                 unsigned(best->target.size()), VString::kEncodeUTF16LE));
            OSTX_TRY(info->SetExternalHyperlinkData(t));
            break;
        }
        case DFieldInfo::kInternalHyperlink:
            info->SetInternalHyperlinkData(best->bookmark);
            break;
        case DFieldInfo::kPageRef:
            info->SetPageRefData(best->bookmark);
            break;
        case DFieldInfo::kTableOfContents:
            info->SetTableOfContentsData();
            break;
        default:
            break;
        }
        // The result starts just after the separator and the end lies just after the end mark: 3,
        // 8, 12 becomes begin 3, result 9, end mark 12, end 13.
        info->m_beginCp = best->begin;
        info->m_resultCp = best->separator + 1;
        info->m_endMarkCp = best->endMark;
        info->m_endCp = best->endMark + 1;
        // Set when another field strictly encloses this one on both sides, not when this one
        // contains others.
        for (const Field& f : fields)
            if (&f != best && f.begin < best->begin && f.endMark > best->endMark)
                info->m_nested = true;
        return 0;
    }
    ResultCode ScanForFieldType(DomainType, uint32_t start, uint32_t end,
                                DFieldInfo::FieldType type, uint32_t* cp) override {
        *cp = 0x7FFE7FFE;
        // Finds the lowest matching begin mark whatever the order of the vector. A field that
        // starts before `start` is not found even if it reaches into the range. With no match, the
        // preset value stays in `cp` and the call still returns 0.
        for (const Field& f : fields)
            if (f.type == type && f.begin >= start && f.begin < end && f.begin < *cp)
                *cp = f.begin;
        return 0;
    }
    ResultCode GetBookmarkRange(uint32_t index, DomainType* domain, uint32_t* start,
                                uint32_t* end) override {
        if (index >= bookmarks.size())
            return 0x07370906;
        *domain = kDomainMain;
        *start = bookmarks[index].first;
        *end = bookmarks[index].second;
        return 0;
    }
    ResultCode GetRevision(DomainType, uint32_t cp, Revision* revision) override {
        *revision = Revision{};
        // The loop has no early exit, so the last matching entry wins: with ranges [2, 8) and [5,
        // 6), position 5 reports the second. No match leaves a default Revision.
        for (const RevisionRange& r : revisions)
            if (cp >= r.start && cp < r.end) {
                revision->start = r.start;
                revision->length = r.end - r.start;
                revision->kind = r.kind;
            }
        return 0;
    }
    // Rebuilds the half-open range from the revision's start and length, the reverse of what
    // GetRevision stored.
    ResultCode GetDomainAndCharRangeOfRevision(const Revision& revision, DomainType* domain,
                                               uint32_t* start, uint32_t* end) override {
        *domain = kDomainMain;
        *start = revision.start;
        *end = revision.start + revision.length;
        return 0;
    }
    ResultCode GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                           uint32_t* breakClass) override {
        // Anchors are recognised from the text alone, without consulting `textBoxes`; other
        // characters go to the base provider.
        if (cp < Size() && text[cp] == 8) {
            *type = ctDrawnObject;
            if (breakClass)
                *breakClass = 0;
            return 0;
        }
        return TableProvider::GetCharType(domain, cp, type, breakClass);
    }
    // The position is not examined: each shape is reported as a text box.
    ResultCode GetShapeInformation(DomainType, uint32_t, DShapeType* type) override {
        *type = DShapeType::kTextbox;
        return 0;
    }
    // `cp` must be the anchor itself; a position inside the box's text is an error here and is
    // served by GetTextboxIDByOffset.
    ResultCode GetTextboxRange(DomainType, uint32_t cp, uint32_t* start, uint32_t* end) override {
        auto it = textBoxes.find(cp);
        if (it == textBoxes.end())
            return 0x07370906;
        *start = it->second.start;
        *end = it->second.end;
        return 0;
    }
    ResultCode GetTextboxIDByOffset(DomainType, uint32_t cp, uint32_t* id) override {
        // Tests the box's text range, not its anchor, which is the map's key.
        for (const auto& t : textBoxes)
            if (cp >= t.second.start && cp < t.second.end) {
                *id = t.second.id;
                return 0;
            }
        return 0x07370906;
    }
    ResultCode GetFootnoteRange(DomainType, uint32_t cp, uint32_t* start, uint32_t* end) override {
        // Only the exact reference position matches; a position within the note's own text does
        // not.
        for (const Note& n : footnotes)
            if (n.reference == cp) {
                *start = n.start;
                *end = n.end;
                return 0;
            }
        return 0x07370906;
    }
};

/// The platform with an application state, so tests can set the edit mode.
class Extender : public LayoutExtender {
public:
    DAppState appState;
    // Tests start in editing mode and can change it through the public member.
    Extender() { appState.SetAppEditMode(DAppState::kEditing); }
    DAppState* GetAppState() override { return &appState; }
};

// Only the wrap width varies; the table width stays 400 however narrow the wrap becomes.
inline pgw_pagination_settings Settings(int32_t wrap = 200) {
    pgw_pagination_settings s{};
    s.kind = 0;
    s.table_width = 400;
    s.view_mask = 1;
    s.view_height = 600;
    s.wrap_width = wrap;
    s.margin = 5;
    s.resolution = 72;
    s.picture_cache_limit = 0;
    return s;
}

// Member order matters: the view and pagination are given pointers to the members above them, and
// being declared last they are destroyed first.
struct Setup {
    fixedcanvas::ManagerSetup canvas;
    Document doc;
    Extender extender;
    DPagination pagination;
    DPGWView view;

    /// Lays the document out to the end and binds the view to it.
    ResultCode LayOut(const pgw_pagination_settings& s = Settings()) {
        // A constructor cannot return a code, so a failed canvas setup is reported here before its
        // manager is used.
        OSTX_TRY(canvas.initResult);
        OSTX_TRY(pagination.Init(nullptr, &doc, &extender, canvas.manager));
        OSTX_TRY(pagination.SetCharacterRange(5000));
        OSTX_TRY(pagination.SetWordWrapLayout(s));
        // Bounds the loop so that a layout that never completes fails with the code below instead
        // of hanging the test.
        for (int guard = 0; guard < 100000; ++guard) {
            const ResultCode rc = pagination.PaginateNextChunk(nullptr);
            // Completion arrives as an error code and is the successful way out; the view is bound
            // only then. `doc` is passed twice because it is both the data provider and the
            // selection changer.
            if (rc == kErrPgwPaginationComplete)
                return view.Init(&doc, &doc, &extender);
            if (rc != kResultOk)
                return rc;
        }
        return 0x073709FF;
    }
    /// Sets the selection as the model would: the view hears of it and forgets its caret and
    /// pointer memory.
    void Select(uint32_t start, uint32_t end) {
        // The document is updated first, so that it already holds the new selection when the view
        // is notified.
        doc.Select(start, end);
        EXPECT_EQ(view.UpdateAfterSelectionChange(kDomainMain, start, end, kSelectionByModel),
                  kResultOk);
    }
    void Caret(uint32_t cp) { Select(cp, cp); }
    ResultCode Move(pgw_move_direction_type direction, uint32_t flags = 0) {
        return view.MoveInsertionPoint(&pagination, direction, flags);
    }
    /// Where `cp` is drawn: x, and y halfway down its line.
    DPoint PointOf(uint32_t cp, bool trailing = false) {
        // Zero values keep the returned point defined if the lookup fails, since the expectation
        // does not stop the test.
        int32_t x = 0, top = 0, height = 0;
        EXPECT_EQ(pagination.GetLocationOfCharOffset(kPgwViewMain, cp, trailing, &x, &top, &height,
                                                     nullptr, nullptr, nullptr, nullptr),
                  kResultOk);
        // A line with top 20 and height 10 gives y 25, clear of both line edges.
        return {x, top + height / 2};
    }
    /// A point inside the character at `cp` (a little right of its left edge).
    DPoint Inside(uint32_t cp) {
        DPoint p = PointOf(cp);
        // Two pixels in stays well within the left half of a 10 pixel character, away from the
        // boundary with its neighbour.
        return {p.x + 2, p.y};
    }
    uint32_t Find(const std::u16string& what, size_t from = 0) const {
        // Text that is not found yields 0xFFFFFFFF, the truncated npos, so the string must be
        // present for the result to be usable as a position.
        return uint32_t(doc.text.find(what, from));
    }
    // Returns a copy, so a test can keep it and compare it with the selection after a later move.
    DSelection Sel() const { return doc.selection; }
};

} // namespace navigation
