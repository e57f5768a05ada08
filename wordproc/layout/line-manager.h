// The line store of one view: the start CP and pixel height of every laid-out line, sorted by
// start. A line ends where the next one starts; the last one ends at the view's character count.
// Lookups by CP remember the last line found, so walking consecutive lines costs no search.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"

class VFile;

/// A line, block, pagination or character index, or a table level, out of range.
constexpr ResultCode kErrViewIndex = 0x07370906;
/// A lookup in an empty block list, or a level that has no list.
constexpr ResultCode kErrLayoutEmpty = 0x0737090B;
/// Layout data read back from a view-state file is truncated or inconsistent.
constexpr ResultCode kErrLayoutDamagedRecord = 0x073709FD;

/// A height not measured yet (after an edit, or a filler block).
constexpr int32_t kUnknownHeight = 0x7FFF7FFF;

struct LineData {
    uint32_t start;
    int32_t height;
};

/// Orders lines by their starts as unsigned numbers: -1, 0, 1.
int CompareLineData(const LineData& a, const LineData& b);

struct DLineInfo {
    uint32_t start;
    uint32_t end;
    int32_t height;
};

class DLineManager {
public:
    DLineManager();
    virtual ~DLineManager();
    DLineManager(const DLineManager&) = delete;
    DLineManager& operator=(const DLineManager&) = delete;

    void SetNumChars(uint32_t count) { m_numChars = count; }
    uint32_t GetNumChars() const { return m_numChars; }
    uint32_t GetNumLines() const { return m_lines.GetCount(); }

    /// Stores the line [start, end) with `height`: replaces a line with the same start, else
    /// inserts it in order, then removes the lines starting inside it. *change (optional) gets
    /// the net height change.
    OSTX_NODISCARD ResultCode AddLineHeight(uint32_t start, uint32_t end, int32_t height,
                                            int32_t* change);
    /// Line `index` gets `height` and reaches `end` (later lines starting before it are
    /// removed); `start` is not used.
    OSTX_NODISCARD ResultCode SetLineInfoByIdx(uint32_t index, uint32_t start, uint32_t end,
                                               int32_t height, int32_t* change);
    /// Shifts the lines after the one holding `cp` by `delta` characters; lines a deletion
    /// swallows are removed and their heights reported (negative) in *heightChange.
    OSTX_NODISCARD ResultCode ApplyCharacterDelta(uint32_t cp, int32_t delta,
                                                  int32_t* heightChange);
    /// Removes the lines a deletion of -delta characters after `cp` swallows and shifts the
    /// rest by `delta`.
    OSTX_NODISCARD ResultCode InvalidateLines(uint32_t cp, int32_t delta);
    OSTX_NODISCARD ResultCode GetLineInfoByIdx(uint32_t index, DLineInfo* out);
    /// The line holding `cp` (the first line for a CP before it); both outputs optional.
    OSTX_NODISCARD ResultCode GetLineInfo(uint32_t cp, DLineInfo* out, uint32_t* index);

    /// Character count, line count, then start and height of every line (32-bit each).
    OSTX_NODISCARD ResultCode SerializeOut(VFile* file) const;
    /// Replaces the lines with those of the file; counts are checked against the bytes left
    /// before anything is allocated, and starts must increase.
    OSTX_NODISCARD ResultCode SerializeIn(VFile* file);

    /// Removes every line (the character count stays).
    void Clear();
    void ClearCache() { m_cacheValid = false; }

private:
    OSTX_NODISCARD ResultCode Find(uint32_t cp, uint32_t* index);
    /// Removes the lines after `index` that start before `end`; their heights summed into *sum.
    void RemoveLinesBefore(uint32_t index, uint32_t end, int64_t* sum);
    DLineInfo InfoAt(uint32_t index) const;

    uint32_t m_numChars = 0;
    uint32_t m_cacheCp = 0;
    uint32_t m_cacheIndex = 0;
    bool m_cacheValid = false;
    DVector<LineData> m_lines{1, 0};
};
