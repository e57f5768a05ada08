// Fonts and TrueType character maps.
#include "graphics/font-quartz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "platform/font.h"

namespace {

constexpr double kReferenceSize = 10.0; // faces are held at 10 points
constexpr uint16_t kNoGlyph = 0xFFFF;

/// ceil() for metrics, ignoring the floating-point noise of products like 9.05 x 2.
uint16_t CeilMetric(double value) {
    if (!(value > 0))
        return 0;
    double c = std::ceil(value - 1e-7);
    return c >= 65535.0 ? 65535 : uint16_t(c);
}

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

// --- DDataIterator -----------------------------------------------------------------------------

ResultCode DDataIterator::Init(const std::vector<uint8_t>* data) {
    if (data == nullptr)
        return kErrBadArgument;
    data_ = data;
    position_ = 0;
    lastReadSize_ = 0;
    return kResultOk;
}

unsigned DDataIterator::GetRemaining() const {
    return data_ != nullptr && position_ < data_->size() ? unsigned(data_->size() - position_) : 0;
}

ResultCode DDataIterator::ReadUint16(unsigned short* value) {
    if (value == nullptr || GetRemaining() < 2)
        return kErrBadArgument;
    const uint8_t* p = data_->data() + position_;
    *value = static_cast<unsigned short>((p[0] << 8) | p[1]);
    position_ += 2;
    lastReadSize_ = 2;
    return kResultOk;
}

ResultCode DDataIterator::ReadUint32(unsigned* value) {
    if (value == nullptr || GetRemaining() < 4)
        return kErrBadArgument;
    const uint8_t* p = data_->data() + position_;
    *value = (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
    position_ += 4;
    lastReadSize_ = 4;
    return kResultOk;
}

ResultCode DDataIterator::Skip(unsigned bytes) {
    if (GetRemaining() < bytes)
        return kErrBadArgument;
    position_ += bytes;
    return kResultOk;
}

ResultCode DDataIterator::SetPosition(unsigned position) {
    if (data_ == nullptr || position > data_->size())
        return kErrBadArgument;
    position_ = position;
    return kResultOk;
}

// --- DQuartzCMap -------------------------------------------------------------------------------

int DQuartzCMap::Release() {
    int count = --refCount_;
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

ResultCode DQuartzCMap::InitFromTable(const std::vector<uint8_t>& table) {
    DDataIterator it;
    it.Init(&table);
    unsigned short version = 0, numTables = 0, platformID = 0, encodingID = 0;
    unsigned offset = 0;
    // Only the first encoding record is used; the subtables are read one after another from
    // its offset.
    if (it.ReadUint16(&version) != 0 || it.ReadUint16(&numTables) != 0 || numTables == 0 ||
        it.ReadUint16(&platformID) != 0 || it.ReadUint16(&encodingID) != 0 ||
        it.ReadUint32(&offset) != 0 || it.SetPosition(offset) != 0)
        return kResultOk;
    for (unsigned t = 0; t < numTables; ++t) {
        unsigned short format = 0;
        if (it.ReadUint16(&format) != 0)
            break;
        if (format == 12) {
            ResultCode rc = ParseFormat12(it);
            if (rc == kErrNoMemory)
                return rc;
            if (rc != 0)
                break;
            continue;
        }
        unsigned short length = 0;
        if (it.ReadUint16(&length) != 0)
            break;
        if (format == 4) {
            if (ParseFormat4(it, length) != 0)
                break;
        } else if (length < 4 || it.Skip(length - 4u) != 0) {
            break;
        }
    }
    return kResultOk;
}

ResultCode DQuartzCMap::ParseFormat12(DDataIterator& it) {
    unsigned length = 0, groupCount = 0;
    if (it.Skip(2) != 0 || it.ReadUint32(&length) != 0 || it.Skip(4) != 0 ||
        it.ReadUint32(&groupCount) != 0)
        return kErrBadArgument;
    // Each group takes 12 bytes: a count beyond what the table holds is damage.
    if (groupCount > it.GetRemaining() / 12)
        return kErrBadArgument;
    try {
        groups_.reserve(groups_.size() + groupCount);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (unsigned i = 0; i < groupCount; ++i) {
        Group g{};
        if (it.ReadUint32(&g.startChar) != 0 || it.ReadUint32(&g.endChar) != 0 ||
            it.ReadUint32(&g.startGlyph) != 0)
            return kErrBadArgument;
        auto at =
            std::upper_bound(groups_.begin(), groups_.end(), g, [](const Group& a, const Group& b) {
                return a.startChar < b.startChar;
            });
        groups_.insert(at, g);
    }
    return kResultOk;
}

ResultCode DQuartzCMap::ParseFormat4(DDataIterator& it, unsigned length) {
    idRangeOffset_.clear();
    endCode_.clear();
    startCode_.clear();
    idDelta_.clear();
    glyphIdArray_.clear();
    segCount_ = 0;
    lastSegment_ = -1;
    unsigned short language = 0, segCountX2 = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    if (it.ReadUint16(&language) != 0 || it.ReadUint16(&segCountX2) != 0 ||
        it.ReadUint16(&searchRange) != 0 || it.ReadUint16(&entrySelector) != 0 ||
        it.ReadUint16(&rangeShift) != 0)
        return kErrBadArgument;
    const unsigned segCount = segCountX2 / 2u;
    // Four arrays of segCount entries and the pad must lie in the table.
    if (it.GetRemaining() < 8u * segCount + 2u)
        return kErrBadArgument;
    std::vector<uint16_t> ends(segCount), starts(segCount), deltas(segCount), ranges(segCount);
    auto readArray = [&it](std::vector<uint16_t>& a) {
        for (auto& v : a) {
            unsigned short x = 0;
            if (it.ReadUint16(&x) != 0)
                return false;
            v = x;
        }
        return true;
    };
    if (!readArray(ends) || it.Skip(2) != 0 || !readArray(starts) || !readArray(deltas) ||
        !readArray(ranges))
        return kErrBadArgument;
    // The glyph index array fills the rest of the subtable (16-bit arithmetic, as the length).
    const uint16_t glyphCount = uint16_t(uint16_t(length - 8u * segCount - 16u) / 2u);
    std::vector<uint16_t> glyphs;
    glyphs.reserve(std::min<unsigned>(glyphCount, it.GetRemaining() / 2));
    for (unsigned i = 0; i < glyphCount; ++i) {
        unsigned short x = 0;
        if (it.ReadUint16(&x) != 0)
            break;
        glyphs.push_back(x);
    }
    endCode_ = std::move(ends);
    startCode_ = std::move(starts);
    idDelta_ = std::move(deltas);
    idRangeOffset_ = std::move(ranges);
    glyphIdArray_ = std::move(glyphs);
    segCount_ = uint16_t(segCount);
    return kResultOk;
}

unsigned short DQuartzCMap::GlyphOfSegment(unsigned i, unsigned short ch) const {
    if (idRangeOffset_[i] == 0)
        return uint16_t(ch + idDelta_[i]);
    // The offset is relative to the idRangeOffset entry itself: in glyphIdArray terms,
    // i + idRangeOffset/2 + (ch - start) - segCount. Anything outside the array is no glyph.
    long index = long(i) + idRangeOffset_[i] / 2 + (long(ch) - startCode_[i]) - segCount_;
    if (index < 0 || size_t(index) >= glyphIdArray_.size())
        return 0;
    uint16_t glyph = glyphIdArray_[size_t(index)];
    // OpenType 'cmap' format 4: a non-zero glyph from the array is offset by idDelta too.
    return glyph != 0 ? uint16_t(glyph + idDelta_[i]) : 0;
}

unsigned short DQuartzCMap::MapFormat4(unsigned short ch) {
    if (segCount_ == 0)
        return 0;
    if (lastSegment_ >= 0 && lastSegment_ < segCount_ && startCode_[lastSegment_] <= ch &&
        ch <= endCode_[lastSegment_]) {
        if (uint16_t g = GlyphOfSegment(unsigned(lastSegment_), ch))
            return g;
    }
    auto it = std::lower_bound(endCode_.begin(), endCode_.end(), ch);
    if (it == endCode_.end())
        return 0;
    unsigned i = unsigned(it - endCode_.begin());
    lastSegment_ = int16_t(i);
    return startCode_[i] <= ch ? GlyphOfSegment(i, ch) : 0;
}

unsigned short DQuartzCMap::MapFormat12(unsigned short ch) const {
    auto it = std::upper_bound(groups_.begin(), groups_.end(), ch,
                               [](unsigned c, const Group& g) { return c < g.startChar; });
    if (it == groups_.begin())
        return 0;
    --it;
    if (ch > it->endChar)
        return 0;
    return uint16_t(ch + it->startGlyph - it->startChar);
}

unsigned short DQuartzCMap::MapUnicodeChar(unsigned short ch) {
    auto lookup = [this](unsigned short c) -> unsigned short {
        if (uint16_t g = MapFormat4(c))
            return g;
        if (!groups_.empty())
            return MapFormat12(c);
        return 0;
    };
    if (uint16_t g = lookup(ch))
        return g;
    // Half-width and full-width forms fall back to their ordinary counterparts.
    unsigned short plain = 0;
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        plain = uint16_t(ch - 0xFF01 + 0x21);
    else if (ch >= 0xFF5F && ch <= 0xFF64) {
        static const uint16_t kForms[] = {0x2985, 0x2986, 0x3002, 0x300C, 0x300D, 0x3001};
        plain = kForms[ch - 0xFF5F];
    }
    return plain != 0 ? lookup(plain) : 0;
}

// --- DFontQuartz -------------------------------------------------------------------------------

DFontQuartz::DFontQuartz() = default;

DFontQuartz::~DFontQuartz() {
    for (Face*& face : faces_) {
        if (face == nullptr)
            continue;
        if (face->cmap != nullptr)
            face->cmap->Release();
        pf::ReleaseFont(face->font);
        delete face;
        face = nullptr;
    }
    delete name_;
}

int DFontQuartz::AddRefFont() {
    return ++refCount_;
}

int DFontQuartz::ReleaseFont() {
    int count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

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
        uint16_t ch = uint16_t(symbol_ ? 0xF000 + i : i);
        uint16_t glyph = 0;
        if (pf::GetGlyphForChar(font, ch, &glyph)) {
            face->glyphs[i] = glyph;
            face->advances[i] = float(pf::GetGlyphAdvance(font, glyph));
        } else {
            face->glyphs[i] = kNoGlyph;
            face->advances[i] = -1.0f;
        }
    }
    faces_[slot] = face;
    return kResultOk;
}

ResultCode DFontQuartz::Init(const char* family, double h, double v) {
    if (family == nullptr)
        return kErrBadArgument;
    name_ = new (std::nothrow) VString;
    if (name_ == nullptr ||
        name_->SetString(family, VString::kUncounted, VString::kEncodeUTF8) != 0 ||
        name_->Convert(VString::kEncodeWindows1252) != 0)
        return kErrFontCreate;
    hFactor_ = h;
    vFactor_ = v;
    symbol_ = ContainsSymbol(family) || std::strcmp(family, "Monotype Sorts") == 0;
    for (FaceSlot slot : {kRegular, kBold, kItalic, kBoldItalic})
        OSTX_TRY(CreateFace(slot, family));
    ComputeMetrics();
    if (symbol_) {
        for (Face* face : faces_) {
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

ResultCode DFontQuartz::Init(DFontQuartz* base, double h, double v) {
    if (base == nullptr)
        return kErrBadArgument;
    hFactor_ = h;
    vFactor_ = v;
    for (int i = 0; i < 4; ++i) {
        const Face* from = base->faces_[i];
        if (from == nullptr)
            continue;
        auto* face = new (std::nothrow) Face;
        if (face == nullptr) {
            ascent_ = base->ascent_;
            descent_ = base->descent_;
            leading_ = base->leading_;
            return kErrFontCreate;
        }
        face->font = pf::RetainFont(from->font);
        face->unitsPerEm = from->unitsPerEm;
        std::memcpy(face->glyphs, from->glyphs, sizeof face->glyphs);
        std::memcpy(face->advances, from->advances, sizeof face->advances);
        faces_[i] = face;
    }
    ascent_ = base->ascent_;
    descent_ = base->descent_;
    leading_ = base->leading_;
    name_ = new (std::nothrow) VString;
    if (name_ == nullptr || (base->name_ != nullptr && name_->Copy(*base->name_) != 0))
        return kErrFontCreate;
    ComputeMetrics();
    return kResultOk;
}

void DFontQuartz::ComputeMetrics() {
    const Face* face = nullptr;
    for (const Face* f : faces_) {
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
    const double f = size_ / kReferenceSize * vFactor_;
    ascent_ = CeilMetric(a * f);
    descent_ = CeilMetric(d * f);
    leading_ = CeilMetric(l0 * f);
}

DFontQuartz::Face* DFontQuartz::GetCurrentFont() {
    if (bold_ && italic_ && faces_[kBoldItalic] != nullptr)
        return faces_[kBoldItalic];
    if (bold_ && faces_[kBold] != nullptr)
        return faces_[kBold];
    if (italic_ && faces_[kItalic] != nullptr)
        return faces_[kItalic];
    for (Face* f : faces_)
        if (f != nullptr)
            return f;
    return nullptr;
}

ResultCode DFontQuartz::GetName(VString** name) {
    if (name == nullptr)
        return kErrBadArgument;
    auto* copy = new (std::nothrow) VString;
    if (copy == nullptr)
        return kErrNoMemory;
    if (name_ != nullptr && copy->Copy(*name_) != 0) {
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

ResultCode DFontQuartz::GetAscent(unsigned short* ascent) {
    if (ascent == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *ascent = uint16_t(ascent_ + leading_);
    return kResultOk;
}

ResultCode DFontQuartz::GetDescent(unsigned short* descent) {
    if (descent == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *descent = descent_;
    return kResultOk;
}

ResultCode DFontQuartz::GetAdvanceVert(unsigned short* height) {
    if (height == nullptr)
        return kErrBadArgument;
    if (GetCurrentFont() == nullptr)
        return kErrFontNoFace;
    *height = uint16_t(ascent_ + descent_ + leading_);
    return kResultOk;
}

ResultCode DFontQuartz::SetSize(short points) {
    if (points != size_) {
        size_ = points;
        ComputeMetrics();
    }
    return kResultOk;
}

ResultCode DFontQuartz::GetSize(short* points) {
    if (points == nullptr)
        return kErrBadArgument;
    *points = size_;
    return kResultOk;
}

ResultCode DFontQuartz::SetSizeInTwips(int twips) {
    int points = twips / 20 + (twips % 20 > 9 ? 1 : 0);
    // A size beyond what the 16-bit size holds is clamped rather than wrapped.
    points = std::clamp(points, -32768, 32767);
    return SetSize(short(points));
}

ResultCode DFontQuartz::GetSizeInTwips(int* twips) {
    if (twips == nullptr)
        return kErrBadArgument;
    *twips = size_ * 20;
    return kResultOk;
}

ResultCode DFontQuartz::SetBold(bool bold) {
    bold_ = bold;
    return kResultOk;
}
ResultCode DFontQuartz::GetBold(bool* bold) {
    if (bold == nullptr)
        return kErrBadArgument;
    *bold = bold_;
    return kResultOk;
}
ResultCode DFontQuartz::SetItalics(bool italic) {
    italic_ = italic;
    return kResultOk;
}
ResultCode DFontQuartz::GetItalics(bool* italic) {
    if (italic == nullptr)
        return kErrBadArgument;
    *italic = italic_;
    return kResultOk;
}
ResultCode DFontQuartz::SetHorizontalScaleFactor(float scale) {
    hScale_ = scale;
    return kResultOk;
}
ResultCode DFontQuartz::GetHorizontalScaleFactor(float* scale) {
    if (scale == nullptr)
        return kErrBadArgument;
    *scale = hScale_;
    return kResultOk;
}

ResultCode DFontQuartz::GetVerticalAdvanceForAlignment(CanvasTextAnchorPoint anchor,
                                                       float* advance) {
    if (advance == nullptr)
        return kErrBadArgument;
    switch (anchor) {
    case kAnchorTop:
        *advance = float(leading_ + ascent_);
        break;
    case kAnchorMiddle:
        *advance = float(int(leading_) + int(ascent_) - int(descent_)) * 0.5f;
        break;
    case kAnchorBottom:
        *advance = -float(descent_);
        break;
    default:
        *advance = 0.0f;
        break;
    }
    return kResultOk;
}

ResultCode DFontQuartz::GetGlyphAndFontFromChar(unsigned short ch, unsigned short* glyph,
                                                pf::Font** font) {
    if (glyph == nullptr || font == nullptr)
        return kErrBadArgument;
    Face* face = GetCurrentFont();
    if (face == nullptr)
        return kErrFontNoFace;
    if (symbol_) {
        *glyph = face->cmap != nullptr ? face->cmap->MapUnicodeChar(uint16_t(ch | 0xF000)) : 0;
        *font = pf::RetainFont(face->font);
        return kResultOk;
    }
    uint16_t g = 0;
    if (pf::GetGlyphForChar(face->font, ch, &g)) {
        *glyph = g;
        *font = pf::RetainFont(face->font);
        return kResultOk;
    }
    pf::Font* fallback = pf::CreateFallbackFont(face->font, ch);
    if (fallback != nullptr) {
        pf::GetGlyphForChar(fallback, ch, &g);
        *glyph = g;
        *font = fallback;
    } else {
        *glyph = 0;
        *font = pf::RetainFont(face->font);
    }
    return kResultOk;
}

float DFontQuartz::AdvanceAt10(Face* face, unsigned short ch) {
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
    double w = AdvanceAt10(face, ch) * (size_ / kReferenceSize * hFactor_);
    *width = w > 0 ? unsigned(w) : 0;
    return kResultOk;
}

ResultCode DFontQuartz::DrawCharacterAtPoint(pf::Context* ctx, DPoint* at, unsigned short ch) {
    if (ctx == nullptr || at == nullptr)
        return kErrBadArgument;
    Face* face = GetCurrentFont();
    if (face == nullptr)
        return kErrFontNoFace;
    unsigned short glyph = 0;
    pf::Font* font = nullptr;
    if (ch <= 255 && face->advances[ch] > 0) {
        glyph = face->glyphs[ch];
        font = pf::RetainFont(face->font);
    } else {
        OSTX_TRY(GetGlyphAndFontFromChar(ch, &glyph, &font));
    }
    pf::SetFont(ctx, font, pf::GetFontSize(font));
    // Scale the text matrix to the font's size in text space, then stretch by the
    // substitution factors.
    const pf::Affine t = pf::GetTextMatrix(ctx);
    const double s = size_ / kReferenceSize;
    const double h = hFactor_, v = vFactor_;
    pf::SetTextMatrix(ctx,
                      {t.a * s * h, t.b * s * v, t.c * s * h, t.d * s * v, t.tx * h, t.ty * v});
    pf::ShowGlyphAt(ctx, glyph, at->x, at->y);
    pf::ReleaseFont(font);
    return kResultOk;
}

std::string DFontQuartz::GetCurrentPostScriptName() {
    Face* face = GetCurrentFont();
    return face != nullptr ? pf::GetFontPostScriptName(face->font) : std::string();
}
