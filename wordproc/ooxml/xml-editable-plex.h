// DXmlEditablePlex: the document's CPs split into ranges that may be edited character by
// character (value 1) or only as a whole (value 0: content controls between paragraphs, fields
// and hyperlinks). A range plex with its own rules for text typed or removed at the border of a
// non-editable range. Its shifts are recorded in its own change file rather than replayed from
// the model's change log, so that undo and redo put every border back exactly:
//   shift entry (type 5): u32 first CP index that moved, i32 delta
#pragma once

#include <cstdint>

#include "wordproc/store/range-plex.h"

class DXmlEditablePlex : public DRangePlex {
public:
    static constexpr uint16_t kEditable = 1;
    static constexpr uint16_t kNotEditable = 0;
    /// The plex's data type in the table stream.
    static constexpr unsigned kDataType = 99;

    DXmlEditablePlex();
    ~DXmlEditablePlex() override = default;

    /// Loads the plex; insert and delete entries carry their index.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override;

    // ---- Building while the story is read ----
    /// Opens a non-editable range at `cp` (nested ones count as one).
    void StartNonEditableRange(unsigned cp);
    /// Closes one; closing the outermost appends [start, cp) as not editable, behind an
    /// editable range from the end of the plex when there is a gap.
    OSTX_NODISCARD ResultCode EndNonEditableRange(unsigned cp);
    /// Makes [first, end) one non-editable range (a hyperlink the model inserted).
    OSTX_NODISCARD ResultCode CreateNonEditableRange(unsigned first, unsigned end);
    unsigned GetDepth() const { return m_depth; }

    /// The value of the range holding `cp`.
    OSTX_NODISCARD ResultCode IsEditable(unsigned cp, bool* editable);

    // ---- Edits ----
    /// Text typed just before a non-editable range joins the editable text before it; typed
    /// at the very start of a non-editable range with nothing editable before, it becomes an
    /// editable range of its own. The shift is applied and recorded at once.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    /// A removal that starts inside a range and reaches its end makes the next range begin at
    /// `cp`; then the base removal, with the shift applied and recorded at once.
    OSTX_NODISCARD ResultCode RemoveText(unsigned cp, unsigned end) override;
    /// Records the pending shift, then applies it.
    OSTX_NODISCARD ResultCode ShiftOffsets() override;
    /// Shifts are undone through the plex's own entries: the model's text shift is ignored.
    OSTX_NODISCARD ResultCode UndoShift(unsigned cp, int delta) override;
    /// Shifts are recorded as kSubclass entries when they are applied.
    bool RecordsOwnShifts() const override { return false; }
    OSTX_NODISCARD ResultCode UndoSubclass(uint32_t first, uint32_t second) override;
    OSTX_NODISCARD ResultCode RedoSubclass(uint32_t first, uint32_t second) override;

    OSTX_NODISCARD ResultCode SaveShiftToChangeFile(unsigned cpIndex, int delta);

private:
    OSTX_NODISCARD ResultCode ValueAt(unsigned index, uint16_t* value);
    OSTX_NODISCARD ResultCode SetValue(unsigned index, uint16_t value);
    OSTX_NODISCARD ResultCode ReplayShift(uint32_t cpIndex, int delta);

    unsigned m_depth = 0;
    unsigned m_start = 0;
};
