// Labels of the grid's row and column headers.
#pragma once

#include <string>

class HeaderHelper {
public:
    /// The letters of the 0-based column `index`: "A" to "Z", "AA" to "ZZ", then on as a
    /// bijective base-26 number (702 is "AAA"). Empty for a negative index.
    static std::string columnLabel(int index);
};
