// The style sheet: reading the STSH, the style list, load-time renames, the built-in
// definitions and the default sheet, AddStyle and its undo, GetUpx and the style cache.
#include "wordproc/store/stsh.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// Shares the first word of a definition with the 12-bit sti, so readers of the sti must mask it
// off.
constexpr uint16_t kFHasUpe = 0x4000;
// Up to this sti BuildStyleList treats a style as built-in and lets the locale name it.
constexpr unsigned kMaxBuiltInSti = 167;

// Low byte first whatever the host's byte order: 0x040C goes out as 0C 04.
void P16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void P32(std::vector<uint8_t>& v, uint32_t x) {
    P16(v, x & 0xFFFF);
    P16(v, x >> 16);
}
// The count leaves out the closing 0, and each character is widened to 16 bits. "Normal" takes 2 +
// 12 + 2 = 16 bytes.
void PName(std::vector<uint8_t>& v, const char* name) {
    const size_t n = std::strlen(name);
    P16(v, static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i)
        P16(v, static_cast<uint8_t>(name[i]));
    P16(v, 0);
}
/// A UPX: its length, the bytes, a pad byte when the length is odd.
void PUpx(std::vector<uint8_t>& v, const std::vector<uint8_t>& bytes) {
    // The length written does not include the pad byte, so a reader has to step over it
    // separately, as GetUpx does.
    P16(v, static_cast<unsigned>(bytes.size()));
    v.insert(v.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2)
        v.push_back(0);
}
void Sprm8(std::vector<uint8_t>& v, unsigned sprm, unsigned operand) {
    P16(v, sprm);
    v.push_back(static_cast<uint8_t>(operand));
}
void Sprm16(std::vector<uint8_t>& v, unsigned sprm, unsigned operand) {
    P16(v, sprm);
    P16(v, operand);
}

// Sprm opcodes ([MS-DOC] 2.6).
constexpr unsigned kPFKeepFollow = 0x2406;
constexpr unsigned kPDyaBefore = 0xA414;
constexpr unsigned kPDyaAfter = 0xA413;
constexpr unsigned kPOutLvl = 0x2640;
constexpr unsigned kCFBold = 0x0835;
constexpr unsigned kCFItalic = 0x0836;
constexpr unsigned kCHps = 0x4A43;
constexpr unsigned kCHpsKern = 0x4855;
constexpr unsigned kCRgFtc0 = 0x4A4F;
constexpr unsigned kCRgFtc2 = 0x4A51;
constexpr unsigned kCFBoldBi = 0x085A;
constexpr unsigned kCFItalicBi = 0x085B;
constexpr unsigned kCFtcBi = 0x4A5E;
constexpr unsigned kCHpsBi = 0x4A61;
constexpr unsigned kCLidBi = 0x485F;
constexpr unsigned kCRgLid0_80 = 0x486D;
constexpr unsigned kCRgLid0 = 0x4873;
constexpr unsigned kCRgLid1 = 0x4874;
constexpr unsigned kTWidthBefore = 0xF617;
constexpr unsigned kTCellPaddingDefault = 0xD634;
constexpr unsigned kTWidthIndent = 0xF661;

// Null above 3. LocaleName tests for that; NamedDefinition relies on BuiltInDefinition having
// refused such an sti first.
const char* BuiltInName(uint16_t sti) {
    static const char* const kNames[] = {"Normal", "Heading 1", "Heading 2", "Heading 3"};
    return sti < 4 ? kNames[sti] : nullptr;
}

/// An STD's fixed part: StdfBase, then (for 18 bytes) StdfPost2000.
void PBase(std::vector<uint8_t>& v, unsigned sti, bool hasUpe, unsigned stk, unsigned istdBase,
           unsigned cupx, unsigned istdNext, unsigned grfstd, unsigned baseSize, uint32_t rsid) {
    P16(v, sti | (hasUpe ? kFHasUpe : 0));
    // The low 4 bits hold one field and the upper 12 another: stk 1 with istdBase 4095 gives
    // 0xFFF1. GetStyleDefinition takes them apart again.
    P16(v, stk | (istdBase << 4));
    P16(v, cupx | (istdNext << 4));
    P16(v, 0); // bchUpe: set once the size is known
    P16(v, grfstd);
    // The five words above make 10 bytes; the larger layout adds 2 + 4 + 2 to reach 18.
    if (baseSize == 18) {
        P16(v, 0); // istdLink 0
        P32(v, rsid);
        P16(v, 0);
    }
}

/// Prefixes cbStd and sets bchUpe to it.
std::vector<uint8_t> Finish(std::vector<uint8_t> std) {
    // Byte 6 here becomes byte 8 once the length word is put in front, which is where Rename and
    // NamedDefinition look for bchUpe.
    put_le16(static_cast<uint16_t>(std.size()), std.data() + 6);
    std::vector<uint8_t> lpstd;
    P16(lpstd, static_cast<unsigned>(std.size()));
    lpstd.insert(lpstd.end(), std.begin(), std.end());
    return lpstd;
}

// Null gives an empty vector; the terminator is not kept.
std::vector<uint16_t> Units(const uint16_t* z) {
    std::vector<uint16_t> out;
    if (z)
        for (; *z; ++z)
            out.push_back(*z);
    return out;
}

// The vectors carry no terminator, so zero-ended copies are compared. The limit and flag are those
// of CompareEntries, so both agree on when two names are equal.
int CompareNames(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    std::vector<uint16_t> za(a), zb(b);
    za.push_back(0);
    zb.push_back(0);
    return VString::NativeCompareWide(za.data(), zb.data(), DStsh::kNameCompareLength, false);
}

// The order of m_styles. AddListEntry inserts with it and BuildStyleList searches with it, so both
// must use this function, and a name must not change while its entry is listed.
int CompareEntries(const DStyleInfoBinary& a, const DStyleInfoBinary& b) {
    return VString::NativeCompareWide(a.name->GetWideStringPointer(),
                                      b.name->GetWideStringPointer(), DStsh::kNameCompareLength,
                                      false);
}

} // namespace

DStsh::DStsh() = default;

// The entries hold bare pointers to names that AddListEntry allocated, so the names are deleted
// while the list can still be walked.
DStsh::~DStsh() {
    for (unsigned i = 0; i < m_styles.GetCount(); ++i)
        delete m_styles.GetData()[i].name;
    m_styles.Reset();
}

// Builds one definition, length word included, for sti 0 to 3 and a fixed part of 10 or 18 bytes.
// Anything else gives an empty vector, which NamedDefinition turns into an error. The larger
// layout also gets the extra properties for bidirectional text and its own font sizes.
std::vector<uint8_t> DStsh::BuiltInDefinition(uint16_t sti, uint16_t baseSize) {
    if (sti > 3 || (baseSize != 10 && baseSize != 18))
        return {};
    const bool wide = baseSize == 18;
    std::vector<uint8_t> std;
    // Normal has no base style (4095) and the headings build on slot 0. The cupx of 2 must match
    // the two PUpx calls below, because GetUpx stops after that many.
    PBase(std, sti, true, 1, sti == 0 ? 4095 : 0, 2, 0, wide ? 0x040C : 0x0000, baseSize,
          sti == 0 ? 0 : 0x00303354);
    PName(std, BuiltInName(sti));
    std::vector<uint8_t> papx;
    // A paragraph UPX begins with the style's slot number. These styles live in the slot equal to
    // their sti, so the sti serves here.
    P16(papx, sti);
    if (sti != 0) {
        Sprm8(papx, kPFKeepFollow, 1);
        // Spacing is in twentieths of a point: 12 points before and 3 after.
        Sprm16(papx, kPDyaBefore, 240);
        Sprm16(papx, kPDyaAfter, 60);
        // Levels count from 0, so Heading 1 gets 0 and Heading 3 gets 2.
        Sprm8(papx, kPOutLvl, sti - 1u);
    }
    PUpx(std, papx);
    std::vector<uint8_t> chpx;
    switch (sti) {
    case 0:
        if (wide) {
            Sprm16(chpx, kCHps, 24);
            Sprm16(chpx, kCLidBi, 0x0401);
            Sprm16(chpx, kCHpsBi, 24);
        }
        Sprm16(chpx, kCRgLid0_80, 0x0409);
        if (wide) {
            Sprm16(chpx, kCRgLid0, 0x0409);
            Sprm16(chpx, kCRgLid1, 0x0409);
        }
        break;
    case 1: {
        // Sizes are in half-points: 16 points in the larger layout, 14 in the smaller.
        const unsigned hps = wide ? 32 : 28;
        Sprm8(chpx, kCFBold, 0x81);
        Sprm16(chpx, kCHps, hps);
        Sprm16(chpx, kCHpsKern, hps);
        Sprm16(chpx, kCRgFtc0, 2);
        Sprm16(chpx, kCRgFtc2, 2);
        if (wide) {
            Sprm8(chpx, kCFBoldBi, 0x81);
            Sprm16(chpx, kCFtcBi, 2);
            Sprm16(chpx, kCHpsBi, hps);
        }
        break;
    }
    case 2: {
        const unsigned hps = wide ? 28 : 24;
        Sprm8(chpx, kCFBold, 0x81);
        Sprm8(chpx, kCFItalic, 0x81);
        Sprm16(chpx, kCHps, hps);
        Sprm16(chpx, kCRgFtc0, 2);
        Sprm16(chpx, kCRgFtc2, 2);
        if (wide) {
            Sprm8(chpx, kCFBoldBi, 0x81);
            Sprm8(chpx, kCFItalicBi, 0x81);
            Sprm16(chpx, kCFtcBi, 2);
            Sprm16(chpx, kCHpsBi, hps);
        }
        break;
    }
    // Heading 3 is bold only in the larger layout, at 13 points there and 12 in the smaller one.
    default: {
        if (wide)
            Sprm8(chpx, kCFBold, 0x81);
        Sprm16(chpx, kCHps, wide ? 26 : 24);
        Sprm16(chpx, kCRgFtc0, 2);
        Sprm16(chpx, kCRgFtc2, 2);
        if (wide) {
            Sprm8(chpx, kCFBoldBi, 0x81);
            Sprm16(chpx, kCFtcBi, 2);
            Sprm16(chpx, kCHpsBi, 26);
        }
        break;
    }
    }
    PUpx(std, chpx);
    return Finish(std);
}

// Builds a complete sheet in memory: the header, then 15 slots. A slot's number is its place in
// the sequence and an empty slot is a lone zero length word, so neither the order of the blocks
// nor the empty words may change without changing slot numbers.
std::vector<uint8_t> DStsh::DefaultStshfData() {
    std::vector<uint8_t> v;
    // The header's size without this word: ten words are 20 bytes, cbLSD 2 and the 156 entries of
    // 4 bytes 624, together 646. It has to change with any of them, since Load finds the first
    // definition by it.
    P16(v, 646); // cbStshi
    // Stshif: cstd, cbSTDBaseInFile, fStdStylenamesWritten, stiMaxWhenSaved,
    // istdMaxFixedWhenSaved, nVerBuiltInNamesWhenSaved, ftcAsci, ftcFE, ftcOther; then ftcBi.
    for (unsigned x : {15u, 18u, 1u, 156u, 15u, 4u, 0u, 0u, 0u, 0u})
        P16(v, x);
    P16(v, 4); // StshiLsd.cbLSD
    v.resize(v.size() + 156 * 4, 0);
    // The definitions: Normal, nine empty slots, Default Paragraph Font, Table Normal, No
    // List, two empty slots.
    const std::vector<uint8_t> normal = BuiltInDefinition(0, 18);
    v.insert(v.end(), normal.begin(), normal.end());
    for (int i = 1; i <= 9; ++i)
        P16(v, 0);
    {
        std::vector<uint8_t> s;
        // Slot 10 names itself as the next style. Its single UPX is empty and so is just a zero
        // length word.
        PBase(s, PGWLocale::kDefaultParagraphFont, false, 2, 4095, 1, 10, 0x050C, 18, 0);
        PName(s, "Default Paragraph Font");
        PUpx(s, {});
        const auto l = Finish(s);
        v.insert(v.end(), l.begin(), l.end());
    }
    {
        std::vector<uint8_t> s;
        PBase(s, PGWLocale::kTableNormal, false, 3, 4095, 3, 11, 0x050C, 18, 0);
        PName(s, "Table Normal");
        std::vector<uint8_t> tapx;
        P16(tapx, kTWidthBefore);
        tapx.push_back(3); // ftsDxa
        P16(tapx, 0);
        // The side masks are left and right (0x0A), padded by 108 twentieths of a point or 5.4
        // points, then top and bottom (0x05) with 0. The 6 counts the operand bytes that follow
        // it: first cell, limit, sides, unit and a two-byte width.
        for (unsigned sides : {0x0Au, 0x05u}) {
            P16(tapx, kTCellPaddingDefault);
            tapx.push_back(6);
            tapx.push_back(0); // itcFirst
            tapx.push_back(1); // itcLim
            tapx.push_back(static_cast<uint8_t>(sides));
            tapx.push_back(3); // ftsDxa
            P16(tapx, sides == 0x0A ? 108 : 0);
        }
        P16(tapx, kTWidthIndent);
        tapx.push_back(3);
        P16(tapx, 0);
        // The three UPXs of a table style go in the order table, paragraph, character, the same
        // order in which GetUpx steps through them.
        PUpx(s, tapx);
        std::vector<uint8_t> papx;
        P16(papx, 11);
        PUpx(s, papx);
        PUpx(s, {});
        const auto l = Finish(s);
        v.insert(v.end(), l.begin(), l.end());
    }
    {
        std::vector<uint8_t> s;
        PBase(s, PGWLocale::kNoList, false, 4, 4095, 1, 12, 0x0500, 18, 0);
        PName(s, "No List");
        PUpx(s, {0, 0});
        const auto l = Finish(s);
        v.insert(v.end(), l.begin(), l.end());
    }
    P16(v, 0);
    P16(v, 0);
    return v;
}

// Appends the default sheet to the stream and enters its place under both style sheet ids, in
// whichever of fib and fibBlock is given. A short write is reported as a full disk, and the place
// is entered only after all bytes are written.
ResultCode DStsh::WriteDefaultStshfData(IZuvStream* stream, IFib* fib, wdFIB* fibBlock) {
    if (!stream)
        return kErrBadArgument;
    const std::vector<uint8_t> bytes = DefaultStshfData();
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromEnd));
    unsigned position = 0;
    OSTX_TRY(stream->Tell(&position));
    unsigned written = 0;
    OSTX_TRY(stream->Write(static_cast<unsigned>(bytes.size()), bytes.data(), &written));
    if (written != bytes.size())
        return kErrFileDiskFull;
    const auto size = static_cast<uint32_t>(bytes.size());
    for (IFib::FcLcbDefined id : {IFib::kStshfOrig, IFib::kStshf}) {
        if (fib) {
            fib->SetDataPos(id, position);
            fib->SetDataLength(id, size);
        }
        if (fibBlock) {
            fibBlock->pairs[id].fc = position;
            fibBlock->pairs[id].lcb = size;
        }
    }
    return kResultOk;
}

// ---- Loading ----

ResultCode DStsh::ReadAt(unsigned offset, unsigned count, void* out) {
    // Offsets count from the start of the definitions, not of the stream. The 64-bit sum keeps a
    // large offset from wrapping past the check, so a length that points outside the sheet ends as
    // a malformed sheet.
    if (uint64_t(offset) + count > m_defs->GetLength())
        return kErrStshMalformed;
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    return m_defs->ReadData(static_cast<char*>(out), count);
}

// The steps depend on each other: the header gives the slot count and the size of the fixed part,
// the offset table needs both the count and the loaded definitions, and the style list needs the
// offsets. The change file is read only when all of these stand, and recording is turned on after
// it.
ResultCode DStsh::Load(DataLoadParams* params) {
    OSTX_TRY(DListObject::Load(params, IFib::kStshf));
    if (!params->fib || !params->tableStream)
        return kErrBadArgument;
    m_locale = params->styleDefaults;
    m_fib = params->fib;
    m_tableStream = params->tableStream;
    // Renames and replacements made while loading are not edits of the user's.
    SetRecording(false);

    uint32_t fc = 0;
    uint32_t lcb = 0;
    OSTX_TRY(GetCheckedDataRange(m_fib, IFib::kStshf, m_tableStream, &fc, &lcb));
    // A document without a style sheet gets the default one written to its table stream; the range
    // is then asked for again because it now describes the new data.
    if (lcb == 0) {
        OSTX_TRY(WriteDefaultStshfData(m_tableStream, m_fib, nullptr));
        OSTX_TRY(GetCheckedDataRange(m_fib, IFib::kStshf, m_tableStream, &fc, &lcb));
    }
    if (lcb < 2)
        return kErrStshMalformed;
    // The header, read whole: cbStshi, then the fields of the Stshif that are used.
    uint8_t cb[2];
    OSTX_TRY(m_tableStream->Seek(fc, IZuvStream::kFromStart));
    unsigned read = 0;
    OSTX_TRY(m_tableStream->Read(2, cb, &read));
    if (read != 2)
        return kErrStshMalformed;
    // Counts the length word too. At least 6 bytes are needed so that the slot count and m_cbBase,
    // at bytes 2 to 5, are there.
    const unsigned headerSize = get_ule16(cb) + 2u;
    if (headerSize > lcb || headerSize < 6)
        return kErrStshMalformed;
    std::vector<uint8_t> header(headerSize);
    OSTX_TRY(m_tableStream->Seek(fc, IZuvStream::kFromStart));
    OSTX_TRY(m_tableStream->Read(headerSize, header.data(), &read));
    if (read != headerSize)
        return kErrStshMalformed;
    ByteReader r(header.data(), header.size());
    r.Skip(2);
    const unsigned cstd = r.U16LE();
    m_cbBase = r.U16LE();
    // The fonts start at byte 14, after the length word and six other words. A shorter header
    // leaves m_ftc as it was.
    if (r.Seek(14) && r.Has(6)) {
        for (uint16_t& f : m_ftc)
            f = r.U16LE();
    }
    // GetStyleDefinition reads five words from the fixed part without checking each, which needs
    // these 10 bytes.
    if (m_cbBase < 10)
        return kErrStshMalformed;

    m_defs.reset(new (std::nothrow) DStreamBuffer());
    if (!m_defs)
        return kErrWordStoreNoMemory;
    unsigned defsLength = lcb - headerSize;
    // Some writers leave lcbStshf short of the last definitions; they are read (and kept)
    // where the table stream holds them.
    unsigned streamSize = 0;
    OSTX_TRY(m_tableStream->GetSize(&streamSize));
    uint64_t end = uint64_t(fc) + headerSize;
    // Steps from length word to length word to find where the last definition really ends; end is
    // a position in the stream, in 64 bits so that it cannot wrap.
    for (unsigned i = 0; i < cstd && end + 2 <= streamSize; ++i) {
        uint8_t cbStd[2];
        OSTX_TRY(m_tableStream->Seek(static_cast<unsigned>(end), IZuvStream::kFromStart));
        OSTX_TRY(m_tableStream->Read(2, cbStd, &read));
        if (read != 2)
            break;
        end += 2 + get_ule16(cbStd);
    }
    // The length only grows here, and only when the last definition lies wholly inside the stream.
    // With fc 100, headerSize 20, lcb 300 and end 460 it goes from 280 to 340.
    if (end > uint64_t(fc) + lcb && end <= streamSize)
        defsLength = static_cast<unsigned>(end - fc - headerSize);
    OSTX_TRY(m_defs->Load(m_tableStream, params->listenerManager, IFib::kStshf, fc + headerSize,
                          defsLength, defsLength));
    // Even an empty slot takes a two-byte length word, so a count that needs more room than there
    // is must be wrong.
    if (uint64_t(cstd) * 2 > defsLength)
        return kErrStshMalformed;
    m_styleCount = cstd;
    OSTX_TRY(BuildOffsetTable());

    // The default styles are listed first as not existing, with their sti as a provisional slot.
    // BuildStyleList marks those it finds in the document, so the others stay in the list and
    // AddStyle can look at them.
    for (uint16_t sti : kDefaultStyles) {
        const std::vector<uint16_t> name = LocaleName(sti);
        OSTX_TRY(AddListEntry(name, sti, 0, kStyleParagraph, sti));
    }
    OSTX_TRY(BuildStyleList());
    OSTX_TRY(LoadChangeFile(params->changeNumber));
    SetRecording(true);
    // Cleared before the resize, because resizing alone would keep records cached from an earlier
    // load.
    m_cache.clear();
    m_cache.resize(cstd);
    return kResultOk;
}

ResultCode DStsh::BuildOffsetTable() {
    m_offsets.assign(m_styleCount, 0);
    unsigned pos = 0;
    const unsigned length = m_defs->GetLength();
    // Each offset points to a slot's length word: lengths 0, 30 and 0 give offsets 0, 2 and 34. As
    // a slot takes at least 2 bytes the offsets strictly rise, which the binary search in FindSlot
    // needs.
    for (unsigned istd = 0; istd < m_styleCount; ++istd) {
        m_offsets[istd] = pos;
        uint8_t cb[2];
        OSTX_TRY(ReadAt(pos, 2, cb));
        const uint64_t next = uint64_t(pos) + 2 + get_ule16(cb);
        if (next > length)
            return kErrStshMalformed;
        pos = static_cast<unsigned>(next);
    }
    return kResultOk;
}

// The locale's name comes first, then the English one for sti 0 to 3, and otherwise an empty name,
// which callers take to mean that the stored name stays.
std::vector<uint16_t> DStsh::LocaleName(uint16_t sti) const {
    if (m_locale && m_locale->GetStyleName(sti))
        return Units(m_locale->GetStyleName(sti));
    std::vector<uint16_t> out;
    if (const char* n = BuiltInName(sti))
        for (; *n; ++n)
            out.push_back(static_cast<uint8_t>(*n));
    return out;
}

// A slot past the table counts as empty and is not an error. def is filled in only when empty
// comes back false, so callers must look at that first.
ResultCode DStsh::GetStyleDefinition(uint16_t istd, StyleDefinition* def, bool* empty) {
    *empty = true;
    if (istd >= m_offsets.size())
        return kResultOk;
    std::vector<uint8_t> slot;
    OSTX_TRY(ReadSlot(istd, &slot));
    const unsigned cbStd = get_ule16(slot.data());
    // A definition shorter than its fixed part is treated as an empty slot.
    if (cbStd == 0 || cbStd < m_cbBase)
        return kResultOk;
    ByteReader r(slot.data() + 2, cbStd);
    const uint16_t w0 = r.U16LE();
    const uint16_t w1 = r.U16LE();
    const uint16_t w2 = r.U16LE();
    def->bchUpe = r.U16LE();
    const uint16_t grfstd = r.U16LE();
    def->cbStd = static_cast<uint16_t>(cbStd);
    def->sti = w0 & 0x0FFF;
    def->stk = w1 & 0x000F;
    def->istdBase = w1 >> 4;
    def->cupx = w2 & 0x000F;
    def->istdNext = w2 >> 4;
    def->fHidden = (grfstd & 0x0002) ? 1 : 0;
    def->fSemiHidden = 0;
    def->istdLink = 0;
    // With a smaller fixed part both fields stay 0, so such styles never count as linked or
    // semi-hidden.
    if (m_cbBase >= 18) {
        def->fSemiHidden = (grfstd & 0x0100) ? 1 : 0;
        def->istdLink = r.U16LE() & 0x0FFF;
    }
    def->name.clear();
    // The name ends at its count's low byte, at the end of the definition or at the first 0,
    // whichever comes first; it can thus be shorter than its count says.
    if (r.Seek(m_cbBase) && r.Has(2)) {
        const unsigned count = r.U16LE() & 0xFF;
        const unsigned fit = static_cast<unsigned>(r.remaining() / 2);
        for (unsigned i = 0; i < count && i < fit; ++i) {
            const uint16_t u = r.U16LE();
            if (u == 0)
                break;
            def->name.push_back(u);
        }
    }
    *empty = false;
    return kResultOk;
}

// Returns the slot with its length word, so an empty slot gives two bytes and the size is what
// RemoveEntryAtOffset expects. Unlike GetStyleDefinition it fails for a slot past the table.
ResultCode DStsh::ReadSlot(uint16_t istd, std::vector<uint8_t>* bytes) {
    if (istd >= m_offsets.size())
        return kErrIndexPastEnd;
    uint8_t cb[2];
    OSTX_TRY(ReadAt(m_offsets[istd], 2, cb));
    bytes->resize(2 + get_ule16(cb));
    return ReadAt(m_offsets[istd], static_cast<unsigned>(bytes->size()), bytes->data());
}

// Copies the name into a new VString. The list entry owns it once AddItem succeeds; until then a
// failure deletes it here.
ResultCode DStsh::AddListEntry(const std::vector<uint16_t>& name, uint16_t sti, uint8_t exists,
                               pgw_style_type type, uint16_t istd) {
    VString* text = new (std::nothrow) VString();
    if (!text)
        return kErrWordStoreNoMemory;
    const auto n = static_cast<unsigned>(name.size());
    std::vector<uint16_t> z(name);
    z.push_back(0);
    ResultCode rc = text->SetString(z.data(), n, VString::kEncodeUTF16LE);
    if (rc == kResultOk)
        rc = m_styles.AddItem(DStyleInfoBinary{text, sti, exists, type, istd}, CompareEntries);
    if (rc != kResultOk) {
        delete text;
        return rc == kErrNoMemory ? kErrWordStoreNoMemory : rc;
    }
    return kResultOk;
}

// The name goes first, as the pointer to it is lost with the entry. Indexes taken before the call
// may no longer fit afterwards.
void DStsh::RemoveListEntry(unsigned index) {
    delete m_styles.GetData()[index].name;
    (void)m_styles.DeleteItem(index); // the index was just found in the list
}

// Walks the slots once and merges them into the list of default styles. Built-in styles first get
// the locale's name in the stored data; then the visible paragraph and character styles are marked
// or added. Renaming moves later definitions, but the loop goes by slot number and m_offsets is
// kept up to date, so it can go on.
ResultCode DStsh::BuildStyleList() {
    for (unsigned istd = 0; istd < m_styleCount; ++istd) {
        StyleDefinition def;
        bool empty = true;
        OSTX_TRY(GetStyleDefinition(static_cast<uint16_t>(istd), &def, &empty));
        if (empty)
            continue;
        const bool hidden = def.fHidden || def.fSemiHidden;
        const bool builtIn = def.sti <= kMaxBuiltInSti;
        std::vector<uint16_t> localeName;
        if (builtIn) {
            localeName = LocaleName(def.sti);
            // Without the engine's names the stored ones stay.
            if (m_locale && !localeName.empty() && CompareNames(def.name, localeName) != 0)
                OSTX_TRY(Rename(static_cast<uint16_t>(istd), def, localeName));
        }
        // Table and list styles (3 and 4) stop here: they may have been renamed, but they are not
        // listed.
        if (def.stk != 1 && def.stk != 2)
            continue;
        // The character half of a linked pair is left out; the paragraph half stands for both as
        // kStyleLinkedParagraph.
        if (def.stk == 2 && def.istdLink != 0)
            continue;
        const pgw_style_type type = def.istdLink != 0 ? kStyleLinkedParagraph
                                    : def.stk == 1    ? kStyleParagraph
                                                      : kStyleCharacter;
        if (builtIn) {
            const std::vector<uint16_t>& name = localeName.empty() ? def.name : localeName;
            std::vector<uint16_t> z(name);
            z.push_back(0);
            VString key;
            OSTX_TRY(key.SetString(z.data(), static_cast<unsigned>(name.size()),
                                   VString::kEncodeUTF16LE));
            // The list is ordered by name alone, so the probe's other fields play no part in the
            // search.
            const DStyleInfoBinary probe{&key, def.sti, 1, type, static_cast<uint16_t>(istd)};
            unsigned at = 0;
            const bool found = m_styles.BinarySearch(CompareEntries, probe, &at);
            // Hiding a default style also removes the entry made for it in advance, so it is not
            // offered as a missing style. A visible one becomes existing and takes its real slot,
            // which need not equal its sti.
            if (found && hidden)
                RemoveListEntry(at);
            else if (found) {
                m_styles.GetData()[at].exists = 1;
                m_styles.GetData()[at].istd = static_cast<uint16_t>(istd);
            } else if (!hidden)
                OSTX_TRY(AddListEntry(name, def.sti, 1, type, static_cast<uint16_t>(istd)));
            continue;
        }
        if (hidden)
            continue;
        if (istd < 4) {
            // A custom style in one of the built-in styles' fixed slots gives way to the
            // built-in definition of the entry that carries the slot.
            uint32_t index = 0;
            if (GetStyleIndexFromIstd(istd, &index)) {
                const DStyleInfoBinary& e = m_styles.GetData()[index];
                std::vector<uint8_t> lpstd;
                // With a fixed part of neither 10 nor 18 bytes there is no built-in definition,
                // and the custom style is listed as it is.
                if (e.sti < 4 && NamedDefinition(e.sti, &lpstd) == kResultOk) {
                    std::vector<uint8_t> slot;
                    OSTX_TRY(ReadSlot(static_cast<uint16_t>(istd), &slot));
                    // The slot must be emptied first, as InsertEntryAtOffset refuses one in use.
                    // Removal also takes the slot from the list entry; the insertion finds the
                    // entry again by its sti and gives the slot back.
                    OSTX_TRY(
                        RemoveEntryAtOffset(m_offsets[istd], static_cast<uint16_t>(slot.size())));
                    OSTX_TRY(PutDefinition(static_cast<uint16_t>(istd), lpstd, false));
                    continue;
                }
            }
        }
        OSTX_TRY(AddListEntry(def.name, def.sti, 1, type, static_cast<uint16_t>(istd)));
    }
    return kResultOk;
}

// Replaces the name inside a stored definition. The space for the characters is widened or
// narrowed first, then both lengths, the count and the characters are rewritten. The two lengths
// and the offsets of all later slots must change by the same delta, or the following definitions
// would be read from the wrong place.
ResultCode DStsh::Rename(uint16_t istd, const StyleDefinition& def,
                         const std::vector<uint16_t>& name) {
    const unsigned offset = m_offsets[istd];
    uint8_t countBytes[2];
    OSTX_TRY(ReadAt(offset + 2 + m_cbBase, 2, countBytes));
    // Only the count's low byte counts; a name that does not fit its definition stays as it is.
    const unsigned count16 = get_ule16(countBytes) & 0xFF;
    if (m_cbBase + 2u + 2u * (count16 + 1) > def.cbStd || name.size() > 0xFF)
        return kResultOk;
    // In bytes, two for each character: from 6 characters to 8 it is 4, from 8 to 6 it is -4.
    const int delta = 2 * (static_cast<int>(name.size()) - static_cast<int>(count16));
    // The length word has 16 bits; a definition that would outgrow it keeps its stored name.
    if (def.cbStd + delta > 0xFFFF)
        return kResultOk;
    const unsigned nameAt = offset + 2 + m_cbBase + 2;
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(nameAt)));
    if (delta < 0)
        OSTX_TRY(m_defs->RemoveData(static_cast<unsigned>(-delta)));
    else if (delta > 0)
        OSTX_TRY(m_defs->InsertData(static_cast<unsigned>(delta),
                                    std::vector<uint8_t>(delta, 0).data()));
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    OSTX_TRY(m_defs->WriteWord(static_cast<uint16_t>(def.cbStd + delta)));
    // bchUpe lies behind the length word and three more words, at byte 8.
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset + 8)));
    OSTX_TRY(m_defs->WriteWord(static_cast<uint16_t>(def.bchUpe + delta)));
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(nameAt - 2)));
    OSTX_TRY(m_defs->WriteWord(static_cast<uint16_t>(name.size())));
    for (uint16_t u : name)
        OSTX_TRY(m_defs->WriteWord(u));
    OSTX_TRY(m_defs->WriteWord(0));
    MoveLaterOffsets(istd, delta);
    return kResultOk;
}

// The slot's own offset stays, since its length word does not move. The 64-bit sum lets delta be
// negative.
void DStsh::MoveLaterOffsets(uint16_t istd, int delta) {
    for (size_t i = istd + 1u; i < m_offsets.size(); ++i)
        m_offsets[i] = static_cast<uint32_t>(static_cast<int64_t>(m_offsets[i]) + delta);
}

// Does in memory what Rename does in the stored sheet: takes the built-in definition and puts the
// locale's name in place of the English one.
ResultCode DStsh::NamedDefinition(uint16_t sti, std::vector<uint8_t>* lpstd) const {
    std::vector<uint8_t> def = BuiltInDefinition(sti, m_cbBase);
    if (def.empty())
        return kErrStshNoDefinition;
    const std::vector<uint16_t> name = LocaleName(sti);
    const char* stored = BuiltInName(sti);
    const size_t oldLength = std::strlen(stored);
    std::vector<uint16_t> old;
    for (const char* c = stored; *c; ++c)
        old.push_back(static_cast<uint8_t>(*c));
    // The definition is used unchanged when there is no other name, or when the name's length
    // would not fit the count's low byte.
    if (name.empty() || name == old || name.size() > 0xFF) {
        *lpstd = std::move(def);
        return kResultOk;
    }
    // The copy under the locale's name: the UPXs after the old name follow whole.
    const unsigned nameAt = 2 + m_cbBase;
    const int delta = 2 * (static_cast<int>(name.size()) - static_cast<int>(oldLength));
    std::vector<uint8_t> out(def.begin(), def.begin() + nameAt);
    P16(out, static_cast<unsigned>(name.size()));
    for (uint16_t u : name)
        P16(out, u);
    P16(out, 0);
    // Skips the old count, characters and closing 0. For "Normal" with an 18-byte fixed part
    // nameAt is 20, so copying resumes at 20 + 2 + 14 = 36.
    out.insert(out.end(), def.begin() + nameAt + 2 + 2 * (oldLength + 1), def.end());
    put_le16(static_cast<uint16_t>(get_ule16(def.data()) + delta), out.data());
    put_le16(static_cast<uint16_t>(get_ule16(def.data() + 8) + delta), out.data() + 8);
    *lpstd = std::move(out);
    return kResultOk;
}

// Finds the slot whose length word is at this exact offset; an offset inside a definition matches
// nothing. The search depends on m_offsets being in rising order.
bool DStsh::FindSlot(unsigned offset, uint16_t* istd) const {
    const auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), offset);
    if (it == m_offsets.end() || *it != offset)
        return false;
    *istd = static_cast<uint16_t>(it - m_offsets.begin());
    return true;
}

// Recording comes before the insertion, so when it fails the sheet is still unchanged. The record
// holds the slot's offset and the whole definition, the same values InsertEntryAtOffset takes.
ResultCode DStsh::PutDefinition(uint16_t istd, const std::vector<uint8_t>& lpstd, bool record) {
    if (record)
        OSTX_TRY(UpdateActiveChange(kEntryInserted, m_offsets[istd],
                                    static_cast<unsigned>(lpstd.size()),
                                    reinterpret_cast<const char*>(lpstd.data())));
    return InsertEntryAtOffset(m_offsets[istd], static_cast<uint16_t>(lpstd.size()),
                               reinterpret_cast<const char*>(lpstd.data()));
}

// Fills an empty slot. An offset that is not the start of a slot is passed over without an error.
ResultCode DStsh::InsertEntryAtOffset(unsigned offset, uint16_t size, const char* data) {
    uint16_t istd = 0;
    if (!FindSlot(offset, &istd))
        return kResultOk;
    // The data must be a whole definition whose own length word agrees: a size of 40 needs 38
    // there, and those 38 bytes must cover the fixed part.
    if (size < 2u + m_cbBase || !data || get_ule16(data) != size - 2u)
        return kErrBadArgument;
    uint8_t cb[2];
    OSTX_TRY(ReadAt(offset, 2, cb));
    if (get_ule16(cb) != 0)
        return kErrStshSlotInUse;
    // The new bytes go behind the slot's existing length word, which is then overwritten. The
    // number of slots stays the same and later ones move by size - 2.
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset + 2)));
    OSTX_TRY(m_defs->InsertData(size - 2u, data + 2));
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    OSTX_TRY(m_defs->WriteWord(static_cast<uint16_t>(size - 2)));
    MoveLaterOffsets(istd, size - 2);
    uint32_t index = 0;
    // The mask strips the flag bits above the sti. A listed style now exists and belongs to this
    // slot; one that is not listed is not added.
    if (GetStyleIndexFromSti(get_ule16(data + 2) & 0x0FFF, &index)) {
        m_styles.GetData()[index].exists = 1;
        m_styles.GetData()[index].istd = istd;
    }
    return kResultOk;
}

// The reverse of InsertEntryAtOffset. The length word stays behind as 0, so later styles keep
// their slot numbers, by which other styles refer to them. The size given must be that of the
// stored definition, length word included.
ResultCode DStsh::RemoveEntryAtOffset(unsigned offset, uint16_t size) {
    uint16_t istd = 0;
    if (!FindSlot(offset, &istd))
        return kResultOk;
    uint8_t cb[2];
    OSTX_TRY(ReadAt(offset, 2, cb));
    if (size < 2 || get_ule16(cb) != size - 2u)
        return kErrBadArgument;
    OSTX_TRY(m_defs->SetPosition(DStreamBuffer::kFromRegionStart, static_cast<int>(offset)));
    OSTX_TRY(m_defs->WriteWord(0));
    // Writing the length word has moved the position just behind it, so this removes the
    // definition's bytes.
    OSTX_TRY(m_defs->RemoveData(size - 2u));
    MoveLaterOffsets(istd, 2 - static_cast<int>(size));
    uint32_t index = 0;
    // The entry stays listed as not existing, which lets AddStyle create the style again.
    if (GetStyleIndexFromIstd(istd, &index)) {
        m_styles.GetData()[index].exists = 0;
        m_styles.GetData()[index].istd = kNoSlot;
    }
    // Properties cached for the old definition must not be returned for whatever fills the slot
    // next.
    if (istd < m_cache.size())
        m_cache[istd] = CacheEntry();
    return kResultOk;
}

// Creates one of the styles with sti 0 to 3 that the document lacks, as a recorded change. An
// unknown index, another style or one that already exists is left alone and counts as success.
ResultCode DStsh::AddStyle(uint32_t index) {
    if (index >= m_styles.GetCount())
        return kResultOk;
    const DStyleInfoBinary e = m_styles.GetData()[index];
    if (e.sti > 3 || e.exists)
        return kResultOk;
    std::vector<uint8_t> lpstd;
    OSTX_TRY(NamedDefinition(e.sti, &lpstd));
    // Taken from the sti because the entry's own istd is kNoSlot after a removal.
    const uint16_t slot = e.sti;
    if (slot >= m_offsets.size())
        return kErrStshNoDefinition;
    return PutDefinition(slot, lpstd, true);
}

// ---- Queries ----

ResultCode DStsh::GetStyleCount(uint32_t* count) const {
    // The count is of slots, empty ones included, and not of entries in the style list; before a
    // sheet is read it is 0.
    if (!count)
        return kErrBadArgument;
    *count = m_styleCount == kCountUnread ? 0 : m_styleCount;
    return kResultOk;
}

// The entry handed out still points to the name the list owns, so the caller must not delete it or
// use it after the entry is gone.
ResultCode DStsh::GetStyleEntry(uint32_t index, DStyleInfoBinary* entry) const {
    if (index >= m_styles.GetCount())
        return kErrIndexPastEnd;
    *entry = m_styles.GetData()[index];
    return kResultOk;
}

ResultCode DStsh::GetStyleInformation(uint32_t index, VString* name, pgw_style_type* type) const {
    if (index >= m_styles.GetCount())
        return kErrIndexPastEnd;
    const DStyleInfoBinary& e = m_styles.GetData()[index];
    if (name)
        OSTX_TRY(name->Copy(*e.name));
    if (type)
        *type = e.type;
    return kResultOk;
}

// The two special values are not positions in the list and count as existing without a lookup.
bool DStsh::DoesStyleExists(uint32_t index) const {
    if (index == kIndexNormal || index == kIndexDefaultParagraphFont)
        return true;
    return index < m_styles.GetCount() && m_styles.GetData()[index].exists != 0;
}

// Slot 10 is the fixed place of Default Paragraph Font, as in DefaultStshfData. A default style
// not found in the document still shows its provisional slot, so a slot number does not prove that
// the style exists; DoesStyleExists does that.
uint32_t DStsh::GetIstdFromStyleIndex(uint32_t index) const {
    if (index == kIndexNormal)
        return 0;
    if (index == kIndexDefaultParagraphFont)
        return 10;
    return index < m_styles.GetCount() ? m_styles.GetData()[index].istd : kNoSlot;
}

// The list is ordered by name, so a slot has to be looked for entry by entry. Without a match
// index is left untouched; it may be null when only the answer matters.
bool DStsh::GetStyleIndexFromIstd(uint32_t istd, uint32_t* index) const {
    for (unsigned i = 0; i < m_styles.GetCount(); ++i)
        if (m_styles.GetData()[i].istd == istd) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

bool DStsh::GetStyleIndexFromSti(uint16_t sti, uint32_t* index) const {
    for (unsigned i = 0; i < m_styles.GetCount(); ++i)
        if (m_styles.GetData()[i].sti == sti) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

// An id above 0xFFFF is turned away before the cast, which would cut it down to some other style's
// sti.
bool DStsh::GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id, uint32_t* index) const {
    return id <= 0xFFFF && GetStyleIndexFromSti(static_cast<uint16_t>(id), index);
}

// An empty slot, or one past the table, has no base and gives kNoStyle.
ResultCode DStsh::GetBaseStyle(uint16_t istd, uint16_t* base) {
    if (!base)
        return kErrBadArgument;
    StyleDefinition def;
    bool empty = true;
    OSTX_TRY(GetStyleDefinition(istd, &def, &empty));
    *base = empty ? kNoStyle : def.istdBase;
    return kResultOk;
}

// An empty slot is followed by itself, so the caller stays with the style it asked about.
ResultCode DStsh::GetFollowStyle(uint16_t istd, uint16_t* next) {
    if (!next)
        return kErrBadArgument;
    StyleDefinition def;
    bool empty = true;
    OSTX_TRY(GetStyleDefinition(istd, &def, &empty));
    *next = empty ? istd : def.istdNext;
    return kResultOk;
}

// Steps over the fixed part and the name, then reads the property blocks in the order the style's
// kind prescribes. Lengths are reported even without a buffer, so sizes can be asked for first;
// capacity applies to each buffer separately. tapxLength always comes back 0.
ResultCode DStsh::GetUpx(uint16_t istd, uint16_t* papxLength, char* papx, uint16_t* chpxLength,
                         char* chpx, uint16_t* tapxLength, char* tapx, unsigned capacity) {
    (void)tapx; // the table UPX is never handed out
    for (uint16_t* l : {papxLength, chpxLength, tapxLength})
        if (l)
            *l = 0;
    if (istd >= m_offsets.size())
        return kResultOk;
    std::vector<uint8_t> slot;
    OSTX_TRY(ReadSlot(istd, &slot));
    const unsigned cbStd = get_ule16(slot.data());
    if (cbStd == 0 || cbStd < m_cbBase + 2u)
        return kResultOk;
    ByteReader r(slot.data() + 2, cbStd);
    r.Skip(2);
    const unsigned stk = r.U16LE() & 0x000F;
    const unsigned cupx = r.U16LE() & 0x000F;
    r.Seek(m_cbBase);
    const unsigned count = r.U16LE();
    // Read as 16 bits, a one-byte count swallows the first letter: 6 followed by "N" gives 0x4E06,
    // or 19974, more than the definition can hold.
    if (cbStd - m_cbBase < count) {
        // The name is a byte string with an 8-bit count.
        r.Seek(m_cbBase);
        const unsigned bytes = r.U8();
        // The extra byte is the closing 0.
        r.Skip(bytes + 1u);
    } else {
        r.Skip(2u * (count + 1));
    }
    // Property blocks start at an even distance from the start of the definition, which a
    // byte-string name can leave odd.
    if (r.pos % 2)
        r.Skip(1);
    if (!r.ok())
        return kErrStshMalformed;

    bool tooLong = false;
    // Reads one block and its pad byte. When it runs past the definition the outputs are left
    // alone, and the reader's state carries the error to the check below.
    auto upx = [&](uint16_t* length, char* buffer) {
        const unsigned cb = r.U16LE();
        const uint8_t* bytes = r.Take(cb);
        if (cb % 2)
            r.Skip(1);
        if (!r.ok())
            return;
        if (length)
            *length = static_cast<uint16_t>(cb);
        if (buffer) {
            // A block that does not fit is not copied, but its length is still reported and the
            // reader moves on, so the next block comes out right.
            if (cb > capacity)
                tooLong = true;
            else if (cb)
                std::memcpy(buffer, bytes, cb);
        }
    };
    unsigned left = cupx;
    // Stops at the number of blocks the style declares; those it lacks keep length 0.
    auto next = [&](uint16_t* length, char* buffer) {
        if (left == 0 || !r.ok())
            return;
        --left;
        upx(length, buffer);
    };
    // Paragraph styles hold the paragraph block, then the character block; character styles only
    // the latter; list styles only the former. In a table style the table block comes first and
    // has to be read to get past it.
    switch (stk) {
    case 1:
        next(papxLength, papx);
        next(chpxLength, chpx);
        break;
    case 2:
        next(chpxLength, chpx);
        break;
    case 3:
        next(nullptr, nullptr);
        next(papxLength, papx);
        next(chpxLength, chpx);
        break;
    case 4:
        next(papxLength, papx);
        break;
    default:
        break;
    }
    // A damaged definition reports no lengths at all, even for a block read before the damage,
    // although its bytes may already be in the caller's buffer.
    if (!r.ok()) {
        for (uint16_t* l : {papxLength, chpxLength})
            if (l)
                *l = 0;
        return kErrStshMalformed;
    }
    return tooLong ? kErrStshUpxTooLong : kResultOk;
}

// Succeeds only when the stored size is exactly the one asked for, so the copy cannot overrun the
// record. A null record just asks whether there is one.
bool DStsh::CheckCacheForStyle(uint16_t istd, CacheKind kind, void* record, size_t size) const {
    if (istd >= m_cache.size() || kind > kCacheChp)
        return false;
    const CacheEntry& e = m_cache[istd];
    if (!e.record[kind] || e.size[kind] != size)
        return false;
    if (record)
        std::memcpy(record, e.record[kind].get(), size);
    return true;
}

// Keeps its own copy, replacing an earlier one. A slot outside the cache is no error: nothing is
// stored and the next check misses.
ResultCode DStsh::CacheStyle(uint16_t istd, CacheKind kind, const void* record, size_t size) {
    if (istd >= m_cache.size() || kind > kCacheChp)
        return kResultOk;
    if (!record)
        return kErrBadArgument;
    // Allocated before the cache is touched, so running out of memory leaves the earlier record in
    // place.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy)
        return kErrWordStoreNoMemory;
    std::memcpy(copy.get(), record, size);
    m_cache[istd].record[kind] = std::move(copy);
    m_cache[istd].size[kind] = size;
    return kResultOk;
}

// The typed forms tie each kind to its structure's size, so callers cannot mix up the two kinds.
bool DStsh::CheckCacheForStyle(uint16_t istd, wdSmallPAP* pap) const {
    return CheckCacheForStyle(istd, kCachePap, pap, sizeof(wdSmallPAP));
}
bool DStsh::CheckCacheForStyle(uint16_t istd, wdSmallCHP* chp) const {
    return CheckCacheForStyle(istd, kCacheChp, chp, sizeof(wdSmallCHP));
}
ResultCode DStsh::CacheStyle(uint16_t istd, const wdSmallPAP* pap) {
    return CacheStyle(istd, kCachePap, pap, sizeof(wdSmallPAP));
}
ResultCode DStsh::CacheStyle(uint16_t istd, const wdSmallCHP* chp) {
    return CacheStyle(istd, kCacheChp, chp, sizeof(wdSmallCHP));
}

// Before a load there are no definitions to write. They go out ahead of the change file, which is
// not flushed when they fail.
ResultCode DStsh::Flush() {
    if (m_defs)
        OSTX_TRY(m_defs->Flush());
    return FlushChangeFile();
}

// Passes the shift on only when it happened in the stream that holds the definitions; positions in
// other streams do not concern them.
ResultCode DStsh::ShiftDataPosition(unsigned position, int delta, const IZuvShiftStream* stream) {
    if (m_defs && stream == m_defs->GetStream())
        m_defs->UpdateLocation(position, delta);
    return kResultOk;
}
