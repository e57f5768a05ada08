// Editable and non-editable ranges of a .docx document.
#include "wordproc/ooxml/xml-editable-plex.h"

#include "core/byte-order.h"
#include "wordproc/store/generic-change.h"

namespace {
constexpr unsigned kEditableIndexFromCp = 0x7FFF7FFF;
} // namespace

DXmlEditablePlex::DXmlEditablePlex() {
    SetEntriesCarryIndex(true);
}

ResultCode DXmlEditablePlex::Load(DataLoadParams* params, unsigned structure) {
    SetEntriesCarryIndex(true);
    // A start left without its end in an earlier load would keep the depth above zero, and the
    // next outermost range would never be appended.
    m_depth = 0;
    m_start = 0;
    return DRangePlex::Load(params, structure);
}

ResultCode DXmlEditablePlex::ValueAt(unsigned index, uint16_t* value) {
    return GetRangeByIndex(index, nullptr, nullptr, value);
}

ResultCode DXmlEditablePlex::SetValue(unsigned index, uint16_t value) {
    return EditRangeData(index, kEditableIndexFromCp, &value, false);
}

// Any value other than kNotEditable counts as editable. On failure the output is left untouched.
ResultCode DXmlEditablePlex::IsEditable(unsigned cp, bool* editable) {
    unsigned index = 0;
    OSTX_TRY(GetRangeIndex(cp, &index));
    uint16_t value = 0;
    OSTX_TRY(ValueAt(index, &value));
    *editable = value != kNotEditable;
    return kResultOk;
}

void DXmlEditablePlex::StartNonEditableRange(unsigned cp) {
    // The old depth is tested, so only the outermost start sets m_start. Starts at 10 and 12 with
    // ends at 15 and 20 append one range, [10, 20).
    if (m_depth++ == 0)
        m_start = cp;
}

ResultCode DXmlEditablePlex::EndNonEditableRange(unsigned cp) {
    // An end without a start is ignored, which also keeps the unsigned depth from wrapping.
    if (m_depth == 0)
        return kResultOk;
    if (--m_depth != 0)
        return kResultOk;
    unsigned start = m_start;
    // A plex of n ranges has n + 1 CPs, so the CP at index GetCount() closes the last range.
    const unsigned end = GetCount() == 0 ? 0 : Cp(GetCount());
    // Ranges are appended in CP order only: a range that began before the plex's end keeps
    // what lies behind it.
    if (start < end)
        start = end;
    // Nothing is left after the clamp: with the plex ending at 30, a range from 5 to 25 adds no
    // entry.
    if (cp <= start)
        return kResultOk;
    unsigned cps[3];
    uint16_t values[2];
    unsigned n = 0;
    // With the plex ending at 10, a range [14, 20) gives CPs 10, 14, 20 and values 1, 0. Without a
    // gap there are only two CPs and one value.
    if (start > end) {
        cps[n] = end;
        values[n++] = kEditable;
    }
    cps[n] = start;
    values[n++] = kNotEditable;
    cps[n] = cp;
    return AppendRawData(n, cps, values);
}

// Splits at both borders where needed, merges what lies between, and sets the values last. In an
// editable [0, 100), the call for [20, 30) leaves [0, 20), [20, 30) and [30, 100) with only the
// middle one not editable.
ResultCode DXmlEditablePlex::CreateNonEditableRange(unsigned first, unsigned end) {
    if (end <= first || GetCount() == 0)
        return kErrBadArgument;
    // The CPs passed in refer to the current text, so a pending shift must be in the plex before
    // any lookup.
    OSTX_TRY(ShiftOffsets());
    unsigned index = 0;
    unsigned start = 0;
    unsigned rangeEnd = 0;
    OSTX_TRY(GetRangeIndex(first, &index));
    OSTX_TRY(GetRangeByIndex(index, &start, nullptr, nullptr));
    if (start < first)
        OSTX_TRY(CreateNewRange(first));
    // The value of what follows the new range: that of the range holding end - 1.
    unsigned last = 0;
    // The end is exclusive: if a border already lies at end, looking up end itself would find the
    // range behind the new one.
    OSTX_TRY(GetRangeIndex(end - 1, &last));
    uint16_t after = kEditable;
    OSTX_TRY(ValueAt(last, &after));
    OSTX_TRY(GetRangeByIndex(last, nullptr, &rangeEnd, nullptr));
    const bool splitEnd = rangeEnd > end;
    if (splitEnd)
        OSTX_TRY(CreateNewRange(end));
    // The splits may have changed the indexes, so the range at first is looked up again.
    OSTX_TRY(GetRangeIndex(first, &index));
    // Merge everything between first and end into the range at first.
    for (;;) {
        OSTX_TRY(GetRangeByIndex(index, nullptr, &rangeEnd, nullptr));
        // The index stays put while each pass removes the border behind it: [20, 25), [25, 28),
        // [28, 30) become [20, 30) after two passes. The last range has no border to merge across.
        if (rangeEnd >= end || index + 1 >= GetCount())
            break;
        uint8_t record[kMaxRecordSize] = {};
        unsigned at = 0;
        OSTX_TRY(GetRangeByIndex(index, nullptr, nullptr, record));
        OSTX_TRY(GetRawCp(index + 1, &at));
        OSTX_TRY(DeleteAt(index + 1));
        OSTX_TRY(AddDeleteChange(index + 1, at, record));
        ClearCache();
    }
    OSTX_TRY(SetValue(index, kNotEditable));
    if (splitEnd && index + 1 < GetCount())
        OSTX_TRY(SetValue(index + 1, after));
    return kResultOk;
}

ResultCode DXmlEditablePlex::AddText(unsigned cp, int count) {
    if (GetCount() == 0 || count == 0)
        return kResultOk;
    OSTX_TRY(ShiftOffsets());
    unsigned index = 0;
    // Where no range holds the position there is no border rule to apply, and the base class
    // handles the text alone.
    if (!FindHolding(cp, &index))
        return DRangePlex::AddText(cp, count);
    uint16_t value = kEditable;
    OSTX_TRY(ValueAt(index, &value));
    unsigned at = cp;
    if (cp > 0 && value == kNotEditable) {
        // Moving the insertion point back one character puts it inside the editable range. With
        // [0, 10) editable and [10, 15) not, three characters typed at 10 give [0, 13) and [13,
        // 18).
        unsigned before = 0;
        uint16_t beforeValue = kNotEditable;
        if (FindHolding(cp - 1, &before)) {
            OSTX_TRY(ValueAt(before, &beforeValue));
            if (beforeValue != kNotEditable)
                at = cp - 1;
        }
    }
    unsigned start = 0;
    OSTX_TRY(GetRangeByIndex(index, &start, nullptr, nullptr));
    OSTX_TRY(DRangePlex::AddText(at, count));
    OSTX_TRY(ShiftOffsets());
    // Typed at the very start of a non-editable range with nothing editable before it: the
    // new text is an editable range of its own.
    if (at == cp && value == kNotEditable && start == cp && count > 0) {
        // The typed text has first widened the non-editable range. Three characters at the start
        // of [0, 5) make it [0, 8), and the split at 3 leaves [0, 3) to be set editable.
        OSTX_TRY(CreateNewRange(cp + unsigned(count)));
        unsigned newIndex = 0;
        OSTX_TRY(GetRangeIndex(cp, &newIndex));
        OSTX_TRY(SetValue(newIndex, kEditable));
    }
    return kResultOk;
}

ResultCode DXmlEditablePlex::RemoveText(unsigned cp, unsigned end) {
    if (GetCount() == 0 || end <= cp)
        return kResultOk;
    OSTX_TRY(ShiftOffsets());
    unsigned index = 0;
    if (FindHolding(cp, &index) && index + 1 < GetCount()) {
        unsigned start = 0;
        unsigned rangeEnd = 0;
        OSTX_TRY(GetRangeByIndex(index, &start, &rangeEnd, nullptr));
        // Removing [6, 12) from [0, 10) and [10, 20) first moves the shared border from 10 to 6. A
        // removal that starts at the range's own start needs no such move.
        if (start < cp && end >= rangeEnd && rangeEnd > cp) {
            OSTX_TRY(SetRangeByIndex(index + 1, &cp, nullptr, nullptr));
            OSTX_TRY(AddOffsetChange(kOffsetBefore, index + 1, rangeEnd, cp));
        }
    }
    OSTX_TRY(DRangePlex::RemoveText(cp, end));
    return ShiftOffsets();
}

// The entry is written before the base call because it needs the index and delta still pending. A
// zero delta leaves no entry.
ResultCode DXmlEditablePlex::ShiftOffsets() {
    if (m_shiftIndex != kUnset && m_shiftDelta != 0)
        OSTX_TRY(SaveShiftToChangeFile(m_shiftIndex, m_shiftDelta));
    return DRangePlex::ShiftOffsets();
}

ResultCode DXmlEditablePlex::SaveShiftToChangeFile(unsigned cpIndex, int delta) {
    // Both numbers are little-endian, and a negative delta is stored as two's complement: -3
    // becomes FD FF FF FF.
    uint8_t payload[8];
    put_le32(cpIndex, payload);
    put_le32(uint32_t(delta), payload + 4);
    OSTX_TRY(StartExtendedEntry(kSubclass));
    OSTX_TRY(WriteExtendedPayload(payload, 8));
    return EndExtendedEntry(kSubclass);
}

ResultCode DXmlEditablePlex::UndoShift(unsigned /*cp*/, int /*delta*/) {
    return kResultOk;
}

ResultCode DXmlEditablePlex::ReplayShift(uint32_t cpIndex, int delta) {
    // What a crash may have left: an index the plex does not have.
    if (!HasCps() || cpIndex > GetCount())
        return kErrWordChangeFileDamaged;
    // Any pending shift is settled before the replayed one is stored. ShiftOffsets is avoided here
    // because it would record a new entry during undo or redo.
    ApplyShiftNow();
    StoreShiftAtCp(cpIndex, delta);
    ApplyShiftNow();
    ClearCache();
    return kResultOk;
}

ResultCode DXmlEditablePlex::UndoSubclass(uint32_t first, uint32_t second) {
    // The stored bits are read as signed before negating, so an entry for -3 is undone by a shift
    // of +3.
    return ReplayShift(first, -int32_t(second));
}

ResultCode DXmlEditablePlex::RedoSubclass(uint32_t first, uint32_t second) {
    return ReplayShift(first, int32_t(second));
}
