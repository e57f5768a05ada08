// Fonts and TrueType character maps.
#include "graphics/font-quartz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/vstring.h"
#include "graphics/symbol-charmaps.h"
#include "platform/context.h"
#include "platform/font.h"

namespace {

constexpr double kReferenceSize = 10.0; // faces are held at 10 points
// Stored together with an advance of -1. Lookups test the advance, not this value.
constexpr uint16_t kNoGlyph = 0xFFFF;

/// ceil() for metrics, ignoring the floating-point noise of products like 9.05 x 2.
uint16_t CeilMetric(double value) {
    // Written as a negation so that NaN gives 0 as well.
    if (!(value > 0))
        return 0;
    // A product of 18.00000000001 gives 18 instead of 19, while a true 18.1 still gives 19. The
    // clamp on the next line is needed because converting a larger double to uint16_t is
    // undefined.
    double c = std::ceil(value - 1e-7);
    return c >= 65535.0 ? 65535 : uint16_t(c);
}

// Finds the word anywhere in the name, in any case: setting bit 0x20 turns 'S' (0x53) into 's'
// (0x73) and leaves lower-case letters alone. Names shorter than six characters never enter the
// loop.
bool ContainsSymbol(const char* family) {
    static const char kWord[] = "symbol";
    size_t n = std::strlen(family);
    for (size_t i = 0; i + 6 <= n; ++i) {
        size_t k = 0;
        while (k < 6 && (family[i + k] | 0x20) == kWord[k])
            ++k;
        if (k == 6)
            return true;
    }
    return false;
}

} // namespace

// --- DQuartzCMap -------------------------------------------------------------------------------

int DQuartzCMap::Release() {
    // The count is kept in a local, because the member is gone after the delete.
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

ResultCode DQuartzCMap::Init(pf::Font* font) {
    std::vector<uint8_t> table;
    if (!pf::CopyFontTable(font, pf::MakeTag('c', 'm', 'a', 'p'), &table))
        return kResultOk; // no map: every character maps to no glyph
    return InitFromTable(table);
}

// Damage is not reported: reading stops at the first bad subtable, what was read before it stays
// in use, and the result is still kResultOk. Running out of memory while reading a format 12
// subtable is the one failure passed on.
ResultCode DQuartzCMap::InitFromTable(const std::vector<uint8_t>& table) {
    ByteReader it(table.data(), table.size());
    it.Skip(2); // version
    const uint16_t numTables = it.U16BE();
    it.Skip(4); // platformID, encodingID
    const uint32_t offset = it.U32BE();
    // Only the first encoding record is used; the subtables are read one after another from
    // its offset.
    if (!it.ok() || numTables == 0 || !it.Seek(offset))
        return kResultOk;
    for (unsigned t = 0; t < numTables; ++t) {
        const uint16_t format = it.U16BE();
        if (!it.ok())
            break;
        // Format 12 has a reserved word and a 32-bit length after its format number, so it must
        // branch off before the 16-bit length of the other formats is read.
        if (format == 12) {
            ResultCode rc = ParseFormat12(it);
            if (rc == kErrNoMemory)
                return rc;
            if (rc != 0)
                break;
            continue;
        }
        const uint16_t length = it.U16BE();
        if (!it.ok())
            break;
        if (format == 4) {
            if (ParseFormat4(it, length) != 0)
                break;
        } else if (length < 4 || !it.Skip(length - 4u)) {
            // The length includes the four bytes of format and length already read. Anything below
            // 4 would wrap the unsigned subtraction, so it ends the loop like a skip past the end.
            break;
        }
    }
    return kResultOk;
}

// Adds the subtable's groups to those already there, so several format 12 subtables end up merged
// in one sorted list.
ResultCode DQuartzCMap::ParseFormat12(ByteReader& it) {
    it.Skip(2); // reserved
    it.Skip(4); // length
    it.Skip(4); // language
    const uint32_t groupCount = it.U32BE();
    if (!it.ok())
        return kErrBadArgument;
    // Each group takes 12 bytes: a count beyond what the table holds is damage.
    if (groupCount > it.remaining() / 12)
        return kErrBadArgument;
    // With the room reserved here, the inserts below do not allocate, so this is the one place
    // where memory can run out.
    try {
        m_groups.reserve(m_groups.size() + groupCount);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (uint32_t i = 0; i < groupCount; ++i) {
        Group g{};
        g.startChar = it.U32BE();
        g.endChar = it.U32BE();
        g.startGlyph = it.U32BE();
        if (!it.ok())
            return kErrBadArgument;
        // MapFormat12 searches by binary search and needs the groups sorted by startChar, whatever
        // their order in the table. Among equal starts the later one goes last, and it is the one
        // MapFormat12 finds.
        auto at = std::upper_bound(
            m_groups.begin(), m_groups.end(), g,
            [](const Group& a, const Group& b) { return a.startChar < b.startChar; });
        m_groups.insert(at, g);
    }
    return kResultOk;
}

// A further format 4 subtable replaces the one before it. Because the members are cleared first
// and filled at the very end, any error return leaves m_segCount at 0, which MapFormat4 takes as
// no map.
ResultCode DQuartzCMap::ParseFormat4(ByteReader& it, unsigned length) {
    m_idRangeOffset.clear();
    m_endCode.clear();
    m_startCode.clear();
    m_idDelta.clear();
    m_glyphIdArray.clear();
    m_segCount = 0;
    // The remembered segment refers to the arrays just cleared.
    m_lastSegment = -1;
    it.Skip(2); // language
    const uint16_t segCountX2 = it.U16BE();
    it.Skip(6); // searchRange, entrySelector, rangeShift
    if (!it.ok())
        return kErrBadArgument;
    const unsigned segCount = segCountX2 / 2u;
    // Four arrays of segCount entries and the pad must lie in the table.
    if (it.remaining() < 8u * segCount + 2u)
        return kErrBadArgument;
    // Read into locals first, so the members never hold arrays of a half-read subtable.
    std::vector<uint16_t> ends(segCount), starts(segCount), deltas(segCount), ranges(segCount);
    auto readArray = [&it](std::vector<uint16_t>& a) {
        for (auto& v : a)
            v = it.U16BE();
    };
    readArray(ends);
    it.Skip(2); // reservedPad
    readArray(starts);
    readArray(deltas);
    readArray(ranges);
    if (!it.ok())
        return kErrBadArgument;
    // The glyph index array fills the rest of the subtable (16-bit arithmetic, as the length);
    // a subtable cut short keeps the glyphs that are there.
    const uint16_t glyphCount = uint16_t(uint16_t(length - 8u * segCount - 16u) / 2u);
    std::vector<uint16_t> glyphs;
    // The count can be far larger than the table when the length is wrong, so the reservation is
    // limited to what is left to read. For a length of 40 and 2 segments the count is (40 - 16 -
    // 16) / 2 = 4. A 65540-byte subtable, whose length field holds 4, wraps to the right count of
    // 32754.
    glyphs.reserve(std::min<size_t>(glyphCount, it.remaining() / 2));
    for (unsigned i = 0; i < glyphCount && it.Has(2); ++i)
        glyphs.push_back(it.U16BE());
    m_endCode = std::move(ends);
    m_startCode = std::move(starts);
    m_idDelta = std::move(deltas);
    m_idRangeOffset = std::move(ranges);
    m_glyphIdArray = std::move(glyphs);
    m_segCount = uint16_t(segCount);
    return kResultOk;
}

// Expects `ch` to lie in segment `i`; the callers check that. A result of 0 means no glyph.
unsigned short DQuartzCMap::GlyphOfSegment(unsigned i, unsigned short ch) const {
    // Without a range offset the glyph is ch + idDelta modulo 65536. With a delta of 0xFFE3, 0x42
    // gives 0x10025, cut to glyph 0x25.
    if (m_idRangeOffset[i] == 0)
        return uint16_t(ch + m_idDelta[i]);
    // The offset is relative to the idRangeOffset entry itself: in glyphIdArray terms,
    // i + idRangeOffset/2 + (ch - start) - segCount. Anything outside the array is no glyph.
    long index = long(i) + m_idRangeOffset[i] / 2 + (long(ch) - m_startCode[i]) - m_segCount;
    if (index < 0 || size_t(index) >= m_glyphIdArray.size())
        return 0;
    uint16_t glyph = m_glyphIdArray[size_t(index)];
    // OpenType 'cmap' format 4: a non-zero glyph from the array is offset by idDelta too.
    return glyph != 0 ? uint16_t(glyph + m_idDelta[i]) : 0;
}

unsigned short DQuartzCMap::MapFormat4(unsigned short ch) {
    if (m_segCount == 0)
        return 0;
    // Characters that stay in the segment used last skip the search. A glyph of 0 is not trusted
    // here and goes on to the full search.
    if (m_lastSegment >= 0 && m_lastSegment < m_segCount && m_startCode[m_lastSegment] <= ch &&
        ch <= m_endCode[m_lastSegment]) {
        if (uint16_t g = GlyphOfSegment(unsigned(m_lastSegment), ch))
            return g;
    }
    // Finds the first segment that ends at or after `ch`, which relies on the end codes being in
    // ascending order, as the format requires. The segment may still start beyond `ch`: with
    // segments 0x20-0x7E and 0xA0-0xFF, 0x85 finds the second one and lies in the gap before it.
    auto it = std::lower_bound(m_endCode.begin(), m_endCode.end(), ch);
    if (it == m_endCode.end())
        return 0;
    unsigned i = unsigned(it - m_endCode.begin());
    // segCountX2 has 16 bits, so an index is at most 32766 and fits. Remembering a segment that
    // `ch` turns out to miss does no harm, as the shortcut checks the range again.
    m_lastSegment = int16_t(i);
    return m_startCode[i] <= ch ? GlyphOfSegment(i, ch) : 0;
}

// The search finds the first group starting after `ch`; the one before it is the last that can
// contain it. If `ch` is past that group's end, it lies in a gap.
unsigned short DQuartzCMap::MapFormat12(unsigned short ch) const {
    auto it = std::upper_bound(m_groups.begin(), m_groups.end(), ch,
                               [](unsigned c, const Group& g) { return c < g.startChar; });
    if (it == m_groups.begin())
        return 0;
    --it;
    if (ch > it->endChar)
        return 0;
    // For a group from 0xF020 with startGlyph 3, 0xF041 gives 3 + 0x21 = 36.
    return uint16_t(ch + it->startGlyph - it->startChar);
}

// Format 4 is asked first, and the format 12 groups only when it has no glyph. A result of 0 means
// that neither the character nor its counterpart is mapped.
unsigned short DQuartzCMap::MapUnicodeChar(unsigned short ch) {
    auto lookup = [this](unsigned short c) -> unsigned short {
        if (uint16_t g = MapFormat4(c))
            return g;
        if (!m_groups.empty())
            return MapFormat12(c);
        return 0;
    };
    if (uint16_t g = lookup(ch))
        return g;
    // Half-width and full-width forms fall back to their ordinary counterparts.
    unsigned short plain = 0;
    // The full-width A, 0xFF21, becomes 0x41. The six codes after this range have no such regular
    // distance and need the table.
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        plain = uint16_t(ch - 0xFF01 + 0x21);
    else if (ch >= 0xFF5F && ch <= 0xFF64) {
        static const uint16_t kForms[] = {0x2985, 0x2986, 0x3002, 0x300C, 0x300D, 0x3001};
        plain = kForms[ch - 0xFF5F];
    }
    // This calls the plain lookup, not the whole method, so there is one replacement at most.
    return plain != 0 ? lookup(plain) : 0;
}

// --- DFontQuartz -------------------------------------------------------------------------------

DFontQuartz::DFontQuartz() = default;

// The Face structures belong to this font alone, but their platform fonts may be shared with fonts
// made from it or with its base, so those are released rather than destroyed.
DFontQuartz::~DFontQuartz() {
    for (Face*& face : m_faces) {
        if (face == nullptr)
            continue;
        if (face->cmap != nullptr)
            face->cmap->Release();
        pf::ReleaseFont(face->font);
        delete face;
        face = nullptr;
    }
    delete m_name;
}

int DFontQuartz::AddRefFont() {
    return ++m_refCount;
}

int DFontQuartz::ReleaseFont() {
    int count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Needs m_symbol and m_charmap set beforehand, as the table of the first 256 codes depends on
// them. A family without this style leaves the slot null and still returns kResultOk, so callers
// must look at the slot too.
ResultCode DFontQuartz::CreateFace(FaceSlot slot, const char* family) {
    const bool bold = slot == kBold || slot == kBoldItalic;
    const bool italic = slot == kItalic || slot == kBoldItalic;
    // The application's symbol font is found by its font name, every other by family.
    const bool byName = std::strcmp(family, "RazizUruvUrivada") == 0;
    pf::Font* font = pf::CreateFont(family, byName, bold, italic, kReferenceSize);
    if (font == nullptr)
        return kResultOk; // the family has no such face
    auto* face = new (std::nothrow) Face;
    if (face == nullptr) {
        pf::ReleaseFont(font);
        return kErrFontCreate;
    }
    face->font = font;
    face->unitsPerEm = pf::GetFontUnitsPerEm(font);
    for (unsigned i = 0; i < 256; ++i) {
        // A symbol font has its codes in the private-use area, so code 0x41 is looked up as
        // 0xF041. Other fonts go through the character map, where 0 marks a code without a
        // character.
        const char32_t ch = m_symbol ? 0xF000 + i : symbolfonts::ToUnicode(m_charmap, i);
        uint16_t glyph = 0;
        if (ch != 0 && pf::GetGlyphForChar(font, ch, &glyph)) {
            face->glyphs[i] = glyph;
            face->advances[i] = float(pf::GetGlyphAdvance(font, glyph));
        } else {
            // The negative advance sends both measuring and drawing to GetGlyphAndFontFromChar,
            // which can look for a fallback font.
            face->glyphs[i] = kNoGlyph;
            face->advances[i] = -1.0f;
        }
    }
    m_faces[slot] = face;
    return kResultOk;
}

ResultCode DFontQuartz::Init(const char* family, double h, double v) {
    if (family == nullptr)
        return kErrBadArgument;
    // m_name holds the name in Windows-1252 for GetName, while m_family keeps the UTF-8 form for
    // making further faces. When a step fails the font stays partly built; the caller then
    // releases it, and the destructor frees what there is.
    m_name = new (std::nothrow) VString;
    if (m_name == nullptr ||
        m_name->SetString(family, VString::kUncounted, VString::kEncodeUTF8) != 0 ||
        m_name->Convert(VString::kEncodeWindows1252) != 0)
        return kErrFontCreate;
    m_hFactor = h;
    m_vFactor = v;
    // The symbol and dingbat families are drawn from Unicode faces, their codes translated;
    // any other family named like a symbol font is taken to carry a symbol character map.
    m_charmap = symbolfonts::CharmapOf(family);
    m_symbol = m_charmap == nullptr &&
               (ContainsSymbol(family) || std::strcmp(family, "Monotype Sorts") == 0);
    m_family = family;
    // The metrics come from the first face the family has; the other faces are made when a
    // style asks for them, except a symbol font's, whose character maps are all made now.
    for (FaceSlot slot : {kRegular, kBold, kItalic, kBoldItalic}) {
        OSTX_TRY(CreateFace(slot, family));
        // Marks the slot as tried even if the family has no such face, so that SlotFace does not
        // ask the platform again.
        m_made[slot] = true;
        if (m_faces[slot] != nullptr && !m_symbol)
            break;
    }
    ComputeMetrics();
    // The loop above has tried all four slots of a symbol font, so SlotFace adds no face later
    // that would lack its map.
    if (m_symbol) {
        for (Face* face : m_faces) {
            if (face == nullptr)
                continue;
            face->cmap = new (std::nothrow) DQuartzCMap;
            if (face->cmap == nullptr)
                return kErrFontCreate;
            OSTX_TRY(face->cmap->Init(face->font));
        }
    }
    return kResultOk;
}

// Makes a font with other factors from the faces of `base` without asking the platform for new
// ones. The platform fonts are shared; size, style and factors are this font's own.
ResultCode DFontQuartz::Init(DFontQuartz* base, double h, double v) {
    if (base == nullptr)
        return kErrBadArgument;
    m_hFactor = h;
    m_vFactor = v;
    m_family = base->m_family;
    m_charmap = base->m_charmap;
    for (int i = 0; i < 4; ++i) {
        // A face the base has not made yet is made by this font when asked for.
        m_made[i] = base->m_made[i];
        const Face* from = base->m_faces[i];
        if (from == nullptr)
            continue;
        auto* face = new (std::nothrow) Face;
        if (face == nullptr) {
            m_ascent = base->m_ascent;
            m_descent = base->m_descent;
            m_leading = base->m_leading;
            return kErrFontCreate;
        }
        // Both fonts release the platform font in their destructors, so this one needs its own
        // reference.
        face->font = pf::RetainFont(from->font);
        face->unitsPerEm = from->unitsPerEm;
        // The tables hold glyphs and advances at the reference size, before any factor, so they
        // suit a font with different factors.
        std::memcpy(face->glyphs, from->glyphs, sizeof face->glyphs);
        std::memcpy(face->advances, from->advances, sizeof face->advances);
        m_faces[i] = face;
    }
    m_ascent = base->m_ascent;
    m_descent = base->m_descent;
    m_leading = base->m_leading;
    m_name = new (std::nothrow) VString;
    if (m_name == nullptr || (base->m_name != nullptr && m_name->Copy(*base->m_name) != 0))
        return kErrFontCreate;
    // Replaces the copied metrics by ones for this font's own size and vertical factor. If there
    // is no face to measure, the copies stay.
    ComputeMetrics();
    return kResultOk;
}

// Uses the first face present, whatever the current style, so switching to bold or italic does not
// change the line height. It must run again whenever the size or the vertical factor changes.
void DFontQuartz::ComputeMetrics() {
    const Face* face = nullptr;
    for (const Face* f : m_faces) {
        if (f != nullptr) {
            face = f;
            break;
        }
    }
    if (face == nullptr)
        return;
    const double a = pf::GetFontAscent(face->font);
    const double d = std::fabs(pf::GetFontDescent(face->font));
    const double u = face->unitsPerEm;
    const uint16_t l0 = CeilMetric(std::max(0.0, a + d - u));
    // At size 20 and factor 1.0 this is 2.0, so an ascent of 9.05 at the reference size becomes
    // 18.1 and is rounded up to 19.
    const double f = m_size / kReferenceSize * m_vFactor;
    m_ascent = CeilMetric(a * f);
    m_descent = CeilMetric(d * f);
    m_leading = CeilMetric(l0 * f);
}

// Makes a face the first time a style asks for it. The slot is marked before the attempt, so a
// missing or failed face is not tried again. An empty m_family means that Init never named one.
DFontQuartz::Face* DFontQuartz::SlotFace(FaceSlot slot) {
    if (!m_made[slot] && !m_family.empty()) {
        m_made[slot] = true;
        // Only memory can fail here; the face is then missing, as one the family lacks.
        if (CreateFace(slot, m_family.c_str()) != kResultOk)
            m_faces[slot] = nullptr;
    }
    return m_faces[slot];
}

// Falls back step by step: bold italic takes the bold face when the family has no bold italic,
// then the italic one, then the first face there is. Null means no face at all, which the
// measuring and drawing methods report as kErrFontNoFace.
DFontQuartz::Face* DFontQuartz::GetCurrentFont() {
    if (m_bold && m_italic && SlotFace(kBoldItalic) != nullptr)
        return m_faces[kBoldItalic];
    if (m_bold && SlotFace(kBold) != nullptr)
        return m_faces[kBold];
    if (m_italic && SlotFace(kItalic) != nullptr)
        return m_faces[kItalic];
    for (FaceSlot slot : {kRegular, kBold, kItalic, kBoldItalic})
        if (SlotFace(slot) != nullptr)
            return m_faces[slot];
    return nullptr;
}

// The caller owns the new string. `*name` is written only on success.
ResultCode DFontQuartz::GetName(VString** name) {
    if (name == nullptr)
        return kErrBadArgument;
    auto* copy = new (std::nothrow) VString;
    if (copy == nullptr)
        return kErrNoMemory;
    if (m_name != nullptr && copy->Copy(*m_name) != 0) {
        delete copy;
        return kErrNoMemory;
    }
    *name = copy;
    return kResultOk;
}

ResultCode DFontQuartz::GetIsScalable(bool* scalable) {
    if (scalable == nullptr)
        return kErrBadArgument;
    *scalable = true;
    return kResultOk;
}

// The leading is counted into the ascent, so that GetAscent and GetDescent add up to
// GetAdvanceVert.
ResultCode DFontQuartz::GetAscent(unsigned short* ascent) {
    if (ascent == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *ascent = uint16_t(m_ascent + m_leading);
    return kResultOk;
}

ResultCode DFontQuartz::GetDescent(unsigned short* descent) {
    if (descent == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *descent = m_descent;
    return kResultOk;
}

ResultCode DFontQuartz::GetAdvanceVert(unsigned short* height) {
    if (height == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *height = uint16_t(m_ascent + m_descent + m_leading);
    return kResultOk;
}

// Faces stay at the reference size, so a new size needs new metrics but no new faces. A size of
// zero or less gives metrics of 0.
ResultCode DFontQuartz::SetSize(short points) {
    if (points != m_size) {
        m_size = points;
        ComputeMetrics();
    }
    return kResultOk;
}

ResultCode DFontQuartz::GetSize(short* points) {
    if (points == nullptr)
        return kErrBadArgument;
    *points = m_size;
    return kResultOk;
}

// Twenty twips make a point, and a remainder of ten or more rounds up: 229 gives 11 points, 230
// gives 12. Negative values are cut toward zero.
ResultCode DFontQuartz::SetSizeInTwips(int twips) {
    int points = twips / 20 + (twips % 20 > 9 ? 1 : 0);
    // A size beyond what the 16-bit size holds is clamped rather than wrapped.
    points = std::clamp(points, -32768, 32767);
    return SetSize(short(points));
}

// Computed from whole points, so 230 twips set before come back as 240.
ResultCode DFontQuartz::GetSizeInTwips(int* twips) {
    if (twips == nullptr)
        return kErrBadArgument;
    *twips = m_size * 20;
    return kResultOk;
}

// Only the flag changes here; the matching face is looked up, and made if need be, at the next
// use.
ResultCode DFontQuartz::SetBold(bool bold) {
    m_bold = bold;
    return kResultOk;
}
ResultCode DFontQuartz::GetBold(bool* bold) {
    if (bold == nullptr)
        return kErrBadArgument;
    *bold = m_bold;
    return kResultOk;
}
ResultCode DFontQuartz::SetItalics(bool italic) {
    m_italic = italic;
    return kResultOk;
}
ResultCode DFontQuartz::GetItalics(bool* italic) {
    if (italic == nullptr)
        return kErrBadArgument;
    *italic = m_italic;
    return kResultOk;
}
ResultCode DFontQuartz::SetHorizontalScaleFactor(float scale) {
    m_hScale = scale;
    return kResultOk;
}
ResultCode DFontQuartz::GetHorizontalScaleFactor(float* scale) {
    if (scale == nullptr)
        return kErrBadArgument;
    *scale = m_hScale;
    return kResultOk;
}

ResultCode DFontQuartz::GetVerticalAdvanceForAlignment(CanvasTextAnchorPoint anchor,
                                                       float* advance) {
    if (advance == nullptr)
        return kErrBadArgument;
    // With leading 1, ascent 18 and descent 5 the results are 19 for the top, 7 for the middle and
    // -5 for the bottom. Any other anchor leaves the baseline where it is.
    switch (anchor) {
    case kAnchorTop:
        *advance = float(m_leading + m_ascent);
        break;
    case kAnchorMiddle:
        *advance = float(int(m_leading) + int(m_ascent) - int(m_descent)) * 0.5f;
        break;
    case kAnchorBottom:
        *advance = -float(m_descent);
        break;
    default:
        *advance = 0.0f;
        break;
    }
    return kResultOk;
}

// On success `*font` carries one reference that the caller must release, whichever font it is.
// Glyph 0 stands for a character that could not be found.
ResultCode DFontQuartz::GetGlyphAndFontFromChar(unsigned short ch, unsigned short* glyph,
                                                pf::Font** font) {
    if (glyph == nullptr || font == nullptr)
        return kErrBadArgument;
    Face* face = GetCurrentFont();
    if (face == nullptr)
        return kErrFontNoFace;
    // Codes may arrive as 0x41 or already as 0xF041; setting the high bits makes them equal. The
    // font's own map answers, and no fallback font is tried, since another font's glyph would be a
    // different symbol.
    if (m_symbol) {
        *glyph = face->cmap != nullptr ? face->cmap->MapUnicodeChar(uint16_t(ch | 0xF000)) : 0;
        *font = pf::RetainFont(face->font);
        return kResultOk;
    }
    // A symbol family's code shows its Unicode character; a code the family leaves empty
    // shows nothing.
    const char32_t shown = symbolfonts::ToUnicode(m_charmap, ch);
    uint16_t g = 0;
    if (shown == 0 || pf::GetGlyphForChar(face->font, shown, &g)) {
        *glyph = g;
        *font = pf::RetainFont(face->font);
        return kResultOk;
    }
    // The fallback is newly made for this call, so its reference passes to the caller without
    // another retain.
    pf::Font* fallback = pf::CreateFallbackFont(face->font, shown);
    if (fallback != nullptr) {
        pf::GetGlyphForChar(fallback, shown, &g);
        *glyph = g;
        *font = fallback;
    } else {
        *glyph = 0;
        *font = pf::RetainFont(face->font);
    }
    return kResultOk;
}

float DFontQuartz::AdvanceAt10(Face* face, unsigned short ch) {
    // A width of 0 in the table, as combining marks may have, also takes the slower way below.
    if (ch <= 255 && face->advances[ch] > 0)
        return face->advances[ch];
    unsigned short glyph = 0;
    pf::Font* font = nullptr;
    if (GetGlyphAndFontFromChar(ch, &glyph, &font) != 0)
        return 0;
    float advance = float(pf::GetGlyphAdvance(font, glyph));
    pf::ReleaseFont(font);
    return advance;
}

ResultCode DFontQuartz::GetHorizontalAdvanceForChar(unsigned short ch, unsigned* width) {
    if (width == nullptr)
        return kErrBadArgument;
    Face* face = GetCurrentFont();
    if (face == nullptr)
        return kErrFontNoFace;
    // The width is cut, not rounded: an advance of 5.56 at size 12 and factor 1.0 is 6.672 and
    // gives 6. A negative size gives 0, since converting a negative double to unsigned is
    // undefined.
    double w = AdvanceAt10(face, ch) * (m_size / kReferenceSize * m_hFactor);
    *width = w > 0 ? unsigned(w) : 0;
    return kResultOk;
}

ResultCode DFontQuartz::DrawCharacterAtPoint(pf::Context* ctx, DPoint* at, unsigned short ch) {
    if (ctx == nullptr || at == nullptr)
        return kErrBadArgument;
    // Treats the character and its x as arrays of one, so single characters and runs share the
    // same drawing code.
    return DrawCharacterRun(ctx, &ch, &at->x, 1, at->y);
}

ResultCode DFontQuartz::DrawCharacterRun(pf::Context* ctx, const unsigned short* chars,
                                         const int32_t* xs, unsigned count, int32_t y) {
    if (ctx == nullptr || (count != 0 && (chars == nullptr || xs == nullptr)))
        return kErrBadArgument;
    Face* face = GetCurrentFont();
    if (face == nullptr)
        return kErrFontNoFace;
    // Returns before the context's text matrix is changed.
    if (count == 0)
        return kResultOk;
    // Scale the text matrix to the font's size in text space, then stretch by the
    // substitution factors.
    const pf::Affine t = pf::GetTextMatrix(ctx);
    // The faces are set at their own size below, so the matrix does the scaling. At size 12 with a
    // horizontal factor of 0.9 and a vertical one of 1.0, an identity matrix gets 1.08 across and
    // 1.2 down. It stays set after the call, so the caller must set a fresh one before the next
    // run.
    const double s = m_size / kReferenceSize;
    const double h = m_hFactor, v = m_vFactor;
    pf::SetTextMatrix(ctx,
                      {t.a * s * h, t.b * s * v, t.c * s * h, t.d * s * v, t.tx * h, t.ty * v});

    // Consecutive glyphs of one platform font go to the platform as one run; a character
    // that only a fallback face shows starts a run of its own.
    constexpr unsigned kRunCapacity = 128;
    pf::Glyph run[kRunCapacity];
    unsigned pending = 0;
    pf::Font* runFont = nullptr; // one reference held
    // Must be called while runFont still holds its reference. The test for an empty run also
    // covers the first character, when no font is set yet.
    auto flush = [&] {
        if (pending == 0)
            return;
        pf::SetFont(ctx, runFont, pf::GetFontSize(runFont));
        pf::ShowGlyphs(ctx, run, pending);
        pending = 0;
    };
    ResultCode rc = kResultOk;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned short ch = chars[i];
        unsigned short glyph = 0;
        pf::Font* font = nullptr;
        if (ch <= 255 && face->advances[ch] > 0) {
            glyph = face->glyphs[ch];
            // Retained so that both branches deliver one reference, which the code below either
            // keeps in runFont or gives back.
            font = pf::RetainFont(face->font);
        } else if ((rc = GetGlyphAndFontFromChar(ch, &glyph, &font)) != kResultOk) {
            break;
        }
        // A change of font or a full buffer draws the pending glyphs first, then the old reference
        // is dropped and the new one kept. There is thus room for the glyph added below.
        if (font != runFont || pending == kRunCapacity) {
            flush();
            pf::ReleaseFont(runFont);
            runFont = font;
        } else {
            pf::ReleaseFont(font);
        }
        run[pending++] = pf::Glyph{glyph, double(xs[i]), double(y)};
    }
    flush(); // what precedes a failure is drawn, as it would have been glyph by glyph
    pf::ReleaseFont(runFont);
    return rc;
}

// The name follows the current bold and italic flags, so set these first. It is empty when the
// font has no face.
std::string DFontQuartz::GetCurrentPostScriptName() {
    Face* face = GetCurrentFont();
    return face != nullptr ? pf::GetFontPostScriptName(face->font) : std::string();
}
