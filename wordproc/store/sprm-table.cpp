/*
 * Edits the table sprms of a row's grpprl inside the caller's buffer, builds the PAPX of a new
 * cell or row, and moves grpprls too long for a PAPX into the Data stream. An edit reads its
 * operand, locates the row's sprmTDefTable, splices or overwrites bytes, and brings the per-cell
 * shading and border colour sprms into step. The state they share is the buffer with its current
 * length and capacity; offsets are looked up afresh by each edit, because a splice moves whatever
 * follows it. Given a readable operand, a row without sprmTDefTable is left as it is and counts as
 * success.
 */
#include "wordproc/store/sprm-table.h"

#include <algorithm>
#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream.h"

namespace {

const uint8_t kAutoColor[4] = {0x00, 0x00, 0x00, 0xFF};
const uint8_t kDefaultShd[10] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00};
const uint8_t kDefaultShd80[2] = {0, 0};
// Indexed by side in the order of the four Brc80s of a TC80 and of the side bits of sprmTSetBrc
// (bit 0 top, 1 left, 2 bottom, 3 right). ApplySprmTSetBrc uses one index for all three, so the
// order must not change.
const uint16_t kBorderColorSprms[4] = {Sprm::kTBrcTopCv, Sprm::kTBrcLeftCv, Sprm::kTBrcBottomCv,
                                       Sprm::kTBrcRightCv};

/// Replaces `removeCount` bytes at `at` with `insertCount` bytes (`insert`, or zeros when null).
bool Splice(uint8_t* grpprl, uint16_t* length, uint16_t capacity, unsigned at, unsigned removeCount,
            const uint8_t* insert, unsigned insertCount) {
    // Worked out in 32 bits so that growth past 0xFFFF is refused by the capacity test instead of
    // wrapping. Both tests come before the first write, so a refused splice leaves grpprl and
    // length untouched.
    const uint32_t newLength = uint32_t(*length) - removeCount + insertCount;
    if (newLength > capacity || at + removeCount > *length)
        return false;
    // The tail moves before the new bytes go in, otherwise an insertion would overwrite it.
    // memmove is needed because source and target overlap when the sizes differ by less than the
    // tail.
    std::memmove(grpprl + at + insertCount, grpprl + at + removeCount, *length - at - removeCount);
    if (insertCount) {
        if (insert)
            std::memmove(grpprl + at, insert, insertCount);
        else
            std::memset(grpprl + at, 0, insertCount);
    }
    *length = uint16_t(newLength);
    return true;
}

/// Keeps a copy of a grpprl so that an edit of several steps can be undone when a later step
/// fails: the caller sees the whole edit or none of it.
class GrpprlGuard {
public:
    // The copy is taken here, so the guard has to be constructed before the first byte of the edit
    // changes.
    GrpprlGuard(uint8_t* grpprl, uint16_t* length)
        : m_grpprl(grpprl), m_length(length), m_saved(grpprl, grpprl + *length),
          m_savedLength(*length) {}
    // Every way out after the first change has to pass through here, since there is no destructor
    // to restore the bytes. A result of 0 keeps the edit; any other puts back both the bytes and
    // the length.
    ResultCode Finish(ResultCode rc) {
        if (rc != 0) {
            std::memcpy(m_grpprl, m_saved.data(), m_saved.size());
            *m_length = m_savedLength;
        }
        return rc;
    }

private:
    uint8_t* m_grpprl;
    uint16_t* m_length;
    std::vector<uint8_t> m_saved;
    uint16_t m_savedLength;
};

/// The row's sprmTDefTable as it stands in the grpprl. The descriptor count is bounded by the
/// operand as well as by cb, since files do not always agree with themselves.
struct TableDef {
    bool present = false;
    uint16_t pos = 0;   // of the code
    uint16_t opLen = 0; // operand length (cb + 1)
    unsigned itcMac = 0;
    unsigned n = 0; // TC80s present
    // Layout from the code on: 2 bytes code, 2 bytes cb, 1 byte itcMac, itcMac + 1 boundaries of 2
    // bytes, then TC80s of 20 bytes. With pos 10 and itcMac 3 the boundaries start at 15 and the
    // TC80s at 10 + 7 + 6 = 23, the second one at 43. tc() depends on itcMac, so it is only right
    // while the boundaries in the buffer still match that count.
    unsigned op() const { return pos + 2u; }
    unsigned rgdxa() const { return pos + 5u; }
    unsigned tc(unsigned i) const { return pos + 7u + 2 * itcMac + 20 * i; }
};

// Leaves `present` false, with result 0, when the sprm is absent or too short to hold cb and
// itcMac; callers must test `present` before using an offset.
ResultCode FindTableDef(const uint8_t* grpprl, uint16_t length, TableDef* def) {
    *def = TableDef{};
    uint16_t pos = 0, opLen = 0;
    OSTX_TRY(FindSprm(Sprm::kTDefTable, grpprl, length, true, &pos, &opLen));
    if (pos == kSprmNotFound || opLen < 3)
        return 0;
    const unsigned cb = get_ule16(grpprl + pos + 2);
    const unsigned itcMac = grpprl[pos + 4];
    // The boundaries must lie within the operand: 3 columns need 3 + 2 * 4 = 11 bytes. After this
    // test the subtraction below cannot go under zero.
    if (3u + 2u * (itcMac + 1) > opLen)
        return kErrSprmMalformed;
    def->present = true;
    def->pos = pos;
    def->opLen = opLen;
    def->itcMac = itcMac;
    // The smaller of what cb promises and what the operand holds. With itcMac 3 and an operand of
    // 51 bytes, (51 - 5 - 6) / 20 gives 2, so the third column has no TC80 of its own.
    def->n = std::min(GetTableDefDescriptorCount(cb, itcMac), (opLen - 5u - 2u * itcMac) / 20u);
    return 0;
}

/// Adds `delta` to cb and sets itcMac.
void SetDefHeader(uint8_t* grpprl, const TableDef& def, int delta, unsigned itcMac) {
    // `delta` is the change in operand bytes and may be negative; callers rule out an overflow of
    // the 16-bit cb before they grow the operand.
    put_le16(uint16_t(get_ule16(grpprl + def.op()) + delta), grpprl + def.op());
    grpprl[def.op() + 2] = uint8_t(itcMac);
}

std::vector<int16_t> ReadBoundaries(const uint8_t* grpprl, const TableDef& def) {
    // A row of itcMac columns has one boundary more than it has columns: boundary i is the left
    // edge of column i and the last one is the right edge of the row.
    std::vector<int16_t> v(def.itcMac + 1);
    for (unsigned i = 0; i <= def.itcMac; ++i)
        v[i] = get_le16(grpprl + def.rgdxa() + 2 * i);
    return v;
}

void WriteBoundaries(uint8_t* grpprl, const TableDef& def, const std::vector<int16_t>& v) {
    // def.itcMac must already be the new column count when columns were added or removed,
    // otherwise the added boundaries would be dropped. That is why the insert and delete edits
    // pass a changed copy of the TableDef.
    for (unsigned i = 0; i < v.size() && i <= def.itcMac; ++i)
        put_le16(uint16_t(v[i]), grpprl + def.rgdxa() + 2 * i);
}

/// Entry count and operand position of a per-cell sprm; found false when absent.
struct CellSprm {
    bool found = false;
    uint16_t pos = 0;
    unsigned count = 0; // the count byte
};

ResultCode FindCellSprm(const uint8_t* grpprl, uint16_t length, uint16_t sprm, CellSprm* out) {
    *out = CellSprm{};
    uint16_t pos = 0, opLen = 0;
    OSTX_TRY(FindSprm(sprm, grpprl, length, true, &pos, &opLen));
    if (pos == kSprmNotFound)
        return 0;
    out->found = true;
    out->pos = pos;
    out->count = grpprl[pos + 2];
    return 0;
}

// The operand's length is held in one count byte, so at most 255 bytes of entries fit: 63 border
// colours of 4 bytes, or 25 shadings of 10 bytes.
unsigned MaxEntries(uint16_t sprm, unsigned entrySize) {
    return sprm == Sprm::kTDefTableShd ? 25u : 255u / entrySize;
}

// Keeps the per-cell sprms aligned with the columns: their entries are found by column index
// alone, so without this the cells right of the insertion would take their neighbours' shading and
// border colours.
ResultCode ForEachCellSprmInsert(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                 unsigned itcFirst, unsigned count) {
    OSTX_TRY(InsertCellProperty(grpprl, length, capacity, Sprm::kTDefTableShd80, kDefaultShd80, 2,
                                itcFirst, count));
    OSTX_TRY(InsertCellProperty(grpprl, length, capacity, Sprm::kTDefTableShd, kDefaultShd, 10,
                                itcFirst, count));
    for (uint16_t s : kBorderColorSprms)
        OSTX_TRY(InsertCellProperty(grpprl, length, capacity, s, kAutoColor, 4, itcFirst, count));
    return 0;
}

// The counterpart for removed columns; without it the cells right of the gap would take over the
// entries of the deleted ones.
ResultCode ForEachCellSprmDelete(uint8_t* grpprl, uint16_t* length, unsigned itcFirst,
                                 unsigned count) {
    OSTX_TRY(DeleteCellProperty(grpprl, length, Sprm::kTDefTableShd80, 2, itcFirst, count));
    OSTX_TRY(DeleteCellProperty(grpprl, length, Sprm::kTDefTableShd, 10, itcFirst, count));
    for (uint16_t s : kBorderColorSprms)
        OSTX_TRY(DeleteCellProperty(grpprl, length, s, 4, itcFirst, count));
    return 0;
}

/// Reads (itcFirst, itcLim) after `skip` leading bytes of an operand.
bool ReadRange(const uint8_t* operand, uint16_t operandLength, unsigned skip, unsigned* first,
               unsigned* lim, ByteReader* rest = nullptr) {
    // `skip` is 1 for operands that begin with a count byte and 0 for those that begin with
    // itcFirst. `rest` gets the reader as it stands behind itcLim, so the caller reads on from
    // there and must check ok() again itself.
    ByteReader r(operand, operandLength);
    r.Skip(skip);
    *first = r.U8();
    *lim = r.U8();
    if (rest)
        *rest = r;
    return r.ok();
}

/// Runs `edit` on every TC80 of [itcFirst, itcLim) after giving each column its TC80.
template <typename Edit>
ResultCode EditDescriptors(uint8_t* grpprl, uint16_t* length, uint16_t capacity, unsigned itcFirst,
                           unsigned itcLim, Edit edit) {
    unsigned itcMac = 0;
    uint16_t at = 0;
    OSTX_TRY(
        PrepareForTableDefDescriptorEdit(grpprl, length, capacity, itcFirst, itcLim, &itcMac, &at));
    // Also covers a row without a definition: itcMac is then 0, the loop does not run and `at`,
    // which is kSprmNotFound, is not used as an offset. An itcFirst beyond the row ends the same
    // way.
    itcLim = std::min(itcLim, itcMac);
    for (unsigned i = itcFirst; i < itcLim; ++i)
        edit(grpprl + at + 20 * (i - itcFirst));
    return 0;
}

} // namespace

// Gives the column count and the offset of the first boundary. Without a definition they stay 0
// and kSprmNotFound, and the 0 makes ApplyCellProperty do nothing.
ResultCode ParseGrrprlToTableDefCellWidths(const uint8_t* grpprl, uint16_t length, unsigned,
                                           unsigned* itcMac, uint16_t* rgdxaCenterOffset) {
    *itcMac = 0;
    *rgdxaCenterOffset = kSprmNotFound;
    TableDef def;
    OSTX_TRY(FindTableDef(grpprl, length, &def));
    if (def.present) {
        *itcMac = def.itcMac;
        *rgdxaCenterOffset = uint16_t(def.rgdxa());
    }
    return 0;
}

// Makes sure each column has a TC80 before an edit writes to one. The offset returned is that of
// column itcFirst, or the end of the TC80s when itcFirst lies beyond the row. It is valid until
// the next splice.
ResultCode PrepareForTableDefDescriptorEdit(uint8_t* grpprl, uint16_t* length, uint16_t capacity,
                                            unsigned itcFirst, unsigned, unsigned* itcMac,
                                            uint16_t* tc80Offset) {
    *itcMac = 0;
    *tc80Offset = kSprmNotFound;
    TableDef def;
    OSTX_TRY(FindTableDef(grpprl, *length, &def));
    if (!def.present)
        return 0;
    // Missing TC80s are added as zeros behind those present. With 5 columns and 3 TC80s, 40 bytes
    // go in at tc(3) and cb grows by 40; itcMac does not change, so the offsets in `def` still
    // hold afterwards.
    if (def.n < def.itcMac) {
        const unsigned add = 20 * (def.itcMac - def.n);
        if (get_ule16(grpprl + def.op()) + add > 0xFFFF ||
            !Splice(grpprl, length, capacity, def.tc(def.n), 0, nullptr, add))
            return kErrNoRoom;
        SetDefHeader(grpprl, def, int(add), def.itcMac);
    }
    *itcMac = def.itcMac;
    *tc80Offset = uint16_t(def.tc(std::min(itcFirst, def.itcMac)));
    return 0;
}

// Sets the entries of [itcFirst, itcLim) in a per-cell sprm, overwriting them where the sprm
// already covers the row and otherwise rebuilding it with one entry per column.
ResultCode ApplyCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t capacity, unsigned itcMac,
                             unsigned itcFirst, unsigned itcLim, uint16_t sprm, unsigned entrySize,
                             const uint8_t* defaultEntry, const uint8_t* newEntry) {
    if (entrySize == 0 || itcMac == 0)
        return 0;
    itcLim = std::min(itcLim, itcMac);
    CellSprm cs;
    OSTX_TRY(FindCellSprm(grpprl, *length, sprm, &cs));
    const unsigned entries = cs.found ? cs.count / entrySize : 0;
    // The sprm already has an entry for each column, so nothing changes length and there is no
    // need for room. Entries beyond itcMac stay as they are.
    if (cs.found && entries >= itcMac) {
        for (unsigned i = itcFirst; i < itcLim; ++i)
            std::memcpy(grpprl + cs.pos + 3 + i * entrySize, newEntry, entrySize);
        return 0;
    }
    // The sprm is rebuilt with one entry per column; a row with more columns than its count
    // byte can describe is refused so that the grpprl stays well formed.
    if (itcMac > MaxEntries(sprm, entrySize))
        return kErrTableTooManyColumns;
    std::vector<uint8_t> op(1 + itcMac * entrySize);
    op[0] = uint8_t(itcMac * entrySize);
    // The new operand is put together in its own buffer because it draws on old entries that the
    // splice below overwrites. With 4 columns, 2 old entries and the range [3, 4), entries 0 and 1
    // are kept, 2 gets the default and 3 the new value.
    for (unsigned i = 0; i < itcMac; ++i) {
        const uint8_t* src = (i >= itcFirst && i < itcLim) ? newEntry
                             : i < entries                 ? grpprl + cs.pos + 3 + i * entrySize
                                                           : defaultEntry;
        std::memcpy(op.data() + 1 + i * entrySize, src, entrySize);
    }
    if (!cs.found) {
        uint8_t code[2];
        put_le16(sprm, code);
        // A sprm not there yet goes at the end of the grpprl, which leaves the offsets of the
        // sprms before it valid. The room is 2 bytes of code plus the count byte and the entries.
        const uint16_t at = *length;
        if (!Splice(grpprl, length, capacity, at, 0, nullptr, 2u + unsigned(op.size())))
            return kErrNoRoom;
        std::memcpy(grpprl + at, code, 2);
        std::memcpy(grpprl + at + 2, op.data(), op.size());
        return 0;
    }
    // Replaces the old count byte together with its entries, hence cs.count + 1 bytes from behind
    // the code.
    if (!Splice(grpprl, length, capacity, cs.pos + 2u, cs.count + 1u, op.data(),
                unsigned(op.size())))
        return kErrNoRoom;
    return 0;
}

ResultCode InsertCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t capacity, uint16_t sprm,
                              const uint8_t* entry, unsigned entrySize, unsigned itcFirst,
                              unsigned count) {
    if (entrySize == 0 || count == 0)
        return 0;
    CellSprm cs;
    OSTX_TRY(FindCellSprm(grpprl, *length, sprm, &cs));
    const unsigned entries = cs.found ? cs.count / entrySize : 0;
    // The sprm may cover fewer columns than the row has. When the insertion lies behind its last
    // entry, no entry has to move and the new columns stay uncovered like their neighbours.
    if (!cs.found || itcFirst >= entries)
        return 0;
    const unsigned limit = sprm == Sprm::kTDefTableShd ? 22u : 255u / entrySize;
    if (entries + count > limit)
        return 0;
    std::vector<uint8_t> bytes(count * entrySize);
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(bytes.data() + i * entrySize, entry, entrySize);
    // The entries start at pos + 3, after the 2-byte code and the count byte. The count byte is
    // raised only once the splice has succeeded, so a lack of room leaves the sprm consistent.
    if (!Splice(grpprl, length, capacity, cs.pos + 3 + itcFirst * entrySize, 0, bytes.data(),
                unsigned(bytes.size())))
        return kErrNoRoom;
    grpprl[cs.pos + 2] = uint8_t(cs.count + bytes.size());
    return 0;
}

ResultCode DeleteCellProperty(uint8_t* grpprl, uint16_t* length, uint16_t sprm, unsigned entrySize,
                              unsigned itcFirst, unsigned count) {
    if (entrySize == 0)
        return 0;
    CellSprm cs;
    OSTX_TRY(FindCellSprm(grpprl, *length, sprm, &cs));
    const unsigned entries = cs.found ? cs.count / entrySize : 0;
    if (!cs.found || itcFirst >= entries)
        return 0;
    // Only entries that exist are removed. With 5 entries of 2 bytes, deleting 4 columns from
    // column 3 removes 2 entries, and the count byte goes from 10 to 6.
    const unsigned remove = std::min(count, entries - itcFirst) * entrySize;
    if (!Splice(grpprl, length, *length, cs.pos + 3 + itcFirst * entrySize, remove, nullptr, 0))
        return kErrSprmMalformed;
    grpprl[cs.pos + 2] = uint8_t(cs.count - remove);
    return 0;
}

// Adds `ctc` columns of width dxaCol before column itcInsert; itcInsert equal to itcMac appends
// them at the right edge. Boundaries, TC80s and per-cell sprms change together or not at all.
ResultCode ApplySprmTInsert(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                            uint16_t* length, uint16_t capacity) {
    ByteReader r(operand, operandLength);
    const unsigned itcInsert = r.U8();
    const unsigned ctc = r.U8();
    const int dxaCol = r.I16LE();
    if (!r.ok())
        return kErrSprmMalformed;
    TableDef def;
    OSTX_TRY(FindTableDef(grpprl, *length, &def));
    if (!def.present || ctc == 0 || itcInsert > def.itcMac)
        return 0;
    if (def.itcMac + ctc > kMaxTableColumns)
        return kErrTableTooManyColumns;
    GrpprlGuard guard(grpprl, length);
    std::vector<int16_t> b = ReadBoundaries(grpprl, def);
    // Boundaries right of the insertion move by the total width added. With {0, 1000, 2000},
    // itcInsert 1, ctc 2 and dxaCol 500, the last becomes 3000, the new ones are 1500 and 2000,
    // and the row ends up as {0, 1000, 1500, 2000, 3000}.
    for (unsigned i = itcInsert + 1; i < b.size(); ++i)
        b[i] = int16_t(b[i] + int(ctc) * dxaCol);
    std::vector<int16_t> added(ctc);
    for (unsigned k = 1; k <= ctc; ++k)
        added[k - 1] = int16_t(b[itcInsert] + int(k) * dxaCol);
    b.insert(b.begin() + itcInsert + 1, added.begin(), added.end());
    // When the row has no TC80 at the insertion point there is nothing to shift, so none are added
    // here; PrepareForTableDefDescriptorEdit fills them in when an edit needs them.
    const bool tcExists = itcInsert < def.n;
    const unsigned grow = 2 * ctc + (tcExists ? 20 * ctc : 0);
    // Returning without the guard is fine at this point, as the buffer has not been changed yet.
    if (get_ule16(grpprl + def.op()) + grow > 0xFFFF)
        return kErrNoRoom;
    // TC80s first (their offsets are those of the old column count), then the boundaries.
    if (tcExists && !Splice(grpprl, length, capacity, def.tc(itcInsert), 0, nullptr, 20 * ctc))
        return guard.Finish(kErrNoRoom);
    // Room is made behind the last old boundary; which boundary lands where does not matter, since
    // WriteBoundaries rewrites the whole array.
    if (!Splice(grpprl, length, capacity, def.rgdxa() + 2 * (def.itcMac + 1), 0, nullptr, 2 * ctc))
        return guard.Finish(kErrNoRoom);
    SetDefHeader(grpprl, def, int(grow), def.itcMac + ctc);
    TableDef now = def;
    now.itcMac = def.itcMac + ctc;
    WriteBoundaries(grpprl, now, b);
    return guard.Finish(ForEachCellSprmInsert(grpprl, length, capacity, itcInsert, ctc));
}

// Removes columns [first, lim) and closes the gap. The grpprl only gets shorter, so the capacity
// is not needed.
ResultCode ApplySprmTDelete(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                            uint16_t* length, uint16_t) {
    unsigned first = 0, lim = 0;
    if (!ReadRange(operand, operandLength, 0, &first, &lim))
        return kErrSprmMalformed;
    TableDef def;
    OSTX_TRY(FindTableDef(grpprl, *length, &def));
    if (!def.present || first >= lim || lim > def.itcMac)
        return 0;
    GrpprlGuard guard(grpprl, length);
    std::vector<int16_t> b = ReadBoundaries(grpprl, def);
    // The columns on the right move left by the width removed. With {0, 1000, 1500, 2000, 3000}
    // and [1, 3) the shift is 1000: the last boundary becomes 2000, boundaries 2 and 3 go, and {0,
    // 1000, 2000} is left.
    const int shift = b[lim] - b[first];
    for (unsigned i = lim + 1; i < b.size(); ++i)
        b[i] = int16_t(b[i] - shift);
    b.erase(b.begin() + first + 1, b.begin() + lim + 1);
    // Columns without a TC80 have none to remove, so the range is cut to the n present. For the
    // two columns of the example above, both with a TC80, `cut` is 4 + 40 = 44 bytes.
    const unsigned tcFirst = std::min(first, def.n), tcLim = std::min(lim, def.n);
    const unsigned cut = 2 * (lim - first) + 20 * (tcLim - tcFirst);
    // TC80s first, while their offsets are those of the old column count.
    Splice(grpprl, length, *length, def.tc(tcFirst), 20 * (tcLim - tcFirst), nullptr, 0);
    Splice(grpprl, length, *length, def.rgdxa() + 2 * (first + 1), 2 * (lim - first), nullptr, 0);
    SetDefHeader(grpprl, def, -int(cut), def.itcMac - (lim - first));
    TableDef now = def;
    now.itcMac = def.itcMac - (lim - first);
    WriteBoundaries(grpprl, now, b);
    return guard.Finish(ForEachCellSprmDelete(grpprl, length, first, lim - first));
}

// Gives each column of [first, lim) the width dxaCol; the columns to the right keep their width
// and move along. Only boundary values change, so the length stays the same and no guard is
// needed.
ResultCode ApplySprmTDxaCol(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                            uint16_t* length, uint16_t) {
    unsigned first = 0, lim = 0;
    ByteReader rest;
    if (!ReadRange(operand, operandLength, 0, &first, &lim, &rest))
        return kErrSprmMalformed;
    const int dxaCol = rest.I16LE();
    if (!rest.ok())
        return kErrSprmMalformed;
    TableDef def;
    OSTX_TRY(FindTableDef(grpprl, *length, &def));
    if (!def.present || first >= lim || lim > def.itcMac)
        return 0;
    std::vector<int16_t> b = ReadBoundaries(grpprl, def);
    const int oldLim = b[lim];
    // With {0, 1000, 2000, 3000}, the range [0, 2) and dxaCol 600, the boundaries become 600 and
    // 1200. `moved` is then 1200 - 2000 = -800, which takes the last one to 2200.
    for (unsigned k = 1; first + k <= lim; ++k)
        b[first + k] = int16_t(b[first] + int(k) * dxaCol);
    const int moved = b[lim] - oldLim;
    for (unsigned i = lim + 1; i < b.size(); ++i)
        b[i] = int16_t(b[i] + moved);
    WriteBoundaries(grpprl, def, b);
    return 0;
}

ResultCode ApplySprmTMerge(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                           uint16_t* length, uint16_t capacity) {
    unsigned first = 0, lim = 0;
    if (!ReadRange(operand, operandLength, 0, &first, &lim))
        return kErrSprmMalformed;
    // EditDescriptors goes from left to right, so the first call is the leftmost cell: for [1, 4)
    // cell 1 gets kTcFirstMerged, cells 2 and 3 kTcMerged. Both bits are cleared first so that an
    // earlier merge leaves nothing behind.
    bool isFirst = true;
    return EditDescriptors(grpprl, length, capacity, first, lim, [&](uint8_t* tc) {
        uint16_t rgf = get_ule16(tc);
        rgf = uint16_t(rgf & ~(kTcFirstMerged | kTcMerged));
        rgf = uint16_t(rgf | (isFirst ? kTcFirstMerged : kTcMerged));
        put_le16(rgf, tc);
        isFirst = false;
    });
}

ResultCode ApplySprmTSplit(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                           uint16_t* length, uint16_t capacity) {
    unsigned first = 0, lim = 0;
    if (!ReadRange(operand, operandLength, 0, &first, &lim))
        return kErrSprmMalformed;
    return EditDescriptors(grpprl, length, capacity, first, lim, [](uint8_t* tc) {
        put_le16(uint16_t(get_ule16(tc) & ~(kTcFirstMerged | kTcMerged)), tc);
    });
}

ResultCode ApplySprmTVertMerge(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                               uint16_t* length, uint16_t capacity) {
    ByteReader r(operand, operandLength);
    // The count byte is skipped; a single cell index follows, which is passed on as the range
    // [itc, itc + 1).
    r.Skip(1);
    const unsigned itc = r.U8();
    const unsigned flag = r.U8();
    if (!r.ok())
        return kErrSprmMalformed;
    return EditDescriptors(grpprl, length, capacity, itc, itc + 1, [&](uint8_t* tc) {
        // Flags 0, 1 and 3 are acted on: none, merged, and restart, which sets both bits. Another
        // value leaves the cell's merge bits as they were.
        if (flag != 0 && flag != 1 && flag != 3)
            return;
        uint16_t rgf = uint16_t(get_ule16(tc) & ~(kTcVertMerge | kTcVertRestart));
        if (flag == 1)
            rgf |= kTcVertMerge;
        else if (flag == 3)
            rgf |= kTcVertMerge | kTcVertRestart;
        put_le16(rgf, tc);
    });
}

ResultCode ApplySprmTCellWidth(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                               uint16_t* length, uint16_t capacity) {
    unsigned first = 0, lim = 0;
    ByteReader rest;
    if (!ReadRange(operand, operandLength, 1, &first, &lim, &rest))
        return kErrSprmMalformed;
    const unsigned fts = rest.U8();
    const uint16_t width = rest.U16LE();
    if (!rest.ok())
        return kErrSprmMalformed;
    return EditDescriptors(grpprl, length, capacity, first, lim, [&](uint8_t* tc) {
        // The width's unit goes into bits 9 to 11 of rgf (fts 3 becomes 0x0600) and the other bits
        // are kept; the width itself is the second word of the TC80. The row's boundaries are not
        // touched.
        const uint16_t rgf = uint16_t((get_ule16(tc) & ~0x0E00u) | ((fts & 7u) << 9));
        put_le16(rgf, tc);
        put_le16(width, tc + 2);
    });
}

ResultCode ApplySprmTSetShd(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                            uint16_t* length, uint16_t capacity) {
    unsigned first = 0, lim = 0;
    ByteReader rest;
    if (!ReadRange(operand, operandLength, 1, &first, &lim, &rest))
        return kErrSprmMalformed;
    const uint8_t* shd = rest.Take(10);
    if (shd == nullptr)
        return kErrSprmMalformed;
    // Shading lives in a per-cell sprm and not in the TC80, so only the column count is needed
    // from the definition.
    unsigned itcMac = 0;
    uint16_t offset = 0;
    OSTX_TRY(ParseGrrprlToTableDefCellWidths(grpprl, *length, 0, &itcMac, &offset));
    return ApplyCellProperty(grpprl, length, capacity, itcMac, first, lim, Sprm::kTDefTableShd, 10,
                             kDefaultShd, shd);
}

ResultCode ApplySprmTSetShd80(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                              uint16_t* length, uint16_t capacity) {
    // This operand has no count byte, so itcFirst is its first byte, unlike that of
    // ApplySprmTSetShd.
    unsigned first = 0, lim = 0;
    ByteReader rest;
    if (!ReadRange(operand, operandLength, 0, &first, &lim, &rest))
        return kErrSprmMalformed;
    const uint8_t* shd = rest.Take(2);
    if (shd == nullptr)
        return kErrSprmMalformed;
    unsigned itcMac = 0;
    uint16_t offset = 0;
    OSTX_TRY(ParseGrrprlToTableDefCellWidths(grpprl, *length, 0, &itcMac, &offset));
    return ApplyCellProperty(grpprl, length, capacity, itcMac, first, lim, Sprm::kTDefTableShd80, 2,
                             kDefaultShd80, shd);
}

ResultCode ApplySprmTSetBrc(const uint8_t* operand, uint16_t operandLength, uint8_t* grpprl,
                            uint16_t* length, uint16_t capacity, bool isBrc80) {
    unsigned first = 0, lim = 0;
    ByteReader rest;
    if (!ReadRange(operand, operandLength, 1, &first, &lim, &rest))
        return kErrSprmMalformed;
    const unsigned sides = rest.U8();
    const uint8_t* brc = rest.Take(isBrc80 ? 4 : 8);
    if (brc == nullptr)
        return kErrSprmMalformed;
    // Brc80: line width, type, ico, flags. Brc: COLORREF, line width, type, flags.
    const uint8_t width = isBrc80 ? brc[0] : brc[4];
    const uint8_t type = isBrc80 ? brc[1] : brc[5];
    const uint8_t flags = isBrc80 ? brc[3] : brc[6];
    // A border of the longer form is stored in two places, the TC80s and then the colour sprms.
    // The guard spans both, so running out of room for a colour also takes back the TC80 changes.
    GrpprlGuard guard(grpprl, length);
    ResultCode rc = EditDescriptors(grpprl, length, capacity, first, lim, [&](uint8_t* tc) {
        for (unsigned side = 0; side < 4; ++side) {
            if (!(sides & (1u << side)))
                continue;
            // The four Brc80s follow rgf and wWidth, 4 bytes each: the bottom border (side 2) is
            // at tc + 12.
            uint8_t* b = tc + 4 + 4 * side;
            b[0] = width;
            b[1] = type;
            // The longer form has a COLORREF and no ico, so the ico byte keeps its old value and
            // the colour goes into the colour sprms below.
            if (isBrc80)
                b[2] = brc[2];
            b[3] = flags;
        }
    });
    if (rc != 0 || isBrc80)
        return guard.Finish(rc);
    unsigned itcMac = 0;
    uint16_t offset = 0;
    rc = ParseGrrprlToTableDefCellWidths(grpprl, *length, 0, &itcMac, &offset);
    // Runs once for each selected side: `sides` 5 (bits 0 and 2) updates the top and bottom colour
    // sprms. The COLORREF is the first 4 bytes of the border, which is why `brc` itself is passed
    // as the new entry.
    for (unsigned side = 0; rc == 0 && side < 4; ++side) {
        if (sides & (1u << side))
            rc = ApplyCellProperty(grpprl, length, capacity, itcMac, first, lim,
                                   kBorderColorSprms[side], 4, kAutoColor, brc);
    }
    return guard.Finish(rc);
}

ResultCode CreateCellPapx(int32_t itap, uint8_t* out, uint16_t* outLength, uint16_t outCapacity) {
    // istd 2 bytes, sprmPFInTable 3 and sprmPItap 6 make 11; a nested cell (itap 2 or more) adds 3
    // for sprmPFInnerTableCell.
    const unsigned n = itap >= 2 ? 14 : 11;
    if (n > outCapacity)
        return kErrNoRoom;
    uint8_t* p = out;
    put_le16(0, p);
    put_le16(Sprm::kPFInTable, p + 2);
    p[4] = 1;
    put_le16(Sprm::kPItap, p + 5);
    put_le32(uint32_t(itap), p + 7);
    if (itap >= 2) {
        put_le16(Sprm::kPFInnerTableCell, p + 11);
        p[13] = 1;
    }
    *outLength = uint16_t(n);
    return 0;
}

ResultCode CreateRowPapx(ISprmInfoProvider* provider, int32_t itap, unsigned cellCount, int left,
                         int right, uint8_t* out, uint16_t* outLength, uint16_t outCapacity) {
    if (cellCount == 0)
        return kErrBadArgument;
    if (cellCount > kMaxTableColumns)
        return kErrTableTooManyColumns;
    // The buffer has to hold the largest row, since the whole PAPX is built here before its length
    // is compared with anything. A nested row of 64 columns comes to 1475 bytes, 1415 of them for
    // sprmTDefTable.
    std::vector<uint8_t> buf(kRowBuildBuffer);
    uint8_t* p = buf.data();
    unsigned n = 0;
    auto code = [&](uint16_t sprm) {
        put_le16(sprm, p + n);
        n += 2;
    };
    auto byte = [&](unsigned v) { p[n++] = uint8_t(v); };
    auto word = [&](int v) {
        put_le16(uint16_t(v), p + n);
        n += 2;
    };
    word(0); // istd
    code(Sprm::kPFInTable);
    byte(1);
    code(Sprm::kPFTtp);
    byte(1);
    code(Sprm::kPItap);
    put_le32(uint32_t(itap), p + n);
    n += 4;
    if (itap >= 2) {
        code(Sprm::kPFInnerTableCell);
        byte(1);
        code(Sprm::kPFInnerTtp);
        byte(1);
    }
    code(Sprm::kTDxaGapHalf);
    word(108);
    code(Sprm::kTTableBorders80);
    byte(24);
    for (int i = 0; i < 6; ++i) {
        byte(4); // line width
        byte(1); // single
        byte(0); // ico
        byte(0); // flags
    }
    code(Sprm::kTDefTable);
    // cb is one less than the operand's length. For 3 columns it is 70, while cb, itcMac, 4
    // boundaries and 3 TC80s take 2 + 1 + 8 + 60 = 71 bytes.
    word(int(22 * cellCount + 4));
    byte(cellCount);
    const int start = left == kNoRowIndent ? -108 : 5;
    int end = right == kNoRowIndent ? 8748 : right - left - 226;
    // Keeps the distance to be divided positive when the given edges leave no space; the minimum
    // column width then decides.
    if (start >= end)
        end = start + 1;
    // Without indents 3 columns are (8748 + 108) / 3 = 2952 wide, giving the boundaries -108,
    // 2844, 5796 and 8748. With 64 columns the quotient 138 is raised to 236.
    const int w = std::max((end - start) / int(cellCount), 236);
    // Above the minimum width the last boundary is `end` itself, so the last column takes the
    // remainder of the division: 5 columns of 1771 would stop at 8747 instead of 8748. At the
    // minimum width the row may run past `end`.
    for (unsigned k = 0; k <= cellCount; ++k)
        word(k == cellCount && w > 236 ? end : start + int(k) * w);
    std::memset(p + n, 0, 20 * cellCount);
    n += 20 * cellCount;
    code(Sprm::kTCellPaddingDefault);
    byte(6);
    byte(0);    // itcFirst
    byte(1);    // itcLim
    byte(0x0A); // left and right
    byte(3);    // twips
    word(108);
    return CheckHugePapx(provider, true, p, uint16_t(n), out, outLength, outCapacity);
}

// Reads a 2-byte length and that many bytes from `offset`. A length of 0 succeeds with an empty
// vector.
ResultCode ReadDataStreamGrpprl(DStream* data, unsigned offset, std::vector<uint8_t>* grpprl) {
    if (data == nullptr)
        return kErrHugePapxNoData;
    unsigned size = 0;
    OSTX_TRY(data->GetSize(&size));
    // The first comparison keeps size - offset from wrapping. The length read next is checked
    // against what is left of the stream before memory is set aside for it: at offset 90 of 100
    // bytes, at most 8 can follow the length.
    if (offset > size || size - offset < 2)
        return kErrHugePapxNoData;
    uint8_t count[2];
    unsigned got = 0;
    OSTX_TRY(data->Seek(offset, IZuvStream::kFromStart));
    OSTX_TRY(data->Read(2, count, &got));
    const unsigned n = get_ule16(count);
    if (got != 2 || n > size - offset - 2)
        return kErrHugePapxNoData;
    grpprl->assign(n, 0);
    if (n) {
        OSTX_TRY(data->Read(n, grpprl->data(), &got));
        if (got != n)
            return kErrHugePapxNoData;
    }
    return 0;
}

ResultCode WriteDataStreamGrpprl(DStream* data, const uint8_t* grpprl, uint16_t length,
                                 unsigned* offset) {
    if (data == nullptr)
        return kErrWordStoreNoMemory;
    // Padding the stream to an even size first puts the appended copy at an even offset.
    OSTX_TRY(data->Pad(2));
    unsigned pos = 0;
    OSTX_TRY(data->RequestSpace(2u + length, false, true, &pos));
    // When the space still begins at an odd offset, one more byte is requested and the copy starts
    // one later, at 102 instead of 101. This counts on the extra byte directly following the space
    // already obtained.
    if (pos & 1) {
        unsigned extra = 0;
        OSTX_TRY(data->RequestSpace(1, false, true, &extra));
        ++pos;
    }
    uint8_t count[2];
    put_le16(length, count);
    unsigned written = 0;
    OSTX_TRY(data->Seek(pos, IZuvStream::kFromStart));
    OSTX_TRY(data->Write(2, count, &written));
    if (length)
        OSTX_TRY(data->Write(length, grpprl, &written));
    *offset = pos;
    return 0;
}

// Copies a grpprl to `out` when it fits in a PAPX; otherwise stores it in the Data stream and
// writes a sprmPHugePapx with its offset. A row's grpprl begins with its istd, a paragraph's does
// not.
ResultCode CheckHugePapx(ISprmInfoProvider* provider, bool isRow, const uint8_t* grpprl,
                         uint16_t length, uint8_t* out, uint16_t* outLength, uint16_t outCapacity) {
    if (isRow && length < 2)
        return kErrSprmMalformed;
    // The istd counts towards the limit in both cases, so 2 is added where the grpprl comes
    // without it.
    const unsigned stored = isRow ? length : length + 2u;
    if (stored < kMaxInlinePapx) {
        if (length > outCapacity)
            return kErrNoRoom;
        // memmove allows `out` to be the same buffer as `grpprl`.
        std::memmove(out, grpprl, length);
        *outLength = length;
        return 0;
    }
    // A 2-byte code and a 4-byte offset, with the istd in front for a row. The istd stays in the
    // PAPX and is not part of the stored grpprl.
    const unsigned refLength = isRow ? 8 : 6;
    if (refLength > outCapacity)
        return kErrNoRoom;
    DStream* data = provider ? provider->GetDataStream() : nullptr;
    if (data == nullptr && provider != nullptr)
        data = provider->CreateDataStream();
    if (data == nullptr)
        return kErrWordStoreNoMemory;
    unsigned offset = 0;
    const uint8_t* body = isRow ? grpprl + 2 : grpprl;
    const uint16_t bodyLength = uint16_t(isRow ? length - 2 : length);
    uint8_t istd[2] = {isRow ? grpprl[0] : uint8_t(0), isRow ? grpprl[1] : uint8_t(0)};
    // The body is stored before `out` is written, which matters when they share a buffer. The
    // reference is written whatever the result, with offset 0 if storing failed, so `out` may be
    // used only when 0 is returned.
    const ResultCode rc = WriteDataStreamGrpprl(data, body, bodyLength, &offset);
    unsigned n = 0;
    if (isRow) {
        out[0] = istd[0];
        out[1] = istd[1];
        n = 2;
    }
    put_le16(Sprm::kPHugePapx, out + n);
    put_le32(offset, out + n + 2);
    *outLength = uint16_t(n + 6);
    return rc;
}

namespace {

/// Continues or clears the vertical merges that start in the row (sprmTDefTable's TC80s and
/// sprmTVertMerge flags), in place.
void PrepareMerges(uint8_t* grpprl, uint16_t length, uint16_t start, bool continueMerge,
                   bool clearMerge, bool* ok) {
    // The changes below replace values without changing a length, so the walker's position remains
    // right while the bytes are edited under it.
    SprmWalker w(grpprl, length, start);
    SprmRef s;
    while (w.Next(&s)) {
        uint8_t* op = grpprl + s.position + 2;
        if (s.code == Sprm::kTDefTable && s.operandLength >= 3) {
            const unsigned itcMac = op[2];
            // A definition whose boundaries overrun its operand is passed over, and the walk goes
            // on with the next sprm.
            if (3u + 2u * (itcMac + 1) > s.operandLength)
                continue;
            const unsigned n = std::min(GetTableDefDescriptorCount(get_ule16(op), itcMac),
                                        (s.operandLength - 5u - 2u * itcMac) / 20u);
            for (unsigned i = 0; i < n; ++i) {
                uint8_t* tc = op + 5 + 2 * itcMac + 20 * i;
                uint16_t rgf = get_ule16(tc);
                // Only cells that start a merge are changed; a cell that merely continues one
                // already has the right bits for a copy of the row.
                if (!(rgf & kTcVertRestart))
                    continue;
                // Dropping just the restart bit while keeping kTcVertMerge turns the copied cell
                // into a continuation of the merge.
                if (continueMerge) {
                    rgf = uint16_t(rgf & ~kTcVertRestart);
                    if (clearMerge)
                        rgf = uint16_t(rgf & ~kTcVertMerge);
                } else if (clearMerge) {
                    rgf = uint16_t(rgf & ~(kTcVertRestart | kTcVertMerge));
                }
                put_le16(rgf, tc);
            }
        } else if (s.code == Sprm::kTVertMerge && s.operandLength >= 3 && op[2] == 3) {
            if (continueMerge)
                op[2] = 1;
            else if (clearMerge)
                op[2] = 0;
        }
    }
    *ok = w.ok();
}

} // namespace

// Adapts a row's grpprl to become a copy of the row. Grpprls referred to in the Data stream are
// handled first, then the sprms in `grpprl` itself; `skipIstd` says that an istd precedes them.
ResultCode PrepareRowSprmsForDuplication(ISprmInfoProvider* provider, uint16_t length,
                                         uint8_t* grpprl, bool skipIstd, bool continueVerticalMerge,
                                         bool clearVerticalMerge) {
    SprmWalker w(grpprl, length, skipIstd ? 2 : 0);
    SprmRef s;
    while (w.Next(&s)) {
        // These two sprms have a Data-stream offset as their operand; one too short to hold the 4
        // bytes is passed over.
        if ((s.code != Sprm::kPTableProps && s.code != Sprm::kPHugePapx) || s.operandLength < 4)
            continue;
        DStream* data = provider ? provider->GetDataStream() : nullptr;
        std::vector<uint8_t> copy;
        OSTX_TRY(ReadDataStreamGrpprl(data, get_ule32(s.operand), &copy));
        if (copy.size() > 0xFFFF)
            return kErrSprmMalformed;
        // The copy's own references to the Data stream are not followed: a file whose grpprl
        // refers to itself would otherwise never end.
        bool ok = true;
        PrepareMerges(copy.data(), uint16_t(copy.size()), 0, continueVerticalMerge,
                      clearVerticalMerge, &ok);
        if (!ok)
            return kErrSprmMalformed;
        unsigned offset = 0;
        // The changed grpprl is appended as a new one and the operand pointed at it. Writing over
        // the old one would also change the merges of the original row, which still refers to it.
        OSTX_TRY(WriteDataStreamGrpprl(data, copy.data(), uint16_t(copy.size()), &offset));
        put_le32(offset, grpprl + s.position + 2);
    }
    if (!w.ok())
        return kErrSprmMalformed;
    bool ok = true;
    PrepareMerges(grpprl, length, skipIstd ? 2 : 0, continueVerticalMerge, clearVerticalMerge, &ok);
    return ok ? 0 : kErrSprmMalformed;
}
