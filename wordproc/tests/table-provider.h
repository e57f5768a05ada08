// An in-memory document with tables for layout, hit-testing and drawing tests. Text is appended
// piece by piece with its table level; every cell and every row ends with a mark (character 7)
// at its level, and a row's format (boundaries in twips, per-cell flags) is given with its mark.
// The table reads answer as the binary model does: a row at level L is [first CP after the
// previous row mark of level L, its own mark + 1); a cell ends at the next cell or row mark of
// its level; GetDataRange at depth D around a CP of a deeper level gives the whole table of
// level D + 1.
//
//   TableProvider doc;
//   doc.Text(u"Before\r");
//   doc.Row(1, {u"a", u"b"}, {0, 1440, 2880});   // a two-cell top-level row
//   doc.Text(u"After\r");
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "memory-provider.h"

class TableProvider : public MemoryProvider {
public:
    /// Vertical-merge flag words of a cell (bits 5 and 6).
    static constexpr uint16_t kMergeFirst = 0x60;
    static constexpr uint16_t kMergeContinue = 0x20;

    struct RowFormat {
        std::vector<int16_t> boundaries;
        std::vector<uint16_t> flags;
    };

    /// Table level of every character (the level of the paragraph it belongs to).
    std::vector<uint8_t> levels;
    /// CPs of cell marks and row marks.
    std::map<uint32_t, bool> marks;     // CP -> is a row mark
    std::map<uint32_t, RowFormat> rows; // row-mark CP -> its format

    /// Appends text at `level`; paragraph marks (13) are part of it.
    void Text(const std::u16string& s, uint8_t level = 0) {
        text += s;
        levels.insert(levels.end(), s.size(), level);
    }
    /// Appends a cell mark at `level`.
    void EndCell(uint8_t level) {
        marks[Size()] = false;
        Text(u"\a", level);
    }
    /// Appends a row mark at `level` with its format.
    void EndRow(uint8_t level, std::vector<int16_t> boundaries, std::vector<uint16_t> flags = {}) {
        flags.resize(boundaries.empty() ? 0 : boundaries.size() - 1, 0);
        rows[Size()] = RowFormat{std::move(boundaries), std::move(flags)};
        marks[Size()] = true;
        Text(u"\a", level);
    }
    /// A row of plain cells: each text, then its cell mark; then the row mark.
    void Row(uint8_t level, std::initializer_list<std::u16string> cells,
             std::vector<int16_t> boundaries, std::vector<uint16_t> flags = {}) {
        for (const std::u16string& c : cells) {
            Text(c, level);
            EndCell(level);
        }
        EndRow(level, std::move(boundaries), std::move(flags));
    }

    uint8_t LevelAt(uint32_t cp) const { return cp < levels.size() ? levels[cp] : 0; }
    bool IsMarkAt(uint32_t cp, uint32_t level, bool rowOnly) const {
        auto it = marks.find(cp);
        return it != marks.end() && LevelAt(cp) == level && (!rowOnly || it->second);
    }

    ResultCode GetDataRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                            uint32_t* end, DDataType* type) override {
        if (cp >= Size())
            return 0x07370906;
        if (depth >= LevelAt(cp))
            return MemoryProvider::GetDataRange(domain, cp, depth, start, end, type);
        uint32_t s = cp, e = cp;
        while (s > 0 && LevelAt(s - 1) > depth)
            --s;
        while (e < Size() && LevelAt(e) > depth)
            ++e;
        *start = s;
        *end = e;
        *type = dtTable;
        return 0;
    }
    ResultCode GetRowFormat(DomainType /*domain*/, uint32_t cp, uint32_t depth, uint32_t* rowStart,
                            uint32_t* rowEnd, wdSmallTAP* tap) override {
        if (cp >= Size() || depth == 0 || LevelAt(cp) < depth)
            return 0x07370906;
        uint32_t s = cp, e = cp;
        while (s > 0 && LevelAt(s - 1) >= depth && !IsMarkAt(s - 1, depth, true))
            --s;
        while (e < Size() && !IsMarkAt(e, depth, true))
            ++e;
        if (e >= Size())
            return 0x07370906;
        if (rowStart)
            *rowStart = s;
        if (rowEnd)
            *rowEnd = e + 1;
        if (tap) {
            *tap = wdSmallTAP{};
            const RowFormat& f = rows.at(e);
            tap->itcMac = int16_t(f.flags.size());
            for (size_t i = 0; i < f.boundaries.size() && i < 65; ++i)
                tap->rgdxaCenter[i] = f.boundaries[i];
            for (size_t i = 0; i < f.flags.size() && i < 64; ++i)
                tap->rgtc[i][0] = f.flags[i];
        }
        return 0;
    }
    ResultCode GetCellRange(DomainType /*domain*/, uint32_t cp, uint32_t depth, uint32_t* start,
                            uint32_t* end) override {
        if (cp >= Size() || depth == 0 || LevelAt(cp) < depth)
            return 0x07370906;
        uint32_t s = cp, e = cp;
        while (s > 0 && LevelAt(s - 1) >= depth && !IsMarkAt(s - 1, depth, false))
            --s;
        while (e < Size() && !IsMarkAt(e, depth, false))
            ++e;
        if (start)
            *start = s;
        if (end)
            *end = e < Size() ? e + 1 : e;
        return 0;
    }
    ResultCode GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                            uint32_t* index) override {
        uint32_t rowStart = 0, cellStart = 0;
        OSTX_TRY(GetRowFormat(domain, cp, depth, &rowStart, nullptr, nullptr));
        OSTX_TRY(GetCellRange(domain, cp, depth, &cellStart, nullptr));
        uint32_t n = 0;
        for (uint32_t i = rowStart; i < cellStart; ++i)
            n += IsMarkAt(i, depth, false) ? 1 : 0;
        *index = n;
        return 0;
    }
    ResultCode GetCellRangeFromCellIndex(DomainType domain, uint32_t cellIndex, uint32_t depth,
                                         uint32_t cp, uint32_t* start, uint32_t* end) override {
        uint32_t rowStart = 0, rowEnd = 0;
        OSTX_TRY(GetRowFormat(domain, cp, depth, &rowStart, &rowEnd, nullptr));
        uint32_t s = rowStart, e = 0;
        for (uint32_t i = 0;; ++i) {
            OSTX_TRY(GetCellRange(domain, s, depth, nullptr, &e));
            if (i == cellIndex || e >= rowEnd)
                break;
            s = e;
        }
        if (start)
            *start = s;
        if (end)
            *end = e;
        return 0;
    }
};
