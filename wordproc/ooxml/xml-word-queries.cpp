// The reading side of the .docx model: what layout, rendering and the editing logic ask through
// the data provider. Each query makes its story current, turns the story CP into a document CP,
// asks the story part that holds the story (the text boxes live in the main part) and turns the
// answer back. Paragraph, cell and row bounds come from the list-and-table cache alone.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/vstring.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/track-changes.h"

namespace {

// A bound with this value means that the caller of GetDataRange sets no limit on that side. It is
// no position, so it must reach the cache as it is and never go through the CP conversion.
constexpr uint32_t kQueryUnset = 0x7FFE7FFE;

/// The cache entry of a paragraph that ends a cell (the binary model keeps no such flag).
constexpr uint8_t kModelCellEnd = LvcEntry::kModelFlag;

} // namespace

// ---- Stories and position conversion ----

void DXmlWordModel::SetDataDomain(DomainType domain) {
    // The base class switches the story first, then the field table follows it. The visibility and
    // character format queries hand m_currentFields to the story part, so they have to come
    // through here before they use it.
    DWordModelBase::SetDataDomain(domain);
    // The headers story has no field table of its own in this model: the current one stays.
    if (domain != kDomainHeaders)
        m_currentFields = GetFieldPlex(domain);
}

// Drops what was derived from the text: the list counts and the cache of each story part listed
// here. A story without a part is passed over, so the call also works on a document that has no
// notes or comments.
void DXmlWordModel::ClearDataCaches() {
    m_listCounts.clear(); // an edit may move, add or re-level list items
    const DomainType stories[] = {kDomainMain, kDomainFootnotes, kDomainComments, kDomainEndnotes};
    for (DomainType story : stories)
        if (DXmlDomainPart* part = GetDomainPart(story))
            part->ClearCache();
}

void DXmlWordModel::ClearCachesAfterUndo() {
    ClearDataCaches();
}

ResultCode DXmlWordModel::GetFibTotalTextCount(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    // Without a FIB the count is still set to 0 before the error goes back, so the caller never
    // reads an unset variable.
    if (!m_fib) {
        *count = 0;
        return kErrMissingObject;
    }
    *count = m_fib->GetTotalTextCount();
    return kResultOk;
}

ResultCode DXmlWordModel::GetTotalNumChars(uint32_t* count) {
    return GetFibTotalTextCount(count);
}

// Leaves the asked story current after the call. The end is exclusive: a story of 120 characters
// answers 0 and 120, and an empty one 0 and 0. Either pointer may be null.
ResultCode DXmlWordModel::GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    const uint32_t size = domains->GetCurrentDomainSize();
    // Story CPs, as every other answer of the data provider. Unlike a binary document's, the
    // stories here count no closing mark after their last note: every character is shown.
    if (start)
        *start = 0;
    if (end)
        *end = size;
    return kResultOk;
}

namespace {

/// The document CP of a story CP (the story is current).
uint32_t ToDocument(DDomainManager* domains, uint32_t cp) {
    // Starts from the given CP, so a conversion that writes nothing hands the same number back.
    // The manager converts for its current story, which is why each query calls SetDataDomain
    // before it comes here.
    uint32_t documentCp = cp;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    return documentCp;
}

/// A document CP back to the current story, clamped to its end.
void ToStory(DDomainManager* domains, uint32_t* cp) {
    // Converts in place and accepts null, so that callers can pass on their optional outputs
    // unchecked. The last argument asks for the clamp; PeekText passes false there instead.
    if (cp)
        domains->DocumentCP2DomainCP(*cp, cp, true);
}

} // namespace

// ---- Text and character types ----

ResultCode DXmlWordModel::GetText(DomainType domain, uint32_t cp, uint32_t count, VString* text) {
    if (!text)
        return kErrBadArgument;
    // The story must be current before its size is read and before the CP is converted, as both
    // calls work on whichever story the manager holds at that moment.
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part)
        return kErrMissingObject;
    // The count stops at the story's end: a request there reads nothing of the next story.
    const uint32_t size = domains->GetCurrentDomainSize();
    // Testing cp against the size first keeps the unsigned subtraction from wrapping. In a story
    // of 50 characters, cp 45 with a count of 10 reads 5 characters, and cp 50 reads none.
    const uint32_t n = cp >= size ? 0 : std::min(count, size - cp);
    // A read at or past the end succeeds with empty text rather than failing. PeekText relies on
    // this to tell that a position lies outside the story.
    if (n == 0) {
        text->Clear();
        return kResultOk;
    }
    return part->GetText(ToDocument(domains, cp), n, text);
}

ResultCode DXmlWordModel::PeekText(uint32_t cp, uint16_t* character, bool documentCp) {
    if (!character)
        return kErrBadArgument;
    // There is no domain parameter here: the character comes from the story that is current at the
    // call, and a document CP is first turned into a CP of that story.
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    if (documentCp)
        domains->DocumentCP2DomainCP(cp, &cp, false);
    // The text may come back wide or narrow. A narrow character goes through uint8_t so that its
    // sign is not extended: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    VString one;
    OSTX_TRY(GetText(domains->GetCurrentDomain(), cp, 1, &one));
    if (one.GetNumChars() == 0)
        return kErrTextOutsideStory;
    *character = VString::IsWideEncoding(one.GetEncoding())
                     ? one.GetWideStringPointer()[0]
                     : uint8_t(one.GetNarrowStringPointer()[0]);
    return kResultOk;
}

ResultCode DXmlWordModel::GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                                      uint32_t* breakClass) {
    SetDataDomain(domain);
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!GetDomainManager() || !part)
        return kErrMissingObject;
    return part->GetCharType(ToDocument(GetDomainManager(), cp), type, breakClass);
}

ResultCode DXmlWordModel::GetSymbolInfo(DomainType domain, uint32_t cp, VString* symbol,
                                        uint32_t* fontIndex) {
    SetDataDomain(domain);
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!GetDomainManager() || !part)
        return kErrMissingObject;
    // The part writes only what the symbol element states, and nothing for another element.
    constexpr uint16_t kNoCharacter = 0xFFFF;
    constexpr uint32_t kNoFont = 0xFFFFFFFF;
    // Both values start at a marker that means nothing was stated, which is how the code below
    // tells whether the part wrote them.
    uint16_t character = kNoCharacter;
    uint32_t font = kNoFont;
    OSTX_TRY(part->GetSymbolInfo(ToDocument(GetDomainManager(), cp), &character, &font));
    // An output is left as it was when the element states no such value, and the call still
    // succeeds. The caller has to preset symbol and fontIndex if it wants to notice that.
    if (symbol && character != kNoCharacter) {
        symbol->Clear();
        OSTX_TRY(symbol->SetString(&character, 1, VString::kEncodeUTF16LE));
    }
    if (fontIndex && font != kNoFont)
        *fontIndex = font;
    return kResultOk;
}

ResultCode DXmlWordModel::GetAbsolutelyPositionedTabInfo(DomainType domain, uint32_t cp,
                                                         uint32_t* alignment, uint32_t* leader) {
    SetDataDomain(domain);
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!GetDomainManager() || !part)
        return kErrMissingObject;
    return part->GetAbsolutelyPositionedTabInfo(ToDocument(GetDomainManager(), cp), alignment,
                                                leader);
}

// ---- Displayable and editable ranges ----

ResultCode DXmlWordModel::GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                              uint32_t* end, uint8_t* displayable,
                                              uint32_t* reasons) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part)
        return kErrMissingObject;
    uint32_t first = 0;
    uint32_t stop = 0;
    bool shown = true;
    uint32_t why = 0;
    // The result is kept in a variable instead of leaving through OSTX_TRY, because the story has
    // to be made current again on failure as well as on success.
    const ResultCode rc = part->GetDisplayableRange(
        ToDocument(domains, cp), m_currentFields, m_commentRefs, m_deletions,
        GetShowTrackDeletions(), &first, &stop, &shown, &why);
    // The part answers for the story it holds: make ours current again for the conversion.
    SetDataDomain(domain);
    // On failure the character is reported as shown with no reasons, so a caller that looks at the
    // flag alone treats the text as visible. The start and end outputs are not written in this
    // case.
    if (rc != kResultOk) {
        if (displayable)
            *displayable = 1;
        if (reasons)
            *reasons = 0;
        return rc;
    }
    // The part answers in document CPs. The conversion needs the story that was restored just
    // above; with another story current the positions would be counted from the wrong start.
    ToStory(domains, &first);
    ToStory(domains, &stop);
    if (start)
        *start = first;
    if (end)
        *end = stop;
    if (displayable)
        *displayable = shown ? 1 : 0;
    if (reasons)
        *reasons = why;
    return kResultOk;
}

ResultCode DXmlWordModel::GetCharacterRun(DomainType domain, uint32_t cp, DRange* range) {
    if (!range)
        return kErrBadArgument;
    uint32_t start = 0;
    uint32_t end = 0;
    // The run is the stretch of uniform visibility around cp, not one of uniform formatting. The
    // range is filled after the query succeeds, so a failure leaves it unchanged.
    OSTX_TRY(GetDisplayableRange(domain, cp, &start, &end, nullptr, nullptr));
    range->start = start;
    range->end = end;
    return kResultOk;
}

ResultCode DXmlWordModel::GetEditableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                           uint32_t* end, uint8_t* editable) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_editable)
        return kErrMissingObject;
    const uint32_t size = domains->GetCurrentDomainSize();
    // The place at or after the end counts as a range of its own, one position wide and not
    // editable. In a story of 80 characters both cp 80 and cp 90 answer 80 to 81 with success.
    if (cp >= size) {
        if (start)
            *start = size;
        if (end)
            *end = size + 1;
        if (editable)
            *editable = 0;
        return kResultOk;
    }
    unsigned index = 0;
    unsigned first = 0;
    unsigned stop = 0;
    uint16_t value = DXmlEditablePlex::kEditable;
    // The table is keyed by document CP and read in two steps: the position gives the index of the
    // entry, and the index gives its bounds and value.
    OSTX_TRY(m_editable->GetRangeIndex(ToDocument(domains, cp), &index));
    OSTX_TRY(m_editable->GetRangeByIndex(index, &first, &stop, &value));
    if (value == DXmlEditablePlex::kNotEditable) {
        // A field, hyperlink or content control is taken whole.
        uint32_t s = first;
        uint32_t e = stop;
        ToStory(domains, &s);
        ToStory(domains, &e);
        if (start)
            *start = s;
        if (end)
            *end = e;
        if (editable)
            *editable = 0;
        return kResultOk;
    }
    // Editable text is edited as it is shown: hidden text and tracked deletions are not.
    uint8_t shown = 1;
    // These outputs already come back as story CPs, so they are passed straight through and must
    // not be converted a second time. The flag is preset to shown and then becomes the answer for
    // editable.
    OSTX_TRY(GetDisplayableRange(domain, cp, start, end, &shown, nullptr));
    if (editable)
        *editable = shown;
    return kResultOk;
}

// ---- Paragraphs, visible bounds and blocks ----

ResultCode DXmlWordModel::GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* start, uint32_t* end, DDataType* type) {
    // Both pointers carry values in as well as out: on entry they hold the limits for the search,
    // on return the bounds found. That is why neither may be null here, unlike in most queries of
    // this group.
    if (!start || !end)
        return kErrBadArgument;
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    // The limits are copied before anything is written back. A real limit is a story CP and is
    // converted like cp; an unset one is passed on untouched.
    uint32_t lower = *start;
    uint32_t upper = *end;
    if (lower != kQueryUnset)
        lower = ToDocument(domains, lower);
    if (upper != kQueryUnset)
        upper = ToDocument(domains, upper);
    const uint32_t documentCp = ToDocument(domains, cp);
    unsigned index = 0;
    LvcEntry entry;
    OSTX_TRY(m_lvc->GetRangeIndex(documentCp, &index));
    OSTX_TRY(m_lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
    unsigned s = 0;
    unsigned e = 0;
    DDataType t = dtText;
    // The depth asked for is compared with the nesting of the paragraph at cp. For a paragraph at
    // depth 2, asking with 0 gives the bounds of the outer table, with 1 those of the inner table,
    // and with 2 the search falls through to the text around cp.
    if (depth < entry.depth) {
        OSTX_TRY(m_lvc->GetTableBounds(documentCp, depth + 1, lower, upper, &s, &e));
        t = dtTable;
    } else {
        OSTX_TRY(m_lvc->GetTextBounds(documentCp, lower, upper, &s, &e));
    }
    uint32_t ds = s;
    uint32_t de = e;
    ToStory(domains, &ds);
    ToStory(domains, &de);
    *start = ds;
    *end = de;
    if (type)
        *type = t;
    return kResultOk;
}

ResultCode DXmlWordModel::GetParagraphFormat(DomainType domain, uint32_t cp, uint32_t* start,
                                             uint32_t* end, wdSmallPAP* pap) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part || !m_lvc)
        return kErrMissingObject;
    const uint32_t documentCp = ToDocument(domains, cp);
    unsigned first = 0;
    unsigned stop = 0;
    // The bounds come from the cache and the properties from the part, so a caller that wants just
    // the bounds passes a null pap and saves the second lookup.
    OSTX_TRY(m_lvc->GetRangeByOffset(documentCp, &first, &stop, nullptr));
    if (pap)
        OSTX_TRY(part->GetParagraphFormat(documentCp, pap));
    uint32_t s = first;
    uint32_t e = stop;
    ToStory(domains, &s);
    ToStory(domains, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// Starts from the paragraph at cp and widens it both ways over hidden paragraph marks. Take
// paragraphs 0 to 5, 5 to 9 and 9 to 14, with the mark at 4 hidden and the one at 8 shown: cp 2
// grows forward and cp 6 grows backward, and both answer 0 to 9.
ResultCode DXmlWordModel::GetVisibleParagraphBounds(DomainType domain, uint32_t cp, uint32_t* start,
                                                    uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    const uint32_t length = domains->GetCurrentDomainSize();
    // A position at or past the end stands for the last character: in a story of 40 characters, cp
    // 40 is looked up as 39.
    if (cp >= length && cp > 0)
        cp = length - 1;
    unsigned i = 0;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(ToDocument(domains, cp), &i));
    OSTX_TRY(m_lvc->GetRangeByIndex(i, &s, &e, nullptr));
    // A paragraph whose mark is hidden runs on into the next one.
    auto markShown = [&](uint32_t paragraphEnd, bool* shown) -> ResultCode {
        // Paragraph ends are exclusive, so the mark is the character just before. It is turned
        // into a story CP because GetDisplayableRange expects one, while the cache works in
        // document CPs.
        uint32_t mark = paragraphEnd - 1;
        ToStory(domains, &mark);
        uint8_t flag = 1;
        OSTX_TRY(GetDisplayableRange(domain, mark, nullptr, nullptr, &flag, nullptr));
        *shown = flag != 0;
        return kResultOk;
    };
    // The cache runs over the stories in one sequence of document CPs, so both walks need the
    // story's own limits to keep from joining a paragraph of a neighbouring story.
    const uint32_t storyStart = ToDocument(domains, 0);
    // Walks back from the entry before i down to entry 0. The decrement sits in the test so that
    // the unsigned index never wraps inside the body, and with i at 0 the loop does not run at
    // all.
    for (unsigned j = i; j-- > 0;) {
        unsigned ps = 0;
        unsigned pe = 0;
        OSTX_TRY(m_lvc->GetRangeByIndex(j, &ps, &pe, nullptr));
        if (pe <= storyStart)
            break;
        bool shown = true;
        OSTX_TRY(markShown(pe, &shown));
        // A shown mark ends the previous paragraph visibly, so the start found so far stands. A
        // hidden one pulls that paragraph in, and the walk looks at the one before it.
        if (shown)
            break;
        s = ps;
    }
    const uint32_t storyEnd = storyStart + length;
    bool shown = true;
    // An empty range has no mark to ask about. It keeps shown at true, which also keeps the
    // forward walk from starting.
    if (e > s)
        OSTX_TRY(markShown(e, &shown));
    const unsigned count = m_lvc->GetCount();
    // Takes in following paragraphs until one has a shown mark, the story ends or the cache runs
    // out. When the mark of the paragraph at cp is shown, the condition fails at once and its end
    // is kept.
    for (unsigned j = i + 1; !shown && e < storyEnd && j < count; ++j) {
        unsigned pe = 0;
        OSTX_TRY(m_lvc->GetRangeByIndex(j, nullptr, &pe, nullptr));
        e = pe;
        OSTX_TRY(markShown(e, &shown));
    }
    uint32_t ds = s;
    uint32_t de = e;
    ToStory(domains, &ds);
    ToStory(domains, &de);
    if (start)
        *start = ds;
    if (end)
        *end = de;
    return kResultOk;
}

ResultCode DXmlWordModel::GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                               bool takeTrailingSpaces, uint32_t* start,
                                               uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    const uint32_t length = domains->GetCurrentDomainSize();
    // An empty story has no character to stand on. Leaving here also makes the length - 1 below
    // valid.
    if (length == 0)
        return kErrTextOutsideStory;
    if (cp >= length)
        cp = length - 1;
    // Reads at most 100 characters before cp and up to 100 from cp on, cut to the story. In a
    // story of 300, cp 250 gives the window 150 to 300, and cp 30 gives 0 to 130. The word search
    // gets no text from beyond it.
    const uint32_t windowStart = cp > 100 ? cp - 100 : 0;
    const uint32_t windowEnd = std::min(cp + 100, length);
    VString window;
    OSTX_TRY(GetText(domain, windowStart, windowEnd - windowStart, &window));
    const unsigned available = window.GetNumChars();
    // Any position outside the text that was read counts as a space. This covers positions before
    // the window too: the unsigned difference wraps to a large number and fails the same test.
    auto at = [&](uint32_t position) -> uint16_t {
        const unsigned i = position - windowStart;
        return i < available ? window.GetUCharAt(i) : uint16_t(0x20);
    };
    // Asks for the visibility of one position at a time, when the word search wants it. An error
    // is passed on, so the search can stop with it instead of taking the text as shown.
    auto shownAt = [&](uint32_t position, bool* shown) -> ResultCode {
        uint8_t flag = 1;
        OSTX_TRY(GetDisplayableRange(domain, position, nullptr, nullptr, &flag, nullptr));
        *shown = flag != 0;
        return kResultOk;
    };
    return VisibleWordBoundsInWindow(cp, windowStart, windowEnd, takeTrailingSpaces, at, shownAt,
                                     start, end);
}

// ---- Character, section and row formats ----

ResultCode DXmlWordModel::GetCharacterFormat(DomainType domain, uint32_t cp, uint32_t* runStart,
                                             uint32_t* runEnd, wdSmallCHP* chp) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part)
        return kErrMissingObject;
    uint32_t first = 0;
    uint32_t stop = 0;
    // The field table passed here is the one that SetDataDomain left current, so the story switch
    // at the top must come first. The part fills chp itself; the run bounds it returns still need
    // converting.
    OSTX_TRY(
        part->GetCharacterFormat(ToDocument(domains, cp), m_currentFields, &first, &stop, chp));
    ToStory(domains, &first);
    ToStory(domains, &stop);
    if (runStart)
        *runStart = first;
    if (runEnd)
        *runEnd = stop;
    return kResultOk;
}

ResultCode DXmlWordModel::GetSectionProperties(DomainType domain, uint32_t cp, uint32_t* start,
                                               uint32_t* end, wdSmallSEP* sep) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part || !m_sections || !m_fib)
        return kErrMissingObject;
    unsigned first = 0;
    unsigned stop = 0;
    OSTX_TRY(m_sections->GetRangeByOffset(ToDocument(domains, cp), &first, &stop, nullptr));
    // With a main text of 500 characters, a section that ends at 200 reads its properties at CP
    // 199, the last character of its closing paragraph, while one that ends at 500 takes the final
    // properties. A null sep asks for the bounds alone.
    if (sep) {
        // The last section's properties are the body's own w:sectPr, kept by the first pass;
        // every other section's sit in the paragraph that ends it.
        if (stop >= m_fib->GetMainTextCount() || stop == 0)
            OSTX_TRY(part->GetDocumentFinalSectionProperties(sep));
        else
            OSTX_TRY(part->GetSectionProperties(stop - 1, sep));
    }
    uint32_t s = first;
    uint32_t e = stop;
    ToStory(domains, &s);
    ToStory(domains, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DXmlWordModel::GetRowFormat(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* rowStart, uint32_t* rowEnd, wdSmallTAP* tap) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!domains || !part || !m_lvc)
        return kErrMissingObject;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_lvc->GetRowBounds(ToDocument(domains, cp), depth, &s, &e));
    if (tap) {
        // The row's properties are read at its last character: for a row from 30 to 42 that is CP
        // 41. An empty range has no such character, and testing for it keeps e - 1 from wrapping
        // at 0; the caller then gets default properties.
        if (e > s)
            OSTX_TRY(part->GetRowFormat(e - 1, tap));
        else
            *tap = wdSmallTAP{};
    }
    uint32_t ds = s;
    uint32_t de = e;
    ToStory(domains, &ds);
    ToStory(domains, &de);
    if (rowStart)
        *rowStart = ds;
    if (rowEnd)
        *rowEnd = de;
    return kResultOk;
}

// ---- Cells ----

ResultCode DXmlWordModel::IsEndOfCell(uint32_t cp, bool* end) {
    // Takes a document CP and looks at no story, unlike the queries that receive a domain.
    if (!end)
        return kErrBadArgument;
    *end = false;
    if (!m_lvc)
        return kErrMissingObject;
    unsigned first = 0;
    unsigned stop = 0;
    LvcEntry entry;
    // Two things must hold for a cell end: the entry carries the flag, and cp is its last
    // character. For a flagged entry from 10 to 16, cp 15 answers true and cp 12 false.
    OSTX_TRY(m_lvc->GetRangeByOffset(cp, &first, &stop, &entry));
    *end = stop == cp + 1 && (entry.flags & kModelCellEnd) != 0;
    return kResultOk;
}

// The shared walk behind the cell queries. It works purely in document CPs and leaves the current
// story alone, so its callers convert before and after. Each bound is searched for by itself, and
// a null pointer skips that search.
ResultCode DXmlWordModel::GetCellRangeAt(uint32_t cp, uint32_t depth, uint32_t* start,
                                         uint32_t* end) {
    if (!m_lvc)
        return kErrMissingObject;
    unsigned i = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(cp, &i));
    if (start) {
        // Back to the end of the previous cell at this depth, or out of the table.
        unsigned s = 0;
        // Falls back to the start of the first entry, which stands when the walk back meets no
        // boundary.
        OSTX_TRY(m_lvc->GetRangeByIndex(0, &s, nullptr, nullptr));
        for (unsigned j = i; j-- > 0;) {
            unsigned ps = 0;
            unsigned pe = 0;
            LvcEntry entry;
            OSTX_TRY(m_lvc->GetRangeByIndex(j, &ps, &pe, &entry));
            // Entries deeper than the asked depth belong to a table nested in this cell and are
            // walked over. A row end counts as a boundary as well, since the first cell of a row
            // follows the end of the row before. For depth 1 and the entries cell end at depth 1,
            // text at depth 2, text at depth 1, a walk from the last one passes the nested text
            // and starts the cell where the first entry ends.
            if ((entry.depth == depth &&
                 (entry.flags & (kModelCellEnd | LvcEntry::kRowEnd)) != 0) ||
                entry.depth < depth) {
                s = pe;
                break;
            }
        }
        *start = s;
    }
    if (end) {
        const unsigned count = m_lvc->GetCount();
        unsigned e = 0;
        OSTX_TRY(m_lvc->GetRangeByIndex(i, nullptr, &e, nullptr));
        // Begins with the entry at cp itself, which may already be the one that ends the cell. The
        // end grows with each entry passed, nested ones included, and without a cell end at this
        // depth it finishes at the last entry's end.
        for (unsigned j = i; j < count; ++j) {
            unsigned pe = 0;
            LvcEntry entry;
            OSTX_TRY(m_lvc->GetRangeByIndex(j, nullptr, &pe, &entry));
            e = pe;
            if (entry.depth == depth && (entry.flags & kModelCellEnd) != 0)
                break;
        }
        *end = e;
    }
    return kResultOk;
}

ResultCode DXmlWordModel::GetCellRange(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* start, uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    OSTX_TRY(GetCellRangeAt(ToDocument(domains, cp), depth, start, end));
    // The outputs hold document CPs at this point and are converted in place. ToStory ignores a
    // null pointer, so no check is needed for an output the caller left out.
    ToStory(domains, start);
    ToStory(domains, end);
    return kResultOk;
}

// Counts the cells between cp and the start of its row, so the first cell has index 0. With cells
// at 20 to 25, 25 to 31 and 31 to 40 in a row that starts at 20, cp 33 steps from 31 to 25 to 20
// and answers 2.
ResultCode DXmlWordModel::GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                                       uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    const uint32_t documentCp = ToDocument(domains, cp);
    unsigned rowStart = 0;
    unsigned rowEnd = 0;
    OSTX_TRY(m_lvc->GetRowBounds(documentCp, depth, &rowStart, &rowEnd));
    uint32_t cellStart = 0;
    OSTX_TRY(GetCellRangeAt(documentCp, depth, &cellStart, nullptr));
    uint32_t count = 0;
    // Each step moves to an earlier cell; one that does not move ends the walk.
    while (cellStart > rowStart) {
        uint32_t previous = 0;
        // The character before a cell's start belongs to the cell before it, so asking there gives
        // the previous start. The loop condition keeps cellStart above rowStart, hence above 0,
        // and the subtraction cannot wrap.
        OSTX_TRY(GetCellRangeAt(cellStart - 1, depth, &previous, nullptr));
        if (previous >= cellStart)
            break;
        cellStart = previous;
        ++count;
    }
    *index = count;
    return kResultOk;
}

// The given cp serves to pick the row; the counting starts at the row's first cell, whose index is
// 0. Walks forward by cell, the opposite way to GetCellIndex.
ResultCode DXmlWordModel::GetCellRangeFromCellIndex(DomainType domain, uint32_t cellIndex,
                                                    uint32_t depth, uint32_t cp, uint32_t* start,
                                                    uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc)
        return kErrMissingObject;
    unsigned rowStart = 0;
    unsigned rowEnd = 0;
    OSTX_TRY(m_lvc->GetRowBounds(ToDocument(domains, cp), depth, &rowStart, &rowEnd));
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(GetCellRangeAt(rowStart, depth, &s, &e));
    for (uint32_t step = 0; step < cellIndex; ++step) {
        uint32_t ns = 0;
        uint32_t ne = 0;
        // Ends are exclusive, so the end of one cell is a position in the next. With cells at 20
        // to 25, 25 to 31 and 31 to 40, index 2 asks at 25 and then at 31 and answers 31 to 40.
        OSTX_TRY(GetCellRangeAt(e, depth, &ns, &ne));
        // The end has to advance with each step. If it does not, there is no further cell to reach
        // and the request fails without writing the outputs.
        if (ne <= e)
            return kErrTextNoRun;
        s = ns;
        e = ne;
    }
    ToStory(domains, &s);
    ToStory(domains, &e);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DXmlWordModel::ScanForTable(bool* hasTable) {
    if (!hasTable)
        return kErrBadArgument;
    *hasTable = false;
    if (!m_lvc)
        return kErrMissingObject;
    const unsigned count = m_lvc->GetCount();
    // Looks through the entries of the cache without regard to stories and stops at the first one
    // that lies in a table. An error on the way ends the scan with the answer still false.
    for (unsigned i = 0; i < count && !*hasTable; ++i) {
        LvcEntry entry;
        OSTX_TRY(m_lvc->GetRangeByIndex(i, nullptr, nullptr, &entry));
        *hasTable = entry.depth != 0;
    }
    return kResultOk;
}

// ---- Selection ----

ResultCode DXmlWordModel::GetSelection(DomainType domain, uint32_t* count,
                                       DSelection** selections) {
    DSelectionManager* manager = GetSelectionManager();
    // A selection in another story counts as no selection here: the caller then gets a count of 0
    // and a null list, with success.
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
    // Having no selection is not an error; the answer is then kDomainNone, which callers must be
    // ready for.
    if (!domain)
        return kErrBadArgument;
    DSelectionManager* manager = GetSelectionManager();
    *domain = manager && manager->GetCount() > 0 ? manager->GetDomain() : kDomainNone;
    return kResultOk;
}

ResultCode DXmlWordModel::GetMultiFindResults(DVector<pgw_find_result>** results) {
    // Hands out a pointer to the model's own list, not a copy. The caller must not free it, and
    // later changes to the hits show through it.
    if (!results)
        return kErrBadArgument;
    *results = &m_find.hits;
    return kResultOk;
}

ResultCode DXmlWordModel::ClearInsertionPointFormatting(bool /*force*/) {
    // Format and position are reset together, so that no position is left behind for a format that
    // has been cleared. The argument makes no difference.
    m_insertionFormat.Clear();
    m_insertionCp = 0x7FFF7FFF;
    return kResultOk;
}

// ---- Fonts and styles ----

ResultCode DXmlWordModel::GetNumFonts(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    // A missing font table is an error here, whereas GetNumStyles answers 0 with success when
    // there is no style table.
    if (!m_fonts)
        return kErrMissingObject;
    *count = m_fonts->GetNumFonts();
    return kResultOk;
}

ResultCode DXmlWordModel::GetFont(uint32_t index, wdSmallFFN* font) {
    if (!m_fonts)
        return kErrMissingObject;
    return m_fonts->GetFont(index, font);
}

ResultCode DXmlWordModel::GetNumStyles(uint32_t* count) {
    if (count)
        *count = m_styles ? m_styles->GetStyleListCount() : 0;
    return kResultOk;
}

ResultCode DXmlWordModel::GetStyleInformation(uint32_t index, VString* name, pgw_style_type* type) {
    if (!m_styles)
        return kErrMissingObject;
    return m_styles->GetStyleInformation(index, name, type);
}

ResultCode DXmlWordModel::GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id,
                                                         uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    if (!m_styles)
        return kErrMissingObject;
    // The answer is a position in the style list, not the istd that paragraphs and runs refer to;
    // GetIstdFromStyleIndex turns the one into the other.
    unsigned listIndex = 0;
    if (!m_styles->GetStyleIndexFromLocaleStyleId(id, &listIndex))
        return kErrPlexIndex; // no entry of the list has that built-in style
    *index = listIndex;
    return kResultOk;
}

// Maps a list position to the istd. Without a style table, or when the list gives no entry for the
// index, the answer is kNotPresent, so callers must test for it before they use the number.
unsigned DXmlWordModel::GetIstdFromStyleIndex(unsigned index) const {
    const DXmlStylesPart::XMLStyleInfo* entry =
        m_styles ? m_styles->GetStyleListEntry(index) : nullptr;
    return entry ? entry->styleIndex : DXmlStylesPart::kNotPresent;
}

// Returns false without touching index when there is no style table, so the output may be read
// only after a true answer.
bool DXmlWordModel::GetStyleIndexFromIstd(unsigned istd, unsigned* index) const {
    return m_styles && m_styles->GetStyleIndexFromIstd(istd, index);
}

ResultCode DXmlWordModel::GetFollowStyle(uint16_t istd, uint16_t* next) {
    if (!next)
        return kErrBadArgument;
    *next = istd;
    if (!m_styles)
        return kResultOk;
    // Preset to the style itself, so a style for which the part writes nothing is followed by
    // itself. The same holds above for a document without a style table, which still succeeds.
    unsigned follow = istd;
    OSTX_TRY(m_styles->GetFollowStyle(istd, &follow));
    *next = uint16_t(follow);
    return kResultOk;
}

DTrackChangePlex* DXmlWordModel::GetRevisionPlex(bool deletions) const {
    if (deletions)
        return m_deletions;
    return m_insertions;
}

// ---- What the editing of a later stage provides ----

ResultCode DXmlWordModel::GetRawCharFormat(uint32_t cp, uint8_t* bytes, uint16_t* length) {
    if (!length)
        return kErrBadArgument;
    // The room must be read before the length is cleared below, since both use the same variable.
    const unsigned room = bytes ? *length : 0;
    *length = 0;
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    DXmlDomainPart* part = GetDomainPart(domains->GetDomain(cp));
    if (!part)
        return kErrMissingObject;
    char* raw = nullptr;
    unsigned size = 0;
    const ResultCode rc = part->GetRawCharFormat(cp, &raw, &size);
    // Takes over the malloc block before the result is tested, so it is freed on each way out,
    // including a failed call that has already allocated.
    const std::unique_ptr<char, decltype(&std::free)> held(raw, &std::free);
    OSTX_TRY(rc);
    // The length output has 16 bits, so a larger text is refused while the length still reads 0.
    // Otherwise the needed size is stored first: for 300 bytes and a buffer of 256 the caller gets
    // 300 with kErrNoRoom, and with null bytes 300 with success.
    if (size > UINT16_MAX)
        return kErrNoRoom;
    *length = uint16_t(size);
    // A buffer too small for the text is told the size it needs.
    if (size > room)
        return bytes ? kErrNoRoom : kResultOk;
    // With null bytes the room is 0, so any text at all has returned above and bytes is valid
    // here. An empty text skips the copy, because memcpy must not be given null pointers even for
    // a size of 0.
    if (size != 0)
        std::memcpy(bytes, raw, size);
    return kResultOk;
}

ResultCode DXmlWordModel::SetRawCharFormat(uint32_t start, uint32_t end, const uint8_t* bytes,
                                           uint16_t length) {
    // Null bytes are accepted together with a length of 0, which stands for empty properties.
    if (length != 0 && !bytes)
        return kErrBadArgument;
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    // The story is chosen by the start alone and the whole range goes to its part, so a range must
    // lie within one story. The positions are document CPs and are passed on unconverted.
    const DomainType domain = domains->GetDomain(start);
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    SetDataDomain(domain);
    return part->SetRpr(start, end, reinterpret_cast<const char*>(bytes), length);
}

ResultCode DXmlWordModel::DetermineMaxBookmarkID() {
    // Each bookmark's id is read from its start marker in the story that holds it.
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_bookmarks)
        return kResultOk;
    // The loop switches stories to read the ids, so the current one is remembered. Errors break
    // out of the loop instead of returning, which lets the restoring call at the end run in every
    // case.
    const DomainType current = domains->GetCurrentDomain();
    ResultCode rc = kResultOk;
    for (unsigned i = 0; rc == kResultOk && i < m_bookmarks->GetCount(); ++i) {
        unsigned start = 0;
        unsigned end = 0;
        VString name;
        rc = m_bookmarks->GetBookmarkRange(i, &start, &end);
        if (rc == kResultOk)
            rc = m_bookmarks->GetBookmarkName(i, &name);
        if (rc != kResultOk)
            break;
        // Sized for the worst case of four UTF-8 bytes per character plus the terminator: a name
        // of 10 characters gets 41 bytes. The string is cut to its real length afterwards.
        std::string utf8(size_t(name.GetNumChars()) * 4 + 1, '\0');
        rc = name.GetString(utf8.data(), unsigned(utf8.size()), VString::kEncodeUTF8);
        if (rc != kResultOk)
            break;
        utf8.resize(std::strlen(utf8.c_str()));
        const DomainType domain = domains->GetDomain(start);
        // The header stories have no part of their own in this model.
        DXmlDomainPart* part = GetDomainPart(domain);
        if (!part || domain == kDomainHeaders || domain == kDomainHeaderTextBoxes)
            continue;
        SetDataDomain(domain);
        std::string id;
        rc = part->GetBookmarkID(start, utf8.c_str(), &id);
        // A marker without an id is passed over. The running maximum lives in m_maxIntegerId and
        // is handed on from bookmark to bookmark.
        if (rc == kResultOk && !id.empty())
            rc = ::GetMaxIntegerId(id.c_str(), &m_maxIntegerId);
    }
    SetDataDomain(current);
    return rc;
}

ResultCode DXmlWordModel::VerifyData() {
    return kResultOk;
}
