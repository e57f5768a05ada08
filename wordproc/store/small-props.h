// The reduced property records into which formatting is resolved (paragraph, character, table
// row, section), the interpreter that applies sprms and grpprls to them, the grpprls that turn
// an edited format record back into sprms, the tab stops of a paragraph and Word's 16 colour
// indexes.
//
// Colours: the engine holds 0x00RRGGBB integers, the file COLORREFs (red, green, blue, then a
// flag byte); converting either way exchanges the red and blue bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

class ISprmInfoProvider;
class DCharFormat;
class DParaFormat;

constexpr unsigned kMaxTabStops = 64;

/// Paragraph properties.
struct wdSmallPAP {
    int16_t istd = 0;
    uint8_t jc = 0;
    uint8_t fKeep = 0;
    uint8_t fKeepFollow = 0;
    uint8_t fPageBreakBefore = 0;
    uint8_t ilvl = 0;
    uint8_t fNoLineNumb = 0;
    uint16_t ilfo = 0;
    /// The operand of sprm 0x2404, kept as it is.
    uint8_t flag2404 = 0;
    uint8_t fNoAutoHyph = 0;
    uint8_t fWidowControl = 1;
    int32_t dxaRight = 0;
    int32_t dxaLeft = 0;
    /// Relative to dxaLeft; negative = hanging.
    int32_t dxaLeft1 = 0;
    int16_t dyaLine = 240;
    /// 1: dyaLine is in 240ths of a line.
    int16_t fMultLinespace = 1;
    uint32_t dyaBefore = 0;
    uint32_t dyaAfter = 0;
    uint8_t fInTable = 0;
    uint8_t fTtp = 0;
    uint8_t fInnerTableCell = 0;
    uint8_t fInnerTtp = 0;
    int32_t itap = 0;
    int16_t itbdMac = 0;
    int16_t rgdxaTab[kMaxTabStops] = {};
    int8_t rgtbd[kMaxTabStops] = {};
};

// wdSmallCHP flag bits.
namespace ChpFlags {
constexpr uint16_t kBold = 0x0001, kItalic = 0x0002, kRMarkDel = 0x0004, kOutline = 0x0008,
                   kFldVanish = 0x0010, kSmallCaps = 0x0020, kCaps = 0x0040, kVanish = 0x0080,
                   kSpec = 0x0200, kStrike = 0x0400, kObj = 0x0800, kShadow = 0x1000,
                   kData = 0x4000, kOle2 = 0x8000;
// flags2
constexpr uint16_t kEmboss = 0x0001, kImprint = 0x0002, kDStrike = 0x0004;
} // namespace ChpFlags

/// Character properties. The three fonts start as the document's defaults (the caller's).
struct wdSmallCHP {
    uint16_t flags = 0;
    uint16_t flags2 = 0;
    uint16_t ftcAscii = 0;
    uint16_t ftcFE = 0;
    uint16_t ftcOther = 0;
    /// Half-points.
    uint16_t hps = 20;
    /// Bits 0-2 iss (1 superscript, 2 subscript), bits 8-12 ico.
    uint16_t issIco = 0;
    uint32_t fcPic = 0xFFFFFFFF;
    uint16_t istd = 10;
    int16_t ftcSym = 0;
    uint16_t xchSym = 0;
    /// 0x00RRGGBB; 0 = take the ico.
    uint32_t cv = 0;
    /// Highlight ico + 0x20; 0 = none.
    uint16_t highlight = 0;
    int16_t shd80 = 0;
    uint16_t ipat = 0;
    uint32_t cvFore = 0;
    uint32_t cvBack = 0;
    uint16_t kul = 0;
};

/// Table-row properties.
struct wdSmallTAP {
    int16_t jc = 0;
    int32_t dyaRowHeight = 0;
    uint8_t fCantSplit = 0;
    uint8_t fTableHeader = 0;
    int16_t itcMac = 0;
    int16_t rgdxaCenter[65] = {};
    /// Each cell's TC80: rgf, wWidth, then four Brc80s of two words.
    uint16_t rgtc[64][10] = {};
    int16_t rgshd80[64] = {};
    /// Sides of each cell that carry a border line (kCellBorderTop...), once the row's reader
    /// resolved its table's borders; a row without them draws every side of every cell.
    bool bordersResolved = false;
    uint8_t cellBorders[64] = {};
};

/// Bits of wdSmallTAP::cellBorders.
constexpr uint8_t kCellBorderTop = 1;
constexpr uint8_t kCellBorderLeft = 2;
constexpr uint8_t kCellBorderBottom = 4;
constexpr uint8_t kCellBorderRight = 8;

/// Section properties: the page size in twips.
struct wdSmallSEP {
    int16_t xaPage = 12240;
    int16_t yaPage = 15840;
};

/// Applies the sprm at `sprm` (`available` bytes left in its grpprl) to the record of its group
/// and sets `*length` to the bytes it occupies. A record pointer may be null: its sprms are
/// skipped. kErrSprmMalformed when the sprm runs past `available` or its operand contradicts
/// itself; kErrTableTooManyColumns for a row of more than 64 columns; kErrHugePapxNoData for a
/// missing Data-stream grpprl.
OSTX_NODISCARD ResultCode ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm,
                                    uint16_t available, uint16_t* length, wdSmallPAP* pap,
                                    wdSmallCHP* chp, wdSmallTAP* tap, wdSmallSEP* sep);
/// Applies every sprm of a grpprl from byte 0 (a PAPX grpprl without its istd), stopping at the
/// first failure.
OSTX_NODISCARD ResultCode ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl,
                                      uint16_t length, wdSmallPAP* pap, wdSmallCHP* chp,
                                      wdSmallTAP* tap, wdSmallSEP* sep);

// The handlers for operands that need more than a store. Each reads at most `operandLength`
// bytes and adds what it consumed to `*length`.
OSTX_NODISCARD ResultCode SPRM_sprmPIstdPermute(ISprmInfoProvider* provider, const uint8_t* operand,
                                                uint16_t operandLength, uint16_t* length,
                                                wdSmallPAP* pap);
OSTX_NODISCARD ResultCode SPRM_sprmCIstdPermute(ISprmInfoProvider* provider, const uint8_t* operand,
                                                uint16_t operandLength, uint16_t* length,
                                                wdSmallCHP* chp);
OSTX_NODISCARD ResultCode SPRM_sprmPNest(const uint8_t* operand, uint16_t operandLength,
                                         uint16_t* length, wdSmallPAP* pap);
OSTX_NODISCARD ResultCode SPRM_sprmPDyaLine(const uint8_t* operand, uint16_t operandLength,
                                            uint16_t* length, wdSmallPAP* pap);
OSTX_NODISCARD ResultCode SPRM_sprmPChgTabsPapx(const uint8_t* operand, uint16_t operandLength,
                                                uint16_t* length, wdSmallPAP* pap);
OSTX_NODISCARD ResultCode SPRM_sprmCDefault(const uint8_t* operand, uint16_t operandLength,
                                            uint16_t* length, wdSmallCHP* chp);
OSTX_NODISCARD ResultCode SPRM_sprmTDefTable(const uint8_t* operand, uint16_t operandLength,
                                             uint16_t* length, wdSmallTAP* tap);
OSTX_NODISCARD ResultCode SPRM_sprmTDefTableShd80(const uint8_t* operand, uint16_t operandLength,
                                                  uint16_t* length, wdSmallTAP* tap);
/// Applies the Data-stream grpprl that the operand names to the PAP and TAP only; a further
/// reference of the same kind inside it is not followed.
OSTX_NODISCARD ResultCode SPRM_sprmPHugePapx(ISprmInfoProvider* provider, const uint8_t* operand,
                                             uint16_t operandLength, uint16_t* length,
                                             wdSmallPAP* pap, wdSmallTAP* tap);

/// The CHPX grpprl of a character format change: one or more sprms per changed attribute.
/// `removeList` (optional, room for 1) receives the codes the caller must remove from the
/// existing grpprl. kErrNoRoom when `outCapacity` is below what is emitted (72 bytes always
/// suffice). Returns the font-name lookup's result otherwise.
OSTX_NODISCARD ResultCode ComputeGrpprl(DCharFormat* format, ISprmInfoProvider* provider,
                                        uint8_t* out, uint16_t* outLength, uint16_t outCapacity,
                                        uint16_t* removeList, uint16_t* removeCount);
/// The PAPX grpprl (without istd) of a paragraph format change. `removeList` needs room for 2.
/// 51 bytes always suffice.
OSTX_NODISCARD ResultCode ComputeGrpprl(DParaFormat* format, uint8_t* out, uint16_t* outLength,
                                        uint16_t outCapacity, uint16_t* removeList,
                                        uint16_t* removeCount);

/// True when `position` is a tab stop (with its index); else false with the insertion index.
bool FindTabStop(int16_t position, const wdSmallPAP* pap, unsigned* index);
/// Adds a stop, or replaces the descriptor of an existing one; a 65th stop is not added.
void InsertTabStop(int16_t position, int8_t descriptor, wdSmallPAP* pap);
void RemoveTabStop(int16_t position, wdSmallPAP* pap);

/// Word's colour index (1-16) nearest to a 0x00RRGGBB colour; ties go to the lower index.
unsigned RGB2WdColorIdx(uint32_t rgb);
/// The distance RGB2WdColorIdx uses: the sum of the channel differences, plus 256 when `b` is
/// white and any channel differs by more than 32.
uint16_t RGBdelta(uint32_t a, uint32_t b);
/// The colour of ico 1-16; 0 for any other.
uint32_t WdColorFromIdx(unsigned ico);
/// 0x00RRGGBB from the first three bytes of a COLORREF, and back (flag byte 0).
uint32_t RgbFromColorRef(const uint8_t* colorRef);
void ColorRefFromRgb(uint32_t rgb, uint8_t* colorRef);

/// Writes the TAP's cell flags (each TC80's rgf) back into a row's grpprl. `*grpprl` holds the
/// row's PAPX grpprl (istd first); when its first sprm is sprmPHugePapx, it is replaced by the
/// Data-stream grpprl it names, `*isHuge` set and `*hugeOffset` given. `*copy` receives the
/// grpprl with the cells' rgf written into its sprmTDefTable (the TAP's first itcMac cells); a
/// sprmPTableProps met before it sets `*hasTableProps` and `*tablePropsOffset`.
OSTX_NODISCARD ResultCode UpdateCellDescriptorSprms(ISprmInfoProvider* provider,
                                                    const wdSmallTAP* tap,
                                                    std::vector<uint8_t>* grpprl,
                                                    std::vector<uint8_t>* copy, bool* isHuge,
                                                    unsigned* hugeOffset, bool* hasTableProps,
                                                    unsigned* tablePropsOffset);
/// Reads the Data-stream grpprl at `offset` into `*grpprl` and `*copy` and sets each
/// sprmTVertMerge flag of the copy from the TAP's cell: 3 restart, 1 merged, 0 none.
OSTX_NODISCARD ResultCode UpdateExtendedCellDescriptorSprms(ISprmInfoProvider* provider,
                                                            const wdSmallTAP* tap, unsigned offset,
                                                            std::vector<uint8_t>* grpprl,
                                                            std::vector<uint8_t>* copy);
