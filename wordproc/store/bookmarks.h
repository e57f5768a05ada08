// Bookmarks ([MS-DOC] PlcfBkf, PlcfBkl, SttbfBkmk): DBkmk is the point plex of the starts or the
// ends (and of the comment bookmarks, whose points move with text typed at them); DBkmkMgr keeps
// the starts, the ends and the names consistent through edits, additions, renames, removals and
// undo. Bookmark i is start i and name i; start i's FBKF.ibkl names its end point.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vstring.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/point-plex.h"

class DSttbfBkmk;
class ITextBoxBoundsHelper;

/// [MS-DOC] FBKF as the start plexes hold it.
struct wdFBKF {
    int16_t ibkl;
    uint16_t bkc;
};

class DBkmk : public DPointPlex {
public:
    /// The data-change message's flag for changed bookmarks.
    static constexpr uint32_t kFlagBookmarks = 0x20;

    /// Whether this is a comment-bookmark plex (its points move with text typed at them).
    bool IsCommentPlex() const;

    /// Bookmark plexes: points after the CP move. Comment-bookmark plexes: points at or after
    /// it move, and so do tracked CPs equal to it, up to their limits.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    /// Collapses the points inside [start, end] and moves the later ones back.
    OSTX_NODISCARD ResultCode RemoveText(unsigned start, unsigned end) override;
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    /// Undoing an insertion moves exactly the points it moved.
    OSTX_NODISCARD ResultCode UndoShift(unsigned cp, int delta) override;
    /// Bookmark points follow the change log's shift, with their tracked offsets.
    bool RecordsOwnShifts() const override { return false; }
    /// With points, the final CP is made the expected one (bookmarks: the total text count + 2;
    /// comment bookmarks: the main text count + 2).
    OSTX_NODISCARD ResultCode CheckData() override;
    OSTX_NODISCARD ResultCode StartChange() override;
    /// Writes the tracked CPs into their offset records, then ends the plex's change.
    OSTX_NODISCARD ResultCode EndChange() override;

    /// ibkl of every start at or after `index` grows (shrinks, with `removing`) by 1, recorded.
    OSTX_NODISCARD ResultCode UpdateLimitIndices(unsigned index, bool removing);
    /// Every point exactly at `cp` gets a tracked offset.
    OSTX_NODISCARD ResultCode CheckExactOffset(unsigned cp);
    OSTX_NODISCARD ResultCode RemoveSurroundingText(unsigned start, unsigned end);
    OSTX_NODISCARD ResultCode AddTrackedOffset(unsigned original, unsigned index, unsigned cp,
                                               unsigned limit);
    void UpdateTrackedOffsets(unsigned cp, unsigned count);
    void DeleteTrackedOffset(unsigned index);
    OSTX_NODISCARD ResultCode WriteTrackedOffsets();
    /// The first point at or after `cp`, or GetCount() when none.
    unsigned FirstAtOrAfter(unsigned cp) const { return LowerBound(cp, false); }
    unsigned CpAt(unsigned index) const { return Cp(index); }
    /// Appends a point at `cp` while a package is read (the final CP follows it until
    /// SetLastOffset); no change record. `record` may be null (zeroed).
    OSTX_NODISCARD ResultCode AppendRawPoint(unsigned cp, const void* record);
    /// Removes point `index` without a change record.
    void RemoveRawPoint(unsigned index) { RemoveEntry(index, index); }

private:
    struct Tracked {
        unsigned changePos;
        unsigned index;
        unsigned limit;
        unsigned original;
        unsigned tracked;
    };
    std::vector<Tracked> m_tracked;
};

class DBkmkMgr : public DDataObject {
public:
    DBkmkMgr();
    ~DBkmkMgr() override;
    DBkmkMgr(const DBkmkMgr&) = delete;
    DBkmkMgr& operator=(const DBkmkMgr&) = delete;

    /// Loads the starts (22), the ends (23) and the names (21), or for a package's bookmarks
    /// (`openXml`) 110, 111 and 113; the helper answers the text box story around a CP.
    /// kErrWordStoreNoMemory when an object cannot be allocated.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, ITextBoxBoundsHelper* helper,
                                   bool openXml = false);

    // ---- Building the bookmarks of a package while its stories are read (no change records) ----
    /// Appends a start at `cp` without an end yet (ibkl -1) and its name (the name table is
    /// created, extended, when it has none).
    OSTX_NODISCARD ResultCode AppendRawBookmarkStart(unsigned cp, const VString& name);
    /// Appends an end at `cp` and makes start `startIndex` point at it. kErrPlexIndex for a start
    /// that does not exist or already has its end.
    OSTX_NODISCARD ResultCode AppendRawBookmarkEnd(unsigned cp, unsigned startIndex);
    /// Makes `cp` the final CP of both plexes and removes every start still without an end,
    /// with its name.
    OSTX_NODISCARD ResultCode SetLastOffset(unsigned cp);

    unsigned GetCount() const;
    /// kErrPlexIndex for an index at or beyond the count (or an ibkl beyond the end plex).
    OSTX_NODISCARD ResultCode GetBookmarkRange(unsigned index, unsigned* start, unsigned* end);
    OSTX_NODISCARD ResultCode GetBookmarkName(unsigned index, VString* name);
    OSTX_NODISCARD ResultCode GetBookmarkIndexByName(const VString& name, unsigned* index);
    OSTX_NODISCARD ResultCode AddBookmark(unsigned start, unsigned end, const VString& name);
    OSTX_NODISCARD ResultCode RemoveBookmark(unsigned index);
    OSTX_NODISCARD ResultCode RenameBookmark(unsigned index, const VString& name);
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count);
    OSTX_NODISCARD ResultCode RemoveText(unsigned start, unsigned end);

    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode CheckData() override;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    DBkmk* GetStarts() const { return m_starts.get(); }
    DBkmk* GetEnds() const { return m_ends.get(); }
    DSttbfBkmk* GetNames() const { return m_names.get(); }

private:
    template <class Op> ResultCode ForEach(Op op);
    /// Whether a collapsed bookmark at `cp` stands at the start of its domain or text box story.
    OSTX_NODISCARD ResultCode AtStoryStart(unsigned cp, bool* atStart);
    OSTX_NODISCARD ResultCode ClearAll();

    DGenericChange* m_log = nullptr;
    std::unique_ptr<DBkmk> m_starts;
    std::unique_ptr<DBkmk> m_ends;
    std::unique_ptr<DSttbfBkmk> m_names;
    DDomainManager* m_domains = nullptr;
    ITextBoxBoundsHelper* m_helper = nullptr;
};
