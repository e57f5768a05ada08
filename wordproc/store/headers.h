// DHdd: the header and footer stories of a binary Word document ([MS-DOC] PlcfHdd) as a range
// plex. Ranges come in groups of six: group 0 holds the note separator stories, group g >= 1
// section g - 1's headers and footers; one more range ends the plex. A story's range as read
// excludes its final paragraph mark.
#pragma once

#include "wordproc/store/range-plex.h"

class DHdd : public DRangePlex {
public:
    static constexpr unsigned kStoriesPerGroup = 6;

    /// The range plex's answers with the end reduced by 1 for a non-empty range.
    OSTX_NODISCARD ResultCode GetRangeByIndex(unsigned index, unsigned* start, unsigned* end,
                                              void* record) override;
    OSTX_NODISCARD ResultCode GetRangeFront(unsigned* start, unsigned* end) override;
    OSTX_NODISCARD ResultCode GetRangeBack(unsigned* start, unsigned* end) override;
    /// The range as stored, final mark included.
    OSTX_NODISCARD ResultCode GetUnmodifiedRangeByIndex(unsigned index, unsigned* start,
                                                        unsigned* end);

    /// Group g's story indexes (6g, 6g + 5) and the CPs from the first one's start to the last
    /// one's end. kErrPlexIndex when the plex does not hold the whole group.
    OSTX_NODISCARD ResultCode GetRangeForSection(unsigned group, unsigned* first, unsigned* last,
                                                 unsigned* start, unsigned* end);
    /// Whether group g has stories in the plex (6g below the range count less 2).
    bool CheckSectionForData(unsigned group) const;
    /// ceil((ranges - 7) / 6); 0 for a plex of fewer than seven ranges.
    unsigned ComputeNumSections();
    unsigned GetNumSections() const { return m_sections; }
    /// Deletes the stories of `groups` groups from group `first` on (with change records) and
    /// moves the later CPs back by `removed` characters. kErrPlexIndex when the plex does not
    /// hold those groups.
    OSTX_NODISCARD ResultCode RemoveSectionHeaders(unsigned first, unsigned groups,
                                                   unsigned removed);

private:
    unsigned m_sections = kUnset;
};
