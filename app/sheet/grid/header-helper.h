// Labels of the grid's row and column headers, and the search over the engine's header
// positions.
#pragma once

#include <string>

struct gdw_label_info;

class HeaderHelper {
public:
    HeaderHelper() = delete;

    /// The letters of the 0-based column `index`: "A" to "Z", "AA" to "ZZ" from a fixed table of
    /// 702 labels, then on as a bijective base-26 number (702 is "AAA"). Empty for a negative
    /// index.
    static std::string columnLabel(int index);

    /// Binary search of `location` among the records' positions (ascending): the record's index
    /// on an exact match, otherwise -(insertion point) - 1, the insertion point being the index
    /// of the first record whose position is greater. A null list or a count of 0 or less gives
    /// -1.
    static int headingInfoSearch(const gdw_label_info* records, int count, int location);
};
