#include "app/sheet/grid/header-helper.h"

#include "sheet/engine/gdw.h"

#include <array>

namespace {

constexpr int kTableSize = 26 + 26 * 26;

// The labels of the first 702 columns, "A" to "ZZ", made once; every header cell asks for
// them, so the common case builds no string digit by digit.
const std::array<std::string, kTableSize>& LabelTable() {
    static const std::array<std::string, kTableSize> table = [] {
        std::array<std::string, kTableSize> t;
        for (int i = 0; i < 26; ++i)
            t[i] = std::string(1, char('A' + i));
        for (int i = 0; i < 26 * 26; ++i)
            t[26 + i] = std::string{char('A' + i / 26), char('A' + i % 26)};
        return t;
    }();
    return table;
}

} // namespace

std::string HeaderHelper::columnLabel(int index) {
    if (index < 0)
        return {};
    if (index < kTableSize)
        return LabelTable()[index];
    // Bijective base 26: each step takes one letter off the end and moves to the number of the
    // remaining prefix, so "ZZ" (701) is followed by "AAA" (702) with no zero digit between.
    std::string label;
    long n = index;
    while (n >= 0) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        n = n / 26 - 1;
    }
    return label;
}

int HeaderHelper::headingInfoSearch(const gdw_label_info* records, int count, int location) {
    if (records == nullptr || count <= 0)
        return -1;
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int position = records[mid].position;
        if (position < location)
            low = mid + 1;
        else if (position > location)
            high = mid - 1;
        else
            return mid;
    }
    return -(low + 1);
}
