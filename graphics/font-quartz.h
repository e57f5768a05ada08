// Fonts over the platform's text layer: a family's four faces at a reference
// size of 10 points, scaled to the font's own size and stretched by the substitution factors
// that the font manager gives a substitute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/font.h"

namespace symbolfonts {
struct Charmap;
}

struct ByteReader;
namespace pf {
struct Context;
struct Font;
} // namespace pf

/// The TrueType character map of one face (formats 4 and 12 of the 'cmap' table).
class DQuartzCMap {
public:
    struct Group {
        uint32_t startChar, endChar, startGlyph;
    };

    DQuartzCMap() = default;
    virtual ~DQuartzCMap() = default;
    DQuartzCMap(const DQuartzCMap&) = delete;
    DQuartzCMap& operator=(const DQuartzCMap&) = delete;

    /// Reads the 'cmap' table of the font; a font without one leaves the map empty.
    OSTX_NODISCARD ResultCode Init(pf::Font* font);
    /// Parses a 'cmap' table held in memory.
    OSTX_NODISCARD ResultCode InitFromTable(const std::vector<uint8_t>& table);
    /// The glyph of a character, 0 for none.
    unsigned short MapUnicodeChar(unsigned short ch);
    int AddRef() { return ++m_refCount; }
    /// Drops a reference, deletes at 0 and answers the new count.
    int Release();

private:
    OSTX_NODISCARD ResultCode ParseFormat4(ByteReader& it, unsigned length);
    OSTX_NODISCARD ResultCode ParseFormat12(ByteReader& it);
    unsigned short MapFormat4(unsigned short ch);
    unsigned short GlyphOfSegment(unsigned segment, unsigned short ch) const;
    unsigned short MapFormat12(unsigned short ch) const;

    int m_refCount = 1;
    std::vector<uint16_t> m_idRangeOffset, m_endCode, m_startCode, m_idDelta, m_glyphIdArray;
    int16_t m_lastSegment = -1;
    uint16_t m_segCount = 0;
    std::vector<Group> m_groups; // sorted by startChar
};

class DFontQuartz : public IZuvFont {
public:
    /// One face: the platform font at 10 points and the glyphs and advances of its first 256
    /// characters (of U+F000..U+F0FF for a symbol font; of the Unicode characters that codes
    /// 0..255 show for a translated symbol family).
    struct Face {
        DQuartzCMap* cmap = nullptr; // symbol fonts only; one reference held
        pf::Font* font = nullptr;    // one reference held
        uint32_t unitsPerEm = 0;
        uint16_t glyphs[256]; // 0xFFFF for none
        float advances[256];  // at 10 points, -1 for none
    };
    enum FaceSlot { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

    DFontQuartz();

    /// The font of a family (its UTF-8 name) with substitution factors h and v.
    OSTX_NODISCARD ResultCode Init(const char* family, double h, double v);
    /// A font sharing the faces of base with factors of its own.
    OSTX_NODISCARD ResultCode Init(DFontQuartz* base, double h, double v);

    // IZuvFont
    int AddRefFont() override;
    int ReleaseFont() override;
    OSTX_NODISCARD ResultCode GetName(VString** name) override;
    OSTX_NODISCARD ResultCode GetIsScalable(bool* scalable) override;
    OSTX_NODISCARD ResultCode GetAscent(unsigned short* ascent) override;
    OSTX_NODISCARD ResultCode GetDescent(unsigned short* descent) override;
    OSTX_NODISCARD ResultCode GetAdvanceVert(unsigned short* height) override;
    OSTX_NODISCARD ResultCode SetSize(short points) override;
    OSTX_NODISCARD ResultCode GetSize(short* points) override;
    OSTX_NODISCARD ResultCode SetSizeInTwips(int twips) override;
    OSTX_NODISCARD ResultCode GetSizeInTwips(int* twips) override;
    OSTX_NODISCARD ResultCode SetBold(bool bold) override;
    OSTX_NODISCARD ResultCode GetBold(bool* bold) override;
    OSTX_NODISCARD ResultCode SetItalics(bool italic) override;
    OSTX_NODISCARD ResultCode GetItalics(bool* italic) override;
    OSTX_NODISCARD ResultCode SetHorizontalScaleFactor(float scale) override;
    OSTX_NODISCARD ResultCode GetHorizontalScaleFactor(float* scale) override;
    ~DFontQuartz() override;

    /// The face used for drawing and measuring under the bold and italic attributes.
    Face* GetCurrentFont();
    /// From a y at the anchor's reference line to the baseline.
    OSTX_NODISCARD ResultCode GetVerticalAdvanceForAlignment(CanvasTextAnchorPoint anchor,
                                                             float* advance);
    OSTX_NODISCARD ResultCode GetHorizontalAdvanceForChar(unsigned short ch, unsigned* width);
    /// The glyph and the platform font (retained for the caller) that show ch.
    OSTX_NODISCARD ResultCode GetGlyphAndFontFromChar(unsigned short ch, unsigned short* glyph,
                                                      pf::Font** font);
    OSTX_NODISCARD ResultCode DrawCharacterAtPoint(pf::Context* ctx, DPoint* at, unsigned short ch);
    /// Draws `count` characters on the baseline `y`, each with its origin at its entry of
    /// `xs`, in as few platform calls as the faces allow (one per run of glyphs of one face).
    /// A character that cannot be mapped ends the drawing with its code; those before it are
    /// drawn.
    OSTX_NODISCARD ResultCode DrawCharacterRun(pf::Context* ctx, const unsigned short* chars,
                                               const int32_t* xs, unsigned count, int32_t y);
    /// The PostScript name of the face in use.
    std::string GetCurrentPostScriptName();
    double GetHorizontalFactor() const { return m_hFactor; }
    double GetVerticalFactor() const { return m_vFactor; }
    bool IsSymbolFont() const { return m_symbol; }
    /// True for a symbol or dingbat family drawn through the Unicode characters of its codes.
    bool IsTranslatedSymbolFamily() const { return m_charmap != nullptr; }

private:
    OSTX_NODISCARD ResultCode CreateFace(FaceSlot slot, const char* family);
    /// The face of a slot, made at its first request (null when the family has none): a cell
    /// drawn in the regular face opens no file of the bold or italic ones.
    Face* SlotFace(FaceSlot slot);
    void ComputeMetrics();
    /// The advance of ch at 10 points in the current face.
    float AdvanceAt10(Face* face, unsigned short ch);

    int m_refCount = 1;
    Face* m_faces[4] = {nullptr, nullptr, nullptr, nullptr};
    /// Which slots were made or found missing; the family (UTF-8) the others are made from.
    bool m_made[4] = {false, false, false, false};
    std::string m_family;
    double m_hFactor = 1.0;
    double m_vFactor = 1.0;
    int16_t m_size = 0;
    uint16_t m_ascent = 0;
    uint16_t m_descent = 0;
    uint16_t m_leading = 0;
    bool m_symbol = false;
    /// A symbol family drawn from a Unicode face: its codes translate through this map.
    const symbolfonts::Charmap* m_charmap = nullptr;
    bool m_bold = false;
    bool m_italic = false;
    float m_hScale = 1.0f; // stored and reported only
    VString* m_name = nullptr;
};
