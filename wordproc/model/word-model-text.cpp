// The binary document's text, characters and paragraphs (see word-model-text.h).
#include "wordproc/model/word-model-text.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/text-object.h"

using DCharType = IDataProvider::DCharType;

// ---- Character classes ----

void ClassifyCharacter(uint16_t ch, DCharType* type, uint32_t* breakClass) {
    // Works from the code alone, so it suits only characters that are not marked special. The same
    // code can mean something else there: 0x0C is a page break here but a section number in
    // SpecialCharacterType. GetCharType makes that choice before it calls either. Unlisted codes
    // stay normal text with no break.
    DCharType t = IDataProvider::ctNormal;
    uint32_t b = BreakClass::kNone;
    switch (ch) {
    case 0x0007:
        t = IDataProvider::ctCellEnd;
        b = BreakClass::kLineEnd;
        break;
    case 0x0009:
        t = IDataProvider::ctTab;
        b = BreakClass::kAfter;
        break;
    case 0x000B:
        t = IDataProvider::ctLineBreak;
        b = BreakClass::kLineEnd;
        break;
    case 0x000C:
        t = IDataProvider::ctPageBreak;
        b = BreakClass::kPageEnd;
        break;
    case 0x000D:
        t = IDataProvider::ctParagraphEnd;
        b = BreakClass::kLineEnd;
        break;
    case 0x000E:
        t = IDataProvider::ctColumnBreak;
        b = BreakClass::kPageEnd;
        break;
    case 0x001E:
        t = IDataProvider::ctNonBreakingHyphen;
        break;
    // The zero-width non-joiner and joiner share the optional hyphen's type, and like it they get
    // no break class.
    case 0x001F:
    case 0x200C:
    case 0x200D:
        t = IDataProvider::ctOptionalHyphen;
        break;
    case 0x0020:
    case 0x2005:
        t = IDataProvider::ctSpace;
        b = BreakClass::kAfter;
        break;
    case 0x0096: // Windows-1252 codes as an 8-bit piece gives them
    case 0x2013:
        t = IDataProvider::ctEnDash;
        break;
    case 0x0097:
    case 0x2014:
        t = IDataProvider::ctEmDash;
        break;
    case 0x00A0:
        t = IDataProvider::ctNonBreakingSpace;
        break;
    default:
        break;
    }
    if (type)
        *type = t;
    if (breakClass)
        *breakClass = b;
}

// Looks up the type of a character marked special. When known comes back false the code alone does
// not settle the type, and IdentifySpecialCharacter has to ask the document; the returned ctNone
// is then only a placeholder.
DCharType SpecialCharacterType(uint16_t code, bool* known) {
    // The generated items of [MS-DOC]'s special characters, in the order of DCharType 29..51.
    static constexpr struct {
        uint16_t code;
        DCharType type;
    } kGenerated[] = {
        {0, IDataProvider::ctPageNumber},
        {3, IDataProvider::ctFootnoteSeparator},
        {4, IDataProvider::ctFootnoteContinuation},
        {6, IDataProvider::ctLineNumber},
        {7, IDataProvider::ctHandAnnotation},
        {10, IDataProvider::ctAbbreviatedDate},
        {11, IDataProvider::ctTimeHMS},
        {12, IDataProvider::ctSectionNumber},
        {14, IDataProvider::ctAbbreviatedDayOfWeek},
        {15, IDataProvider::ctDayOfWeek},
        {16, IDataProvider::ctDayShort},
        {19, IDataProvider::ctFieldBegin},
        {20, IDataProvider::ctFieldSeparator},
        {21, IDataProvider::ctFieldEnd},
        {22, IDataProvider::ctHourNoZero},
        {23, IDataProvider::ctHour},
        {24, IDataProvider::ctMinuteNoZero},
        {25, IDataProvider::ctMinute},
        {26, IDataProvider::ctSeconds},
        {27, IDataProvider::ctAmPm},
        {28, IDataProvider::ctTimeHMSOld},
        {29, IDataProvider::ctDateM},
        {30, IDataProvider::ctShortDate},
        {33, IDataProvider::ctShortMonth},
        {34, IDataProvider::ctLongYear},
        {35, IDataProvider::ctShortYear},
        {36, IDataProvider::ctAbbreviatedMonth},
        {37, IDataProvider::ctLongMonth},
        {38, IDataProvider::ctTimeHM},
        {39, IDataProvider::ctLongDate},
        {41, IDataProvider::ctPrintMergeHelper},
    };
    for (const auto& g : kGenerated)
        if (g.code == code) {
            if (known)
                *known = true;
            return g.type;
        }
    // These five codes depend on the story, the reference tables, the shapes or the character's
    // format. A code that is neither here nor in the table, such as 9, is reported as known with
    // ctNone, so no further lookup follows.
    const bool documentDecides = code == 1 || code == 2 || code == 5 || code == 8 || code == 40;
    if (known)
        *known = !documentDecides;
    return IDataProvider::ctNone;
}

// joiner is only ever raised to true and never reset, so a caller can gather it over several
// characters but must set it to false first. Joiners such as the apostrophe (0x27) and the hyphen
// (0x2D) count as valid word characters too.
bool IsValidWordCharacter(uint16_t ch, bool* joiner) {
    static constexpr struct {
        uint16_t first, last;
        bool joiner;
    } kRanges[] = {
        {0x0027, 0x0027, true},  {0x002D, 0x002E, true},  {0x0030, 0x0039, false},
        {0x0041, 0x005A, false}, {0x0061, 0x007A, false}, {0x00AD, 0x00AD, true},
        {0x00C0, 0x00D6, false}, {0x00D8, 0x00F6, false}, {0x00F8, 0x00FF, false},
        {0x0100, 0x0241, false}, {0x1E00, 0x1EFF, false}, {0x2010, 0x2014, true},
        {0x2019, 0x2019, true},  {0x02BC, 0x02BC, true},  {0x275C, 0x275C, true},
        {0x3400, 0x4DBF, false}, {0x4E00, 0x9FBF, false}, {0xF900, 0xFAFF, false},
    };
    // A linear scan in which the first match wins. The ranges do not overlap and are not sorted
    // throughout (0x02BC follows 0x2019), so a binary search would need the table reordered.
    for (const auto& r : kRanges)
        if (r.first <= ch && ch <= r.last) {
            if (joiner && r.joiner)
                *joiner = true;
            return true;
        }
    return false;
}

// Everything ends a word unless it is excluded here. The rule is separate from
// IsValidWordCharacter and the two differ: the hyphen 0x2D ends a word here but is a joiner there.
bool IsWordEnder(uint16_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return false;
    // 0x80-0x9A and 0xA1-0xA5: Windows-1252 letters and signs as 8-bit text gives them.
    if ((ch >= 0x80 && ch <= 0x9A) || (ch >= 0xA1 && ch <= 0xA5))
        return false;
    // Apostrophes, optional hyphens and zero-width joiners sit inside words, so they must not
    // split one.
    return !(ch == 0x27 || ch == 0x1F || ch == 0x200C || ch == 0x200D || ch == 0x2019);
}

// Finds a word using only the two callbacks, so it needs no document. An ender that is not
// displayed does not end the word, which lets a word continue across hidden text. In "ab cd" with
// window 0..5, cp 4 gives 3..5; cp 1 gives 0..2, or 0..3 when trailing spaces are taken.
ResultCode VisibleWordBoundsInWindow(uint32_t cp, uint32_t windowStart, uint32_t windowEnd,
                                     bool trailingSpaces,
                                     const std::function<uint16_t(uint32_t)>& at,
                                     const std::function<ResultCode(uint32_t, bool*)>& shown,
                                     uint32_t* start, uint32_t* end) {
    uint32_t s = windowStart;
    bool seenNonSpace = false;
    // Spaces met before any other character are passed over, so a cp on the space after a word
    // finds the start of that word. If no visible ender turns up, the start stays at the window's
    // start.
    for (uint32_t p = cp; p > windowStart; --p) {
        const uint16_t ch = at(p);
        if (ch != 0x20)
            seenNonSpace = true;
        if (!IsWordEnder(ch) || !seenNonSpace)
            continue;
        bool visible = true;
        // The word starts after the ender, but never beyond cp: when cp itself is a punctuation
        // mark, p + 1 would lie past it. A failed visibility read is no boundary in this
        // direction, and the walk goes on.
        if (shown(p, &visible) == kResultOk && visible) {
            s = p + 1 < cp ? p + 1 : cp;
            break;
        }
    }
    uint32_t e = cp;
    for (; e < windowEnd; ++e) {
        if (!IsWordEnder(at(e)))
            continue;
        bool visible = true;
        // Going forward, a failed visibility read stops the word, unlike in the backward walk, so
        // the end does not run on through text whose state is unknown.
        if (shown(e, &visible) != kResultOk || visible)
            break;
    }
    // When cp sits on a visible ender the loop stops at once; the range still covers that one
    // character and is never empty.
    if (e == cp)
        e = cp + 1;
    if (trailingSpaces)
        while (e < windowEnd && at(e) == 0x20)
            ++e;
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

namespace {

// Shared by both strip functions; leading chooses the side. Only 0x20 is removed, so tabs and
// non-breaking spaces stay.
ResultCode Strip(VString* text, bool leading) {
    if (!text)
        return kErrBadArgument;
    const unsigned n = text->GetNumChars();
    unsigned first = 0;
    unsigned last = n;
    if (leading)
        while (first < n && text->GetUCharAt(first) == 0x20)
            ++first;
    else
        while (last > 0 && text->GetUCharAt(last - 1) == 0x20)
            --last;
    // With nothing to remove, the string is left as it is and no copy is made. A string of spaces
    // only becomes empty.
    if (first == 0 && last == n)
        return kResultOk;
    // The result is built in a second string and moved in at the end, so a failed copy leaves the
    // caller's text unchanged.
    VString copy;
    if (copy.Copy(*text, first, last - first) != kResultOk)
        return kErrWordStoreNoMemory;
    *text = std::move(copy);
    return kResultOk;
}

/// Whether a UTF-16 unit has a Windows-1252 code that gives it back.
bool HasWindows1252Code(uint16_t ch) {
    const uint8_t b = VString::ConvertCharUnicodeToWin(ch, VString::kEncodeWindows1252);
    return VString::ConvertCharWinToUnicode(b, VString::kEncodeWindows1252) == ch;
}

} // namespace

ResultCode StripLeadingSpaces(VString* text) {
    return Strip(text, true);
}

ResultCode StripTrailingSpaces(VString* text) {
    return Strip(text, false);
}

// ---- The reader ----

DDomainManager* DWordTextReader::Domains() const {
    return m_model->GetDomainManager();
}

// A start of kUnset marks a cache as empty, and lookups test it before they compare positions.
// Stale ends or contents behind it do no harm.
void DWordTextReader::ClearCaches(uint32_t bits) {
    if (bits & TextCache::kText) {
        m_text.start = kUnset;
        m_text.end = kUnset;
    }
    if (bits & TextCache::kDisplayable) {
        m_displayable.start = kUnset;
        m_displayable.end = kUnset;
    }
    if (bits & TextCache::kCharFormat) {
        m_charFormat.start = kUnset;
        m_charFormat.end = kUnset;
    }
    // The block cache is keyed by document CPs and depends on the paragraph bounds only.
    if (bits & TextCache::kBlock)
        m_block = BlockCache{};
}

// The text and displayable caches hold story CPs without naming their story, so the same numbers
// would match the wrong text after a switch. They are dropped only on a real change; repeated
// calls for the same story keep them. The block cache holds document CPs and survives.
void DWordTextReader::SetDataDomain(DomainType domain) {
    DDomainManager* domains = Domains();
    if (!domains)
        return;
    bool changed = false;
    domains->SetCurrentDomain(domain, &changed);
    if (changed)
        ClearCaches(TextCache::kText | TextCache::kDisplayable);
}

// Leaves the asked story current as a side effect. Outside the main story the last character is
// left out of the range: a size of 10 gives 0..9 for footnotes but 0..10 for the main text. The
// zero test keeps size - 1 from wrapping round in an empty story.
ResultCode DWordTextReader::GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) {
    SetDataDomain(domain);
    const uint32_t size = Domains() ? Domains()->GetCurrentDomainSize() : 0;
    if (start)
        *start = 0;
    if (end)
        *end = domain == kDomainMain || size == 0 ? size : size - 1;
    return kResultOk;
}

ResultCode DWordTextReader::GetFibTotalTextCount(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    IFib* fib = m_model->GetFibPointer();
    if (!fib) {
        *count = 0;
        return kErrMissingObject;
    }
    *count = fib->GetTotalTextCount();
    return kResultOk;
}

// Takes document CPs and gathers the text as UTF-16 units piece by piece, then picks one encoding
// for the whole result. The callers read that encoding from the string, since both narrow and wide
// answers occur. On an error out is not touched, because it is filled only after the last piece.
ResultCode DWordTextReader::ReadPieces(uint32_t cp, uint32_t count, VString* out) {
    DPieceTable* pieces = m_model->GetPieceTable();
    DTextObject* textObject = m_model->GetTextObject();
    if (!pieces || !textObject)
        return kErrMissingObject;
    std::u16string units;
    units.reserve(count);
    bool narrow = false;
    const uint32_t end = cp + count;
    for (uint32_t at = cp; at < end;) {
        unsigned start = 0;
        unsigned stop = 0;
        unsigned fc = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByCharacter(at, &start, &stop, &fc, nullptr, &pcd));
        if (stop <= at)
            return kErrPieceNotFound; // a piece that does not advance: damaged table
        // A compressed piece stores one byte per character, others two; the width turns character
        // distances into file offsets.
        const bool wide = !DPieceTable::IsCompressed(pcd.fc);
        const unsigned width = wide ? 2 : 1;
        const uint32_t upTo = std::min<uint32_t>(stop, end);
        // Recorded for the first piece only, since at equals cp just once. An empty request never
        // enters the loop and so yields an empty wide string.
        if (at == cp)
            narrow = !wide;
        // Starts part way into a piece when needed: in a wide piece that begins at 100, a read
        // from 103 starts 6 bytes after the piece's offset. GetText must append to units, because
        // one read can span several pieces.
        OSTX_TRY(textObject->GetText(fc + (at - start) * width, (upTo - at) * width, wide, &units));
        at = upTo;
    }
    // The first piece decides the encoding; a later character that Windows-1252 cannot carry
    // makes the whole result UTF-16 rather than losing it.
    if (narrow)
        narrow = std::all_of(units.begin(), units.end(), HasWindows1252Code);
    if (!narrow) {
        out->Clear();
        return out->SetString(reinterpret_cast<const uint16_t*>(units.data()),
                              static_cast<unsigned>(units.size()), VString::kEncodeUTF16LE);
    }
    // The round-trip test above has passed for each unit, so this narrowing loses nothing.
    std::string bytes(units.size(), '\0');
    for (size_t i = 0; i < units.size(); ++i)
        bytes[i] = char(VString::ConvertCharUnicodeToWin(units[i], VString::kEncodeWindows1252));
    out->Clear();
    return out->SetString(bytes.data(), static_cast<unsigned>(bytes.size()),
                          VString::kEncodeWindows1252);
}

// Reads story CPs and cuts a request that runs past the story's end. The answer may be narrow or
// wide, so callers check its encoding. A successful read of moderate length also refills the text
// cache, which PeekText relies on for cheap single characters.
ResultCode DWordTextReader::GetText(DomainType domain, uint32_t cp, uint32_t count, VString* text) {
    if (!text)
        return kErrBadArgument;
    if (count == 0) {
        text->Clear();
        return kResultOk;
    }
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    const uint32_t size = domains->GetCurrentDomainSize();
    if (cp > size)
        return kErrTextOutsideStory;
    // Shortens rather than fails: in a story of 50, asking for 10 characters at 48 gives 2. Asking
    // at 50 gives empty text and success, while 51 was refused above.
    const uint32_t n = std::min(count, size - cp);
    if (m_text.start != kUnset && cp >= m_text.start && cp + n < m_text.end) {
        const unsigned offset = cp - m_text.start;
        text->Clear();
        if (m_text.wide)
            return text->SetString(reinterpret_cast<const uint16_t*>(m_text.buffer) + offset, n,
                                   VString::kEncodeUTF16LE);
        return text->SetString(reinterpret_cast<const char*>(m_text.buffer) + offset, n,
                               VString::kEncodeWindows1252);
    }
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    OSTX_TRY(ReadPieces(documentCp, n, text));
    const bool wide = VString::IsWideEncoding(text->GetEncoding());
    const unsigned bytes = text->GetNumBytes();
    // A result longer than the cache's buffer is not cached (the old answer stays valid).
    if (bytes <= kTextCacheBytes && n > 0) {
        std::memcpy(m_text.buffer,
                    wide ? static_cast<const void*>(text->GetWideStringPointer())
                         : static_cast<const void*>(text->GetNarrowStringPointer()),
                    bytes);
        // The cached end is computed from the document CP reached, so that both bounds of the
        // cache are story CPs.
        uint32_t endCp = 0;
        domains->DocumentCP2DomainCP(documentCp + n, &endCp, true);
        m_text.start = cp;
        m_text.end = endCp;
        m_text.wide = wide;
    }
    return kResultOk;
}

// Reads one character, with documentCp saying whether cp counts from the document's or the current
// story's start. Narrow text gives the raw Windows-1252 byte and not its Unicode value, so an en
// dash can arrive as 0x96; ClassifyCharacter and IsWordEnder accept such codes.
ResultCode DWordTextReader::PeekText(uint32_t cp, uint16_t* ch, bool documentCp) {
    if (!ch)
        return kErrBadArgument;
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    if (documentCp)
        domains->DocumentCP2DomainCP(cp, &cp, true);
    if (m_text.start != kUnset && cp >= m_text.start && cp < m_text.end) {
        const unsigned i = cp - m_text.start;
        if (m_text.wide) {
            uint16_t unit = 0;
            // Two bytes per unit, copied out so that the byte buffer is not read through a wider
            // pointer.
            std::memcpy(&unit, m_text.buffer + 2 * i, 2);
            *ch = unit;
        } else {
            *ch = m_text.buffer[i];
        }
        return kResultOk;
    }
    VString one;
    // A miss reads a single character, and GetText then replaces the cached block with just that
    // character. Code that peeks at many neighbours does better to read the block first.
    OSTX_TRY(GetText(domains->GetCurrentDomain(), cp, 1, &one));
    // GetText succeeds with empty text at the very end of the story; here that becomes an error,
    // since there is no character to return.
    if (one.GetNumChars() == 0)
        return kErrTextOutsideStory;
    *ch = VString::IsWideEncoding(one.GetEncoding()) ? one.GetWideStringPointer()[0]
                                                     : uint8_t(one.GetNarrowStringPointer()[0]);
    return kResultOk;
}

// ---- Character types ----

ResultCode DWordTextReader::CharacterFormat(uint32_t cp, uint32_t* start, uint32_t* end,
                                            wdSmallCHP* chp) {
    // Works on the current story, so SetDataDomain must have run for the story that cp belongs to.
    // The local bounds let callers pass null for those they do not need.
    DDomainManager* domains = Domains();
    const DomainType domain = domains->GetCurrentDomain();
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(m_model->GetCharacterFormat(domain, cp, &s, &e, chp));
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DWordTextReader::CheckPictureMarker(uint32_t cp, DCharType* type) {
    GraphicType graphic{};
    // The graphic may come with an open data stream. It is released before the result is checked,
    // so that a failure does not leak it.
    const ResultCode rc = m_model->GetGraphic(Domains()->GetCurrentDomain(), cp, false, &graphic);
    if (graphic.dataStream)
        graphic.dataStream->ReleaseStream();
    // Kind 0 gives ctOptionalHyphen, which GetDisplayableRange reads as a sign of a picture that
    // was not recognised; kind 7 gives ctNone and the others ctPicture.
    OSTX_TRY(rc);
    *type = graphic.graphicKind == 0   ? IDataProvider::ctOptionalHyphen
            : graphic.graphicKind == 7 ? IDataProvider::ctNone
                                       : IDataProvider::ctPicture;
    return kResultOk;
}

// Settles what it can from the code table and goes to the document only for the five open codes.
// cp is a CP of the current story, whereas the reference tables are searched with the document CP
// worked out below.
ResultCode DWordTextReader::IdentifySpecialCharacter(uint32_t cp, uint16_t code, DCharType* type) {
    bool known = false;
    *type = SpecialCharacterType(code, &known);
    if (known)
        return kResultOk;
    DDomainManager* domains = Domains();
    const DomainType domain = domains->GetCurrentDomain();
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    // Tells whether a reference point lies exactly at this character. A missing or empty table,
    // and even a failed search, count as no reference, so the caller falls back to ctNone instead
    // of an error.
    auto pointAt = [&](DPointPlex* plex, bool* at) -> ResultCode {
        *at = false;
        if (!plex || plex->GetCount() == 0)
            return kResultOk;
        unsigned index = 0;
        bool found = false;
        const ResultCode rc = plex->GetPointIndex(documentCp, &found, &index);
        if (rc == kResultOk)
            *at = found;
        return kResultOk;
    };
    switch (code) {
    case 1:
        return CheckPictureMarker(cp, type);
    case 2: {
        // Inside a note story the mark stands for the note's own reference, so the story decides
        // and no table is searched. Elsewhere the footnote references are tried first and then the
        // endnotes.
        if (domain == kDomainFootnotes) {
            *type = IDataProvider::ctFootnoteReference;
            return kResultOk;
        }
        if (domain == kDomainEndnotes) {
            *type = IDataProvider::ctEndnoteReference;
            return kResultOk;
        }
        bool at = false;
        OSTX_TRY(pointAt(m_model->GetNoteReferences(false), &at));
        if (at) {
            *type = IDataProvider::ctFootnoteReference;
            return kResultOk;
        }
        OSTX_TRY(pointAt(m_model->GetNoteReferences(true), &at));
        *type = at ? IDataProvider::ctEndnoteReference : IDataProvider::ctNone;
        return kResultOk;
    }
    case 5: {
        // In the comment story the mark is an annotation reference by its place alone; in other
        // stories the comment references must have a point here.
        bool at = domain == kDomainComments;
        if (!at)
            OSTX_TRY(pointAt(m_model->GetCommentReferences(), &at));
        *type = at ? IDataProvider::ctAnnotationReference : IDataProvider::ctNone;
        return kResultOk;
    }
    case 8: {
        *type = IDataProvider::ctNone;
        DShapeMgr* shapes = m_model->GetShapeManager();
        // Shapes are looked up only in the main and header stories; in the others code 8 stays
        // ctNone.
        if (shapes && (domain == kDomainMain || domain == kDomainHeaders)) {
            bool found = false;
            if (shapes->CheckForShape(domain, cp, &found) == kResultOk && found)
                *type = IDataProvider::ctDrawnObject;
        }
        return kResultOk;
    }
    case 40: {
        // The character's format decides: without a symbol character in xchSym the code is not a
        // symbol.
        wdSmallCHP chp;
        OSTX_TRY(CharacterFormat(cp, nullptr, nullptr, &chp));
        *type = chp.xchSym != 0 ? IDataProvider::ctSymbol : IDataProvider::ctNone;
        return kResultOk;
    }
    default:
        return kResultOk;
    }
}

// Reads the character, then takes one of two routes: special characters go to
// IdentifySpecialCharacter, the rest to ClassifyCharacter. A special character keeps the break
// class kNone. On failure the break class is set to 0 and type is left alone.
ResultCode DWordTextReader::GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                                        uint32_t* breakClass) {
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    DCharType t = IDataProvider::ctNormal;
    uint32_t b = BreakClass::kNone;
    const uint32_t size = domains->GetCurrentDomainSize();
    // Decided by position without reading the text. In a footnote story of size 12 the character
    // at 10 is the closing mark; the size test keeps size - 2 from wrapping round.
    if (domain != kDomainMain && size >= 2 && cp == size - 2) {
        // The closing paragraph mark of a story.
        t = IDataProvider::ctParagraphEnd;
        b = BreakClass::kLineEnd;
    } else {
        uint16_t ch = 0;
        ResultCode rc = PeekText(cp, &ch, false);
        bool special = false;
        // The special codes known here run up to 0x29, so the costlier format lookup is skipped
        // for ordinary text. Space, tab and paragraph mark fall in that range too but are left
        // out, being common and never special here.
        if (rc == kResultOk && ch <= 0x29 && ch != 0x20 && ch != 0x0D && ch != 0x09) {
            wdSmallCHP chp;
            rc = CharacterFormat(cp, nullptr, nullptr, &chp);
            if (rc == kResultOk && (chp.flags & ChpFlags::kSpec)) {
                special = true;
                rc = IdentifySpecialCharacter(cp, ch, &t);
            }
        }
        if (rc != kResultOk) {
            if (breakClass)
                *breakClass = 0;
            return rc;
        }
        if (!special)
            ClassifyCharacter(ch, &t, &b);
    }
    if (type)
        *type = t;
    if (breakClass)
        *breakClass = b;
    return kResultOk;
}

// ---- Displayable and editable ranges ----

bool DWordTextReader::ShowsHiddenText() const {
    // Without document properties hidden text counts as not shown.
    DDop* dop = m_model->GetDop();
    return dop && dop->GetPaginateHiddenText();
}

bool DWordTextReader::ShowsDeletedText() const {
    return m_model->GetShowTrackDeletions();
}

// Starts from the character run around cp and narrows it by the field marks, then collects the
// reasons that apply. The range therefore holds text with one common answer, and a caller can step
// from end to end. A reason does not always hide text: a field result carries one and is still
// displayable.
ResultCode DWordTextReader::GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                                uint32_t* end, uint8_t* displayable,
                                                uint32_t* reasons) {
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    const bool showsHidden = ShowsHiddenText();
    const bool showsDeleted = ShowsDeletedText();
    // The two view settings are part of the key, because they can change without the caches being
    // cleared. A position in the cached range is then answered without reading formats or fields.
    if (m_displayable.start != kUnset && cp >= m_displayable.start && cp < m_displayable.end &&
        m_displayable.showsHidden == showsHidden && m_displayable.showsDeleted == showsDeleted) {
        if (start)
            *start = m_displayable.start;
        if (end)
            *end = m_displayable.end;
        if (displayable)
            *displayable = m_displayable.displayable;
        if (reasons)
            *reasons = m_displayable.reasons;
        return kResultOk;
    }
    DisplayableCache answer;
    answer.showsHidden = showsHidden;
    answer.showsDeleted = showsDeleted;
    wdSmallCHP chp;
    ResultCode rc = CharacterFormat(cp, &answer.start, &answer.end, &chp);
    bool unrecognisedPicture = false;
    if (rc == kResultOk && (chp.flags & ChpFlags::kSpec)) {
        uint16_t ch = 0;
        rc = PeekText(cp, &ch, false);
        // Only code 1 marks a picture, so other special characters skip the graphic lookup.
        if (rc == kResultOk && ch == 1) {
            DCharType t = IDataProvider::ctNone;
            rc = CheckPictureMarker(cp, &t);
            unrecognisedPicture = t == IDataProvider::ctOptionalHyphen;
        }
    }
    if (rc != kResultOk) {
        // A failed read is reported as displayable text and not cached.
        if (displayable)
            *displayable = 1;
        if (reasons)
            *reasons = 0;
        return rc;
    }
    // Keeps cp inside the range and the range at least one character long, whatever the format
    // lookup gave.
    answer.start = std::min(answer.start, cp);
    answer.end = std::max(answer.end, cp + 1);

    DFld* fields = m_model->GetFields(domain);
    if (fields && fields->GetCount() > 0) {
        bool exact = false;
        unsigned index = 0;
        const ResultCode found = fields->GetPointIndex(cp, &exact, &index);
        // A field mark is a range of its own, one character long and hidden, so the text on either
        // side is not joined to it.
        if (found == kResultOk && exact) {
            answer.start = cp;
            answer.end = cp + 1;
            answer.reasons |= DisplayReason::kFieldCode;
            answer.displayable = false;
        } else if (found == kResultOk) {
            // The nearest mark before cp tells which part of a field it is in. After a begin mark
            // lies the field code, which is hidden; after a separator lies the result; after an
            // end mark the text is ordinary, unless the mark is flagged nested and counts as
            // result.
            unsigned markCp = 0;
            wdFLD mark{};
            bool before = false;
            unsigned beforeIndex = 0;
            if (fields->FindNextPointBackward(cp, &before, &beforeIndex) == kResultOk && before &&
                fields->GetPointByIndex(beforeIndex, &markCp, &mark) == kResultOk) {
                switch (mark.Mark()) {
                case wdFLD::kSeparator:
                    answer.reasons |= DisplayReason::kFieldResult;
                    break;
                case wdFLD::kEnd:
                    if (mark.typeOrFlags & wdFLD::kFlagNested)
                        answer.reasons |= DisplayReason::kFieldResult;
                    break;
                default:
                    answer.reasons |= DisplayReason::kFieldCode;
                    answer.displayable = false;
                    break;
                }
                // Together with the mark after cp this cuts the run to the text between two marks.
                // With marks at 10, 20 and 30, a run of 5..40 and cp 25, the range becomes 21..30.
                answer.start = std::max(answer.start, markCp + 1);
            }
            bool after = false;
            unsigned afterIndex = 0;
            if (fields->FindNextPointForward(cp, &after, &afterIndex) == kResultOk && after &&
                afterIndex < fields->GetCount() &&
                fields->GetPointByIndex(afterIndex, &markCp, nullptr) == kResultOk && markCp > cp)
                answer.end = std::min(answer.end, markCp);
        }
    }
    // The marker was checked at cp alone, so the answer applies only if the range is that single
    // character; a longer run would hide neighbours that were not checked.
    if (unrecognisedPicture && answer.end - answer.start == 1)
        answer.displayable = false;
    // Tracked deletions are hidden only while the model does not show them, which is why
    // showsDeleted is stored with the answer.
    if ((chp.flags & ChpFlags::kRMarkDel) && !showsDeleted) {
        answer.reasons |= DisplayReason::kDeleted;
        answer.displayable = false;
    }
    if ((chp.flags & ChpFlags::kVanish) && !showsHidden) {
        // Comment reference marks stay displayable even when formatted as hidden. The character is
        // read again here because the earlier read belongs to the picture test.
        bool commentMark = false;
        if (chp.flags & ChpFlags::kSpec) {
            uint16_t ch = 0;
            if (PeekText(cp, &ch, false) == kResultOk && ch == 5) {
                DCharType t = IDataProvider::ctNone;
                commentMark = IdentifySpecialCharacter(cp, 5, &t) == kResultOk &&
                              t == IDataProvider::ctAnnotationReference;
            }
        }
        if (!commentMark) {
            answer.reasons |= DisplayReason::kHidden;
            answer.displayable = false;
        }
    }
    // Text hidden by its field stays hidden under both view settings.
    if (chp.flags & ChpFlags::kFldVanish) {
        answer.reasons |= DisplayReason::kFieldVanish;
        answer.displayable = false;
    }
    // Stored only once complete, so an earlier failure leaves the previous cached answer intact.
    m_displayable = answer;
    if (start)
        *start = answer.start;
    if (end)
        *end = answer.end;
    if (displayable)
        *displayable = answer.displayable;
    if (reasons)
        *reasons = answer.reasons;
    return kResultOk;
}

// Returns both marks of the outermost field around cp, in CPs of the current story. found stays
// false when cp is in no field, and the caller then keeps its own range. begin and endMark are
// written only on success.
ResultCode DWordTextReader::OutermostField(uint32_t cp, bool* found, uint32_t* begin,
                                           uint32_t* endMark) {
    *found = false;
    DFld* fields = m_model->GetFields(Domains()->GetCurrentDomain());
    if (!fields || fields->GetCount() == 0)
        return kResultOk;
    const unsigned n = fields->GetCount();
    // Walk the marks at or before cp backwards: an end raises the depth, a begin that takes it
    // below zero opens a field that holds cp; the last such begin is the outermost.
    unsigned last = 0;
    bool any = false;
    {
        bool before = false;
        unsigned index = 0;
        bool exact = false;
        OSTX_TRY(fields->GetPointIndex(cp, &exact, &index));
        // Several marks at one position all have to be counted, so index moves on to the last of
        // them before the backward walk starts.
        if (exact) {
            // Marks at cp count as before it (the begin mark itself belongs to its field).
            while (index + 1 < n) {
                unsigned next = 0;
                OSTX_TRY(fields->GetPointByIndex(index + 1, &next, nullptr));
                if (next != cp)
                    break;
                ++index;
            }
            before = true;
        } else {
            OSTX_TRY(fields->FindNextPointBackward(cp, &before, &index));
        }
        if (!before)
            return kResultOk;
        last = index;
        any = true;
    }
    int depth = 0;
    int level = 0;
    unsigned beginIndex = 0;
    // With begins at 10 and 15, an end at 18, cp 20 and an end at 30, the walk meets 18 (depth 1),
    // 15 (depth 0) and 10 (depth -1). Only the last falls below zero, so the field that begins at
    // 10 holds cp.
    for (unsigned i = last + 1; any && i-- > 0;) { // bounded by the mark count
        unsigned markCp = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(i, &markCp, &mark));
        if (mark.Mark() == wdFLD::kEnd && markCp != cp) {
            // An end mark at cp closes a field that holds cp: it is not counted.
            ++depth;
        } else if (mark.Mark() == wdFLD::kBegin) {
            --depth;
            // level keeps the lowest depth so far, so each new low replaces beginIndex with a
            // field further out.
            if (depth < level) {
                level = depth;
                beginIndex = i;
                *found = true;
            }
        }
    }
    if (!*found)
        return kResultOk;
    // The matching end of the outermost begin.
    int open = 0;
    // Counts begins up and ends down, so the end marks of inner fields are passed over. In the
    // example above open goes 1, 2, 1 and reaches 0 at 30.
    for (unsigned i = beginIndex; i < n; ++i) {
        unsigned markCp = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(i, &markCp, &mark));
        if (mark.Mark() == wdFLD::kBegin)
            ++open;
        else if (mark.Mark() == wdFLD::kEnd && --open == 0) {
            unsigned beginCp = 0;
            OSTX_TRY(fields->GetPointByIndex(beginIndex, &beginCp, nullptr));
            *begin = beginCp;
            *endMark = markCp;
            return kResultOk;
        }
    }
    *found = false; // a begin without its end: keep the displayable range
    return kResultOk;
}

// Editing treats a field as one unit: where the displayable range lies in a field's code or
// result, the range grows to the whole outermost field, both marks included. The bounds are always
// filled on success, whether or not the text is editable.
ResultCode DWordTextReader::GetEditableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                             uint32_t* end, uint8_t* editable) {
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    const uint32_t size = domains->GetCurrentDomainSize();
    // Beyond the last character a one-character range that cannot be edited is returned, so a
    // caller stepping by ranges still moves forward.
    if (cp >= size) {
        if (start)
            *start = size;
        if (end)
            *end = size + 1;
        if (editable)
            *editable = 0;
        return kResultOk;
    }
    uint32_t s = 0;
    uint32_t e = 0;
    uint32_t reasons = 0;
    OSTX_TRY(GetDisplayableRange(domain, cp, &s, &e, nullptr, &reasons));
    if (reasons & (DisplayReason::kFieldCode | DisplayReason::kFieldResult)) {
        bool found = false;
        uint32_t begin = 0;
        uint32_t endMark = 0;
        OSTX_TRY(OutermostField(cp, &found, &begin, &endMark));
        // endMark is the position of the end mark itself, hence the + 1 to include it.
        if (found) {
            s = begin;
            e = endMark + 1;
        }
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    // Stricter than displayable: any reason at all blocks editing, so a visible field result is
    // displayable but not editable.
    if (editable)
        *editable = reasons == 0;
    return kResultOk;
}

// ---- Runs and paragraph ends ----

ResultCode DWordTextReader::ComputeCharacterRun(uint32_t cp, uint32_t* fcStart, uint32_t* fcEnd,
                                                uint32_t* cpStart, uint32_t* cpEnd) {
    // A run is the part of a formatting entry that also lies in the piece holding cp. Entries are
    // kept by file offset and pieces by CP, so both limits are turned into character counts around
    // cp and the smaller one wins on each side.
    DPieceTable* pieces = m_model->GetPieceTable();
    DChpx* chars = m_model->GetCharPages();
    if (!pieces || !chars)
        return kErrMissingObject;
    unsigned pieceStart = 0;
    unsigned pieceEnd = 0;
    wdPCD pcd;
    OSTX_TRY(pieces->GetPieceByCharacter(cp, &pieceStart, &pieceEnd, nullptr, nullptr, &pcd));
    const uint32_t offset = DPieceTable::CP2FC(cp, pcd, pieceStart);
    const uint32_t k = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
    // Loads the formatting page that covers this offset; the entry loop below reads the current
    // page only, so the switch has to come first.
    OSTX_TRY(chars->SwitchFkpsByOffset(offset));
    const uint32_t lowest = pieces->GetLowestTextFc();
    const unsigned entries = chars->GetFkpEntryCount();
    for (unsigned i = 0; i < entries; ++i) {
        uint32_t first = 0;
        uint32_t limit = 0;
        OSTX_TRY(chars->GetFkpEntryByIndex(i, &first, &limit, nullptr, nullptr, nullptr));
        // Raises an entry's start to the lowest text offset, so that a run does not reach back
        // before the text.
        if (lowest != DPieceTable::kUnset)
            first = std::max(first, lowest);
        if (first <= offset && offset < limit) {
            // Example for a wide piece at 100..200: cp 120 lies at offset 1040 and the entry spans
            // 1020..1050. before is min(20, 10) = 10 and after is min(80, 5) = 5, so the run is
            // 110..125 and its offsets are 1020..1050.
            const uint32_t before = std::min(cp - pieceStart, (offset - first) / k);
            const uint32_t after = std::min(pieceEnd - cp, (limit - offset) / k);
            if (cpStart)
                *cpStart = cp - before;
            if (cpEnd)
                *cpEnd = cp + after;
            if (fcStart)
                *fcStart = offset - before * k;
            if (fcEnd)
                *fcEnd = offset + after * k;
            return kResultOk;
        }
    }
    return kErrTextNoRun;
}

// Converts cp to a document CP, finds the run there and turns both ends back into CPs of the
// story, which is now current.
ResultCode DWordTextReader::GetCharacterRun(DomainType domain, uint32_t cp, uint32_t* start,
                                            uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(ComputeCharacterRun(documentCp, nullptr, nullptr, &s, &e));
    if (start)
        domains->DocumentCP2DomainCP(s, start, true);
    if (end)
        domains->DocumentCP2DomainCP(e, end, true);
    return kResultOk;
}

ResultCode DWordTextReader::ComputeParagraphEndCP(uint32_t cp, uint32_t* end) {
    // The paragraph-bounds build uses the same walk: the model holds the one definition.
    return m_model->ComputeParagraphEndCP(cp, end);
}

// ---- Paragraph bounds, cells and rows ----

ResultCode DWordTextReader::Paragraph(uint32_t cp, unsigned* index, uint32_t* start, uint32_t* end,
                                      uint8_t* depth) {
    // Takes a document CP, as do the paragraph, cell and row helpers below; the story-based calls
    // convert before they come here. index also lets a caller go on to neighbouring paragraphs by
    // number.
    DLvc* bounds = m_model->GetLvcPointer();
    if (!bounds)
        return kErrMissingObject;
    unsigned i = 0;
    OSTX_TRY(bounds->GetRangeIndex(cp, &i));
    if (index)
        *index = i;
    return ParagraphByIndex(i, start, end, depth);
}

ResultCode DWordTextReader::ParagraphByIndex(unsigned index, uint32_t* start, uint32_t* end,
                                             uint8_t* depth) {
    DLvc* bounds = m_model->GetLvcPointer();
    if (!bounds)
        return kErrMissingObject;
    LvcEntry entry;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(bounds->GetRangeByIndex(index, &s, &e, &entry));
    if (start)
        *start = s;
    if (end)
        *end = e;
    if (depth)
        *depth = entry.depth;
    return kResultOk;
}

// A paragraph's properties belong to the mark that ends it. The end is exclusive, so a paragraph
// at 10..15 has its mark at 14.
ResultCode DWordTextReader::GetParagraphFormatBase(uint32_t cp, uint32_t* markCp,
                                                   uint32_t* markFc) {
    uint32_t end = 0;
    OSTX_TRY(Paragraph(cp, nullptr, nullptr, &end, nullptr));
    // Keeps end - 1 from wrapping round.
    if (end == 0)
        return kErrTextNoRun;
    if (markCp)
        *markCp = end - 1;
    if (markFc)
        OSTX_TRY(m_model->GetPieceTable()->CP2FC(end - 1, markFc));
    return kResultOk;
}

// True for a paragraph that consists of nothing but a section's closing character. The final
// character of the document is excepted, since a section ends there without a break in the text.
ResultCode DWordTextReader::IsStandaloneSectionBreak(unsigned paragraph, bool* standalone) {
    if (!standalone)
        return kErrBadArgument;
    *standalone = false;
    DSed* sections = m_model->GetSections();
    if (!sections || sections->GetCount() == 0)
        return kResultOk;
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(ParagraphByIndex(paragraph, &start, &end, nullptr));
    // A paragraph with any text besides its mark cannot qualify, so the section lookup is spared.
    if (end - start != 1)
        return kResultOk;
    unsigned sectionStart = 0;
    unsigned sectionEnd = 0;
    // A section lookup that fails means the paragraph is no break, not that the call has failed.
    if (sections->GetRangeByOffset(start, &sectionStart, &sectionEnd, nullptr) != kResultOk)
        return kResultOk;
    DPieceTable* pieces = m_model->GetPieceTable();
    unsigned textEnd = 0;
    // The end of the last piece is the end of all text. Without pieces textEnd stays 0.
    if (pieces && pieces->GetPieceCount() > 0)
        OSTX_TRY(pieces->GetPieceByIndex(pieces->GetPieceCount() - 1, nullptr, &textEnd, nullptr,
                                         nullptr, nullptr));
    *standalone = sectionEnd == end && end != textEnd;
    return kResultOk;
}

// Cells of an outer table end with 0x07. In nested tables the end is an ordinary paragraph mark
// whose paragraph properties carry fInnerTableCell, so below depth 1 the format has to be read as
// well.
ResultCode DWordTextReader::IsCellEnd(uint32_t markCp, uint32_t depth, bool* cellEnd) {
    uint16_t ch = 0;
    OSTX_TRY(PeekText(markCp, &ch, true));
    *cellEnd = false;
    if (ch == 0x07) {
        *cellEnd = true;
    } else if (ch == 0x0D && depth > 1) {
        wdSmallPAP pap;
        uint32_t domainCp = 0;
        // The format lookup wants a CP of the current story, while markCp counts from the
        // document's start.
        Domains()->DocumentCP2DomainCP(markCp, &domainCp, true);
        const ResultCode rc = m_model->GetParagraphFormat(Domains()->GetCurrentDomain(), domainCp,
                                                          nullptr, nullptr, &pap);
        OSTX_TRY(rc);
        *cellEnd = pap.fInnerTableCell != 0;
    }
    return kResultOk;
}

// Finds the depth itself, which IsCellEnd expects from its caller. The paragraph is looked up only
// for 0x0D, since 0x07 settles the question at once.
ResultCode DWordTextReader::IsEndOfCell(uint32_t cp, bool* end) {
    if (!end)
        return kErrBadArgument;
    uint16_t ch = 0;
    OSTX_TRY(PeekText(cp, &ch, true));
    *end = false;
    if (ch == 0x07) {
        *end = true;
        return kResultOk;
    }
    if (ch != 0x0D)
        return kResultOk;
    uint8_t depth = 0;
    OSTX_TRY(Paragraph(cp, nullptr, nullptr, nullptr, &depth));
    // At depth 0 or 1 a paragraph mark ends a paragraph and not a cell.
    if (depth < 2)
        return kResultOk;
    return IsCellEnd(cp, depth, end);
}

// Scans back for the end of the previous cell and forward for the end of this one. For paragraphs
// 0..5 ending in 0x07, 5..8 in 0x0D and 8..12 in 0x07, cp 6 at depth 1 gives the cell 5..12. Both
// results are document CPs, and a null pointer spares the scan for that side.
ResultCode DWordTextReader::GetCellRange(uint32_t cp, uint32_t depth, uint32_t* start,
                                         uint32_t* end) {
    DLvc* bounds = m_model->GetLvcPointer();
    if (!bounds)
        return kErrMissingObject;
    unsigned i0 = 0;
    OSTX_TRY(bounds->GetRangeIndex(cp, &i0));
    uint32_t s = 0;
    uint32_t e = 0;
    bool endFound = false;
    if (start) {
        for (unsigned i = i0 + 1; i-- > 0;) {
            uint32_t ps = 0;
            uint32_t pe = 0;
            uint8_t d = 0;
            OSTX_TRY(ParagraphByIndex(i, &ps, &pe, &d));
            // A shallower paragraph lies outside the table, so the cell cannot reach back past it.
            if (d < depth)
                break;
            // Deeper paragraphs belong to a table nested in this cell. They are part of the cell,
            // and their end marks do not count for it.
            if (d > depth) {
                s = ps;
                continue;
            }
            bool cellEnd = false;
            if (pe > ps) {
                uint16_t ch = 0;
                OSTX_TRY(PeekText(pe - 1, &ch, true));
                if (ch == 0x07)
                    cellEnd = true;
                else if (ch == 0x0D && depth > 1 && i != i0)
                    OSTX_TRY(IsCellEnd(pe - 1, depth, &cellEnd));
            }
            // A cell end in an earlier paragraph belongs to the previous cell, so the start
            // already found stands. In cp's own paragraph the same mark ends this cell.
            if (cellEnd && i != i0)
                break;
            // The end is known already, which saves the forward scan below. An inner cell's 0x0D
            // in cp's own paragraph is not tested above, so there the forward scan finds the end.
            if (cellEnd) {
                e = pe;
                endFound = true;
            }
            s = ps;
        }
    }
    if (!endFound && end) {
        const unsigned count = bounds->GetCount();
        // Starts at cp's own paragraph, since that may be the last of the cell. Paragraphs of
        // another depth are taken in but not tested for the end mark.
        for (unsigned i = i0; i < count; ++i) {
            uint32_t ps = 0;
            uint32_t pe = 0;
            uint8_t d = 0;
            OSTX_TRY(ParagraphByIndex(i, &ps, &pe, &d));
            e = pe;
            if (d == depth && pe > ps) {
                bool cellEnd = false;
                OSTX_TRY(IsCellEnd(pe - 1, depth, &cellEnd));
                if (cellEnd)
                    break;
            }
        }
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// The row's bounds come from the paragraph bounds, and its properties from the last mark of the
// row, where a binary document keeps them. Leave tap null when only the bounds are needed, as
// GetCellIndex does, and the property read is skipped.
ResultCode DWordTextReader::GetRowFormat(uint32_t cp, uint32_t depth, uint32_t* start,
                                         uint32_t* end, wdSmallTAP* tap) {
    DLvc* bounds = m_model->GetLvcPointer();
    if (!bounds)
        return kErrMissingObject;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(bounds->GetRowBounds(cp, depth, &s, &e));
    // An empty row has no mark to read, so tap is then left untouched.
    if (tap && e > s) {
        std::unique_ptr<uint8_t[]> grpprl(new (std::nothrow) uint8_t[DPx::kMaxGrpprl]);
        if (!grpprl)
            return kErrWordStoreNoMemory;
        uint32_t fc = 0;
        // e is exclusive, so e - 1 is the row's end mark. Its file offset is what the paragraph
        // pages are searched by.
        OSTX_TRY(m_model->GetPieceTable()->CP2FC(e - 1, &fc));
        DPapx* paras = m_model->GetParaPages();
        unsigned index = 0;
        uint16_t length = 0;
        OSTX_TRY(paras->GetGrpprlByOffset(fc, &index, &length, grpprl.get()));
        *tap = wdSmallTAP{};
        // After the two-byte style index.
        if (length > 2)
            OSTX_TRY(ApplyGrpprl(m_model->GetSprmInfoProvider(), grpprl.get() + 2, length - 2,
                                 nullptr, nullptr, tap, nullptr));
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// Counts the cells between cp and the start of the row. With a row at 100 and cells at 100..105,
// 105..110 and 110..120, cp 112 starts from 110, steps to 105 and then 100, and gives index 2.
ResultCode DWordTextReader::GetCellIndex(uint32_t cp, uint32_t depth, uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    uint32_t rowStart = 0;
    OSTX_TRY(GetRowFormat(cp, depth, &rowStart, nullptr, nullptr));
    uint32_t cellStart = 0;
    OSTX_TRY(GetCellRange(cp, depth, &cellStart, nullptr));
    uint32_t count = 0;
    // Each step moves to an earlier cell; a step that does not move ends the walk.
    while (cellStart > rowStart) {
        uint32_t previous = 0;
        // cellStart - 1 is the last character of the cell before. It cannot wrap round, because
        // the loop runs only while cellStart is above rowStart.
        OSTX_TRY(GetCellRange(cellStart - 1, depth, &previous, nullptr));
        if (previous >= cellStart)
            break;
        cellStart = previous;
        ++count;
    }
    *index = count;
    return kResultOk;
}

// Steps count cells onward from the cell that holds cp, so 0 returns that cell. For an index
// within a row cp must be the row's start, which is what GetCellRangeFromCellIndex passes.
ResultCode DWordTextReader::GetCellRangeFromIndex(uint32_t cp, uint32_t count, uint32_t depth,
                                                  uint32_t* start, uint32_t* end) {
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(GetCellRange(cp, depth, &s, &e));
    for (uint32_t step = 0; step < count; ++step) {
        uint32_t ns = 0;
        uint32_t ne = 0;
        // A cell's exclusive end is the next cell's first position, so e serves directly as the
        // next lookup point.
        OSTX_TRY(GetCellRange(e, depth, &ns, &ne));
        // No progress means there is no further cell; without this test the last cell would be
        // returned for any larger count.
        if (ne <= e)
            return kErrTextNoRun;
        s = ns;
        e = ne;
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// Gives the two edges of the cell and not their distance. The row's properties hold one edge more
// than there are cells, so cell 2 lies between entries 2 and 3. InsertTable fits a nested table
// between these edges.
ResultCode DWordTextReader::GetCellWidth(uint32_t cp, uint32_t depth, int16_t* left,
                                         int16_t* right) {
    wdSmallTAP tap;
    OSTX_TRY(GetRowFormat(cp, depth, nullptr, nullptr, &tap));
    uint32_t index = 0;
    OSTX_TRY(GetCellIndex(cp, depth, &index));
    // Both index and index + 1 must lie inside the array of edges.
    if (index + 1 >= sizeof(tap.rgdxaCenter) / sizeof(tap.rgdxaCenter[0]))
        return kErrTextNoRun;
    if (left)
        *left = tap.rgdxaCenter[index];
    if (right)
        *right = tap.rgdxaCenter[index + 1];
    return kResultOk;
}

// Looks through the paragraphs of all stories, as the bounds cover the whole document, and stops
// at the first one with a depth above 0.
ResultCode DWordTextReader::ScanForTable(bool* hasTable) {
    if (!hasTable)
        return kErrBadArgument;
    *hasTable = false;
    DLvc* bounds = m_model->GetLvcPointer();
    if (!bounds)
        return kErrMissingObject;
    const unsigned count = bounds->GetCount();
    for (unsigned i = 0; i < count; ++i) {
        uint8_t depth = 0;
        OSTX_TRY(ParagraphByIndex(i, nullptr, nullptr, &depth));
        if (depth != 0) {
            *hasTable = true;
            break;
        }
    }
    return kResultOk;
}

// start and end are both input and output: they carry the limits of the search in and the block's
// bounds out, so callers must set them beforehand. For a paragraph at depth 2, asking with depth 0
// returns the depth 1 table around it as dtTable, while asking with depth 2 returns text.
ResultCode DWordTextReader::GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                         uint32_t* start, uint32_t* end,
                                         IDataProvider::DDataType* type) {
    if (!start || !end)
        return kErrBadArgument;
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    DLvc* bounds = m_model->GetLvcPointer();
    if (!domains || !bounds)
        return kErrMissingObject;
    uint32_t lower = *start;
    uint32_t upper = *end;
    // kUnset means no limit and must stay as it is; converting it as a position would turn it into
    // a real bound.
    if (lower != kUnset)
        domains->DomainCP2DocumentCP(lower, &lower);
    if (upper != kUnset)
        domains->DomainCP2DocumentCP(upper, &upper);
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    uint32_t s = 0;
    uint32_t e = 0;
    IDataProvider::DDataType t = IDataProvider::dtText;
    // The last block answers only if the limits are the same and the paragraph bounds are the same
    // object with the same count, so added or removed paragraphs make it miss. It holds top-level
    // text only, hence the depth test and the default type dtText.
    const bool cached = depth == 0 && m_block.start != kUnset && m_block.bounds == bounds &&
                        m_block.count == bounds->GetCount() && m_block.lower == lower &&
                        m_block.upper == upper && documentCp >= m_block.start &&
                        documentCp < m_block.end;
    if (cached) {
        s = m_block.start;
        e = m_block.end;
    } else {
        uint8_t d = 0;
        OSTX_TRY(Paragraph(documentCp, nullptr, nullptr, nullptr, &d));
        // The paragraph lies deeper than the level asked for, so the block is the table one level
        // down, however deep the nesting goes inside it.
        if (depth < d) {
            OSTX_TRY(bounds->GetTableBounds(documentCp, depth + 1, lower, upper, &s, &e));
            t = IDataProvider::dtTable;
        } else {
            OSTX_TRY(bounds->GetTextBounds(documentCp, lower, upper, &s, &e));
            // Table blocks and text inside cells are not cached, because the cache records neither
            // a type nor a depth.
            if (depth == 0 && d == 0 && e > s) {
                m_block.start = s;
                m_block.end = e;
                m_block.lower = lower;
                m_block.upper = upper;
                m_block.bounds = bounds;
                m_block.count = bounds->GetCount();
            }
        }
    }
    domains->DocumentCP2DomainCP(s, start, true);
    domains->DocumentCP2DomainCP(e, end, true);
    if (type)
        *type = t;
    return kResultOk;
}

// ---- Stories ----

ResultCode DWordTextReader::GetSubdocEntryRange(uint32_t cp, uint32_t* start, uint32_t* end) {
    // Finds the single note, comment, header or text box that holds cp within the current story.
    // It does not switch the story, so the caller must have made the right one current.
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    const DomainType domain = domains->GetCurrentDomain();
    unsigned s = 0;
    unsigned e = 0;
    switch (domain) {
    // The main text is not divided into entries, so the whole story is the answer.
    case kDomainMain:
        s = 0;
        e = domains->GetCurrentDomainSize();
        break;
    case kDomainFootnotes:
    case kDomainEndnotes:
    case kDomainComments:
    case kDomainHeaders: {
        DRangePlex* stories = nullptr;
        if (domain == kDomainFootnotes)
            stories = m_model->GetRangePlex(DataSlot::kFootnoteText);
        else if (domain == kDomainEndnotes)
            stories = m_model->GetRangePlex(DataSlot::kEndnoteText);
        else if (domain == kDomainComments)
            stories = m_model->GetRangePlex(DataSlot::kCommentText);
        else
            stories = m_model->GetHeaders();
        // A story without its table of ranges has no entries to find, which is reported as a
        // missing run.
        if (!stories)
            return kErrTextNoRun;
        OSTX_TRY(stories->GetRangeByOffset(cp, &s, &e, nullptr));
        break;
    }
    // Text box ranges are kept by the shape manager and not in a range table of the model.
    case kDomainTextBoxes:
    case kDomainHeaderTextBoxes: {
        DShapeMgr* shapes = m_model->GetShapeManager();
        if (!shapes)
            return kErrTextNoRun;
        OSTX_TRY(shapes->GetTextboxRangeByOffset(domain, cp, &s, &e));
        break;
    }
    default:
        return kErrBadArgument;
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// ---- Visible word and paragraph bounds ----

ResultCode DWordTextReader::GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                                 bool trailingSpaces, uint32_t* start,
                                                 uint32_t* end) {
    // Reads the text around cp in one go and leaves the search to VisibleWordBoundsInWindow, to
    // which it supplies character and visibility lookups.
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    if (!domains)
        return kErrMissingObject;
    const uint32_t length = domains->GetCurrentDomainSize();
    if (length == 0)
        return kErrTextOutsideStory;
    // A caret after the last character is treated as being on that character; there is nothing at
    // length itself to look at.
    if (cp == length)
        --cp;
    // Looks at most 100 characters to each side: cp 250 in a story of 1000 gives the window
    // 150..350. A word that reaches beyond the window is cut at its edge.
    const uint32_t windowStart = cp > 100 ? cp - 100 : 0;
    const uint32_t windowEnd = std::min(cp + 100, length);
    VString window;
    OSTX_TRY(GetText(domain, windowStart, windowEnd - windowStart, &window));
    const unsigned available = window.GetNumChars();
    auto at = [&](uint32_t position) -> uint16_t {
        const unsigned i = position - windowStart;
        // Positions without text read as a space, so a shorter answer than expected ends the word
        // there.
        if (i >= available)
            return 0x20;
        const uint16_t ch = window.GetUCharAt(i);
        // IsWordEnder knows narrow text by its Windows-1252 codes, so the Unicode value is turned
        // back into the code for such text.
        return VString::IsWideEncoding(window.GetEncoding())
                   ? ch
                   : uint16_t(VString::ConvertCharUnicodeToWin(ch, VString::kEncodeWindows1252));
    };
    auto displayableAt = [&](uint32_t position, bool* shown) -> ResultCode {
        uint8_t flag = 1;
        OSTX_TRY(GetDisplayableRange(domain, position, nullptr, nullptr, &flag, nullptr));
        *shown = flag != 0;
        return kResultOk;
    };
    return VisibleWordBoundsInWindow(cp, windowStart, windowEnd, trailingSpaces, at, displayableAt, start, end);
}

// A paragraph whose mark is hidden runs on visibly into the next one, so such paragraphs are
// joined. If 0..10 has a hidden mark and 10..20 a shown one, any cp from 0 to 19 gives 0..20. The
// search works in document CPs and converts to story CPs at the end.
ResultCode DWordTextReader::GetVisibleParagraphBounds(DomainType domain, uint32_t cp,
                                                      uint32_t* start, uint32_t* end) {
    SetDataDomain(domain);
    DDomainManager* domains = Domains();
    DLvc* bounds = m_model->GetLvcPointer();
    if (!domains || !bounds)
        return kErrMissingObject;
    const uint32_t length = domains->GetCurrentDomainSize();
    if (cp == length && cp > 0)
        --cp;
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    unsigned i = 0;
    uint32_t s = 0;
    uint32_t e = 0;
    OSTX_TRY(Paragraph(documentCp, &i, &s, &e, nullptr));
    // Takes a paragraph's exclusive end as a document CP and asks about its mark, one position
    // before; the displayable lookup needs that as a story CP.
    auto markShown = [&](uint32_t paragraphEnd, bool* shown) -> ResultCode {
        uint32_t mark = 0;
        domains->DocumentCP2DomainCP(paragraphEnd - 1, &mark, true);
        uint8_t flag = 1;
        OSTX_TRY(GetDisplayableRange(domain, mark, nullptr, nullptr, &flag, nullptr));
        *shown = flag != 0;
        return kResultOk;
    };
    uint32_t storyStart = 0;
    domains->DomainCP2DocumentCP(0, &storyStart);
    // A hidden mark on the paragraph before means that this one continues it, so the start moves
    // back. The first shown mark, or the start of the story, stops the walk.
    for (unsigned j = i; j-- > 0;) {
        uint32_t ps = 0;
        uint32_t pe = 0;
        OSTX_TRY(ParagraphByIndex(j, &ps, &pe, nullptr));
        if (pe <= storyStart)
            break;
        bool shown = true;
        OSTX_TRY(markShown(pe, &shown));
        if (shown)
            break;
        s = ps;
    }
    const uint32_t storyEnd = storyStart + length;
    bool shown = true;
    // Going forward, the paragraph's own mark comes first: if it is shown the end is already right
    // and the loop below does not run.
    OSTX_TRY(markShown(e, &shown));
    const unsigned count = bounds->GetCount();
    // The end moves on until a mark is shown, within the story and the known paragraphs.
    for (unsigned j = i + 1; !shown && e < storyEnd && j < count; ++j) {
        uint32_t pe = 0;
        OSTX_TRY(ParagraphByIndex(j, nullptr, &pe, nullptr));
        e = pe;
        OSTX_TRY(markShown(e, &shown));
    }
    domains->DocumentCP2DomainCP(s, &s, true);
    domains->DocumentCP2DomainCP(e, &e, true);
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// ---- The binary model's read operations ----

void DWordModelPartDeleter::operator()(DWordTextReader* reader) const {
    // The delete stands here because this is where the reader's full definition is included, which
    // it needs to run the destructor.
    delete reader;
}

void DWordModel::ClearTextCaches(unsigned flags) {
    // The model's clearing (edits, undo, opening) also drops the last text block.
    if (m_textReader)
        m_textReader->ClearCaches(flags | TextCache::kBlock);
}

// Creates the reader on first use and keeps it, so its caches last between calls. If the
// allocation fails the result is null and the next call tries again; callers must test for it.
DWordTextReader* DWordModel::GetTextReader() {
    if (!m_textReader)
        m_textReader.reset(new (std::nothrow) DWordTextReader(this));
    return m_textReader.get();
}

// Declares the local variable reader, so a function can use it only once and before it refers to
// reader. The last line has no semicolon because the place of use supplies it.
#define OSTX_READER()                                                                              \
    DWordTextReader* reader = GetTextReader();                                                     \
    if (!reader)                                                                                   \
    return kErrWordStoreNoMemory

ResultCode DWordModel::GetTotalNumChars(uint32_t* count) {
    OSTX_READER();
    return reader->GetFibTotalTextCount(count);
}

ResultCode DWordModel::GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) {
    OSTX_READER();
    return reader->GetDomainRange(domain, start, end);
}

ResultCode DWordModel::GetDataRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                                    uint32_t* end, DDataType* type) {
    OSTX_READER();
    return reader->GetDataRange(domain, cp, depth, start, end, type);
}

ResultCode DWordModel::GetText(DomainType domain, uint32_t cp, uint32_t count, VString* text) {
    OSTX_READER();
    return reader->GetText(domain, cp, count, text);
}

ResultCode DWordModel::GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                           uint32_t* end, uint8_t* displayable, uint32_t* reasons) {
    OSTX_READER();
    return reader->GetDisplayableRange(domain, cp, start, end, displayable, reasons);
}

ResultCode DWordModel::GetEditableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                        uint32_t* end, uint8_t* editable) {
    OSTX_READER();
    return reader->GetEditableRange(domain, cp, start, end, editable);
}

ResultCode DWordModel::GetVisibleParagraphBounds(DomainType domain, uint32_t cp, uint32_t* start,
                                                 uint32_t* end) {
    OSTX_READER();
    return reader->GetVisibleParagraphBounds(domain, cp, start, end);
}

ResultCode DWordModel::GetVisibleWordBounds(DomainType domain, uint32_t cp, bool takeTrailingSpaces,
                                            uint32_t* start, uint32_t* end) {
    OSTX_READER();
    return reader->GetVisibleWordBounds(domain, cp, takeTrailingSpaces, start, end);
}

ResultCode DWordModel::GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                                   uint32_t* breakClass) {
    OSTX_READER();
    return reader->GetCharType(domain, cp, type, breakClass);
}

namespace {

/// The document CP of a story CP after making the story current.
uint32_t ToDocumentCp(DWordModel* model, DWordTextReader* reader, DomainType domain, uint32_t cp) {
    // The story must be made current before the conversion, because the domain manager counts from
    // the start of its current story.
    reader->SetDataDomain(domain);
    uint32_t documentCp = cp;
    if (DDomainManager* domains = model->GetDomainManager())
        domains->DomainCP2DocumentCP(cp, &documentCp);
    return documentCp;
}

void ToDomainCp(DWordModel* model, uint32_t* cp) {
    if (cp)
        if (DDomainManager* domains = model->GetDomainManager())
            domains->DocumentCP2DomainCP(*cp, cp, true);
}

} // namespace

// Story CPs go in and come out, while the reader's row and cell functions count in document CPs.
// The results are converted only after success; the other table calls below follow the same
// pattern.
ResultCode DWordModel::GetRowFormat(DomainType domain, uint32_t cp, uint32_t depth,
                                    uint32_t* rowStart, uint32_t* rowEnd, wdSmallTAP* tap) {
    OSTX_READER();
    const uint32_t documentCp = ToDocumentCp(this, reader, domain, cp);
    OSTX_TRY(reader->GetRowFormat(documentCp, depth, rowStart, rowEnd, tap));
    ToDomainCp(this, rowStart);
    ToDomainCp(this, rowEnd);
    return kResultOk;
}

ResultCode DWordModel::GetCellRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                                    uint32_t* end) {
    OSTX_READER();
    const uint32_t documentCp = ToDocumentCp(this, reader, domain, cp);
    OSTX_TRY(reader->GetCellRange(documentCp, depth, start, end));
    ToDomainCp(this, start);
    ToDomainCp(this, end);
    return kResultOk;
}

ResultCode DWordModel::GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                                    uint32_t* index) {
    OSTX_READER();
    return reader->GetCellIndex(ToDocumentCp(this, reader, domain, cp), depth, index);
}

ResultCode DWordModel::GetCellRangeFromCellIndex(DomainType domain, uint32_t cellIndex,
                                                 uint32_t depth, uint32_t cp, uint32_t* start,
                                                 uint32_t* end) {
    OSTX_READER();
    const uint32_t documentCp = ToDocumentCp(this, reader, domain, cp);
    uint32_t rowStart = 0;
    // cp only says which row is meant. Counting has to begin at the row's first cell, so the row's
    // start is found first and cellIndex is applied from there.
    OSTX_TRY(reader->GetRowFormat(documentCp, depth, &rowStart, nullptr, nullptr));
    OSTX_TRY(reader->GetCellRangeFromIndex(rowStart, cellIndex, depth, start, end));
    ToDomainCp(this, start);
    ToDomainCp(this, end);
    return kResultOk;
}

ResultCode DWordModel::ScanForTable(bool* hasTable) {
    OSTX_READER();
    return reader->ScanForTable(hasTable);
}

#undef OSTX_READER
