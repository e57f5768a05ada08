// What the layout, the view and the reading commands ask of a package besides the data
// provider's per-character queries: blocks of paragraphs and tables, visible word and paragraph
// bounds, cells by index, the selection, bookmarks by index, fields by type, list numbers and
// tracked changes. Everything here is answered from the model's position tables (the list and
// table cache, the field, bookmark and revision plexes) and from the per-character queries.
#include <algorithm>

#include "core/vstring.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

constexpr uint32_t kUnsetLimit = 0x7FFE7FFE;

/// Field-type bytes of the field table.
constexpr uint8_t kFieldUnclassified = 1;
constexpr uint8_t kFieldToc = 13;
constexpr uint8_t kFieldPageRef = 37;
constexpr uint8_t kFieldHyperlink = 88;

} // namespace

// ---- Positions and blocks ----

ResultCode DXmlWordModel::GetTotalNumChars(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    *count = 0;
    if (!m_fib)
        return kErrMissingObject;
    *count = m_fib->GetTotalTextCount();
    return kResultOk;
}

uint32_t DXmlWordModel::EnterDomain(DomainType domain, uint32_t cp) {
    SetDataDomain(domain);
    uint32_t documentCp = cp;
    if (DDomainManager* domains = GetDomainManager())
        domains->DomainCP2DocumentCP(cp, &documentCp);
    return documentCp;
}

uint32_t DXmlWordModel::LeaveDomain(uint32_t documentCp) const {
    uint32_t cp = documentCp;
    if (DDomainManager* domains = GetDomainManager())
        domains->DocumentCP2DomainCP(documentCp, &cp, true);
    return cp;
}

ResultCode DXmlWordModel::GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* start, uint32_t* end, DDataType* type) {
    if (!start || !end)
        return kErrBadArgument;
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    const uint32_t documentCp = EnterDomain(domain, cp);
    uint32_t lower = *start;
    uint32_t upper = *end;
    if (lower != kUnsetLimit)
        domains->DomainCP2DocumentCP(lower, &lower);
    if (upper != kUnsetLimit)
        domains->DomainCP2DocumentCP(upper, &upper);
    unsigned index = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(documentCp, &index));
    LvcEntry entry;
    OSTX_TRY(m_lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
    unsigned s = 0;
    unsigned e = 0;
    DDataType t = dtText;
    if (depth < entry.depth) {
        OSTX_TRY(m_lvc->GetTableBounds(documentCp, depth + 1, lower, upper, &s, &e));
        t = dtTable;
    } else {
        OSTX_TRY(m_lvc->GetTextBounds(documentCp, lower, upper, &s, &e));
    }
    *start = LeaveDomain(s);
    *end = LeaveDomain(e);
    if (type)
        *type = t;
    return kResultOk;
}

ResultCode DXmlWordModel::ScanForTable(bool* hasTable) {
    if (!hasTable)
        return kErrBadArgument;
    *hasTable = false;
    if (!m_lvc)
        return kErrMissingObject;
    for (unsigned i = 0; i < m_lvc->GetCount(); ++i) {
        LvcEntry entry;
        OSTX_TRY(m_lvc->GetRangeByIndex(i, nullptr, nullptr, &entry));
        if (entry.depth != 0) {
            *hasTable = true;
            break;
        }
    }
    return kResultOk;
}

// ---- Visible word and paragraph bounds ----

ResultCode DXmlWordModel::GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                               bool takeTrailingSpaces, uint32_t* start,
                                               uint32_t* end) {
    uint32_t first = 0;
    uint32_t last = 0;
    OSTX_TRY(GetDomainRange(domain, &first, &last));
    const uint32_t length = last > first ? last - first : 0;
    if (length == 0)
        return kErrTextOutsideStory;
    if (cp >= length)
        cp = length - 1;
    // A window of 100 characters either side bounds the walk: a word longer than that is cut.
    const uint32_t windowStart = cp > 100 ? cp - 100 : 0;
    const uint32_t windowEnd = std::min(cp + 100, length);
    VString window;
    OSTX_TRY(GetText(domain, windowStart, windowEnd - windowStart, &window));
    const unsigned available = window.GetNumChars();
    const bool wide = VString::IsWideEncoding(window.GetEncoding());
    auto at = [&](uint32_t position) -> uint16_t {
        const unsigned i = position - windowStart;
        if (i >= available)
            return 0x20;
        const uint16_t ch = window.GetUCharAt(i);
        return wide ? ch
                    : uint16_t(VString::ConvertCharUnicodeToWin(ch, VString::kEncodeWindows1252));
    };
    auto shownAt = [&](uint32_t position) {
        uint8_t flag = 1;
        return GetDisplayableRange(domain, position, nullptr, nullptr, &flag, nullptr) !=
                   kResultOk ||
               flag != 0;
    };
    uint32_t s = windowStart;
    bool seenNonSpace = false;
    for (uint32_t p = cp; p > windowStart; --p) {
        const uint16_t ch = at(p);
        if (ch != 0x20)
            seenNonSpace = true;
        if (IsWordEnder(ch) && seenNonSpace && shownAt(p)) {
            s = p + 1 < cp ? p + 1 : cp;
            break;
        }
    }
    uint32_t e = cp;
    while (e < windowEnd && !(IsWordEnder(at(e)) && shownAt(e)))
        ++e;
    if (e == cp)
        e = cp + 1;
    if (takeTrailingSpaces)
        while (e < windowEnd && at(e) == 0x20)
            ++e;
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DXmlWordModel::GetVisibleParagraphBounds(DomainType domain, uint32_t cp, uint32_t* start,
                                                    uint32_t* end) {
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    SetDataDomain(domain);
    const uint32_t length = domains->GetCurrentDomainSize();
    if (cp >= length && cp > 0)
        cp = length - 1;
    const uint32_t documentCp = EnterDomain(domain, cp);
    const uint32_t storyStart = EnterDomain(domain, 0);
    const uint32_t storyEnd = storyStart + length;
    unsigned index = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(documentCp, &index));
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_lvc->GetRangeByIndex(index, &s, &e, nullptr));
    // A paragraph whose mark is hidden runs on into the next one, as the reader sees it.
    auto markShown = [&](unsigned paragraphEnd) {
        uint8_t flag = 1;
        return GetDisplayableRange(domain, LeaveDomain(paragraphEnd - 1), nullptr, nullptr, &flag,
                                   nullptr) != kResultOk ||
               flag != 0;
    };
    for (unsigned j = index; j-- > 0;) {
        unsigned ps = 0;
        unsigned pe = 0;
        OSTX_TRY(m_lvc->GetRangeByIndex(j, &ps, &pe, nullptr));
        if (pe <= storyStart || markShown(pe))
            break;
        s = ps;
    }
    for (unsigned j = index + 1; !markShown(e) && e < storyEnd && j < m_lvc->GetCount(); ++j) {
        unsigned pe = 0;
        OSTX_TRY(m_lvc->GetRangeByIndex(j, nullptr, &pe, nullptr));
        if (pe <= e)
            break;
        e = pe;
    }
    if (start)
        *start = LeaveDomain(s);
    if (end)
        *end = LeaveDomain(std::min<uint32_t>(e, storyEnd));
    return kResultOk;
}

// ---- Cells by index ----

ResultCode DXmlWordModel::GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    uint32_t rowStart = 0;
    OSTX_TRY(GetRowFormat(domain, cp, depth, &rowStart, nullptr, nullptr));
    uint32_t cellStart = 0;
    OSTX_TRY(GetCellRange(domain, cp, depth, &cellStart, nullptr));
    uint32_t count = 0;
    // Each step moves to an earlier cell; a step that does not move ends the walk.
    while (cellStart > rowStart) {
        uint32_t previous = 0;
        OSTX_TRY(GetCellRange(domain, cellStart - 1, depth, &previous, nullptr));
        if (previous >= cellStart)
            break;
        cellStart = previous;
        ++count;
    }
    *index = count;
    return kResultOk;
}

ResultCode DXmlWordModel::GetCellRangeFromCellIndex(DomainType domain, uint32_t cellIndex,
                                                    uint32_t depth, uint32_t cp, uint32_t* start,
                                                    uint32_t* end) {
    uint32_t rowStart = 0;
    OSTX_TRY(GetRowFormat(domain, cp, depth, &rowStart, nullptr, nullptr));
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(GetCellRange(domain, rowStart, depth, &s, &e));
    for (uint32_t step = 0; step < cellIndex; ++step) {
        uint32_t ns = 0;
        uint32_t ne = 0;
        OSTX_TRY(GetCellRange(domain, e, depth, &ns, &ne));
        if (ne <= e)
            return kErrPlexIndex;
        s = ns;
        e = ne;
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// ---- Selection ----

ResultCode DXmlWordModel::GetSelection(DomainType domain, uint32_t* count,
                                       DSelection** selections) {
    DSelectionManager* manager = GetSelectionManager();
    const bool ours = manager && manager->GetCount() > 0 && manager->GetDomain() == domain;
    const DSelection* all = nullptr;
    if (ours)
        manager->GetAll(&all);
    if (count)
        *count = ours ? manager->GetCount() : 0;
    if (selections)
        *selections = const_cast<DSelection*>(all); // the interface hands out the manager's list
    return kResultOk;
}

ResultCode DXmlWordModel::GetSelectionDomain(DomainType* domain) {
    if (!domain)
        return kErrBadArgument;
    DSelectionManager* manager = GetSelectionManager();
    *domain = manager && manager->GetCount() > 0 ? manager->GetDomain() : kDomainNone;
    return kResultOk;
}

// ---- Bookmarks and fields ----

ResultCode DXmlWordModel::GetBookmarkRange(uint32_t index, DomainType* domain, uint32_t* start,
                                           uint32_t* end) {
    DDomainManager* domains = GetDomainManager();
    if (!m_bookmarks || !domains)
        return kErrPlexIndex;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_bookmarks->GetBookmarkRange(index, &s, &e));
    const DomainType story = domains->GetDomain(s);
    SetDataDomain(story);
    if (domain)
        *domain = story;
    if (start)
        *start = LeaveDomain(s);
    if (end)
        *end = LeaveDomain(std::max(s, e));
    return kResultOk;
}

ResultCode DXmlWordModel::ScanForFieldType(DomainType domain, uint32_t start, uint32_t end,
                                           DFieldInfo::FieldType type, uint32_t* cp) {
    if (!cp)
        return kErrBadArgument;
    *cp = DWordModelFormats::kNoField;
    SetDataDomain(domain);
    uint8_t wanted = 0;
    if (type == DFieldInfo::kPageRef)
        wanted = kFieldPageRef;
    else if (type == DFieldInfo::kTableOfContents)
        wanted = kFieldToc;
    else if (type == DFieldInfo::kExternalHyperlink || type == DFieldInfo::kInternalHyperlink)
        wanted = kFieldHyperlink;
    DFld* fields = GetFieldPlex(domain);
    if (!fields)
        return kResultOk;
    const unsigned count = fields->GetCount();
    bool found = false;
    unsigned index = 0;
    OSTX_TRY(fields->FindNextPointForward(start, &found, &index));
    for (; found && index < count; ++index) {
        unsigned at = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(index, &at, &mark));
        if (at >= end)
            break;
        if (mark.Mark() != wdFLD::kBegin ||
            (mark.typeOrFlags != wanted && mark.typeOrFlags != kFieldUnclassified))
            continue;
        // Hyperlinks come in two kinds, and a field not classified yet is classified by asking.
        if (wanted == kFieldHyperlink || mark.typeOrFlags == kFieldUnclassified) {
            DFieldInfo info;
            OSTX_TRY(GetFieldInformation(domain, at, &info));
            if (info.m_type != type)
                continue;
        }
        *cp = at;
        break;
    }
    return kResultOk;
}

// ---- List numbers ----

ResultCode DXmlWordModel::GetAutoNumber(DomainType domain, uint32_t cp, VString* number,
                                        uint32_t* alignment, uint32_t* follow, int8_t* numberStyle,
                                        VString* levelText) {
    if (number)
        number->Clear();
    if (levelText)
        levelText->Clear();
    if (!m_lvc || !m_numbers)
        return kErrMissingObject;
    const uint32_t documentCp = EnterDomain(domain, cp);
    unsigned own = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(documentCp, &own));
    LvcEntry self;
    OSTX_TRY(m_lvc->GetRangeByIndex(own, nullptr, nullptr, &self));
    if (!self.InList())
        return kResultOk;
    const uint8_t level = std::min<uint8_t>(self.Level(), 8);
    wdLVLF levels[9];
    for (unsigned l = 0; l < 9; ++l)
        if (m_numbers->GetNumberDefinition(self.ilfo, l, nullptr, nullptr, &levels[l], nullptr) !=
            kResultOk)
            levels[l] = wdLVLF{};
    uint32_t positions[9] = {};
    OSTX_TRY(ListNumberPositions(own, self, levels, positions));
    // The level text is read last: the definitions above may have replaced its cache entry.
    const uint16_t* text = nullptr;
    uint16_t textLength = 0;
    wdLVLF lvlf;
    OSTX_TRY(m_numbers->GetNumberDefinition(self.ilfo, level, &text, &textLength, &lvlf, nullptr));
    constexpr uint8_t kBullet = 23;
    for (uint16_t i = 0; text && i < textLength; ++i) {
        uint16_t unit = text[i];
        if (lvlf.nfc == kBullet && unit >= 0xF000 && unit <= 0xF0FF)
            unit &= 0x00FF;
        if (levelText)
            OSTX_TRY(levelText->Concat(unit, VString::kEncodeUTF16LE));
        if (!number)
            continue;
        if (unit <= 8)
            OSTX_TRY(DAutoNumberUtils::ConcatOneAutoNumber(
                positions[unit], static_cast<int8_t>(levels[unit].nfc), number));
        else
            OSTX_TRY(number->Concat(unit, VString::kEncodeUTF16LE));
    }
    if (alignment)
        *alignment = lvlf.flags & 0x3;
    if (follow)
        *follow = lvlf.ixchFollow;
    if (numberStyle)
        *numberStyle = static_cast<int8_t>(lvlf.nfc);
    return kResultOk;
}

ResultCode DXmlWordModel::ListNumberPositions(unsigned own, const LvcEntry& self,
                                              const wdLVLF levels[9], uint32_t positions[9]) {
    const uint8_t level = std::min<uint8_t>(self.Level(), 8);
    // The level at which a level restarts: after any higher level (the default), after the
    // level its restart limit names, or never (level 0, or a limit of 0).
    auto restartAfter = [&](uint8_t l) -> unsigned {
        if (l == 0)
            return 0;
        if ((levels[l].flags & 0x08) == 0)
            return l;
        const unsigned limit = levels[l].restartAndGrfhic & 0x0F;
        return l >= limit ? limit : 0;
    };
    uint32_t storyStart = EnterDomain(GetDomainManager()->GetCurrentDomain(), 0);
    unsigned first = 0;
    if (m_lvc->GetRangeIndex(storyStart, &first) != kResultOk)
        first = 0;
    uint32_t counts[9] = {};
    unsigned lowest = 9;
    unsigned previous = level;
    uint8_t lastLevel = level;
    // Walk back over the story's paragraphs of the same list: every item at a level up to the
    // paragraph's counts, until a higher level ends the count of the lower ones.
    for (unsigned index = own;; --index) {
        LvcEntry entry;
        OSTX_TRY(m_lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        if (entry.InList() && entry.lsid == self.lsid) {
            const uint8_t l = std::min<uint8_t>(entry.Level(), 8);
            if (l <= level) {
                if (restartAfter(l) <= lowest)
                    ++counts[l];
                // Levels skipped between this item and the later one count an implied item.
                for (unsigned u = l + 1u; u < previous && u <= level; ++u) {
                    const unsigned r = restartAfter(uint8_t(u));
                    if (l + 1u <= r && r <= lowest)
                        ++counts[u];
                }
                lowest = std::min<unsigned>(lowest, l);
            }
            previous = l;
            lastLevel = l;
            if (entry.ListStart())
                break;
        }
        if (index == 0 || index <= first)
            break;
    }
    // Levels above the first item met have an item implied before it.
    for (unsigned u = 0; u < lastLevel && u <= level; ++u)
        ++counts[u];
    for (unsigned l = 0; l <= level; ++l)
        positions[l] = std::max<uint32_t>(counts[l], 1) + uint32_t(levels[l].iStartAt) - 1;
    return kResultOk;
}

ResultCode DXmlWordModel::IsMatchingListAbove(const IListFormat* format, IListManager* manager,
                                              uint16_t* lfo) {
    if (!format || !manager || !lfo)
        return kErrBadArgument;
    *lfo = 0; // applying a list is an edit: no list above is offered for one yet
    return kResultOk;
}

// ---- Tracked changes ----

ResultCode DXmlWordModel::GetRevision(DomainType domain, uint32_t cp, Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    OSTX_TRY(ClearRevision(revision));
    const uint32_t at = EnterDomain(domain, cp);
    // A run both inserted and deleted counts as deleted.
    for (const bool deletions : {true, false}) {
        DTrackChangePlex* plex = GetRevisionPlex(deletions);
        if (!plex)
            continue;
        unsigned index = 0;
        bool tracked = false;
        if (plex->GetRangeIndex(at, &index) != kResultOk ||
            plex->IsTracked(index, &tracked) != kResultOk || !tracked)
            continue;
        TrackedRevision found;
        OSTX_TRY(plex->GetRevision(at, &found));
        revision->authorIndex = found.author;
        revision->start = found.start;
        revision->length = found.length;
        revision->kind = deletions ? 1 : 2;
        revision->minute = uint8_t(found.minute);
        revision->hour = uint8_t(found.hour);
        revision->day = uint8_t(found.day);
        revision->month = uint8_t(found.month);
        revision->year = uint16_t(found.year);
        return ReadRevisionAuthor(revision);
    }
    return kResultOk;
}

ResultCode DXmlWordModel::GetCurrentRevision(Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    OSTX_TRY(ClearRevision(revision));
    if (m_currentRevision && m_currentRevision->kind != 0) {
        *revision = *m_currentRevision;
        return kResultOk;
    }
    // None kept: the revision at the one selection range's start, if any.
    DSelectionManager* selections = GetSelectionManager();
    if (!selections || selections->GetCount() != 1)
        return kErrNoTrackedChange;
    DSelection range;
    OSTX_TRY(selections->GetAt(0, &range, true));
    const DomainType domain = selections->GetDomain();
    if (range.start == range.end) {
        DCharType type = ctParagraphEnd;
        uint32_t breakClass = 0;
        OSTX_TRY(GetCharType(domain, range.start, &type, &breakClass));
        if (type == ctParagraphEnd)
            return kErrNoTrackedChange;
    }
    OSTX_TRY(GetRevision(domain, range.start, revision));
    return revision->kind == 0 ? kErrNoTrackedChange : kResultOk;
}

ResultCode DXmlWordModel::HasTrackedChange(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    for (const bool deletions : {true, false}) {
        DTrackChangePlex* plex = GetRevisionPlex(deletions);
        if (!plex)
            continue;
        OSTX_TRY(plex->HasTrackedChange(has));
        if (*has)
            break;
    }
    return kResultOk;
}

ResultCode DXmlWordModel::GetDomainAndCharRangeOfRevision(const Revision& revision,
                                                          DomainType* domain, uint32_t* start,
                                                          uint32_t* end) {
    if (revision.kind == 0)
        return kErrNoTrackedChange;
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    const DomainType story = domains->GetDomain(revision.start);
    SetDataDomain(story);
    if (domain)
        *domain = story;
    if (start)
        *start = LeaveDomain(revision.start);
    if (end)
        *end = LeaveDomain(revision.start + revision.length);
    return kResultOk;
}

DTrackChangePlex* DXmlWordModel::GetRevisionPlex(bool deletions) const {
    return deletions ? static_cast<DTrackChangePlex*>(m_deletions)
                     : static_cast<DTrackChangePlex*>(m_insertions);
}

ResultCode DXmlWordModel::ReadRevisionAuthor(Revision* revision) {
    if (!revision || !m_authors || revision->authorIndex < 0 ||
        unsigned(revision->authorIndex) >= m_authors->GetCount())
        return kResultOk;
    return m_authors->GetRMarkAuthor(unsigned(revision->authorIndex), &revision->author);
}

// ---- Editing: not served for packages yet ----

ResultCode DXmlWordModel::IsEditTypePossible(pgw_conditional_edit_type /*type*/, bool* possible) {
    if (!possible)
        return kErrBadArgument;
    *possible = false; // the document is read only until its edits are built
    return kResultOk;
}

ResultCode DXmlWordModel::VerifyData() {
    return kResultOk; // nothing of a package's structure is checked after an edit
}
