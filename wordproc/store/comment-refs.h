// Comment references of the main text ([MS-DOC] PlcfandRef with ATRD data) with the comment
// bookmarks that mark the commented text (PlcfAtnBkf, PlcfAtnBkl, SttbfAtnBkmk). Deleting a
// reference queues the deletion of its comment's story and removes its bookmark.
#pragma once

#include <memory>

#include "wordproc/store/bookmarks.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"

class DSttbfAtnbkmk;

/// [MS-DOC] ATRD as the reference plex holds it in memory.
struct wdATRD {
    char xstUsrInitl[20];
    uint16_t ibst;
    uint16_t ak;
    uint16_t grfbmc;
    /// The tag of the comment's bookmark; -1 when it has none.
    int32_t lTag;
};

class DAndRef : public DPointPlex {
public:
    DAndRef();
    ~DAndRef() override;

    /// Loads the references (4), the bookmark starts (42) and ends (43) and their table (37), or
    /// for a package's comments (`openXml`) 104, 106, 107 and 112.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, bool openXml = false);

    // ---- Building the comment ranges of a package while its stories are read (no change
    // records) ----
    /// Appends a comment-range start at `cp` (ibkl -1) with its table entry {bmc 1, lTag = the
    /// entry's index}; the table is created (extended) when it has none.
    OSTX_NODISCARD ResultCode AppendRawCommentStart(unsigned cp);
    /// Appends a range end at `cp` and links start `startIndex` to it. kErrPlexIndex for a start
    /// that does not exist or already has its end.
    OSTX_NODISCARD ResultCode AppendRawCommentEnd(unsigned cp, unsigned startIndex);
    /// Makes `cp` the final CP of the references and both range plexes, and removes every range
    /// start still without an end, with its table entry.
    OSTX_NODISCARD ResultCode SetLastOffset(unsigned cp);
    using DPointPlex::Load;
    void SetStoryPlex(DRangePlex* stories) { m_stories = stories; }
    DRangePlex* GetStoryPlex() const { return m_stories; }
    DBkmk* GetBookmarkStarts() const { return m_starts.get(); }
    DBkmk* GetBookmarkEnds() const { return m_ends.get(); }
    DSttbfAtnbkmk* GetBookmarkTable() const { return m_table.get(); }
    /// The commented range of reference `index` (its bookmark's start and end); found false
    /// when it has none.
    OSTX_NODISCARD ResultCode GetCommentRange(unsigned index, bool* found, unsigned* start,
                                              unsigned* end);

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
    /// References at or after the CP move; comment bookmarks move with text typed at them.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    /// References inside [start, end) go with their stories and bookmarks.
    OSTX_NODISCARD ResultCode RemoveText(unsigned start, unsigned end) override;
    /// Queues the deletion of story `index` and only then deletes the reference.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;

private:
    bool BookmarksInUse(bool evenEmpty) const;
    /// The table entry whose lTag is `tag`; found false when none.
    OSTX_NODISCARD ResultCode FindBookmark(int32_t tag, bool* found, unsigned* index);
    OSTX_NODISCARD ResultCode RemoveCommentBookmark(int32_t tag);
    template <class Op> ResultCode ForEachOwned(Op op);

    std::unique_ptr<DBkmk> m_starts;
    std::unique_ptr<DBkmk> m_ends;
    std::unique_ptr<DSttbfAtnbkmk> m_table;
    DRangePlex* m_stories = nullptr;
};
