// The sprm toolkit: property modifiers ([MS-DOC] Sprm) and the lists that hold them (grpprls).
// Everything here is a free function over caller-owned buffers and keeps no state.
//
// Every buffer that an edit may grow comes with its capacity: an edit that would not fit leaves
// the buffer as it was and fails with kErrNoRoom (grpprls read from files come close to the
// 488- and 2,048-byte buffers that the model passes). Every read is bounded by what holds it:
// a sprm whose operand runs past the end of its grpprl, or whose counts disagree with its
// operand, gives kErrSprmMalformed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

class ISprmInfoProvider;

/// A grpprl, a sprm operand or a formatted disk page is damaged: an operand runs past its
/// grpprl, or a count inside it disagrees with the bytes that hold it.
constexpr ResultCode kErrSprmMalformed = 0x073703F4;
/// A grpprl that refers to the Data stream (sprmPHugePapx) cannot be merged in memory.
constexpr ResultCode kErrGrpprlHugePapxInMerge = 0x0737031E;

/// Marks a position that was not found in a grpprl.
constexpr uint16_t kSprmNotFound = 0x7FFF;
/// Marks the absence of a revision author.
constexpr uint32_t kNoRevisionAuthor = 0x7FFE7FFE;

// Sprm codes the store itself interprets or edits.
namespace Sprm {
constexpr uint16_t kPIstd = 0x4600;
constexpr uint16_t kPIstdPermute = 0xC601;
constexpr uint16_t kPIncLvl = 0x2602;
constexpr uint16_t kPJc80 = 0x2403;
constexpr uint16_t kPIlvl = 0x260A;
constexpr uint16_t kPIlfo = 0x460B;
constexpr uint16_t kPChgTabsPapx = 0xC60D;
constexpr uint16_t kPDxaRight80 = 0x840E;
constexpr uint16_t kPDxaLeft80 = 0x840F;
constexpr uint16_t kPNest80 = 0x4610;
constexpr uint16_t kPDxaLeft180 = 0x8411;
constexpr uint16_t kPDyaLine = 0x6412;
constexpr uint16_t kPDyaBefore = 0xA413;
constexpr uint16_t kPDyaAfter = 0xA414;
constexpr uint16_t kPChgTabs = 0xC615;
constexpr uint16_t kPFInTable = 0x2416;
constexpr uint16_t kPFTtp = 0x2417;
constexpr uint16_t kPFNumRMIns = 0x2443;
constexpr uint16_t kPFInnerTableCell = 0x244B;
constexpr uint16_t kPFInnerTtp = 0x244C;
constexpr uint16_t kPFDyaBeforeAuto = 0x245B;
constexpr uint16_t kPFDyaAfterAuto = 0x245C;
constexpr uint16_t kPDxaRight = 0x845D;
constexpr uint16_t kPDxaLeft = 0x845E;
constexpr uint16_t kPDxaLeft1 = 0x8460;
constexpr uint16_t kPJc = 0x2461;
constexpr uint16_t kPNumRM = 0xC63F;
constexpr uint16_t kPWall = 0x2664;
constexpr uint16_t kPHugePapx = 0x6646;
constexpr uint16_t kPItap = 0x6649;
constexpr uint16_t kPTableProps = 0x646B;

constexpr uint16_t kCFRMarkDel = 0x0800;
constexpr uint16_t kCFRMarkIns = 0x0801;
constexpr uint16_t kCFFldVanish = 0x0802;
constexpr uint16_t kCPicLocation = 0x6A03;
constexpr uint16_t kCIbstRMark = 0x4804;
constexpr uint16_t kCDttmRMark = 0x6805;
constexpr uint16_t kCFData = 0x0806;
constexpr uint16_t kCIdslRMark = 0x4807;
constexpr uint16_t kCSymbol = 0x6A09;
constexpr uint16_t kCFOle2 = 0x080A;
constexpr uint16_t kCHighlight = 0x2A0C;
constexpr uint16_t kCObjLocation = 0x680E;
constexpr uint16_t kCIstd = 0x4A30;
constexpr uint16_t kCIstdPermute = 0xCA31;
constexpr uint16_t kCDefault = 0x2A32;
constexpr uint16_t kCPlain = 0x2A33;
constexpr uint16_t kCFBold = 0x0835;
constexpr uint16_t kCFItalic = 0x0836;
constexpr uint16_t kCFStrike = 0x0837;
constexpr uint16_t kCFSmallCaps = 0x083A;
constexpr uint16_t kCFCaps = 0x083B;
constexpr uint16_t kCFVanish = 0x083C;
constexpr uint16_t kCKul = 0x2A3E;
constexpr uint16_t kCIco = 0x2A42;
constexpr uint16_t kCHps = 0x4A43;
constexpr uint16_t kCHpsInc = 0x2A44;
constexpr uint16_t kCHpsPosAdj = 0x2A46;
constexpr uint16_t kCMajority = 0xCA47;
constexpr uint16_t kCIss = 0x2A48;
constexpr uint16_t kCRgFtc0 = 0x4A4F;
constexpr uint16_t kCRgFtc2 = 0x4A51;
constexpr uint16_t kCFDStrike = 0x2A53;
constexpr uint16_t kCFSpec = 0x0855;
constexpr uint16_t kCFObj = 0x0856;
constexpr uint16_t kCPropRMark90 = 0xCA57;
constexpr uint16_t kCDispFldRMark = 0xCA62;
constexpr uint16_t kCIbstRMarkDel = 0x4863;
constexpr uint16_t kCDttmRMarkDel = 0x6864;
constexpr uint16_t kCIdslRMarkDel = 0x4867;
constexpr uint16_t kCShd80 = 0x4866;
constexpr uint16_t kCIdctHint = 0x286F;
constexpr uint16_t kCCv = 0x6870;
constexpr uint16_t kCShd = 0xCA71;
constexpr uint16_t kCWall = 0x2A83;

constexpr uint16_t kPicScale = 0xCE01;

constexpr uint16_t kTJc90 = 0x5400;
constexpr uint16_t kTDxaGapHalf = 0x9602;
constexpr uint16_t kTTableBorders80 = 0xD605;
constexpr uint16_t kTDefTable10 = 0xD606;
constexpr uint16_t kTDefTable = 0xD608;
constexpr uint16_t kTDefTableShd80 = 0xD609;
constexpr uint16_t kTDefTableShd = 0xD612;
constexpr uint16_t kTBrcTopCv = 0xD61A;
constexpr uint16_t kTBrcLeftCv = 0xD61B;
constexpr uint16_t kTBrcBottomCv = 0xD61C;
constexpr uint16_t kTBrcRightCv = 0xD61D;
constexpr uint16_t kTSetBrc80 = 0xD620;
constexpr uint16_t kTInsert = 0x7621;
constexpr uint16_t kTDelete = 0x5622;
constexpr uint16_t kTDxaCol = 0x7623;
constexpr uint16_t kTMerge = 0x5624;
constexpr uint16_t kTSplit = 0x5625;
constexpr uint16_t kTSetShd80 = 0x7627;
constexpr uint16_t kTVertMerge = 0xD62B;
constexpr uint16_t kTSetShd = 0xD62D;
constexpr uint16_t kTSetBrc = 0xD62F;
constexpr uint16_t kTCellPaddingDefault = 0xD634;
constexpr uint16_t kTCellWidth = 0xD635;
} // namespace Sprm

/// Sprm groups (the sgc field).
enum SprmGroup : uint8_t {
    kSgcParagraph = 1,
    kSgcCharacter = 2,
    kSgcPicture = 3,
    kSgcSection = 4,
    kSgcTable = 5,
};

/// Splits a code into its fields: ispmd (bits 0-8), fSpec (9), sgc (10-12), spra (13-15) and the
/// operand size that spra gives (1, 2, 3 or 4; 0 for a variable operand). Outputs may be null.
void GetSprmValues(uint16_t sprm, uint16_t* ispmd, bool* fSpec, uint8_t* sgc, uint8_t* spra,
                   uint8_t* operandSize);

/// The operand length of `sprm` whose operand starts at `operand` with `available` bytes of its
/// grpprl left. Fixed sizes come from spra; variable ones from their count (sprmTDefTable's
/// 16-bit cb, sprmPChgTabs' 255 rule, else a count byte), each + 1 for the count. Reading a
/// count past `available`, or a length past it, gives kErrSprmMalformed (with `*length` still
/// set when it could be measured).
OSTX_NODISCARD ResultCode GetSprmLength(uint16_t sprm, const uint8_t* operand, size_t available,
                                        uint16_t* length);
/// The sprmPChgTabs length of an operand whose count byte is 255, without the final + 1:
/// 4 x cDel + 3 x cAdd + 2. kErrSprmMalformed when cDel's bytes or cAdd run past `available`.
OSTX_NODISCARD ResultCode GetSprmPChgTabsLen(const uint8_t* operand, size_t available,
                                             uint16_t* length);
/// Number of TC80s in a sprmTDefTable operand: (cb - 2 x itcMac - 3) / 20, 0 when negative.
unsigned GetTableDefDescriptorCount(unsigned cb, unsigned itcMac);
/// True for the sprms that fast-save merging cannot apply by replacement.
bool IsProtectedFastSaveSprm(uint16_t sprm, uint8_t sgc);

/// One sprm of a grpprl: where its code stands, its code, and its operand.
struct SprmRef {
    uint16_t position = 0;
    uint16_t code = 0;
    uint16_t operandLength = 0;
    const uint8_t* operand = nullptr;
};

/// Walks a grpprl sprm by sprm while at least two bytes remain. Next() answers false at the end
/// and when a sprm is damaged; ok() tells the two apart.
class SprmWalker {
public:
    SprmWalker(const uint8_t* grpprl, uint16_t length, uint16_t start = 0);
    bool Next(SprmRef* out);
    bool ok() const { return m_ok; }
    /// Where the walk stands: the end of the last sprm read.
    uint16_t position() const { return m_pos; }

private:
    const uint8_t* m_data;
    uint16_t m_length;
    uint16_t m_pos;
    bool m_ok = true;
};

/// Adds the operand length of `sprm` to `*position` (operand at `operand`, `available` bytes).
OSTX_NODISCARD ResultCode SkipSprm(uint16_t sprm, const uint8_t* operand, size_t available,
                                   uint16_t* position);

/// Position of the code of the first `sprm` and its operand length; kSprmNotFound and 0 when
/// absent. `skipIstd` starts the walk at byte 2 (a PAPX grpprl).
OSTX_NODISCARD ResultCode FindSprm(uint16_t sprm, const uint8_t* grpprl, uint16_t length,
                                   bool skipIstd, uint16_t* position, uint16_t* operandLength);
/// Removes the first occurrence of `sprm`, or every one with `all`.
OSTX_NODISCARD ResultCode RemoveSprm(uint16_t sprm, uint8_t* grpprl, uint16_t* length,
                                     bool skipIstd, bool all);
/// Gives the first `sprm` the new operand, or appends it when absent. kErrNoRoom (buffer
/// unchanged) when the result would pass `capacity`.
OSTX_NODISCARD ResultCode ReplaceSprm(uint16_t sprm, const uint8_t* operand, uint16_t operandLength,
                                      uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                      bool skipIstd);
/// out = base without the codes of `removeList` and without every code that `added` sets, then
/// `added`. kErrGrpprlHugePapxInMerge when base holds a sprmPHugePapx that stays; kErrNoRoom
/// when the result would pass `outCapacity`.
OSTX_NODISCARD ResultCode MergeGrpprl(const uint8_t* base, uint16_t baseLength,
                                      const uint8_t* added, uint16_t addedLength, uint8_t* out,
                                      uint16_t* outLength, uint16_t outCapacity,
                                      const uint16_t* removeList, uint16_t removeCount);

/// Position of sprmPIstd after the leading istd, or 2 when there is none.
OSTX_NODISCARD ResultCode FindParaStyleSprm(const uint8_t* grpprl, uint16_t length,
                                            uint16_t* position);
/// Position of the sprmCIstd whose operand is `istd`, or 0 when none is.
OSTX_NODISCARD ResultCode FindCharStyleSprm(const uint8_t* grpprl, uint16_t length, uint16_t istd,
                                            uint16_t* position);
/// The paragraph's list from its last sprmPIlfo and sprmPIlvl; both 0 when the ilfo is 2047
/// or above the provider's GetMaxILfo.
OSTX_NODISCARD ResultCode GetAutoListSprm(ISprmInfoProvider* provider, const uint8_t* grpprl,
                                          uint16_t length, uint16_t* ilfo, uint8_t* ilvl);
/// The revision marks of a CHPX grpprl, last occurrence winning. Authors stay
/// kNoRevisionAuthor unless set (and their marking sprm present), dates 0.
OSTX_NODISCARD ResultCode ScanChpxGrpprlForRevisions(const uint8_t* grpprl, uint16_t length,
                                                     uint32_t* insertAuthor, uint32_t* deleteAuthor,
                                                     uint32_t* propertyAuthor, uint32_t* insertDate,
                                                     uint32_t* deleteDate);
/// Copies the picture and revision sprms of a CHPX grpprl.
OSTX_NODISCARD ResultCode ExtractPicAndTrackChangesSprms(const uint8_t* grpprl, uint16_t length,
                                                         uint8_t* out, uint16_t* outLength,
                                                         uint16_t outCapacity);
/// Copies the table-membership sprms of a PAPX grpprl; with `oneLevelOut` one nesting level
/// less.
OSTX_NODISCARD ResultCode ExtractTableSprms(const uint8_t* grpprl, uint16_t length,
                                            bool oneLevelOut, uint8_t* out, uint16_t* outLength,
                                            uint16_t outCapacity);
/// Applies the grpprl of a fast-saved piece to a base CHPX grpprl (no istd).
OSTX_NODISCARD ResultCode MergeFastSaveChpx(uint16_t baseLength, const uint8_t* base,
                                            uint16_t addedLength, const uint8_t* added,
                                            uint16_t* outLength, uint8_t* out,
                                            uint16_t outCapacity);
/// The same for a PAPX grpprl (istd first in base and out; `added` has none); the table sprms
/// that edit the row's definition are applied to the output.
OSTX_NODISCARD ResultCode MergeFastSavePapx(uint16_t baseLength, const uint8_t* base,
                                            uint16_t addedLength, const uint8_t* added,
                                            uint16_t* outLength, uint8_t* out,
                                            uint16_t outCapacity);
