// Table rows inside their grpprls: the row's table definition (sprmTDefTable: column count,
// boundaries, cell descriptors) and the per-cell property sprms, edited in place; the grpprls of
// new cells and rows; grpprls moved into the Data stream when they are too long for a page; and
// a row's grpprl readied for a copied row.
//
// Row grpprls begin with their 2-byte istd. Every edit knows the capacity of its buffer and
// either completes or leaves the buffer as it was (kErrNoRoom when it would not fit). An edit of
// a row without a table definition, or of cells outside it, changes nothing and succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"

class DStream;
class ISprmInfoProvider;

/// A table definition with more columns than a row can hold (64), or a per-cell sprm that its
/// one-byte count cannot describe for every column of the row.
constexpr ResultCode kErrTableTooManyColumns = 0x07370310;
/// A Data-stream grpprl is missing: no Data stream, or a reference past its end.
constexpr ResultCode kErrHugePapxNoData = 0x0737032C;

/// The most columns a row holds.
constexpr unsigned kMaxTableColumns = 64;
/// A PAPX stored in a page holds fewer bytes than this; longer ones go to the Data stream.
constexpr unsigned kMaxInlinePapx = 488;
/// The buffer a row's grpprl is built in.
constexpr unsigned kRowBuildBuffer = 2048;
/// Boundary value meaning "no indent given" for CreateRowPapx.
constexpr int kNoRowIndent = 0x7FFE;

// TC80 rgf bits.
constexpr uint16_t kTcFirstMerged = 0x0001;
constexpr uint16_t kTcMerged = 0x0002;
constexpr uint16_t kTcVertMerge = 0x0020;
constexpr uint16_t kTcVertRestart = 0x0040;

/// itcMac and the offset of rgdxaCenter of the row's sprmTDefTable; 0 and 0x7FFF without one.
OSTX_NODISCARD ResultCode ParseGrrprlToTableDefCellWidths(const uint8_t* grpprl, uint16_t length,
                                                          unsigned column, unsigned* itcMac,
                                                          uint16_t* rgdxaCenterOffset);
/// Gives every column a TC80 (zero-filled ones appended to rgTc80) and reports itcMac and the
/// offset of TC80 number itcFirst. itcMac 0 when the row has no definition.
OSTX_NODISCARD ResultCode PrepareForTableDefDescriptorEdit(uint8_t* grpprl, uint16_t* length,
                                                           uint16_t capacity, unsigned itcFirst,
                                                           unsigned itcLim, unsigned* itcMac,
                                                           uint16_t* tc80Offset);

/// Sets entries [itcFirst, itcLim) of a per-cell sprm to `newEntry`, growing it to itcMac
/// entries (`defaultEntry` for those it gains) or appending it when absent.
/// kErrTableTooManyColumns (grpprl unchanged) when itcMac entries would not fit its count byte.
OSTX_NODISCARD ResultCode ApplyCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                            unsigned itcMac, unsigned itcFirst, unsigned itcLim,
                                            uint16_t sprm, unsigned entrySize,
                                            const uint8_t* defaultEntry, const uint8_t* newEntry);
/// Inserts `count` copies of `entry` before entry itcFirst of a per-cell sprm, when that entry
/// exists and the count byte can describe the result (sprmTDefTableShd at most 22 entries).
OSTX_NODISCARD ResultCode InsertCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                             uint16_t sprm, const uint8_t* entry,
                                             unsigned entrySize, unsigned itcFirst, unsigned count);
/// Removes up to `count` entries from itcFirst of a per-cell sprm.
OSTX_NODISCARD ResultCode DeleteCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t sprm,
                                             unsigned entrySize, unsigned itcFirst, unsigned count);

// One table sprm (its operand and the operand's length) applied to the row's definition.
OSTX_NODISCARD ResultCode ApplySprmTInsert(const uint8_t* operand, uint16_t operandLength,
                                           uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTDelete(const uint8_t* operand, uint16_t operandLength,
                                           uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTDxaCol(const uint8_t* operand, uint16_t operandLength,
                                           uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTMerge(const uint8_t* operand, uint16_t operandLength,
                                          uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTSplit(const uint8_t* operand, uint16_t operandLength,
                                          uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTVertMerge(const uint8_t* operand, uint16_t operandLength,
                                              uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTCellWidth(const uint8_t* operand, uint16_t operandLength,
                                              uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTSetShd(const uint8_t* operand, uint16_t operandLength,
                                           uint8_t* grpprl, uint16_t* length, uint16_t capacity);
OSTX_NODISCARD ResultCode ApplySprmTSetShd80(const uint8_t* operand, uint16_t operandLength,
                                             uint8_t* grpprl, uint16_t* length, uint16_t capacity);
/// `isBrc80`: the operand ends in a 4-byte Brc80, else in an 8-byte Brc whose colour goes to
/// the border-colour sprms.
OSTX_NODISCARD ResultCode ApplySprmTSetBrc(const uint8_t* operand, uint16_t operandLength,
                                           uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                           bool isBrc80);

/// The PAPX grpprl of a new cell end: 11 bytes, 14 for a nested table (itap 2 or more).
OSTX_NODISCARD ResultCode CreateCellPapx(int32_t itap, uint8_t* out, uint16_t* outLength,
                                         uint16_t outCapacity);
/// The PAPX grpprl of a new row end of `cellCount` equal cells between `left` and `right`
/// (kNoRowIndent: none), passed through CheckHugePapx as a row.
OSTX_NODISCARD ResultCode CreateRowPapx(ISprmInfoProvider* provider, int32_t itap,
                                        unsigned cellCount, int left, int right, uint8_t* out,
                                        uint16_t* outLength, uint16_t outCapacity);
/// Copies a PAPX grpprl to `out`, or, when its stored size reaches kMaxInlinePapx, moves it to
/// an even offset of the Data stream and writes the reference (istd for a row, sprmPHugePapx).
OSTX_NODISCARD ResultCode CheckHugePapx(ISprmInfoProvider* provider, bool isRow,
                                        const uint8_t* grpprl, uint16_t length, uint8_t* out,
                                        uint16_t* outLength, uint16_t outCapacity);
/// Readies a row grpprl for a copied row: every Data-stream grpprl it refers to is copied to new
/// space (references inside those copies are not followed), and vertical merges that started in
/// the source row are continued or cleared.
OSTX_NODISCARD ResultCode PrepareRowSprmsForDuplication(ISprmInfoProvider* provider,
                                                        uint16_t length, uint8_t* grpprl,
                                                        bool skipIstd, bool continueVerticalMerge,
                                                        bool clearVerticalMerge);

/// Reads the grpprl stored at `offset` of the Data stream (16-bit count, then the bytes).
/// kErrHugePapxNoData when the stream is missing or the grpprl runs past its end.
OSTX_NODISCARD ResultCode ReadDataStreamGrpprl(DStream* data, unsigned offset,
                                               std::vector<uint8_t>* grpprl);
/// Stores a grpprl at a new even offset of the Data stream (count, then the bytes).
OSTX_NODISCARD ResultCode WriteDataStreamGrpprl(DStream* data, const uint8_t* grpprl,
                                                uint16_t length, unsigned* offset);
