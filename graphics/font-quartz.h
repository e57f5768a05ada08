// Fonts over the platform's text layer (platform/font.h): a family's four faces at a reference
// size of 10 points, scaled to the font's own size and stretched by the substitution factors
// that the font manager gives a substitute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/font.h"
#include "platform/context.h"

/// A big-endian reader over a font table. Reads past the end fail with 0x07370004.
class DDataIterator {
public:
    ResultCode Init(const std::vector<uint8_t>* data);
    ResultCode ReadUint16(unsigned short* value);
    ResultCode ReadUint32(unsigned* value);
    ResultCode Skip(unsigned bytes);
    ResultCode SetPosition(unsigned position);
    unsigned GetPosition() const { return position_; }
    unsigned GetRemaining() const;

private:
    const std::vector<uint8_t>* data_ = nullptr;
    unsigned position_ = 0;
    unsigned lastReadSize_ = 0;
};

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
    ResultCode Init(pf::Font* font);
    /// Parses a 'cmap' table held in memory.
    ResultCode InitFromTable(const std::vector<uint8_t>& table);
    /// The glyph of a character, 0 for none.
    unsigned short MapUnicodeChar(unsigned short ch);
    int AddRef() { return ++refCount_; }
    /// Drops a reference, deletes at 0 and answers the new count.
    int Release();

private:
    ResultCode ParseFormat4(DDataIterator& it, unsigned length);
    ResultCode ParseFormat12(DDataIterator& it);
    unsigned short MapFormat4(unsigned short ch);
    unsigned short GlyphOfSegment(unsigned segment, unsigned short ch) const;
    unsigned short MapFormat12(unsigned short ch) const;

    int refCount_ = 1;
    std::vector<uint16_t> idRangeOffset_, endCode_, startCode_, idDelta_, glyphIdArray_;
    int16_t lastSegment_ = -1;
    uint16_t segCount_ = 0;
    std::vector<Group> groups_; // sorted by startChar
};

class DFontQuartz : public IZuvFont {
public:
    /// One face: the platform font at 10 points and the glyphs and advances of its first 256
    /// characters (of U+F000..U+F0FF for a symbol font).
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
    ResultCode Init(const char* family, double h, double v);
    /// A font sharing the faces of base with factors of its own.
    ResultCode Init(DFontQuartz* base, double h, double v);

    // IZuvFont
    int AddRefFont() override;
    int ReleaseFont() override;
    ResultCode GetName(VString** name) override;
    ResultCode GetIsScalable(bool* scalable) override;
    ResultCode GetAscent(unsigned short* ascent) override;
    ResultCode GetDescent(unsigned short* descent) override;
    ResultCode GetAdvanceVert(unsigned short* height) override;
    ResultCode SetSize(short points) override;
    ResultCode GetSize(short* points) override;
    ResultCode SetSizeInTwips(int twips) override;
    ResultCode GetSizeInTwips(int* twips) override;
    ResultCode SetBold(bool bold) override;
    ResultCode GetBold(bool* bold) override;
    ResultCode SetItalics(bool italic) override;
    ResultCode GetItalics(bool* italic) override;
    ResultCode SetHorizontalScaleFactor(float scale) override;
    ResultCode GetHorizontalScaleFactor(float* scale) override;
    ~DFontQuartz() override;

    /// The face used for drawing and measuring under the bold and italic attributes.
    Face* GetCurrentFont();
    /// From a y at the anchor's reference line to the baseline.
    ResultCode GetVerticalAdvanceForAlignment(CanvasTextAnchorPoint anchor, float* advance);
    ResultCode GetHorizontalAdvanceForChar(unsigned short ch, unsigned* width);
    /// The glyph and the platform font (retained for the caller) that show ch.
    ResultCode GetGlyphAndFontFromChar(unsigned short ch, unsigned short* glyph, pf::Font** font);
    ResultCode DrawCharacterAtPoint(pf::Context* ctx, DPoint* at, unsigned short ch);
    /// The PostScript name of the face in use.
    std::string GetCurrentPostScriptName();
    double GetHorizontalFactor() const { return hFactor_; }
    double GetVerticalFactor() const { return vFactor_; }
    bool IsSymbolFont() const { return symbol_; }

private:
    ResultCode CreateFace(FaceSlot slot, const char* family);
    void ComputeMetrics();
    /// The advance of ch at 10 points in the current face.
    float AdvanceAt10(Face* face, unsigned short ch);

    int refCount_ = 1;
    Face* faces_[4] = {nullptr, nullptr, nullptr, nullptr};
    double hFactor_ = 1.0;
    double vFactor_ = 1.0;
    int16_t size_ = 0;
    uint16_t ascent_ = 0;
    uint16_t descent_ = 0;
    uint16_t leading_ = 0;
    bool symbol_ = false;
    bool bold_ = false;
    bool italic_ = false;
    float hScale_ = 1.0f; // stored and reported only
    VString* name_ = nullptr;
};
